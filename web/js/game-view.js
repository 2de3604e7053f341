// What a player update document means for one page: the seats, the table,
// whose turn it is and, for a seated player, the moves the rules allow now.
// The server stays the judge; this only decides what to highlight.

import { beats, suitOf, valueOf } from './cards.js';

export const MODE_ATTACK = 0;
export const MODE_DEFEND = 1;
const TABLE_SLOTS = 6;
// The server names nobody in "loser" when the last cards ran out together.
export const DRAW_TEXT = 'Nobody is Pelm!';

const num = (text) => Number.parseInt(text, 10);

function cardList(doc) {
  return (doc?.get('cards') ?? []).map((c) => ({
    card: num(c.get('card')),
    owner: num(c.get('owner')),
    kill: num(c.get('killingcard')),
    killOwner: num(c.get('killingcardowner')),
  }));
}

export function readUpdate(doc) {
  const seats = [];
  for (const [key, value] of doc.entries) {
    if (!key.startsWith('player') || !value?.get) continue;
    seats.push({
      key: value.get('name'),
      name: value.get('displayname'),
      id: num(value.get('id')),
      mode: num(value.get('mode')),
      hand: cardList(value.get('hand')).map((e) => e.card),
      // Another player's cards may not be sent (fair play): the count always is.
      count: num(value.get('hand')?.get('count') ?? '0'),
    });
  }
  const table = cardList(doc.get('inplay'));
  const deck = num(doc.get('cardsremaining'));
  const dead = num(doc.get('cardsdead'));
  const trump = num(doc.get('trumpcard'));
  const loser = doc.get('loser') ?? null;
  const current = seats.find((s) => s.mode === MODE_ATTACK || s.mode === MODE_DEFEND) ?? null;
  const anyCards = seats.some((s) => s.count > 0) || table.length > 0;
  // Nobody holds a card before the first deal (a full deck) and after a
  // game whose last cards ran out together (an empty one).
  const started = anyCards || deck < 52;
  const draw = loser === DRAW_TEXT;
  return {
    seats, table, deck, dead, trump, loser, current, started, draw,
    trumpSuit: suitOf(trump),
    over: Boolean(loser) || draw,
    mode: current ? current.mode : null,
  };
}

export const seatById = (view, id) => view.seats.find((s) => s.id === id) ?? null;
export const seatByKey = (view, key) => view.seats.find((s) => s.key === key) ?? null;

// In a defence, the attack was led by whoever laid the first table card.
export function attackerOf(view) {
  if (view.mode === MODE_ATTACK) return view.current;
  if (view.mode === MODE_DEFEND && view.table.length) return seatById(view, view.table[0].owner);
  return null;
}

export function defenderOf(view) {
  return view.mode === MODE_DEFEND ? view.current : null;
}

function tableHasValue(view, card) {
  const v = valueOf(card);
  return view.table.some((e) => valueOf(e.card) === v || (e.kill >= 0 && valueOf(e.kill) === v));
}

// How many more cards the defender can be sent.
function room(view, defender) {
  const unbeaten = view.table.filter((e) => e.kill < 0).length;
  return Math.min(defender.count - unbeaten, TABLE_SLOTS - view.table.length);
}

// plays: cards to click (attack, throw-in); kills: card -> table cards it
// beats; passes: cards the defender may pass on with; end: the end-turn
// button's label, or null.
export function legalMoves(view, me) {
  const moves = { plays: new Set(), kills: new Map(), passes: new Set(), end: null };
  const cur = view.current;
  if (!me || !cur || view.over || !view.started) return moves;
  if (cur === me && view.mode === MODE_ATTACK) {
    if (view.table.length === 0) me.hand.forEach((c) => moves.plays.add(c));
    return moves;
  }
  if (view.mode !== MODE_DEFEND) return moves;
  if (cur === me) {
    const unbeaten = view.table.filter((e) => e.kill < 0);
    const anyKilled = unbeaten.length < view.table.length;
    for (const card of me.hand) {
      const targets = unbeaten.filter((e) => beats(e.card, card, view.trumpSuit)).map((e) => e.card);
      if (targets.length) moves.kills.set(card, targets);
      if (!anyKilled && tableHasValue(view, card) && room(view, me) > 0) moves.passes.add(card);
    }
    if (view.table.length) moves.end = unbeaten.length ? 'Pick up' : 'Done';
    return moves;
  }
  if (me.hand.length && view.table.length && room(view, cur) > 0)
    for (const card of me.hand) if (tableHasValue(view, card)) moves.plays.add(card);
  return moves;
}

const who = (seat, me) => (seat === me ? 'you' : seat?.name ?? 'someone');
const Who = (seat, me) => (seat === me ? 'You' : seat?.name ?? 'Someone');

// Whose turn it is, in words, for this page's player (me may be null).
export function turnText(view, me) {
  if (!view.seats.length) return 'Nobody is seated yet';
  if (view.loser) return view.loser;
  if (!view.started) return 'Waiting for the deal';
  if (view.mode === MODE_ATTACK)
    return view.current === me ? 'Your attack: lay any card' : `${view.current.name} attacks`;
  if (view.mode === MODE_DEFEND) {
    const attacker = attackerOf(view);
    const verb = view.current === me ? 'defend' : 'defends';
    return `${Who(view.current, me)} ${verb} against ${who(attacker, me)}`;
  }
  return '';
}
