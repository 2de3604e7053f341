// How long a move takes to reach the other players' screens: four browser
// pages (headless Chromium) play a whole game on a headless pelm-server;
// for every move, the time from the click in one page until every other
// page shows the new table (the slowest of the three), and until each one
// does, and where that time went. Prints p50, p99 and the worst, in
// milliseconds.
//
//   node bench/browser_latency.mjs [build-dir] [games] [pages]   (default build/release, 1, 4)
//
// Every page is a Chromium renderer of its own: on a small machine four of
// them take the CPU the server and the pages themselves need; two pages
// measure the server's share better.
//
// Needs scripts/setup.sh (Chromium, Node.js, tests/browser's packages).
// Figures, never pass/fail; take them on a machine doing nothing else.

import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { move, playOneMove, untilAgreed } from '../tests/browser/autoplay.mjs';
import { launchBrowser, openPlayer, startServer } from '../tests/browser/harness.mjs';

const buildDir = resolve(process.argv[2] ?? 'build/release');
const games = Number(process.argv[3] ?? 1);
const pageCount = Number(process.argv[4] ?? 4);
if (!(pageCount >= 2 && pageCount <= 4)) throw new Error('pages: 2 to 4');
const NAMES = ['Ann', 'Bob', 'Cy', 'Dee'].slice(0, pageCount);
const WAIT_MS = 20000;

// In every page: when the last click happened, and when what the table
// shows last changed (table, counts, deck, boneyard, turn), on the shared
// wall clock of the machine.
function recorder() {
  const now = () => performance.timeOrigin + performance.now();
  const signature = () => ['pairs', 'opponents', 'deck-count', 'boneyard-count', 'turn', 'hand']
    .map((id) => document.getElementById(id)?.innerHTML ?? '').join('|');
  window.__pelmClickAt = 0;
  window.__pelmShownAt = 0;
  let last = '';
  document.addEventListener('click', () => { window.__pelmClickAt = now(); }, true);
  // The time is taken before the signature: the page's own work is done by
  // the time the observer runs, and serialising six regions is ours.
  new MutationObserver(() => {
    const changedAt = now();
    const sig = signature();
    if (sig !== last) {
      last = sig;
      window.__pelmShownAt = changedAt;
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

// Where the time went in one page: when the channel's answer and then the
// player update arrived before the table changed.
function timeline() {
  const shown = window.__pelmShownAt;
  const ends = (part) => performance.getEntriesByType('resource')
    .filter((e) => e.name.includes(part) && performance.timeOrigin + e.responseEnd <= shown)
    .map((e) => performance.timeOrigin + e.responseEnd);
  const last = (list) => (list.length ? Math.max(...list) : 0);
  return { shown, poll: last(ends('/ConsumeClientChannel/')), update: last(ends('/PlayerUpdate/')) };
}

// Waits in the page until it shows a change made after `t`. Polled by the
// page itself: waitForFunction compiles its predicate from text, which the
// page's Content-Security-Policy (no 'unsafe-eval') forbids.
function shownAfter([t, timeout]) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const check = () => {
      if (window.__pelmShownAt > t) resolve();
      else if (performance.now() - start > timeout) reject(new Error(`nothing shown after the click within ${timeout} ms`));
      else setTimeout(check, 5);
    };
    check();
  });
}

const parts = { broadcast: [], update: [], render: [] };

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

async function playGame(server, browser, samples, everyPage) {
  const pages = [];
  for (const name of NAMES) {
    const page = await openPlayer(browser, server, name, { width: 1280, height: 800 });
    await page.evaluate(recorder);
    pages.push(page);
  }
  // BROWSER_PROFILE=file: a CPU profile of the second page over the game,
  // for finding where a page's time goes (open it in DevTools).
  const profiler = process.env.BROWSER_PROFILE ? await pages[1].context().newCDPSession(pages[1]) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
    await profiler.send('Profiler.start');
  }
  await move(pages[0], '#deal');
  let state = (await untilAgreed(pages[0], server, 'ANN', WAIT_MS)).expected;
  const turn = {};
  let moves = 0;
  while (!state.over && moves < 1000) {
    // Which page moves is known only once it has: remember every page's click.
    const before = await Promise.all(pages.map((p) => p.evaluate(() => window.__pelmClickAt)));
    await playOneMove(pages, NAMES, state, turn);
    moves++;
    const clicks = await Promise.all(pages.map((p) => p.evaluate(() => window.__pelmClickAt)));
    const mover = clicks.findIndex((t, i) => t !== before[i]);
    // Waiting happens inside the pages: asking the server for the expected
    // state now would load it while the move is on its way.
    await Promise.all(pages.map((page, i) => i === mover ? null : page.evaluate(shownAfter, [clicks[mover], WAIT_MS])));
    let slowest = 0;
    for (const [i, page] of pages.entries()) {
      const { expected, same } = await untilAgreed(page, server, NAMES[i].toUpperCase(), WAIT_MS);
      if (!same) throw new Error(`${NAMES[i]}'s page did not catch up`);
      if (i === 0) state = expected;
      if (i === mover) continue;
      const steps = await page.evaluate(timeline);
      const took = steps.shown - clicks[mover];
      samples.push(took);
      slowest = Math.max(slowest, took);
      if (steps.poll && steps.update) {
        parts.broadcast.push(steps.poll - clicks[mover]);
        parts.update.push(steps.update - steps.poll);
        parts.render.push(steps.shown - steps.update);
      }
    }
    everyPage.push(slowest);
    await Promise.all(pages.map((p) => p.evaluate(() => performance.clearResourceTimings())));
  }
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    writeFileSync(process.env.BROWSER_PROFILE, JSON.stringify(profile));
  }
  await Promise.all(pages.map((p) => p.context().close()));
  return moves;
}

const server = await startServer(resolve(buildDir, 'host/pelm-server'));
const browser = await launchBrowser();
const samples = [];
const everyPage = [];
try {
  for (let g = 0; g < games; g++) {
    const moves = await playGame(server, browser, samples, everyPage);
    console.log(`game ${g + 1}: ${moves} moves`);
  }
} finally {
  await browser.close();
  await server.stop();
}
function report(what, values) {
  values.sort((a, b) => a - b);
  console.log(`${what}: ${values.length} samples, p50 ${percentile(values, 50).toFixed(1)} ms, ` +
    `p99 ${percentile(values, 99).toFixed(1)} ms, max ${values[values.length - 1].toFixed(1)} ms`);
}
report(`click -> shown on all ${NAMES.length - 1} other pages`, everyPage);
report('click -> shown on one other page', samples);
report('  of which click -> "updateneeded" arrives', parts.broadcast);
report('  of which "updateneeded" -> PlayerUpdate arrives', parts.update);
report('  of which PlayerUpdate -> table redrawn', parts.render);
