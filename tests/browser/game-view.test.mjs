// Which cards the page highlights: the server's rules, read from one
// player update document.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { parseOrderedJson } from '../../web/js/ordered-json.js';
import { legalMoves, readUpdate, turnText } from '../../web/js/game-view.js';

// A number instead of cards: a hand shown by its count only, as another
// player's is in fair play.
const hand = (cards) => (typeof cards === 'number'
  ? { count: String(cards), totalcount: String(cards), cards: [] }
  : { count: String(cards.length), totalcount: String(cards.length),
    cards: cards.map((c) => ({ owner: '0', card: String(c), killingcard: '-1', killingcardowner: '0' })) });

// Clubs are trumps (trump card 5). seats: [name, mode, cards]; table: [card, kill, owner].
function view({ seats, table = [], deck = 20, loser }) {
  const doc = {};
  if (loser) doc.loser = loser;
  seats.forEach(([name, mode, cards], id) => {
    doc[`player${name.toUpperCase()}`] = { name: name.toUpperCase(), displayname: name, id: String(id),
      mode: String(mode), hand: hand(cards) };
  });
  doc.inplay = { count: String(table.length), totalcount: '0', cards: table.map(([card, kill, owner]) => ({
    owner: String(owner ?? 0), card: String(card), killingcard: String(kill), killingcardowner: '1' })) };
  Object.assign(doc, { cardsremaining: String(deck), cardsdead: '0', trumpcard: '5', trumpcarddescription: '' });
  return readUpdate(parseOrderedJson(JSON.stringify(doc)));
}

const moves = (v, name) => {
  const m = legalMoves(v, v.seats.find((s) => s.name === name));
  return { plays: [...m.plays].sort((a, b) => a - b), kills: Object.fromEntries(m.kills),
    passes: [...m.passes].sort((a, b) => a - b), end: m.end };
};

test('the attacker may lay any card; nobody else may act', () => {
  const v = view({ seats: [['Ann', 0, [14, 27, 3]], ['Bob', 2, [15, 16]]] });
  assert.deepEqual(moves(v, 'Ann'), { plays: [3, 14, 27], kills: {}, passes: [], end: null });
  assert.deepEqual(moves(v, 'Bob'), { plays: [], kills: {}, passes: [], end: null });
  assert.equal(turnText(v, v.seats[1]), 'Ann attacks');
});

test('the defender beats higher of the suit or with trumps, passes a matching value, picks up', () => {
  // Ann attacked with the five of diamonds (16); Bob holds the eight of
  // diamonds (19), the five of hearts (29), a plain ace of spades (51) and
  // the two of clubs (0, a trump).
  const v = view({ seats: [['Ann', 2, [17, 44]], ['Bob', 1, [19, 29, 51, 0]], ['Cy', 2, [30, 3]]],
    table: [[16, -1, 0]] });
  assert.deepEqual(moves(v, 'Bob'), { plays: [], kills: { 19: [16], 0: [16] }, passes: [29], end: 'Pick up' });
  assert.equal(turnText(v, v.seats[1]), 'You defend against Ann');
  assert.equal(turnText(v, v.seats[0]), 'Bob defends against you');
  // Throw-ins need a five: Ann holds sixes and sevens, Cy the five of clubs (3).
  assert.deepEqual(moves(v, 'Cy').plays, [3]);
  assert.deepEqual(moves(v, 'Ann').plays, []);
});

test('after a kill: no pass, "Done" when all is beaten, and throw-ins stop when the defender is full', () => {
  const beaten = view({ seats: [['Ann', 2, [29]], ['Bob', 1, [42, 17]]], table: [[16, 19, 0]] });
  assert.deepEqual(moves(beaten, 'Bob'), { plays: [], kills: {}, passes: [], end: 'Done' });
  assert.deepEqual(moves(beaten, 'Ann').plays, [29]);
  // The beating card's value counts too: an eight (45, of spades) joins.
  const eights = view({ seats: [['Ann', 2, [45, 40]], ['Bob', 1, [42, 17]]], table: [[16, 19, 0]] });
  assert.deepEqual(moves(eights, 'Ann').plays, [45]);
  // Bob holds one card and one unbeaten card lies: no room for more.
  const full = view({ seats: [['Ann', 2, [29, 42]], ['Bob', 1, [40]]], table: [[16, -1, 0]] });
  assert.deepEqual(moves(full, 'Ann').plays, []);
});

test('the end of the game: the loser, or a draw, and no moves', () => {
  const lost = view({ seats: [['Ann', 0, [3]], ['Bob', 2, []]], deck: 0, loser: 'Ann is Pelm!' });
  assert.equal(lost.over, true);
  assert.equal(turnText(lost, null), 'Ann is Pelm!');
  assert.deepEqual(moves(lost, 'Ann'), { plays: [], kills: {}, passes: [], end: null });
  const drawn = view({ seats: [['Ann', 0, []], ['Bob', 2, []]], deck: 0, loser: 'Nobody is Pelm!' });
  assert.equal(drawn.draw, true);
  assert.equal(drawn.over, true);
  assert.equal(turnText(drawn, null), 'Nobody is Pelm!');
  const fresh = view({ seats: [['Ann', 0, []]], deck: 52 });
  assert.equal(fresh.started, false);
  assert.equal(fresh.over, false);
});

test('other hands known by their counts only: the same room for throw-ins, and no false draw', () => {
  const full = view({ seats: [['Ann', 2, [29, 42]], ['Bob', 1, 1]], table: [[16, -1, 0]] });
  assert.deepEqual(moves(full, 'Ann').plays, []);
  const room = view({ seats: [['Ann', 2, [29, 42]], ['Bob', 1, 3]], table: [[16, -1, 0]] });
  assert.deepEqual(moves(room, 'Ann').plays, [29, 42]);
  // Ann is out; Bob and Cy play on with the deck drawn and the table cleared.
  const playing = view({ seats: [['Ann', 2, []], ['Bob', 0, 2], ['Cy', 2, 4]], deck: 0 });
  assert.equal(playing.draw, false);
  assert.equal(playing.over, false);
  assert.equal(turnText(playing, playing.seats[0]), 'Bob attacks');
});
