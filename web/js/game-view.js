// What a player update document means for one page: the seats, the table,
// whose turn it is and, for a seated player, the moves the rules allow now.
// The server stays the judge; this only decides what to highlight, and it
// follows the engine's own rules so that a highlighted move is accepted.

import { beats, suitOf, valueOf } from './cards.js';

export const MODE_ATTACK = 0;
export const MODE_DEFEND = 1;
const TABLE_SLOTS = 6;
const LOSER_SUFFIX = ' is Pelm!';
const NOBODY = 'Nobody';
// What the server says in "loser" when the last cards ran out together.
export const DRAW_TEXT = `${NOBODY}${LOSER_SUFFIX}`;

const num = (text) => Number.parseInt(text, 10);

function cardList(doc) {
  return (doc?.get('cards') ?? []).map((c) => ({
    card: num(c.get('card')),
    owner: num(c.get('owner')),
    kill: num(c.get('killingcard')),
    killOwner: num(c.get('killingcardowner')),
  }));
}

// The one place that reads the "loser" text ("%s is Pelm!"): the losing
// seat, or null. "Nobody is Pelm!" is a drawn game unless a seat of that
// name is the one still holding cards.
export function loserOf(doc, seats) {
  const text = doc.get('loser');
  if (typeof text !== 'string' || !text.endsWith(LOSER_SUFFIX)) return { loser: null, drawn: false };
  const name = text.slice(0, -LOSER_SUFFIX.length);
  const holding = seats.filter((s) => s.count > 0);
  const seat = holding.find((s) => s.name === name) ?? seats.find((s) => s.name === name) ?? null;
  if (name === NOBODY && !holding.some((s) => s.name === NOBODY)) return { loser: null, drawn: true };
  return { loser: seat ?? { name, key: null, id: -1, count: 0, hand: [] }, drawn: false };
}

export function readUpdate(doc) {
  const seats = [];
  for (const [key, value] of doc.entries) {
    if (!key.startsWith('player') || !value?.get) continue;
    const hand = value.get('hand');
    const cards = cardList(hand).map((e) => e.card);
    seats.push({
      key: value.get('name'),
      name: value.get('displayname'),
      id: num(value.get('id')),
      mode: num(value.get('mode')),
      hand: cards,
      // Another seat's cards may be withheld; its count never is.
      count: Number.isInteger(num(hand?.get('count'))) ? num(hand.get('count')) : cards.length,
    });
  }
  const table = cardList(doc.get('inplay'));
  const deck = num(doc.get('cardsremaining'));
  const dead = num(doc.get('cardsdead'));
  const trump = num(doc.get('trumpcard'));
  const { loser, drawn } = loserOf(doc, seats);
  const current = seats.find((s) => s.mode === MODE_ATTACK || s.mode === MODE_DEFEND) ?? null;
  const anyCards = seats.some((s) => s.count > 0) || table.length > 0;
  // Nobody holds a card before the first deal (a full deck) and after a
  // game whose last cards ran out together (an empty one).
  const started = anyCards || deck < 52;
  const draw = drawn || (!loser && started && deck === 0 && seats.length > 0 && !anyCards);
  return {
    seats, table, deck, dead, trump, loser, current, started, draw,
    trumpSuit: suitOf(trump),
    over: Boolean(loser) || draw,
    mode: current ? current.mode : null,
  };
}

export const seatById = (view, id) => view.seats.find((s) => s.id === id) ?? null;
export const seatByKey = (view, key) => view.seats.find((s) => s.key === key) ?? null;

// The engine's turn order: the next seat after this one whose player holds
// cards, or the seat itself when nobody else does.
export function nextSeatWithCards(view, seat) {
  const at = view.seats.indexOf(seat);
  for (let step = 1; step < view.seats.length; step++) {
    const other = view.seats[(at + step) % view.seats.length];
    if (other.count > 0) return other;
  }
  return seat;
}

export function defenderOf(view) {
  return !view.over && view.mode === MODE_DEFEND ? view.current : null;
}

// Who the defender faces: the seat that sent him the cards, which is the
// one before him in turn order. Seats passed over on the way hold no cards;
// the one who led the attack may have laid his last card and still counts.
export function attackerOf(view) {
  if (view.over || !view.current) return null;
  if (view.mode === MODE_ATTACK) return view.current;
  if (view.mode !== MODE_DEFEND) return null;
  const n = view.seats.length;
  const at = view.seats.indexOf(view.current);
  const leader = view.table.length ? view.table[0].owner : null;
  for (let step = 1; step < n; step++) {
    const seat = view.seats[(at - step + n) % n];
    if (seat.count > 0 || seat.id === leader) return seat;
  }
  return null;
}

// While someone attacks, the one who will have to defend.
export function nextDefenderOf(view) {
  if (view.over || view.mode !== MODE_ATTACK || !view.current) return null;
  const next = nextSeatWithCards(view, view.current);
  return next === view.current ? null : next;
}

function tableHasValue(view, card) {
  const v = valueOf(card);
  return view.table.some((e) => valueOf(e.card) === v || (e.kill >= 0 && valueOf(e.kill) === v));
}

const unbeatenCount = (view) => view.table.filter((e) => e.kill < 0).length;

// How many more cards the table takes: the current seat must be able to
// answer every unbeaten card, and a turn holds six attacks at most.
function room(view, holder) {
  return Math.min(holder.count - unbeatenCount(view), TABLE_SLOTS - view.table.length);
}

// A pass goes to the next seat holding cards, who must be able to answer
// every unbeaten card, the passed one included; passing to oneself is no pass.
function passTakes(view, defender) {
  const next = nextSeatWithCards(view, defender);
  return next !== defender && next.count >= unbeatenCount(view) + 1;
}

// plays: cards to click (attack, throw-in); kills: card -> table cards it
// beats; passes: cards the defender may pass on with; end: the end-turn
// button's label, or null.
export function legalMoves(view, me) {
  const moves = { plays: new Set(), kills: new Map(), passes: new Set(), end: null };
  const cur = view.current;
  if (!me || !cur || view.over || !view.started) return moves;
  if (cur === me && view.mode === MODE_ATTACK) {
    // An attack needs someone else holding cards to defend it.
    if (view.table.length === 0 && nextSeatWithCards(view, me) !== me) me.hand.forEach((c) => moves.plays.add(c));
    return moves;
  }
  if (view.mode !== MODE_DEFEND) return moves;
  if (cur === me) {
    const unbeaten = view.table.filter((e) => e.kill < 0);
    const anyKilled = unbeaten.length < view.table.length;
    const canPass = !anyKilled && view.table.length > 0 && room(view, me) > 0 && passTakes(view, me);
    for (const card of me.hand) {
      const targets = unbeaten.filter((e) => beats(e.card, card, view.trumpSuit)).map((e) => e.card);
      if (targets.length) moves.kills.set(card, targets);
      if (canPass && tableHasValue(view, card)) moves.passes.add(card);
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

// The ending in words, for this page's player.
export function endingText(view, me) {
  if (view.loser) return view.loser === me ? 'You are Pelm!' : `${view.loser.name} is Pelm!`;
  return view.draw ? DRAW_TEXT : '';
}

// Whose turn it is, in words, for this page's player (me may be null).
export function turnText(view, me) {
  if (!view.seats.length) return 'Nobody is seated yet';
  if (view.over) return endingText(view, me);
  if (!view.started) return 'Waiting for the deal';
  if (view.mode === MODE_ATTACK) {
    if (view.current === me)
      return nextSeatWithCards(view, me) === me ? 'Nobody else holds cards to play against' : 'Your attack: lay any card';
    return nextDefenderOf(view) === me && me ? `${view.current.name} attacks you` : `${view.current.name} attacks`;
  }
  if (view.mode === MODE_DEFEND) {
    const attacker = attackerOf(view);
    const verb = view.current === me ? 'defend' : 'defends';
    const text = `${Who(view.current, me)} ${verb}${attacker ? ` against ${who(attacker, me)}` : ''}`;
    const moves = legalMoves(view, me);
    return view.current !== me && moves.plays.size ? `${text}. You may throw in` : text;
  }
  return '';
}
