// The browser client in headless Chromium against the real pelm-server:
// pages that join, play a whole game by clicking, reload, are refused,
// watch, and live through a server restart.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { legalCards, move, pageView, playOneMove, untilAgreed } from './autoplay.mjs';
import { axeViolations, openPlayer, rest, startServer } from './harness.mjs';
import { useBrowser } from './suite.mjs';

const SERVER = process.env.PELM_SERVER;
const SHOTS = process.env.PELM_SHOTS ?? 'screenshots';
const WAIT_MS = 20000; // only against hangs: a sanitizer build is slow
const MOVE_CAP = 600;

const suite = useBrowser(SERVER, SHOTS);

async function untilTrue(check) {
  const end = Date.now() + WAIT_MS;
  while (!check()) {
    assert.ok(Date.now() < end, 'waited too long');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function withServer(body) {
  const server = await startServer(SERVER);
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

// ---- reading a page and the server ----

// Waits until the page agrees with the server, then checks it in full.
async function agrees(page, server, key) {
  const { expected, shown } = await untilAgreed(page, server, key, WAIT_MS);
  const { ending, turn, shown: onPage, ...rest } = shown;
  assert.deepEqual(rest, { ...rest, ...expected.view }, `${key ?? 'spectator'} shows what PlayerUpdate says`);
  // Whose turn, in words.
  if (!expected.started) assert.equal(turn, 'Waiting for the deal');
  else if (!drawn(expected.loser)) assert.equal(turn, expected.loser === `${displayName(expected.doc, key)} is Pelm!` ? 'You are Pelm!' : expected.loser);
  else if (expected.over) assert.equal(turn, 'Nobody is Pelm!');  // both last cards went in one turn
  else if (expected.current?.me) assert.match(turn, /^You/);
  else if (expected.current) assert.ok(turn.startsWith(expected.current.name), `"${turn}" names ${expected.current.name}`);
  // Nothing of another player's hand is on the page: no card element, and no
  // card named in the text or in what a screen reader says. The trump card
  // was shown to everyone.
  const visible = new Set([...expected.view.hand, ...expected.view.table.flat(), expected.view.trump]);
  for (const card of onPage) assert.ok(visible.has(card), `${key ?? 'spectator'} shows card ${card}, not its own`);
  const words = await spokenWords(page);
  const hidden = Object.values(expected.doc).filter((p) => p?.hand && p.name !== key).flatMap((p) => p.hand.cards)
    .filter((c) => !visible.has(Number(c.card)) && c.card !== expected.doc.trumpcard);
  for (const c of hidden) {
    const name = c.carddescription.replace(/ \[\d+\]$/, '');
    assert.ok(!words.includes(name), `${key ?? 'spectator'} names "${name}", a card of another hand`);
  }
  return { ...expected, ending };
}

// The engine names nobody, or "Nobody", when the last cards ran out together.
const drawn = (loser) => !loser || loser === 'Nobody is Pelm!';
const displayName = (doc, key) => Object.values(doc).find((p) => p?.name === key)?.displayname;

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The page's visible text and its accessible names (labels, titles,
// alternative texts), one after another.
function spokenWords(page) {
  return page.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('[aria-label], [title], [alt]')]
      .flatMap((e) => ['aria-label', 'title', 'alt'].map((a) => e.getAttribute(a) ?? ''))].join('\n'));
}

// ---- the cases ----

test('three pages play a whole game by clicking, each agreeing with PlayerUpdate after every move', async () => {
  await withServer(async (server) => {
    const names = ['Ann', 'Bob', 'Cy'];
    const sizes = [{ width: 1280, height: 800 }, { width: 360, height: 740 }, { width: 1280, height: 800 }];
    const pages = [];
    for (const [i, name] of names.entries()) pages.push(await openPlayer(suite.browser, server, name, { ...sizes[i], checked: true }));
    const keys = names.map((n) => n.toUpperCase());

    await move(pages[1], '#deal');
    let state = await agrees(pages[0], server, keys[0]);
    assert.ok(state.view.hand.length === 6 && state.view.deck === 34, 'dealt six each');

    const log = [];
    const turn = {};
    let shotTaken = false;
    while (!state.over) {
      assert.ok(log.length < MOVE_CAP, `no end after ${MOVE_CAP} moves: ${log.slice(-10).join('; ')}`);
      log.push(await playOneMove(pages, names, state, turn));
      for (const [i, page] of pages.entries()) {
        const seen = await agrees(page, server, keys[i]);
        if (i === 0) state = seen;
      }
      if (!shotTaken && state.doc.inplay.cards.some((c) => c.killingcard !== '-1')) {
        shotTaken = true;
        await pages[0].screenshot({ path: join(SHOTS, 'table-1280.png') });
        await pages[1].screenshot({ path: join(SHOTS, 'table-360.png'), fullPage: true });
        for (const page of pages.slice(0, 2)) assert.deepEqual(await axeViolations(page), [], 'a mid-game table');
      }
    }
    assert.ok(log.length > 10, `a whole game: ${log.join('; ')}`);

    // Everyone sees the same ending, and may deal the next game.
    const endings = [];
    for (const page of pages) {
      await page.locator('#banner').waitFor({ state: 'visible', timeout: WAIT_MS });
      endings.push(await page.textContent('#banner-text'));
    }
    const expected = names.map((name) => (drawn(state.loser) ? 'Nobody is Pelm!'
      : state.loser === `${name} is Pelm!` ? 'You are Pelm!' : state.loser));
    assert.deepEqual(endings, expected);
    await pages[0].screenshot({ path: join(SHOTS, 'ending-1280.png') });
    await pages[1].screenshot({ path: join(SHOTS, 'ending-360.png') });
    for (const page of pages) {
      // The banner takes focus, and leaves the deck in sight.
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'banner');
      assert.equal(overlaps(await page.locator('#banner').boundingBox(), await page.locator('#deck').boundingBox()), false);
      assert.deepEqual(await axeViolations(page), [], 'the end banner');
      assert.deepEqual(page.errors, [], 'no script errors');
      // The first call gets a session from the server; every later one keeps it.
      const [first, ...later] = page.sessions;
      assert.equal(first, null);
      assert.ok(later.length > 10);
      assert.deepEqual(new Set(later).size, 1, 'one session throughout');
      assert.notEqual(later[0], null);
    }
  });
});

test('a reload in mid-game keeps the seat and the hand', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob', { width: 360, height: 740 });
    // Ann (seat 0) attacks, Bob picks up, and it is Ann's attack again.
    await move(ann, '#deal');
    await agrees(bob, server, 'BOB');
    await move(ann, '#hand .card.legal >> nth=0');
    await agrees(bob, server, 'BOB');
    await move(bob, '#end-turn');
    await agrees(bob, server, 'BOB');
    const before = await agrees(ann, server, 'ANN');
    assert.equal(before.current.me, true);
    assert.equal(before.view.seats[0][1], 7, 'Bob picked up');

    await ann.reload();
    await ann.locator('#my-name', { hasText: 'Ann' }).waitFor({ timeout: WAIT_MS });
    assert.equal(await ann.isHidden('#join'), true, 'no join form after a reload');
    const after = await agrees(ann, server, 'ANN');
    assert.deepEqual(after.view.hand, before.view.hand);
    const seated = await (await fetch(`${server.url}/datasnap/rest/TServerMethods1/Players`)).text();
    assert.equal(seated.match(/"player":/g).length, 2, 'still two seats: the reload took none');

    // The seat still answers to the page: its attack, made from the
    // keyboard this time, is Ann's.
    const [card] = await legalCards(ann);
    await ann.focus(`#hand .card[data-card="${card}"]`);
    const answered = ann.waitForResponse((r) => r.url().includes('/PlayCard/'));
    await ann.keyboard.press('Enter');
    await answered;
    const played = await agrees(ann, server, 'ANN');
    assert.deepEqual(played.doc.inplay.cards.map((c) => [Number(c.card), c.owner]), [[card, '0']]);
    assert.deepEqual(ann.errors, []);
  });
});

test('a refused throw-in shows the server\'s reason and leaves the view as it was', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob');
    await move(ann, '#deal');
    await agrees(ann, server, 'ANN');
    await move(ann, '#hand .card.legal >> nth=0');
    const before = await agrees(ann, server, 'ANN');
    const [lead] = before.view.table[0];
    // A card of a value that is not on the table: not highlighted, but the
    // server is the judge, so the click is sent.
    const wrong = before.view.hand.find((c) => c % 13 !== lead % 13);
    assert.equal(await ann.$eval(`#hand .card[data-card="${wrong}"]`, (c) => c.classList.contains('legal')), false);
    const shownBefore = await pageView(ann);
    const refreshed = ann.waitForResponse((r) => r.url().includes('/PlayerUpdate/'));
    assert.equal(await ann.getAttribute(`#hand .card[data-card="${wrong}"]`, 'aria-disabled'), 'true');
    await ann.click(`#hand .card[data-card="${wrong}"]`, { force: true });
    await refreshed;

    // The engine's reason, in plain words.
    await ann.locator('#toast', { hasText: /^You can only throw in a value that is already on the table$/ }).waitFor({ timeout: WAIT_MS });
    assert.deepEqual(await pageView(ann), shownBefore, 'the page shows what it showed before the click');
    const still = await agrees(ann, server, 'ANN');
    assert.deepEqual(still.view, before.view, 'nothing changed on the server either');
    await agrees(bob, server, 'BOB');
    // The reason goes away by itself.
    await ann.locator('#toast').waitFor({ state: 'hidden', timeout: WAIT_MS });
  });
});

// The table is redrawn after every move, but a card that is still there is
// the same element: its pictures are not built again. What it is marked
// with (legal, chosen, draggable) follows the state all the same.
test('a redraw keeps the cards still shown and brings their marks up to date', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob');
    await move(ann, '#deal');
    await agrees(ann, server, 'ANN');
    await agrees(bob, server, 'BOB');
    const marks = (page) => page.$$eval('#hand .card', (cards) => cards.map((c) => ({
      card: Number(c.dataset.card),
      kept: c.keptByTest === true,
      legal: c.classList.contains('legal'),
      disabled: c.getAttribute('aria-disabled'),
      pressed: c.getAttribute('aria-pressed'),
      draggable: c.getAttribute('draggable'),
    })));
    // Bob waits for Ann's lead: his cards are plain buttons, none of them legal.
    await bob.$$eval('#hand .card', (cards) => cards.forEach((c) => { c.keptByTest = true; }));
    for (const mark of await marks(bob)) {
      assert.deepEqual({ ...mark, card: 0 }, { card: 0, kept: true, legal: false, disabled: 'true', pressed: null, draggable: null });
    }
    await move(ann, '#hand .card.legal >> nth=0');
    await agrees(bob, server, 'BOB');
    // Now he defends: the same elements, each a card to choose and drag, and
    // legal exactly where it beats the lead or passes it on.
    const now = await marks(bob);
    assert.equal(now.length, 6);
    const legal = new Set(await legalCards(bob));
    for (const mark of now) {
      assert.equal(mark.kept, true, `card ${mark.card} was built again`);
      assert.equal(mark.disabled, legal.has(mark.card) ? null : 'true');
      assert.equal(mark.pressed, 'false');
      assert.equal(mark.draggable, 'true');
    }
    assert.equal(await bob.locator('#pairs .pair button.attack').count(), 1, 'the lead is a target for him');
  });
});

test('a spectator sees the table and the counts, and no card of any hand', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    await openPlayer(suite.browser, server, 'Bob');
    await move(ann, '#deal');
    await agrees(ann, server, 'ANN');
    await move(ann, '#hand .card.legal >> nth=0');
    const context = await suite.browser.newContext({ viewport: { width: 360, height: 740 } });
    const watcher = await context.newPage();
    await watcher.goto(`${server.url}/play/?watch`);
    const seen = await agrees(watcher, server, null);
    assert.deepEqual(seen.view.seats.map(([key, count]) => [key, count]), [['ANN', 5], ['BOB', 6]]);
    assert.equal(seen.view.table.length, 1);
    assert.equal(await watcher.isHidden('#mine'), true);
    assert.equal(await watcher.isHidden('#join'), true, 'a spectator is not asked to sit down');
    // No hand card anywhere in the page, not even in its markup or labels.
    const html = await watcher.content();
    const hands = Object.values(seen.doc).filter((p) => p?.hand).flatMap((p) => p.hand.cards);
    for (const c of hands) {
      const name = c.carddescription.replace(/ \[\d+\]$/, '');
      assert.ok(!html.includes(`data-card="${c.card}"`), `hand card ${c.card} in the markup`);
      assert.ok(!html.includes(name) || name === seen.doc.trumpcarddescription.replace(/ \[\d+\]$/, ''),
        `"${name}" is named on the page`);
    }
    await watcher.screenshot({ path: join(SHOTS, 'watch-360.png'), fullPage: true });
    await context.close();
  });
});

test('a server restart: the page says it lost the connection, then comes back and offers to join', async () => {
  let server = await startServer(SERVER);
  try {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const { port } = server;
    await server.stop();
    await ann.locator('#connection.lost', { hasText: 'lost' }).waitFor({ timeout: WAIT_MS });
    await ann.screenshot({ path: join(SHOTS, 'lost-1280.png') });

    server = await startServer(SERVER, { httpPort: port });
    await ann.locator('#connection:not(.lost)', { hasText: 'Connected' }).waitFor({ timeout: WAIT_MS });
    await ann.locator('#join').waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(await ann.textContent('#join-notice'), 'The server restarted; the game was lost. Sit down again?');
    assert.equal(await ann.inputValue('#join-name'), 'Ann', 'the name is offered again');
    // And joining works on the new server.
    await ann.click('#join-submit');
    await ann.locator('#join').waitFor({ state: 'hidden', timeout: WAIT_MS });
    await agrees(ann, server, 'ANN');
    assert.deepEqual(ann.errors, []);
  } finally {
    await server.stop();
  }
});

test('the page runs under its Content-Security-Policy, which blocks what it does not allow', async () => {
  await withServer(async (server) => {
    const reply = await fetch(`${server.url}/play/`);
    assert.equal(reply.headers.get('content-security-policy'),
      "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    assert.equal(reply.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(reply.headers.get('referrer-policy'), 'no-referrer');
    const players = await fetch(`${server.url}/datasnap/rest/TServerMethods1/Players`);
    assert.equal(players.headers.get('x-content-type-options'), 'nosniff');

    const ann = await openPlayer(suite.browser, server, 'Ann');
    assert.deepEqual(ann.errors, [], 'the page itself needs nothing the policy blocks');
    // An injected inline script is refused, and the refusal is seen.
    const ran = await ann.evaluate(() => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', () => setTimeout(() => resolve(window.injected === true), 0), { once: true });
      const script = document.createElement('script');
      script.textContent = 'window.injected = true';
      document.body.append(script);
    }));
    assert.equal(ran, false, 'the inline script did not run');
    await untilTrue(() => ann.errors.length === 1);
    assert.match(String(ann.errors[0]), /policy violation: script-src/);
  });
});

test('the page is served with its type, a tag for revalidation, and / leads to it', async () => {
  await withServer(async (server) => {
    const page = await fetch(`${server.url}/play/`);
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.equal(page.headers.get('cache-control'), 'no-cache');
    const tag = page.headers.get('etag');
    assert.match(tag, /^"[0-9a-f]+"$/);
    const again = await fetch(`${server.url}/play/`, { headers: { 'If-None-Match': tag } });
    assert.equal(again.status, 304);
    assert.equal((await fetch(`${server.url}/play/js/app.js`)).headers.get('content-type'), 'text/javascript; charset=utf-8');
    for (const from of ['/', '/play']) {
      const root = await fetch(`${server.url}${from}`, { redirect: 'manual' });
      assert.equal(root.status, 302);
      assert.equal(root.headers.get('location'), 'play/', 'relative, so that a proxy\'s path prefix is kept');
      assert.equal(new URL(root.headers.get('location'), `${server.url}${from}`).href, `${server.url}/play/`);
    }
    assert.equal((await fetch(`${server.url}/elsewhere`)).status, 404);
    const playLine = new RegExp(`http://[^ ]+:${server.port}/play/`);
    assert.match(await server.outputMatching(playLine), playLine, 'start-up says where to play');
  });
});
