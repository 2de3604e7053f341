// axe-core finds nothing on the join form, the Invite dialog and a table in
// play, on a phone and a laptop, in each game mode the server offers; the
// Invite dialog shows this page's address and its QR code, or the address
// alone when there is no picture.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';

import { move } from './autoplay.mjs';
import { axeViolations, openPlayer, startServer } from './harness.mjs';
import { useBrowser } from './suite.mjs';

const SERVER = process.env.PELM_SERVER;
const SHOTS = process.env.PELM_SHOTS ?? 'screenshots';
const WAIT_MS = 20000;
const SIZES = [{ width: 360, height: 740 }, { width: 1280, height: 800 }];
// Every game mode this server offers: fair play where its --help lists it.
const offers = (option) => spawnSync(SERVER ?? 'false', ['--help'], { encoding: 'utf8',
  env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } }).stdout?.includes(option);
const MODES = [['default', []], ...(offers('--fair-play') ? [['fair play', ['--fair-play']]] : [])];

const suite = useBrowser(SERVER, SHOTS);

for (const [mode, args] of MODES) {
  test(`no axe violations on the join form, the Invite dialog and a table in play (${mode} mode)`, async () => {
    const server = await startServer(SERVER, { args });
    try {
      for (const viewport of SIZES) {
        const context = await suite.browser.newContext({ viewport, bypassCSP: true });
        const page = await context.newPage();
        await page.goto(`${server.url}/play/`);
        await page.locator('#join').waitFor();
        assert.deepEqual(await axeViolations(page), [], `join form at ${viewport.width} px`);
        if (!args.length) await page.screenshot({ path: join(SHOTS, `join-${viewport.width}.png`) });
        await page.click('#invite-open');
        await page.locator('#invite').waitFor();
        assert.deepEqual(await axeViolations(page), [], `Invite at ${viewport.width} px`);
        await context.close();
      }
      const [phone, laptop] = SIZES;
      const ann = await openPlayer(suite.browser, server, `Ann-${mode}`, { ...laptop, checked: true });
      const bob = await openPlayer(suite.browser, server, `Bob-${mode}`, { ...phone, checked: true });
      await move(ann, '#deal');
      await ann.locator('#hand .card.legal').first().waitFor({ timeout: WAIT_MS });
      await move(ann, '#hand .card.legal >> nth=0');
      await bob.locator('#end-turn', { hasText: 'Pick up' }).waitFor({ timeout: WAIT_MS });
      // The defender has a card chosen: targets and the pass slot are drawn.
      await bob.click('#hand .card >> nth=0', { force: true });
      for (const page of [ann, bob]) assert.deepEqual(await axeViolations(page), [], `a table in play (${page.viewportSize().width} px)`);
      await bob.screenshot({ path: join(SHOTS, `defending-${mode}-360.png`) });
    } finally {
      await server.stop();
    }
  });
}

test('Invite shows the address the page was loaded from and its QR code, or the address alone', async () => {
  const server = await startServer(SERVER);
  try {
    const context = await suite.browser.newContext({ viewport: SIZES[0] });
    const page = await context.newPage();
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><rect width="1" height="1"/></svg>';
    let qr = null;
    await page.route('**/invite.svg*', (r) => {
      qr = new URL(r.request().url());
      return r.fulfill({ contentType: 'image/svg+xml', body: svg });
    });
    await page.goto(`${server.url}/play/?watch`);
    await page.click('#invite-open');
    const address = `${server.url}/play/`;
    assert.equal(await page.textContent('#invite-link'), address, 'without "?watch"');
    assert.equal(await page.getAttribute('#invite-link', 'href'), address);
    await page.locator('#invite-qr').waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(qr.pathname, '/play/invite.svg', 'the picture is asked for beside the page');
    assert.equal(qr.searchParams.get('url'), address);
    assert.equal(await page.isHidden('#invite-no-qr'), true);
    await page.screenshot({ path: join(SHOTS, 'invite-360.png') });
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#invite'), true);

    // No picture: the address is still there, and says so, with no broken image.
    const bare = await context.newPage();
    await bare.route('**/invite.svg*', (r) => r.fulfill({ status: 404, body: 'not here' }));
    await bare.goto(`${server.url}/play/`);
    await bare.click('#invite-open');
    await bare.locator('#invite-no-qr').waitFor({ state: 'visible', timeout: WAIT_MS });
    assert.equal(await bare.isHidden('#invite-qr'), true);
    assert.equal(await bare.textContent('#invite-link'), address);
    await context.close();
  } finally {
    await server.stop();
  }
});
