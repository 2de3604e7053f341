// Computer players seen from the page: a whole game of one person against
// three strong computers, and the page's add and remove controls.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { endLabel, legalCards, move, untilAgreed } from './autoplay.mjs';
import { launchBrowser, openPlayer, rest, startServer } from './harness.mjs';

const SERVER = process.env.PELM_SERVER;
const WAIT_MS = 20000; // only against hangs
const MOVE_CAP = 400;

let browser;
before(async () => {
  assert.ok(SERVER, 'PELM_SERVER names the pelm-server binary');
  browser = await launchBrowser();
});
after(() => browser?.close());

async function withServer(args, body) {
  const server = await startServer(SERVER, { args });
  try {
    await body(server);
  } finally {
    await server.stop();
  }
}

// The page shows exactly what the server holds once the computers have
// nothing more to do; answers the state it agreed on.
async function agreed(page, server, key) {
  const { expected, shown, same } = await untilAgreed(page, server, key, WAIT_MS);
  assert.ok(same, `the page shows what PlayerUpdate says:\n${JSON.stringify(shown)}\n${JSON.stringify(expected.view)}`);
  return expected;
}

// The person's own move when it is her turn: attack, beat, take up or end.
async function playMine(page, state) {
  if (state.doc.inplay.count === '0') {
    const [card] = await legalCards(page);
    await move(page, `#hand .card[data-card="${card}"]`);
    return `attack ${card}`;
  }
  if (state.doc.inplay.cards.some((c) => c.killingcard === '-1')) {
    for (const card of await legalCards(page)) {
      // By selector, not by element: a computer's throw-in may redraw the
      // table between choosing and clicking. It may also leave this card no
      // longer legal (aria-disabled), which a plain click would wait on for
      // ever: choosing it only selects it, and without a target it is put
      // back and the next one tried.
      await page.click(`#hand .card[data-card="${card}"]`, { force: true });
      if (await page.$('#pairs .card.target')) {
        await move(page, '#pairs .card.target');
        return `beat with ${card}`;
      }
      await page.click(`#hand .card[data-card="${card}"]`, { force: true });
    }
  }
  const label = await endLabel(page);
  assert.ok(label, 'the defender can always end the turn');
  await move(page, '#end-turn');
  return label;
}

test('one person against three strong computers: the game ends and the page follows every computer move', async () => {
  await withServer(['--computer-players', '3', '--computer-delay-ms', '0'], async (server) => {
    const page = await openPlayer(browser, server, 'Ann');
    // The three computers sit with their mark and are listed by the server.
    const computers = await rest(server, 'ComputerPlayers');
    assert.equal(computers.length, 3);
    await page.locator('#opponents .seat.computer .computer-mark').nth(2).waitFor({ timeout: WAIT_MS });

    await move(page, '#deal');
    const log = [];
    let state = await agreed(page, server, 'ANN');
    while (!state.over) {
      assert.ok(log.length < MOVE_CAP, `no end after ${MOVE_CAP} moves: ${log.slice(-10).join('; ')}`);
      // Only the person's turn waits for her; the page must show everything
      // the computers did before it.
      if (state.current?.me) log.push(await playMine(page, state));
      else await page.waitForTimeout(5);
      state = await agreed(page, server, 'ANN');
    }
    await page.locator('#banner').waitFor({ state: 'visible', timeout: WAIT_MS });
    // The page tells its own player's loss in the second person.
    const ending = state.loser === 'Ann is Pelm!' ? 'You are Pelm!' : state.loser;
    assert.equal(await page.textContent('#banner-text'), ending);
    assert.deepEqual(page.errors, [], 'no script errors');
  });
});

test('the add control seats a computer of the chosen level between games, and its remove button unseats it', async () => {
  await withServer(['--computer-delay-ms', '0'], async (server) => {
    const page = await openPlayer(browser, server, 'Bea');
    const add = page.locator('#computer-add-button');
    await add.waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(await page.inputValue('#computer-level'), 'strong', 'strong by default');

    await page.selectOption('#computer-level', 'easy');
    await add.click();
    const seat = page.locator('#opponents .seat.computer');
    await seat.waitFor({ timeout: WAIT_MS });
    const name = await seat.locator('.seat-name').textContent();
    assert.deepEqual(await rest(server, 'ComputerPlayers'), [name]);

    await seat.locator('.computer-remove').click();
    await page.locator('#opponents .seat').waitFor({ state: 'detached', timeout: WAIT_MS });
    assert.deepEqual(await rest(server, 'ComputerPlayers'), []);
    // Removed between games it broke none: nothing was dealt, and the page
    // does not say that a game was.
    const toast = page.locator('#toast', { hasText: `${name} left` });
    await toast.waitFor({ timeout: WAIT_MS });
    assert.equal(await toast.textContent(), `${name} left`);

    // While a game runs the control is gone.
    await add.click();
    await seat.waitFor({ timeout: WAIT_MS });
    await move(page, '#deal');
    await add.waitFor({ state: 'hidden', timeout: WAIT_MS });
    assert.deepEqual(page.errors, [], 'no script errors');
  });
});
