// The "PelmUpdate" callback channel in the browser dialect: one GET that
// creates the tunnel, then one POST at a time whose body answers the
// previous message. A lost server is retried with a growing pause; each
// (re)opened tunnel is reported, since messages sent while it was away are
// gone with the old tunnel.

import { ServerError } from './api.js';

const FIRST_PAUSE_MS = 500;
const LONGEST_PAUSE_MS = 8000;
// A poll that outlives this is taken for a connection that died silently
// (a phone asleep, a cable pulled); the queue keeps what it missed.
const POLL_LIMIT_MS = 120000;

function randomId() {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export class UpdateChannel {
  // handlers: { message(text), connected(), lost(pauseMs) }
  constructor(api, handlers) {
    this.api = api;
    this.handlers = handlers;
    this.manager = randomId();
    this.token = randomId();
    this.stopped = false;
  }

  async run() {
    let pause = FIRST_PAUSE_MS;
    while (!this.stopped) {
      try {
        await this.api.call(`DSAdmin/ConsumeClientChannel/PelmUpdate/${this.manager}/${randomId()}//${this.token}//`);
        pause = FIRST_PAUSE_MS;
        this.handlers.connected();
        await this.listen();
      } catch (error) {
        if (error instanceof TypeError) this.handlers.lost(pause);
        else if (!(error instanceof ServerError)) throw error;
        // A server that answers but refuses the tunnel (it forgot it) is
        // asked again after the same pause, without alarming anyone.
        await new Promise((resolve) => setTimeout(resolve, pause));
        pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
      }
    }
  }

  // Until the tunnel closes; throws when the server goes away.
  async listen() {
    while (!this.stopped) {
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), POLL_LIMIT_MS);
      let answer;
      try {
        answer = await this.api.call(`DSAdmin/ConsumeClientChannel//${this.manager}///${this.token}/`, {
          method: 'POST', body: 'true', signal: abort.signal,
        });
      } catch (error) {
        if (error.name === 'AbortError') continue;
        throw error;
      } finally {
        clearTimeout(timer);
      }
      const broadcast = answer?.get?.('broadcast');
      if (broadcast) this.handlers.message(broadcast[0]);
      else if (answer?.get?.('close')) return;
    }
  }
}
