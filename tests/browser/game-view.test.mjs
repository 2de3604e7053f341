// Which cards the page highlights: the server's rules, read from one
// player update document.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { parseOrderedJson } from '../../web/js/ordered-json.js';
import { describeMoves } from '../../web/js/announce.js';
import { attackerOf, defenderOf, legalMoves, readUpdate, turnText } from '../../web/js/game-view.js';
import { plainReason } from '../../web/js/reasons.js';

// A number instead of cards: a hand shown by its count only, as another
// player's is in fair play.
const hand = (cards) => (typeof cards === 'number'
  ? { count: String(cards), totalcount: String(cards), cards: [] }
  : { count: String(cards.length), totalcount: String(cards.length),
    cards: cards.map((c) => ({ owner: '0', card: String(c), killingcard: '-1', killingcardowner: '0' })) });

// Clubs are trumps (trump card 5). seats: [name, mode, cards]; table: [card, kill, owner]; a
// kill is owned by the seat after the card's owner.
function view({ seats, table = [], deck = 20, loser }) {
  const doc = {};
  if (loser) doc.loser = loser;
  seats.forEach(([name, mode, cards], id) => {
    doc[`player${name.toUpperCase()}`] = { name: name.toUpperCase(), displayname: name, id: String(id),
      mode: String(mode), hand: hand(cards) };
  });
  doc.inplay = { count: String(table.length), totalcount: '0', cards: table.map(([card, kill, owner]) => ({
    owner: String(owner ?? 0), card: String(card), killingcard: String(kill),
    killingcardowner: String(((owner ?? 0) + 1) % seats.length) })) };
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
  assert.equal(turnText(v, v.seats[1]), 'Ann attacks you');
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
  assert.equal(turnText(lost, lost.seats[0]), 'You are Pelm!');
  assert.deepEqual(moves(lost, 'Ann'), { plays: [], kills: {}, passes: [], end: null });
  const drawn = view({ seats: [['Ann', 0, []], ['Bob', 2, []]], deck: 0, loser: 'Nobody is Pelm!' });
  assert.equal(drawn.draw, true);
  assert.equal(drawn.over, true);
  assert.equal(turnText(drawn, null), 'Nobody is Pelm!');
  const fresh = view({ seats: [['Ann', 0, []]], deck: 52 });
  assert.equal(fresh.started, false);
  assert.equal(fresh.over, false);
});

// ---- roles and words after passes, pick-ups and departures ----

const seatNamed = (v, name) => v.seats.find((s) => s.name === name) ?? null;
const roles = (v) => ({ attacker: attackerOf(v)?.name ?? null, defender: defenderOf(v)?.name ?? null });

test('roles and turn text follow the current seat and its mode', () => {
  const cases = [
    { what: 'two players, Bob passed Ann\'s five back to her',
      seats: [['Ann', 1, [17, 44]], ['Bob', 2, [19, 51]]], table: [[16, -1, 0], [42, -1, 1]],
      roles: { attacker: 'Bob', defender: 'Ann' },
      says: { Ann: 'You defend against Bob', Bob: 'Ann defends against you' } },
    { what: 'three players, Bob passed to Cy',
      seats: [['Ann', 2, [17]], ['Bob', 2, [19]], ['Cy', 1, [20, 21, 22]]], table: [[16, -1, 0], [42, -1, 1]],
      roles: { attacker: 'Bob', defender: 'Cy' },
      says: { Cy: 'You defend against Bob', Ann: 'Cy defends against Bob' } },
    { what: 'Bob, out of cards, is passed over: Cy attacks Ann',
      seats: [['Ann', 2, [17, 18]], ['Bob', 2, []], ['Cy', 0, [20, 21]]], deck: 0,
      roles: { attacker: 'Cy', defender: null },
      says: { Ann: 'Cy attacks you', Bob: 'Cy attacks', Cy: 'Your attack: lay any card' } },
    { what: 'Cy led with his last card: he is still the one Ann defends against',
      seats: [['Ann', 1, [17, 18]], ['Bob', 2, []], ['Cy', 2, []]], deck: 0, table: [[16, -1, 2]],
      roles: { attacker: 'Cy', defender: 'Ann' }, says: { Ann: 'You defend against Cy' } },
    { what: 'a lone player cannot attack',
      seats: [['Ann', 0, [17, 18]], ['Bob', 2, []]],
      roles: { attacker: 'Ann', defender: null }, says: { Ann: 'Nobody else holds cards to play against', Bob: 'Ann attacks' } },
    { what: 'a lone player who dealt and led, where the server let him',
      seats: [['Ann', 1, [17, 18]]], table: [[16, -1, 0]],
      roles: { attacker: null, defender: 'Ann' }, says: { Ann: 'You defend' } },
    { what: 'a throw-in is possible',
      seats: [['Ann', 2, [29]], ['Bob', 1, [19, 51]], ['Cy', 2, [3]]], table: [[16, -1, 0]],
      roles: { attacker: 'Ann', defender: 'Bob' },
      says: { Ann: 'Bob defends against you. You may throw in', Cy: 'Bob defends against Ann. You may throw in' } },
  ];
  for (const c of cases) {
    const v = view(c);
    assert.deepEqual(roles(v), c.roles, c.what);
    for (const [name, text] of Object.entries(c.says)) assert.equal(turnText(v, seatNamed(v, name)), text, `${c.what}: ${name}`);
  }
});

test('a pass is offered only when the engine would take it', () => {
  // Ann attacked Bob with the five of diamonds (16); Bob holds the five of hearts (29).
  const cases = [
    ['Cy can answer both cards', [['Ann', 2, [17]], ['Bob', 1, [29, 51]], ['Cy', 2, [20, 21]]], [29]],
    ['Cy holds one card, too few for two', [['Ann', 2, [17]], ['Bob', 1, [29, 51]], ['Cy', 2, [20]]], []],
    ['Cy holds none, so Ann is next and can answer', [['Ann', 2, [17, 18]], ['Bob', 1, [29, 51]], ['Cy', 2, []]], [29]],
    ['nobody else holds cards: nobody to pass to', [['Ann', 2, []], ['Bob', 1, [29, 51]]], []],
  ];
  for (const [what, seats, passes] of cases)
    assert.deepEqual(moves(view({ seats, table: [[16, -1, 0]] }), 'Bob').passes, passes, what);
  // Nor is an attack offered with nobody to defend it.
  assert.deepEqual(moves(view({ seats: [['Ann', 0, [17, 18]], ['Bob', 2, []]] }), 'Ann').plays, []);
});

test('hands withheld from this page still count for the rules', () => {
  // Another seat's cards left out (only its count kept) must not read as an empty hand.
  const doc = { playerANN: { name: 'ANN', displayname: 'Ann', id: '0', mode: '2', hand: { count: '3', totalcount: '3', cards: [] } },
    playerBOB: { name: 'BOB', displayname: 'Bob', id: '1', mode: '1', hand: hand([29, 51]) },
    inplay: { count: '1', totalcount: '1', cards: [{ owner: '0', card: '16', killingcard: '-1', killingcardowner: '0' }] },
    cardsremaining: '0', cardsdead: '0', trumpcard: '5', trumpcarddescription: '' };
  const v = readUpdate(parseOrderedJson(JSON.stringify(doc)));
  assert.equal(v.over, false);
  assert.equal(attackerOf(v).name, 'Ann');
  assert.deepEqual(moves(v, 'Bob').passes, [29]);
});

test('the loser text: a name, a draw, or a player who is called Nobody', () => {
  const drawn = view({ seats: [['Ann', 0, []], ['Bob', 2, []]], deck: 0, loser: 'Nobody is Pelm!' });
  assert.equal(drawn.draw, true);
  assert.equal(drawn.loser, null);
  assert.equal(turnText(drawn, drawn.seats[0]), 'Nobody is Pelm!');
  assert.equal(drawn.over, true);
  const nobody = view({ seats: [['Ann', 0, []], ['Nobody', 2, [3]]], deck: 0, loser: 'Nobody is Pelm!' });
  assert.equal(nobody.loser, nobody.seats[1]);
  assert.equal(turnText(nobody, nobody.seats[1]), 'You are Pelm!');
  assert.equal(turnText(nobody, nobody.seats[0]), 'Nobody is Pelm!');
});

test('refusals in plain words, and unknown ones without the card number', () => {
  const cases = [
    ['jack of clubs [9] card value has not been played', {}, 'You can only throw in a value that is already on the table'],
    ['Waiting for SOLO to send cards', {}, 'Wait for SOLO to attack first'],
    ['Player cant accept any more cards', {}, 'The defender cannot take any more cards this turn'],
    ['Player cant accept any more cards', { defending: true }, 'The next player could not answer that many cards: beat them or pick up'],
    ['five of hearts [29] cant kill nine of hearts [33]', {}, 'The five of hearts does not beat the nine of hearts'],
    ['nine of hearts [33] already dead', {}, 'The nine of hearts is already beaten'],
    ['You can only play cards to kill the ones in front of you', {}, 'Once a card is beaten you cannot pass: beat the rest or pick up'],
    ['You do not appear to have that card ANN [4] 1,2', {}, 'That card is no longer in your hand'],
    ['There is nobody to pass to', {}, 'Nobody else holds cards: there is nobody to pass to'],
    ['Ann is Pelm!', {}, 'The game is over: deal to play again'],
    ['The name Ann is taken', {}, 'That name is taken \u2014 choose another'],
    ['Something new about ace of spades [51]', {}, 'Something new about ace of spades'],
  ];
  for (const [text, ctx, said] of cases) assert.equal(plainReason(text, ctx), said, text);
});

test('others\' moves in words, for the live region', () => {
  const seats = (annMode, bobMode, ann, bob) => [['Ann', annMode, ann], ['Bob', bobMode, bob]];
  const attacked = view({ seats: seats(2, 1, [31, 32], [33, 40]), table: [[30, -1, 0]] });
  const idle = view({ seats: seats(0, 2, [30, 31, 32], [33, 40]) });
  assert.deepEqual(describeMoves(idle, attacked, 'BOB'), ['Ann attacks with the six of hearts', 'You defend against Ann']);
  assert.deepEqual(describeMoves(idle, attacked, 'ANN'), [], 'one\'s own move is not read back');
  // Bob beats Ann's six of hearts (30) with the nine of hearts (33), then with a trump.
  const beaten = view({ seats: seats(2, 1, [31], [40]), table: [[30, 33, 0]] });
  assert.deepEqual(describeMoves(attacked, beaten, 'ANN'), ['Bob beat your six of hearts with the nine']);
  const trumped = view({ seats: seats(2, 1, [31], [40]), table: [[30, 1, 0]] });
  assert.deepEqual(describeMoves(attacked, trumped, 'ANN'), ['Bob beat your six of hearts with the three of clubs']);
  // The turn ends: picked up, or everything beaten.
  const pickedUp = view({ seats: seats(0, 2, [31], [30, 33, 40]) });
  assert.deepEqual(describeMoves(attacked, pickedUp, 'ANN'), ['Bob picked up 1 card', 'Your attack: lay any card']);
  const done = { ...view({ seats: seats(2, 0, [31], [40]) }), dead: 2 };
  assert.deepEqual(describeMoves(beaten, done, 'ANN'), ['Bob beat everything; the cards go to the boneyard']);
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
