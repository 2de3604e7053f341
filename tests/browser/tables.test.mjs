// Two tables on one host behind nginx over HTTPS, set up from the shipped
// example (packaging/nginx/pelm-tables.conf) with the ports of this run and a
// certificate made now: pages under /t/red/ and /t/blue/ play, each table's
// news stays its own, a channel poll outlives 40 s of silence, and the
// per-address limits see the player's address, not nginx's.
//
// Run it through private-network.sh: the limits are checked from two
// non-loopback addresses it provides (PELM_CLIENT_A, PELM_CLIENT_B).

import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { expectedView, move, pageView, playOneMove, untilAgreed } from './autoplay.mjs';
import { launchBrowser, openPlayer, startServer } from './harness.mjs';

const SERVER = process.env.PELM_SERVER;
const NGINX = process.env.PELM_NGINX ?? '/usr/sbin/nginx';
const EXAMPLE = process.env.PELM_NGINX_EXAMPLE ?? new URL('../../packaging/nginx/pelm-tables.conf', import.meta.url).pathname;
const CLIENT_A = process.env.PELM_CLIENT_A;
const CLIENT_B = process.env.PELM_CLIENT_B;
const WAIT_MS = 20000; // only against hangs
const TUNNELS_PER_ADDRESS = 512;
const NEW_TUNNEL_BURST = 100;

// ---- plumbing ----

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function untilListening(port, child) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    assert.equal(child.exitCode, null, 'nginx ended at start-up');
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => resolve(socket.end() && true)).on('error', () => resolve(false));
    });
    if (open) return;
    assert.ok(Date.now() < deadline, `nginx does not listen on ${port}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One request; resolves { status, body, headers }.
function request(url, { method = 'GET', body, headers = {}, agent } = {}) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const transport = target.protocol === 'https:' ? https : http;
    const allHeaders = body === undefined ? headers : { ...headers, 'Content-Length': Buffer.byteLength(body) };
    const sent = transport.request(target, { method, headers: allHeaders, agent }, (reply) => {
      let text = '';
      reply.setEncoding('utf8');
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => resolve({ status: reply.statusCode, body: text, headers: reply.headers }));
    });
    sent.on('error', reject);
    sent.end(body);
  });
}

// The shipped example with this run's ports and certificate. Every swap
// must find its text: the example keeps the shape this test reads.
function adaptExample({ httpsPort, httpPort, red, blue, cert, key }) {
  let text = readFileSync(EXAMPLE, 'utf8');
  const swaps = [
    // The test reaches nginx on 127.0.0.1 only.
    [/^\s*listen \[::\]:.*\n/gm, ''],
    [/listen 443 /g, `listen 127.0.0.1:${httpsPort} `],
    [/listen 80;/g, `listen 127.0.0.1:${httpPort};`],
    ['127.0.0.1:16001;', `127.0.0.1:${red.port};`],
    ['127.0.0.1:16002;', `127.0.0.1:${blue.port};`],
    ['/etc/ssl/certs/games.example.pem', cert],
    ['/etc/ssl/private/games.example.key', key],
  ];
  for (const [from, to] of swaps) {
    const next = text.replace(from, to);
    assert.notEqual(next, text, `the example has ${from}`);
    text = next;
  }
  return text;
}

// ---- the set-up: a certificate, two tables, nginx, a browser ----

let dir;
let red;
let blue;
let nginx;
let front; // https://127.0.0.1:<port>
let browser;

before(async () => {
  assert.ok(SERVER, 'PELM_SERVER names the pelm-server binary');
  dir = mkdtempSync(join(tmpdir(), 'pelm-tables-'));
  chmodSync(dir, 0o755); // nginx's workers may run as another user
  const cert = join(dir, 'cert.pem');
  const key = join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });

  const asTable = ['--no-discovery', '--trusted-proxy', '127.0.0.1'];
  red = await startServer(SERVER, { args: asTable });
  blue = await startServer(SERVER, { args: asTable });

  const httpsPort = await freePort();
  const httpPort = await freePort();
  writeFileSync(join(dir, 'pelm-tables.conf'), adaptExample({ httpsPort, httpPort, red, blue, cert, key }));
  const main = join(dir, 'nginx.conf');
  writeFileSync(main, `daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 2048; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  include ${dir}/pelm-tables.conf;
}
`);
  const nginxArgs = ['-p', dir, '-e', join(dir, 'error.log'), '-c', main];
  const check = spawnSync(NGINX, ['-t', ...nginxArgs], { encoding: 'utf8' });
  assert.equal(check.status, 0, `nginx -t on the example: ${check.stderr}`);
  nginx = spawn(NGINX, nginxArgs, { stdio: 'ignore' });
  await untilListening(httpsPort, nginx);
  front = `https://127.0.0.1:${httpsPort}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (nginx && nginx.exitCode === null) {
    const exited = once(nginx, 'exit');
    nginx.kill('SIGQUIT');
    await exited;
  }
  await red?.stop();
  await blue?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// ---- the checks; the 40 s wait runs beside the others ----

describe('two tables behind nginx over HTTPS', { concurrency: true }, () => {
  it('pages under /t/red/ and /t/blue/ sit down, and a move at red reaches red only', async () => {
    const redFront = { url: `${front}/t/red` };
    const blueFront = { url: `${front}/t/blue` };
    const ann = await openPlayer(browser, redFront, 'Ann');
    const bob = await openPlayer(browser, redFront, 'Bob');
    const cy = await openPlayer(browser, blueFront, 'Cy');

    // Seated at their own tables: red has Ann and Bob, blue has Cy.
    const seated = async (table) => {
      const { doc } = await expectedView(table, null);
      return Object.entries(doc).filter(([k]) => k.startsWith('player')).map(([, p]) => p.name);
    };
    assert.deepEqual(await seated(red), ['ANN', 'BOB']);
    assert.deepEqual(await seated(blue), ['CY']);

    // Ann deals and the attacker leads: Bob's page shows the card on the table.
    await move(ann, '#deal');
    // The deal's answer comes before the page has fetched and drawn its hand:
    // the move is chosen from what the page shows, once it shows the deal.
    const dealt = await untilAgreed(ann, red, 'ANN', WAIT_MS);
    assert.ok(dealt.same, `Ann's page shows the deal: ${JSON.stringify(dealt.shown)}`);
    let state = dealt.expected;
    await playOneMove([ann, bob], ['Ann', 'Bob'], state, {});
    state = await expectedView(red, 'BOB');
    assert.equal(state.view.table.length, 1, 'one card on the red table');
    const atBob = await untilAgreed(bob, red, 'BOB', WAIT_MS);
    assert.ok(atBob.same, `Bob's page shows the red table: ${JSON.stringify(atBob.shown)}`);

    // Blue never dealt: its page still waits, with nothing on its table.
    const atCy = await untilAgreed(cy, blue, 'CY', WAIT_MS);
    assert.ok(atCy.same, 'Cy\'s page agrees with the blue table');
    const shown = await pageView(cy);
    assert.deepEqual([shown.table, shown.hand, shown.turn], [[], [], 'Waiting for the deal']);

    // Every request stayed under its page's prefix (so none was plain HTTP).
    for (const [page, prefix] of [[ann, `${front}/t/red/`], [bob, `${front}/t/red/`], [cy, `${front}/t/blue/`]]) {
      assert.ok(page.urls.length > 5, 'the page made its calls');
      assert.deepEqual(page.urls.filter((u) => !u.startsWith(prefix)), [], `every request under ${prefix}`);
      assert.ok(page.urls.some((u) => u.startsWith(`${prefix}datasnap/rest/DSAdmin/ConsumeClientChannel/`)),
        'the channel is polled under the prefix too');
      assert.deepEqual(page.errors, [], 'no script errors');
    }
    // The table's own redirect stays relative, so it keeps the prefix.
    const agent = new https.Agent({ rejectUnauthorized: false });
    const root = await request(`${front}/t/red/`, { agent });
    assert.deepEqual([root.status, root.headers.location], [302, 'play/']);
    for (const table of [red, blue]) assert.doesNotMatch(table.output(), /^udp-port/m, '--no-discovery binds no UDP port');
  });

  it('a channel poll through nginx waits 40 s and still gets its answer', async () => {
    // On a channel of its own, so that no move at blue answers it early.
    const rest = `${front}/t/blue/datasnap/rest/DSAdmin/`;
    const agent = new https.Agent({ rejectUnauthorized: false });
    const created = await request(`${rest}ConsumeClientChannel/LongPoll/slow/cb-slow//tok//`, { agent });
    assert.equal(created.body, '{"result":[{"invoke":["cb-slow",{"created":true},1]}]}');
    const started = Date.now();
    const poll = request(`${rest}ConsumeClientChannel//slow///tok/`, { method: 'POST', body: 'true', agent });
    await new Promise((resolve) => setTimeout(resolve, 40000));
    const closed = await request(`${rest}CloseClientChannel/slow/tok`, { agent });
    assert.equal(closed.body, '{"result":[true]}');
    const answer = await poll;
    assert.ok(Date.now() - started >= 40000);
    assert.deepEqual([answer.status, answer.body], [200, '{"result":[{"close":true}]}'],
      'the parked poll was still there after 40 s, and its answer came through');
  });

  it('the per-address tunnel limits count the X-Forwarded-For address, and only from nginx', { skip: !CLIENT_A && 'needs a network namespace (root): run through private-network.sh' }, async () => {
    const through = (address) => new https.Agent({ keepAlive: true, rejectUnauthorized: false, localAddress: address });
    const consume = (base, agent, id, forged) => request(
      `${base}/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/${id}/cb-${id}//tok//`,
      { agent, headers: { 'X-Forwarded-For': forged } });
    const created = (id) => `{"result":[{"invoke":["cb-${id}",{"created":true},1]}]}`;

    // From A through nginx, claiming another address: nginx appends A, and A
    // is what counts. Without the trusted proxy every call would be nginx's
    // 127.0.0.1, which the limits exempt. The first limit A meets is the rate
    // of new tunnels (a burst, then so many a second), well before the
    // number per address.
    const fromA = through(CLIENT_A);
    let made = 0;
    let refused;
    for (; made <= TUNNELS_PER_ADDRESS; made++) {
      const reply = await consume(`${front}/t/blue`, fromA, `a${made}`, '203.0.113.7');
      if (reply.body !== created(`a${made}`)) {
        refused = reply.body;
        break;
      }
    }
    assert.ok(made >= NEW_TUNNEL_BURST, `${made} tunnels made before the first refusal`);
    assert.match(refused ?? '', new RegExp(`^\\{"error":"Too many (new )?callback tunnels from ${CLIENT_A.replaceAll('.', '\\.')}: `));
    // B through the same nginx has its own share.
    assert.equal((await consume(`${front}/t/blue`, through(CLIENT_B), 'b0', '')).body, created('b0'));

    // Straight to the server from B, a forged header naming A is ignored: B
    // counts, and B is not full.
    const direct = new http.Agent({ localAddress: CLIENT_B });
    const forged = await consume(`http://${CLIENT_B}:${blue.port}`, direct, 'b1', CLIENT_A);
    assert.equal(forged.body, created('b1'));
  });
});
