// The browser client against pelm-server --fair-play: a name that is seated
// already is refused in the join form, and a whole game with three pages in
// which no page ever receives a card of another seat's hand, checked on every
// REST reply each browser received.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { expectedView, move, pageView, playOneMove } from './autoplay.mjs';
import { openPlayer, startServer } from './harness.mjs';
import { useBrowser } from './suite.mjs';

const SERVER = process.env.PELM_SERVER;
const SHOTS = process.env.PELM_SHOTS ?? 'screenshots';
const WAIT_MS = 20000; // only against hangs: a sanitizer build is slow
const MOVE_CAP = 600;

const suite = useBrowser(SERVER, SHOTS);

async function withFairServer(body) {
  const server = await startServer(SERVER, { args: ['--fair-play'] });
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

async function seatedNames(server) {
  const text = await (await fetch(`${server.url}/datasnap/rest/TServerMethods1/Players`)).text();
  return [...text.matchAll(/"displayname":"([^"]*)"/g)].map((m) => m[1]);
}

// Every card number a reply carries in its card lists: hands, table and
// boneyard. (The trump card is named too, but everybody has seen it turned
// up, even once it has been drawn into a hand.)
function cardNumbers(value, found = new Set()) {
  if (Array.isArray(value)) value.forEach((v) => cardNumbers(v, found));
  else if (value && typeof value === 'object') {
    for (const [key, v] of Object.entries(value)) {
      if ((key === 'card' || key === 'killingcard') && Number(v) >= 0) found.add(Number(v));
      else cardNumbers(v, found);
    }
  }
  return found;
}

// The player documents of a reply that show cards.
function handsShown(value, found = []) {
  if (Array.isArray(value)) value.forEach((v) => handsShown(v, found));
  else if (value && typeof value === 'object') {
    if (value.hand?.cards) {
      if (value.hand.cards.length) found.push(value.name);
    } else Object.values(value).forEach((v) => handsShown(v, found));
  }
  return found;
}

// Waits until every page shows the public state the server holds: the
// table, the deck and boneyard counts, and every hand's size.
async function settle(pages, keys, server) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const state = await expectedView(server, null);
    const counts = Object.values(state.doc).filter((p) => p?.hand).map((p) => [p.name, Number(p.hand.count)]);
    let agreed = true;
    for (const [i, page] of pages.entries()) {
      const shown = await pageView(page);
      const others = shown.seats.map(([key, count]) => [key, count]).sort();
      agreed &&= JSON.stringify(shown.table) === JSON.stringify(state.view.table) &&
        shown.deck === state.view.deck && shown.dead === state.view.dead &&
        shown.hand.length === counts.find(([key]) => key === keys[i])[1] &&
        JSON.stringify(others) === JSON.stringify(counts.filter(([key]) => key !== keys[i]).sort());
    }
    if (agreed) return state;
    assert.ok(Date.now() < deadline, 'the pages show what the server holds');
    await pages[0].waitForTimeout(10);
  }
}

test('a name already seated is refused in the join form, which keeps what was typed', async () => {
  await withFairServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const context = await suite.browser.newContext({ viewport: { width: 1280, height: 800 } });
    const other = await context.newPage();
    await other.goto(`${server.url}/play/`);
    await other.locator('#join-name').fill('ann');
    await other.locator('#join-submit').click();
    await other.locator('#join-error', { hasText: 'That name is taken \u2014 choose another' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await other.inputValue('#join-name'), 'ann');
    assert.equal(await other.isVisible('#join'), true);
    await other.screenshot({ path: join(SHOTS, 'name-taken-1280.png') });
    assert.deepEqual(await seatedNames(server), ['Ann'], 'nobody else was seated');
    assert.equal(await ann.isHidden('#join'), true, 'Ann keeps her seat');

    await other.locator('#join-name').fill('Bea');
    await other.locator('#join-submit').click();
    await other.locator('#join').waitFor({ state: 'hidden', timeout: WAIT_MS });
    assert.deepEqual(await seatedNames(server), ['Ann', 'Bea']);
    await context.close();
  });
});

test('three pages play a whole game, and no page ever receives a card of another hand', async () => {
  await withFairServer(async (server) => {
    const names = ['Ann', 'Bob', 'Cy'];
    const keys = names.map((n) => n.toUpperCase());
    const pages = [];
    for (const name of names) pages.push(await openPlayer(suite.browser, server, name));

    // Between two settled states, the cards that stayed in a hand all along
    // are that seat's secret: no other page may receive one of them.
    let before = names.map(() => []);
    let checkedReplies = 0;
    async function checkTraffic() {
      const hands = [];
      for (const page of pages) hands.push((await pageView(page)).hand);
      for (const [i, page] of pages.entries()) {
        const hidden = new Set(hands.flatMap((hand, j) => (j === i ? [] : hand.filter((c) => before[j].includes(c)))));
        for (const text of await Promise.all(page.replies.splice(0))) {
          let reply;
          try {
            reply = JSON.parse(text);
          } catch {
            continue;
          }
          checkedReplies++;
          for (const name of handsShown(reply)) assert.equal(name, keys[i], `${names[i]} received ${name}'s hand`);
          for (const card of cardNumbers(reply)) assert.ok(!hidden.has(card), `${names[i]} received card ${card} of another hand`);
        }
      }
      before = hands;
    }

    await move(pages[1], '#deal');
    let state = await settle(pages, keys, server);
    await checkTraffic();
    assert.equal(state.view.deck, 34, 'dealt six each');

    // A reload in mid-game sits down again with the stored token: same seat, same hand.
    const hand = (await pageView(pages[0])).hand;
    await pages[0].reload();
    await pages[0].locator('#my-name', { hasText: 'Ann' }).waitFor({ timeout: WAIT_MS });
    await settle(pages, keys, server);
    assert.deepEqual((await pageView(pages[0])).hand, hand);
    assert.equal(await pages[0].isHidden('#join'), true);
    await checkTraffic();
    // A session that ends (closed here from outside) is renewed by the page
    // at its next call, and the page sits down again with its token: the
    // settling below waits for its hand to be back.
    const ended = pages[0].sessions.filter(Boolean).at(-1);
    await fetch(`${server.url}/datasnap/rest/CloseSession/`, { headers: { Pragma: `dssession=${ended}` } });

    const log = [];
    const turn = {};
    while (!state.over) {
      assert.ok(log.length < MOVE_CAP, `no end after ${MOVE_CAP} moves: ${log.slice(-10).join('; ')}`);
      log.push(await playOneMove(pages, names, state, turn));
      state = await settle(pages, keys, server);
      await checkTraffic();
    }
    assert.ok(log.length > 10, `a whole game: ${log.join('; ')}`);
    assert.ok(checkedReplies > log.length, `every page's replies were read (${checkedReplies})`);
    assert.ok(new Set(pages[0].sessions.filter(Boolean)).size >= 3, 'Ann had a session after the reload, and another one');

    // "Nobody is Pelm!" after a draw; the loser's own page says "You are Pelm!".
    for (const [i, page] of pages.entries()) {
      const expected = state.loser === `${names[i]} is Pelm!` ? 'You are Pelm!' : state.loser;
      await page.locator('#banner').waitFor({ state: 'visible', timeout: WAIT_MS });
      assert.equal(await page.textContent('#banner-text'), expected);
      assert.deepEqual(page.errors, [], 'no script errors');
    }
    assert.deepEqual(await seatedNames(server), names, 'three seats, the reload took none');
  });
});
