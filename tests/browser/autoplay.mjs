// Reading the game off a page and off the server, and playing it the way a
// person would: by clicking what the page highlights. Shared by the browser
// tests and bench/browser_latency.mjs.

import assert from 'node:assert/strict';

import { rest } from './harness.mjs';

// What a page shows, read from its DOM.
export function pageView(page) {
  return page.evaluate(() => {
    const cards = (sel) => [...document.querySelectorAll(sel)].map((e) => Number(e.dataset.card));
    const text = (id) => document.getElementById(id).textContent;
    const banner = document.getElementById('banner');
    return {
      hand: cards('#hand .card'),
      seats: [...document.querySelectorAll('#opponents .seat')].map((s) => [s.dataset.key,
        Number(s.querySelector('.count').textContent), s.querySelectorAll('.card.back').length]),
      table: [...document.querySelectorAll('#pairs .pair')].map((p) => [Number(p.dataset.card), Number(p.dataset.kill)]),
      trump: cards('#trump .card')[0] ?? null,
      deck: Number(text('deck-count')),
      dead: Number(text('boneyard-count')),
      turn: text('turn'),
      ending: banner.hidden ? null : text('banner-text'),
      shown: cards('[data-card]'),
    };
  });
}

// The same, as the server's player update document says it should be for
// the player keyed `key` (null: a spectator).
export async function expectedView(server, key) {
  const doc = await rest(server, 'PlayerUpdate', 'test');
  const seats = Object.entries(doc).filter(([k]) => k.startsWith('player')).map(([, p]) => p);
  const cardsOf = (list) => list.cards.map((c) => Number(c.card));
  const trump = Number(doc.trumpcard);
  const me = seats.find((s) => s.name === key);
  const trumpLast = (c) => (Math.trunc(c / 13) === Math.trunc(trump / 13) ? 4 : Math.trunc(c / 13)) * 13 + (c % 13);
  const current = seats.find((s) => s.mode !== '2');
  const deck = Number(doc.cardsremaining);
  const anyCards = seats.some((s) => s.hand.count !== '0') || doc.inplay.count !== '0';
  const started = anyCards || deck < 52;
  return {
    started,
    over: Boolean(doc.loser) || (started && deck === 0 && !anyCards),
    doc,
    view: {
      hand: me ? cardsOf(me.hand).sort((a, b) => trumpLast(a) - trumpLast(b)) : [],
      // The others in turn order, starting with the one after us.
      seats: [...seats.slice(seats.indexOf(me) + 1), ...(me ? seats.slice(0, seats.indexOf(me)) : [])]
        .map((s) => [s.name, Number(s.hand.count), Math.min(Number(s.hand.count), 8)]),
      table: doc.inplay.cards.map((c) => [Number(c.card), Number(c.killingcard)]),
      trump: deck > 0 && started ? trump : null,
      deck,
      dead: Number(doc.cardsdead),
    },
    current: current ? { name: current.displayname, me: current === me } : null,
    loser: doc.loser ?? null,
  };
}

// Polls until the page shows what the server holds (or time runs out).
export async function untilAgreed(page, server, key, waitMs) {
  const deadline = Date.now() + waitMs;
  for (;;) {
    const expected = await expectedView(server, key);
    const shown = await pageView(page);
    const same = Object.keys(expected.view).every((k) => JSON.stringify(shown[k]) === JSON.stringify(expected.view[k]));
    if (same || Date.now() > deadline) return { expected, shown, same };
    await page.waitForTimeout(10);
  }
}

// ---- acting as a player would: only what is highlighted ----

// Clicks what sends a move and waits for the server's answer to it, so that
// the state read next is the state after the move.
export async function move(page, target) {
  const answered = page.waitForResponse((r) => /\/(PlayCard|KillCard|EndTurn|Deal)\//.test(r.url()));
  await (typeof target === 'string' ? page.click(target) : target.click());
  await answered;
}

export const legalCards = (page) => page.$$eval('#hand .card.legal', (cs) => cs.map((c) => Number(c.dataset.card)));
export const endLabel = (page) => page.$eval('#end-turn', (b) => (b.hidden ? null : b.textContent));

// Always taking the first highlighted card can loop for ever in an endgame
// (the same cards picked up and led again), so choices are shuffled, from a
// fixed seed so that a failing game can be played again.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const shuffled = (cards, random) => {
  const out = [...cards];
  for (let i = out.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
};

// One move of the game, chosen among the highlighted cards and the end-turn
// button, on the state the server holds. turn remembers, within a turn,
// whether someone threw in: one throw-in per turn keeps the game moving.
export async function playOneMove(pages, names, state, turn) {
  turn.random ??= seededRandom(turn.seed ?? 1);
  const pick = async (page) => shuffled(await legalCards(page), turn.random);
  if (state.doc.inplay.count === '0') turn.thrownIn = false;
  const defender = state.current && pages[names.indexOf(state.current.name)];
  const unbeaten = state.doc.inplay.cards.some((c) => c.killingcard === '-1');
  if (state.doc.inplay.count === '0') {
    // The attacker leads with the first highlighted card.
    const page = pages[names.indexOf(state.current.name)];
    const [card] = await pick(page);
    await move(page, `#hand .card[data-card="${card}"]`);
    return `${state.current.name} attacks with ${card}`;
  }
  if (unbeaten) {
    for (const card of await pick(defender)) {
      await defender.click(`#hand .card[data-card="${card}"]`);
      const target = await defender.$('#pairs .card.target');
      if (target) {
        const beaten = await target.getAttribute('data-card');
        await move(defender, target);
        return `${state.current.name} beats ${beaten} with ${card}`;
      }
      await defender.click(`#hand .card[data-card="${card}"]`); // only a pass: put it back
    }
    assert.equal(await endLabel(defender), 'Pick up');
    await move(defender, '#end-turn');
    return `${state.current.name} picks up`;
  }
  // Everything is beaten: someone throws in, or the defender is done.
  if (!turn.thrownIn) {
    for (const page of pages) {
      if (page === defender) continue;
      const [card] = await pick(page);
      if (card === undefined) continue;
      turn.thrownIn = true;
      await move(page, `#hand .card[data-card="${card}"]`);
      return `throw-in of ${card}`;
    }
  }
  assert.equal(await endLabel(defender), 'Done');
  await move(defender, '#end-turn');
  return `${state.current.name} is done`;
}

