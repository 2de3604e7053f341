// What the browser tests and the latency bench share: the real pelm-server
// started headless on ephemeral ports, Debian's Chromium, and pages that
// join the table through the page itself.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.PELM_CHROMIUM ?? '/usr/bin/chromium';

// Starts pelm-server; resolves once it has printed its HTTP port.
// args: further options, such as a game mode.
export async function startServer(binary, { httpPort = 0, args = [] } = {}) {
  const child = spawn(binary, ['--headless', '--http-port', String(httpPort), '--tcp-port', '0', '--udp-port', '0', ...args], {
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr = (stderr + d).slice(-4000);
  });
  let out = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`pelm-server announced no port; it said: ${out}${stderr}`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const match = /^http-port (\d+)$/m.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.once('exit', (code) => reject(new Error(`pelm-server exited with ${code}: ${stderr}`)));
  });
  child.stdout.resume();
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    output: () => out,
    // Lines after the port come when the server gets to them: on a busy
    // machine that may be after the first page has loaded.
    async outputMatching(pattern, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (!pattern.test(out) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      return out;
    },
    // SIGTERM is the operator's orderly stop; anything but a clean exit
    // (a sanitizer's report among them) fails the caller.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = once(child, 'exit');
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
        await exited;
        clearTimeout(timer);
      }
      if (child.exitCode !== 0) throw new Error(`pelm-server ended with ${child.exitCode ?? child.signalCode}: ${stderr}`);
    },
  };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
}

// A REST call of our own, beside the pages (no session kept: each call
// makes one, which the game does not mind).
export async function rest(server, method, ...params) {
  const path = params.map((p) => encodeURIComponent(String(p))).join('/');
  const reply = await fetch(`${server.url}/datasnap/rest/TServerMethods1/${method}/${path}`);
  const body = await reply.json();
  if (body.error) throw new Error(`${method}: ${body.error}`);
  return body.result[0];
}

// The server sends a Content-Security-Policy with the page; whatever it
// blocks is a fault of the page, counted among its errors.
export async function reportPolicyViolations(page, errors) {
  await page.exposeFunction('pelmPolicyViolation', (what) => errors.push(new Error(`policy violation: ${what}`)));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      window.pelmPolicyViolation(`${e.violatedDirective} blocked ${e.blockedURI || 'inline'}`));
  });
}

// A page of its own browser context (its own localStorage), seated as name.
// server.url may carry a path prefix (a table behind a proxy); a proxy's
// self-signed certificate is accepted. checked: the page will be checked
// with axe (see axeViolations).
export async function openPlayer(browser, server, name, { width = 1280, height = 800, checked = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, bypassCSP: checked, ignoreHTTPSErrors: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  await reportPolicyViolations(page, errors);
  // Every URL the page asked for, in order.
  page.urls = [];
  page.on('request', (r) => page.urls.push(r.url()));
  // The session each REST call presented (its Pragma header), in order.
  page.sessions = [];
  page.on('request', (r) => {
    if (r.url().includes('/datasnap/rest/')) page.sessions.push(/dssession=([^,]+)/.exec(r.headers().pragma ?? '')?.[1] ?? null);
  });
  // The body of every REST reply the page received, in order, as promises
  // (a reply cut short by a reload reads as '').
  page.replies = [];
  page.on('response', (r) => {
    if (r.url().includes('/datasnap/rest/')) page.replies.push(r.text().catch(() => ''));
  });
  await page.goto(`${server.url}/play/`);
  await page.locator('#join-name').fill(name);
  await page.locator('#join-submit').click();
  await page.locator('#join').waitFor({ state: 'hidden' });
  await page.locator('#my-name', { hasText: name }).waitFor();
  return page;
}

// axe-core's whole rule set run in the page; answers its violations as
// "rule: target" lines, empty when there are none. The page's context must
// be made with bypassCSP, since axe goes in as an inline script.
const AXE = fileURLToPath(new URL('node_modules/axe-core/axe.min.js', import.meta.url));
export async function axeViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return found.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} (${n.failureSummary.split('\n').slice(1).join(' ')})`));
}
