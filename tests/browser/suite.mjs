// What every browser test file sets up first: the server binary named by
// PELM_SERVER, a folder for its screenshots, and one Chromium for all its
// tests, launched before them and closed after.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before } from 'node:test';

import { launchBrowser } from './harness.mjs';

// The browser is there once the file's tests run: `suite.browser`.
export function useBrowser(server, shots) {
  const suite = { browser: null };
  before(async () => {
    assert.ok(server, 'PELM_SERVER names the pelm-server binary');
    mkdirSync(shots, { recursive: true });
    suite.browser = await launchBrowser();
  });
  after(() => suite.browser?.close());
  return suite;
}
