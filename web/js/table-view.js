// Draws one view of the game into the page. Another player's hand is only
// ever drawn face down: its card numbers never reach the DOM.

import { cardLabel, cardName, isRed, sortHand, suitOf } from './cards.js';
import { faceDown, faceUp, trumpSuitLabel } from './card-view.js';
import { attackerOf, defenderOf, endingText, turnText } from './game-view.js';
import { KeptElements } from './kept-elements.js';

const $ = (id) => document.getElementById(id);
const FAN_LIMIT = 8;

// The regions kept from one update to the next, made at the first one.
let regions = null;
// What the kept elements' listeners act on: the latest update's.
let current = { ctx: null, defending: false };
// The trump suit's label as last drawn; drawn again only when it changes.
let shownTrumpSuit = null;

function keptRegions() {
  regions ??= {
    opponents: new KeptElements($('opponents')),
    trump: new KeptElements($('trump')),
    deck: new KeptElements($('deck-backs')),
    boneyard: new KeptElements($('boneyard-backs')),
    pairs: new KeptElements($('pairs')),
    hand: new KeptElements($('hand')),
  };
  return regions;
}

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Roles follow the engine's state: the current seat's mode, and for a
// defence the seat that sent the cards.
function role(view, seat) {
  if (view.loser === seat) return 'Pelm!';
  if (view.over || !view.started) return '';
  if (seat === defenderOf(view)) return 'defends';
  if (seat === attackerOf(view)) return 'attacks';
  if (seat.count === 0 && view.deck === 0) return 'out';
  return '';
}

function seatView(view, seat) {
  const box = el('div', 'seat');
  box.dataset.key = seat.key;
  if (seat === view.current && !view.over) box.classList.add('active');
  const head = el('div', 'seat-head');
  const name = el('span', 'seat-name', seat.name);
  name.title = seat.name; // shortened on screen when long; whole for a pointer and a reader
  head.append(name);
  const badge = role(view, seat);
  if (badge) head.append(el('span', `badge ${badge === 'Pelm!' ? 'pelm' : badge}`, badge));
  const fan = el('div', 'fan');
  fan.setAttribute('role', 'img');
  const n = seat.count;
  fan.setAttribute('aria-label', `${seat.name} holds ${n} card${n === 1 ? '' : 's'}`);
  for (let i = 0; i < Math.min(n, FAN_LIMIT); i++) fan.append(faceDown());
  const count = el('span', 'count', String(n));
  count.setAttribute('aria-hidden', 'true');
  box.append(head, fan, count);
  return box;
}

// A pair's element shows its two cards and whether the attack can be
// chosen; the target mark is set on every update.
function pairView(entry, button) {
  const pair = el('div', 'pair');
  pair.dataset.card = String(entry.card);
  pair.dataset.kill = String(entry.kill);
  const beaten = entry.kill >= 0;
  const attack = faceUp(entry.card, {
    button,
    label: `${cardLabel(entry.card)}${beaten ? `, beaten by ${cardName(entry.kill)}` : ''}`,
  });
  attack.classList.add('attack');
  if (button) {
    attack.addEventListener('click', () => current.ctx.onTarget(entry.card));
    dropTarget(attack, pair, (card) => current.ctx.onDrop(card, entry.card));
  }
  pair.append(attack);
  if (beaten) {
    const kill = faceUp(entry.kill);
    kill.classList.add('kill');
    kill.setAttribute('aria-hidden', 'true');
    pair.append(kill);
  }
  return pair;
}

// A hand card's button; whether it is legal, chosen or can be dragged is
// set on every update.
function handCard(card, label) {
  const b = faceUp(card, { button: true, label });
  b.addEventListener('click', () => current.ctx.onCard(card));
  b.addEventListener('dragstart', (event) => {
    if (current.defending) event.dataTransfer.setData('text/plain', String(card));
  });
  return b;
}

function placeholder(className, text) {
  return { signature: `${className}|${text}`, create: () => el('p', className, text) };
}

// Dragging a hand card onto a table card does what choosing both does.
function dropTarget(element, highlight, onDrop) {
  element.addEventListener('dragover', (event) => {
    event.preventDefault();
    highlight.classList.add('drop');
  });
  element.addEventListener('dragleave', () => highlight.classList.remove('drop'));
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    highlight.classList.remove('drop');
    const card = Number.parseInt(event.dataTransfer.getData('text/plain'), 10);
    if (Number.isInteger(card)) onDrop(card);
  });
}

// ctx: { me, moves, selected, watching, onCard, onTarget, onDrop }
export function renderView(view, ctx) {
  const me = ctx.me;
  const focused = document.activeElement?.dataset?.card;
  const kept = keptRegions();

  // Around the table from our left: the players after us in turn order first.
  const at = view.seats.indexOf(me);
  const around = at < 0 ? view.seats : [...view.seats.slice(at + 1), ...view.seats.slice(0, at)];
  kept.opponents.show(around.map((s) => ({
    signature: JSON.stringify([s.key, s.name, s.count, role(view, s), s === view.current && !view.over]),
    create: () => seatView(view, s),
  })));

  // Once the deck is drawn out the trump card sits in someone's hand: from
  // then on only its suit is shown.
  const trumpShown = view.started && view.deck > 0;
  kept.trump.show(trumpShown
    ? [{ signature: String(view.trump), create: () => faceUp(view.trump, { label: `${cardLabel(view.trump)}, the trump card` }) }]
    : []);
  const trumpSuit = `${view.started}|${suitOf(view.trump)}`;
  if (trumpSuit !== shownTrumpSuit) {
    const suitLabel = trumpSuitLabel(view.trump);
    $('trump-suit').replaceChildren(...(view.started ? suitLabel.childNodes : []));
    $('trump-suit').setAttribute('aria-label', suitLabel.getAttribute('aria-label'));
    shownTrumpSuit = trumpSuit;
  }
  $('trump-suit').classList.toggle('red', view.started && isRed(view.trump));
  kept.deck.show(view.deck > 0 ? [{ signature: 'back', create: faceDown }] : []);
  $('deck-count').textContent = String(view.deck);
  kept.boneyard.show(view.dead > 0 ? [{ signature: 'back', create: faceDown }] : []);
  $('boneyard-count').textContent = String(view.dead);

  const defending = Boolean(me) && view.current === me && defenderOf(view) === me;
  current = { ctx, defending };
  const targets = new Set(ctx.selected !== null && defending ? ctx.moves.kills.get(ctx.selected) ?? [] : []);
  const pairs = kept.pairs.show(view.table.length
    ? view.table.map((entry) => {
      const button = entry.kill < 0 && defending;
      return { signature: `${entry.card}|${entry.kill}|${button}`, create: () => pairView(entry, button) };
    })
    : [placeholder('empty-table', view.started && !view.over ? 'The table is clear' : '')]);
  view.table.forEach((entry, i) => pairs[i].querySelector('.attack').classList.toggle('target', targets.has(entry.card)));
  const pass = $('pass-slot');
  const passAllowed = defending && ctx.selected !== null && ctx.moves.passes.has(ctx.selected);
  pass.hidden = !(defending && ctx.selected !== null && view.table.every((e) => e.kill < 0));
  pass.classList.toggle('target', passAllowed);

  $('turn').textContent = turnText(view, me);
  $('turn').hidden = view.over; // the end banner says it

  $('mine').hidden = ctx.watching || !me;
  if (me) {
    $('my-name').textContent = me.name;
    $('my-name').title = me.name;
    const badge = role(view, me);
    $('my-role').textContent = badge;
    $('my-role').className = badge ? `badge ${badge === 'Pelm!' ? 'pelm' : badge}` : 'badge';
    $('mine').classList.toggle('active', view.current === me && !view.over);
    const sorted = sortHand(me.hand, view.trumpSuit);
    const labelOf = (card) => `${cardLabel(card)}${suitOf(card) === view.trumpSuit ? ', trump' : ''}`;
    const cards = kept.hand.show(sorted.length || !view.started
      ? sorted.map((card) => ({ signature: `${card}|${labelOf(card)}`, create: () => handCard(card, labelOf(card)) }))
      : [placeholder('no-cards', view.over ? '' : view.deck === 0 ? 'No cards left: you are out' : 'Your cards come at the end of this turn')]);
    sorted.forEach((card, i) => {
      const b = cards[i];
      const legal = ctx.moves.plays.has(card) || ctx.moves.kills.has(card) || ctx.moves.passes.has(card);
      b.classList.toggle('legal', legal);
      // Still a button that asks the server (which says why not), but
      // marked for those who cannot see the highlight.
      if (legal) b.removeAttribute('aria-disabled');
      else b.setAttribute('aria-disabled', 'true');
      b.classList.toggle('selected', card === ctx.selected);
      // Only the defender chooses a card before its target, by a click or
      // by dragging it; elsewhere a card is a plain button that plays at once.
      if (defending) {
        b.setAttribute('aria-pressed', String(card === ctx.selected));
        b.draggable = true;
      } else {
        b.removeAttribute('aria-pressed');
        b.removeAttribute('draggable');
      }
    });
    $('hand').style.setProperty('--n', String(Math.max(sorted.length, 1)));
    const end = $('end-turn');
    end.hidden = !ctx.moves.end;
    end.textContent = ctx.moves.end ?? '';
    end.classList.toggle('legal', Boolean(ctx.moves.end));
  }

  const banner = $('banner');
  const showDeal = view.seats.length > 0 && (view.over || !view.started);
  const ending = view.over && !banner.classList.contains('ending');
  banner.hidden = !showDeal;
  banner.classList.toggle('ending', showDeal && view.over);
  $('deal').hidden = ctx.watching; // a shared screen watches; the players deal
  const seated = view.seats.length;
  $('banner-text').textContent = view.over
    ? endingText(view, me)
    : `${seated} player${seated === 1 ? '' : 's'} at the table`;

  // A kept card keeps its focus; one drawn anew for the same card takes it.
  const refocus = focused && document.querySelector(`[data-card="${focused}"]:is(button)`);
  if (refocus && document.activeElement !== refocus) refocus.focus();
  // The end of a game is news for everyone: the banner says it and takes focus.
  if (ending && showDeal && !ctx.watching && $('join').hidden) banner.focus();
}
