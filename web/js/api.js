// REST calls to the game service, keeping the session the server hands out
// in its Pragma header. Replies are read with the ordered parser, since the
// players document repeats its "player" key.

import { parseOrderedJson } from './ordered-json.js';

// Relative to this file (play/js/), so that a page served under any path
// prefix behind a proxy (/t/red/play/) calls the same prefix (/t/red/datasnap/rest/).
const REST = new URL('../../datasnap/rest/', import.meta.url).href;

export class ServerError extends Error {}

export class Api {
  constructor() {
    this.session = '';
    this.renewedSession = false; // the server forgot our session: it restarted
  }

  // One call; answers the first value of "result" or throws: ServerError
  // with the server's message, TypeError when the server cannot be reached.
  async call(path, { method = 'GET', body, signal } = {}) {
    for (let attempt = 0; ; attempt++) {
      const headers = {};
      if (this.session) headers.Pragma = `dssession=${this.session}`;
      const reply = await fetch(REST + path, { method, body, headers, signal, cache: 'no-store' });
      const pragma = /dssession=([^,\s]+)/.exec(reply.headers.get('Pragma') ?? '');
      if (pragma) this.session = pragma[1];
      const text = await reply.text();
      let doc;
      try {
        doc = parseOrderedJson(text);
      } catch {
        throw new ServerError(`The server answered ${reply.status}`);
      }
      if (reply.status === 403 && doc.has?.('SessionExpired') && attempt === 0) {
        this.session = ''; // a restarted server: start a new session
        this.renewedSession = true;
        continue;
      }
      if (doc.has?.('error')) throw new ServerError(doc.get('error'));
      if (!reply.ok || !doc.has?.('result')) throw new ServerError(`The server answered ${reply.status}`);
      return doc.get('result')[0];
    }
  }

  game(method, ...params) {
    return this.call(`TServerMethods1/${method}/${params.map((p) => encodeURIComponent(String(p))).join('/')}`);
  }
}
