// The page when something unusual happens: a lost server, long names, a
// pass, a departure, refusals of the name, small screens and full tables.
// Headless Chromium against the real pelm-server.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { beats } from '../../web/js/cards.js';
import { move } from './autoplay.mjs';
import { openPlayer, rest, startServer } from './harness.mjs';
import { useBrowser } from './suite.mjs';

const SERVER = process.env.PELM_SERVER;
const SHOTS = process.env.PELM_SHOTS ?? 'screenshots';
const WAIT_MS = 20000; // only against hangs
const PHONE = { width: 360, height: 740 };

const suite = useBrowser(SERVER, SHOTS);

async function withServer(body) {
  const server = await startServer(SERVER);
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

const box = (page, selector) => page.locator(selector).first().boundingBox();
const text = (page, selector) => page.locator(selector).first().textContent();
const untilText = (page, selector, wanted) => page.locator(selector, { hasText: wanted }).first().waitFor({ timeout: WAIT_MS });

// The player update as the server has it: each seat's cards by display name.
async function hands(server) {
  const doc = await rest(server, 'PlayerUpdate', 'test');
  const seats = Object.entries(doc).filter(([k]) => k.startsWith('player')).map(([, p]) => p);
  return Object.fromEntries(seats.map((p) => [p.displayname, p.hand.cards.map((c) => Number(c.card))]));
}

// Deals until the hands allow what a test needs; answers what `find` found.
async function dealUntil(server, find) {
  for (let i = 0; i < 200; i++) {
    await rest(server, 'Deal');
    const found = find(await hands(server), Number((await rest(server, 'PlayerUpdate', 'test')).trumpcard));
    if (found) return found;
  }
  throw new Error('no deal gave the hands this test needs');
}

const sameValue = (a, b) => a % 13 === b % 13;

test('a lost connection leaves the table as it was, dimmed, under a notice', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    await openPlayer(suite.browser, server, 'Bob');
    await move(ann, '#deal');
    await ann.locator('#hand .card').first().waitFor();
    const before = { header: await box(ann, 'header'), table: await box(ann, '#table'), hand: await box(ann, '#hand') };

    await server.stop();
    await ann.locator('#connection.lost').waitFor({ timeout: WAIT_MS });
    await ann.locator('#offline').waitFor({ state: 'visible' });
    const afterwards = { header: await box(ann, 'header'), table: await box(ann, '#table'), hand: await box(ann, '#hand') };
    assert.deepEqual(afterwards, before, 'header, table and hand stay where they were');
    assert.match(await ann.$eval('#table', (t) => getComputedStyle(t).filter), /grayscale/);
    await ann.screenshot({ path: join(SHOTS, 'offline-1280.png') });
  });
});

test('long names are shortened, whole in the accessible text, and the page never scrolls sideways', async () => {
  await withServer(async (server) => {
    const long = 'W'.repeat(64);
    await rest(server, 'RegisterPlayer', long, 'test');
    const typed = 'Annabelle-Marguerite-Fitzwilliam'; // 32 characters, typed in the form
    const ann = await openPlayer(suite.browser, server, typed, PHONE);
    await move(ann, '#deal');
    await ann.locator('#hand .card').first().waitFor();
    assert.equal(await ann.evaluate(() => document.documentElement.scrollWidth), PHONE.width);
    for (const seat of await ann.$$('#opponents .seat')) {
      const { x, width } = await seat.boundingBox();
      assert.ok(x >= 0 && x + width <= PHONE.width, `a seat box from ${x} to ${x + width}`);
    }
    const shown = await ann.$eval('#opponents .seat-name', (n) => ({ whole: n.textContent, cut: n.scrollWidth > n.clientWidth,
      ellipsis: getComputedStyle(n).textOverflow }));
    assert.deepEqual(shown, { whole: long, cut: true, ellipsis: 'ellipsis' });
    assert.equal(await text(ann, '#my-name'), typed);
    assert.match(await text(ann, '#turn'), new RegExp(`^${long} attacks you$`));
    await ann.screenshot({ path: join(SHOTS, 'long-names-360.png') });
  });
});

test('after a pass in a two-player game the roles and words follow the engine', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob', PHONE);
    const [lead, pass] = await dealUntil(server, (h) => {
      for (const a of h.Ann) for (const b of h.Bob) if (sameValue(a, b)) return [a, b];
      return null;
    });
    await untilText(bob, '#turn', 'Ann attacks you');
    await untilText(ann, '#turn', 'Your attack');
    await move(ann, `#hand .card[data-card="${lead}"]`);
    await untilText(bob, '#turn', 'You defend against Ann');

    await bob.click(`#hand .card[data-card="${pass}"]`);
    assert.equal(await bob.$eval('#pass-slot', (p) => p.classList.contains('target')), true, 'the pass is offered');
    await move(bob, '#pass-slot');
    await untilText(ann, '#turn', /^You defend against Bob/);
    await untilText(bob, '#turn', /^Ann defends against you/);
    assert.equal(await text(ann, '#my-role'), 'defends');
    assert.equal(await text(ann, '#opponents .seat[data-key="BOB"] .badge'), 'attacks');
    assert.equal(await text(bob, '#my-role'), 'attacks');
    assert.equal(await text(bob, '#opponents .seat[data-key="ANN"] .badge'), 'defends');
    // Bob may throw in exactly when he holds a value on the table, and is told so.
    const bobCanThrow = (await hands(server)).Bob.some((c) => sameValue(c, lead));
    assert.equal((await text(bob, '#turn')).endsWith('. You may throw in'), bobCanThrow);
    assert.deepEqual([...ann.errors, ...bob.errors], []);
  });
});

test('others\' moves are read out in the polite live region', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob');
    assert.equal(await ann.getAttribute('#announcer', 'aria-live'), 'polite');
    const [lead, kill] = await dealUntil(server, (h, trump) => {
      for (const a of h.Ann) for (const b of h.Bob) if (beats(a, b, Math.trunc(trump / 13))) return [a, b];
      return null;
    });
    await untilText(ann, '#turn', 'Your attack');
    await move(ann, `#hand .card[data-card="${lead}"]`);
    await untilText(bob, '#announcer', /^Ann attacks with the [a-z]+ of [a-z]+\. You defend against Ann\.$/);
    await bob.click(`#hand .card[data-card="${kill}"]`);
    await move(bob, `#pairs .card[data-card="${lead}"]`);
    const said = await (async () => {
      await untilText(ann, '#announcer', 'Bob beat your');
      return text(ann, '#announcer');
    })();
    assert.match(said, /^Bob beat your [a-z]+ of [a-z]+ with the [a-z]+( of [a-z]+)?\.$/);
  });
});

test('a pass the next player could not answer is not offered', async () => {
  await withServer(async (server) => {
    const bob = await openPlayer(suite.browser, server, 'Bob');
    // A table drawn from a fixed document: Ann led the five of diamonds (16),
    // Bob defends holding the five of hearts (29); Cy, next, holds `cy` cards.
    const fixture = (cy) => JSON.stringify({ result: [{
      playerANN: seatDoc('Ann', 0, 2, [17, 18]),
      playerBOB: seatDoc('Bob', 1, 1, [29, 51]),
      playerCY: seatDoc('Cy', 2, 2, [20, 21].slice(0, cy)),
      inplay: { count: '1', totalcount: '1', cards: [cardDoc(16, 0)] },
      cardsremaining: '20', cardsdead: '0', trumpcard: '5', trumpcarddescription: 'seven of clubs [5]',
      currentplayer: 'Bob' }] });
    for (const [cy, offered] of [[1, false], [2, true]]) {
      await bob.unroute('**/PlayerUpdate/**');
      await bob.route('**/PlayerUpdate/**', (r) => r.fulfill({ contentType: 'application/json', body: fixture(cy) }));
      await rest(server, 'StateChange'); // the page fetches its update again
      await bob.locator('#opponents .seat[data-key="CY"] .count', { hasText: String(cy) }).waitFor({ timeout: WAIT_MS });
      // Neither a kill nor, with Cy short of cards, a pass: the card is marked unplayable.
      assert.equal(await bob.getAttribute('#hand .card[data-card="29"]', 'aria-disabled'), offered ? null : 'true');
      await bob.click('#hand .card[data-card="29"]', { force: true });
      assert.equal(await bob.$eval('#pass-slot', (p) => p.classList.contains('target')), offered, `Cy with ${cy} card(s)`);
      await bob.keyboard.press('Escape');
    }
  });
});

function cardDoc(card, owner) {
  return { owner: String(owner), card: String(card), carddescription: '', killingcard: '-1', killingcardowner: '0',
    killingcarddescription: 'nil' };
}

function seatDoc(name, id, mode, cards) {
  return { name: name.toUpperCase(), displayname: name, id: String(id), mode: String(mode),
    hand: { count: String(cards.length), totalcount: String(cards.length), cards: cards.map((c) => cardDoc(c, id)) } };
}

test('a player removed mid-game: the others are told of the new deal, he of his removal', async () => {
  await withServer(async (server) => {
    const ann = await openPlayer(suite.browser, server, 'Ann');
    const bob = await openPlayer(suite.browser, server, 'Bob', PHONE);
    const cy = await openPlayer(suite.browser, server, 'Cy');
    await move(ann, '#deal');
    await ann.locator('#hand .card.legal').first().waitFor();
    await move(ann, '#hand .card.legal >> nth=0');
    assert.equal(await rest(server, 'DeletePlayer', 'Bob'), true);
    for (const page of [ann, cy]) await untilText(page, '#toast', 'Bob left — a new game was dealt');
    await bob.locator('#join').waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(await text(bob, '#join-notice'), 'You were removed from the table');
    await bob.screenshot({ path: join(SHOTS, 'removed-360.png') });
  });
});

test('the name field: the server\'s length, spaces refused with a reason, the server\'s refusals under it', async () => {
  await withServer(async (server) => {
    const context = await suite.browser.newContext({ viewport: PHONE });
    const page = await context.newPage();
    await page.goto(`${server.url}/play/`);
    await page.locator('#join').waitFor();
    assert.equal(await page.getAttribute('#join-name', 'maxlength'), '64');
    // The error sits right under the field and describes it.
    assert.equal(await page.$eval('#join-name', (f) => f.nextElementSibling.id), 'join-error');
    assert.equal(await page.getAttribute('#join-name', 'aria-describedby'), 'join-error');

    const registered = [];
    page.on('request', (r) => r.url().includes('/RegisterPlayer/') && registered.push(r.url()));
    await page.fill('#join-name', '    ');
    await page.click('#join-submit');
    await untilText(page, '#join-error', 'spaces');
    assert.equal(await page.getAttribute('#join-name', 'aria-invalid'), 'true');
    assert.deepEqual(registered, [], 'nothing was sent');

    await page.fill('#join-name', 'Ann\u0007');
    await page.click('#join-submit');
    await untilText(page, '#join-error', 'control characters');
    assert.equal(await page.isVisible('#join'), true);

    await page.fill('#join-name', '  Ann  ');
    await page.click('#join-submit');
    await page.locator('#my-name', { hasText: 'Ann' }).waitFor({ timeout: WAIT_MS });
    assert.equal((await rest(server, 'Players')).player.displayname, 'Ann', 'the name is trimmed');
    await context.close();
  });
});

test('on a phone every control is at least 44 px to tap, and eight players leave the hand in view', async () => {
  await withServer(async (server) => {
    const context = await suite.browser.newContext({ viewport: PHONE });
    const form = await context.newPage();
    await form.goto(`${server.url}/play/`);
    await form.locator('#join').waitFor();
    for (const selector of ['#join-submit', '.just-watch', '#invite-open'])
      assert.ok((await box(form, selector)).height >= 44, `${selector} is tall enough`);
    await context.close();

    const names = ['Ann', 'Bob', 'Cy', 'Dee', 'Eve', 'Fay', 'Gus', 'Hal'];
    const pages = [];
    for (const name of names) pages.push(await openPlayer(suite.browser, server, name, PHONE));
    const [ann, bob] = pages;
    assert.ok((await box(ann, '#deal')).height >= 44, 'Deal');
    await move(ann, '#deal');
    await ann.locator('#hand .card.legal').first().waitFor();
    await move(ann, '#hand .card.legal >> nth=0');
    await bob.locator('#end-turn', { hasText: 'Pick up' }).waitFor({ timeout: WAIT_MS });

    // Bob defends: his hand and Pick up are on screen without scrolling.
    assert.equal(await bob.evaluate(() => window.scrollY), 0);
    const endTurn = await box(bob, '#end-turn');
    assert.ok(endTurn.height >= 44, `Pick up is ${endTurn.height} px tall`);
    assert.ok(endTurn.y + endTurn.height <= PHONE.height, 'Pick up is in view');
    // Layout offsets: a playable card is lifted, but stays in its row.
    const cards = await bob.$$eval('#hand .card', (cs) => cs.map((c) => ({ left: c.offsetLeft, top: c.offsetTop,
      bottom: c.getBoundingClientRect().bottom, width: c.offsetWidth, height: c.offsetHeight })));
    assert.equal(cards.length, 6);
    for (const [i, card] of cards.entries()) {
      assert.ok(card.bottom <= PHONE.height, `card ${i} is in view`);
      assert.ok(card.height >= 44);
      const next = cards[i + 1];
      // The strip of a card not covered by the next one in its row.
      const strip = next && next.top === card.top ? next.left - card.left : card.width;
      assert.ok(strip >= 44, `card ${i} shows ${strip} px`);
    }
    await bob.screenshot({ path: join(SHOTS, 'eight-players-360.png') });
  });
});
