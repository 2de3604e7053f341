// The page: joins or finds its seat, listens on the channel, fetches the
// player update after each "updateneeded" and sends the player's moves.

import { Api, ServerError } from './api.js';
import { UpdateChannel } from './channel.js';
import { legalMoves, readUpdate, seatByKey } from './game-view.js';
import { clientId, loadSeat, saveSeat } from './seat-store.js';
import { renderView } from './table-view.js';

const $ = (id) => document.getElementById(id);
const TOAST_MS = 3500;

const watching = new URLSearchParams(location.search).has('watch');
const api = new Api();
const state = {
  view: null,
  meKey: null, // key name of our seat, once the server confirms it
  selected: null, // the defender's chosen hand card
  online: false,
};

// ---- the view ----

function me() {
  return state.view && state.meKey ? seatByKey(state.view, state.meKey) : null;
}

function render() {
  if (!state.view) return;
  const seat = me();
  const moves = legalMoves(state.view, watching ? null : seat);
  if (state.selected !== null && !seat?.hand.includes(state.selected)) state.selected = null;
  renderView(state.view, {
    me: watching ? null : seat, moves, selected: state.selected, watching,
    onCard, onTarget, onDrop,
  });
  document.body.classList.toggle('watching', watching);
}

let fetching = null;
let again = false;

// Coalesces: a broadcast that arrives while the update is in flight asks
// for one more fetch, never for a pile of them.
async function refresh() {
  if (fetching) {
    again = true;
    return fetching;
  }
  fetching = (async () => {
    let satDownAgain = false;
    do {
      again = false;
      try {
        const doc = await api.game('PlayerUpdate', state.meKey ?? (watching ? 'watcher' : 'guest'));
        state.view = readUpdate(doc);
        if (state.meKey && !watching && !seatByKey(state.view, state.meKey)) return offerSeat();
        // Fair play shows a hand to its owner's session only: after a new
        // session (an expired one renewed), sit down again with the token.
        const mine = state.meKey && !watching ? seatByKey(state.view, state.meKey) : null;
        if (mine && mine.hand.length < mine.count && !satDownAgain) {
          satDownAgain = true;
          await findSeat();
          again = true;
          continue;
        }
        render();
      } catch (error) {
        if (!(error instanceof TypeError) && !(error instanceof ServerError)) throw error;
      }
    } while (again);
  })().finally(() => {
    fetching = null;
  });
  return fetching;
}

let toastTimer = 0;
function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    box.hidden = true;
  }, TOAST_MS);
}

// ---- moves ----

async function send(method, ...params) {
  try {
    const reason = await api.game(method, ...params);
    if (typeof reason === 'string' && reason) toast(reason);
  } catch (error) {
    toast(error instanceof ServerError ? error.message : 'The server cannot be reached');
    // Fair play, after the session was renewed: sit down again with the token.
    if (error instanceof ServerError && error.message.startsWith('You are not seated as')) {
      await findSeat().catch(() => {});
    }
  }
  refresh();
}

function onCard(card) {
  const seat = me();
  if (!seat) return;
  const view = state.view;
  if (view.current === seat && view.mode === 1) {
    // The defender picks a card, then the table card it beats (or the pass slot).
    state.selected = state.selected === card ? null : card;
    render();
    const targets = document.querySelector('#pairs .target, #pass-slot.target');
    if (state.selected !== null && targets) targets.focus();
    return;
  }
  send('PlayCard', seat.id, card);
}

function onTarget(target) {
  const seat = me();
  if (!seat || state.selected === null) {
    toast('Choose a card from your hand first');
    return;
  }
  const card = state.selected;
  state.selected = null;
  send('KillCard', seat.id, card, target);
}

function onDrop(card, target) {
  const seat = me();
  if (!seat) return;
  state.selected = null;
  send('KillCard', seat.id, card, target);
}

function onPass() {
  const seat = me();
  if (!seat || state.selected === null) return;
  const card = state.selected;
  state.selected = null;
  send('PlayCard', seat.id, card);
}

// ---- seat ----

function offerSeat(message = '') {
  state.meKey = null;
  if (watching) return;
  $('join').hidden = false;
  $('join-error').textContent = message;
  const name = $('join-name');
  if (!name.value) name.value = loadSeat().name ?? '';
  name.focus();
  render();
}

async function findSeat() {
  if (watching) return;
  const stored = loadSeat();
  if (!stored.key) return offerSeat();
  const players = await api.game('Players');
  const seat = players.all('player').find((p) => p.get('name') === stored.key);
  if (!seat) return offerSeat();
  try {
    await api.game('PlayerSetClientID', seat.get('displayname'), clientId());
  } catch (error) {
    if (!(error instanceof ServerError)) throw error;
    // Fair play: the seat answers to its owner's session only, and a new
    // session sits down again with the seat's token.
    try {
      await api.game('RegisterPlayer', seat.get('displayname'), clientId());
    } catch (refused) {
      if (!(refused instanceof ServerError)) throw refused;
      return offerSeat(joinErrorText(refused.message));
    }
  }
  saveSeat({ ...stored, id: Number(seat.get('id')), name: seat.get('displayname') });
  state.meKey = stored.key;
  $('join').hidden = true;
}

// The server names the seated player whose name was asked for; the form
// only needs to say that it is not free.
function joinErrorText(message) {
  return /^The name .* is taken$/s.test(message) ? 'That name is taken \u2014 choose another' : message;
}

async function join(event) {
  event.preventDefault();
  const name = $('join-name').value.trim();
  if (!name) return;
  $('join-submit').disabled = true;
  try {
    const id = Number(await api.game('RegisterPlayer', name, clientId()));
    const players = await api.game('Players');
    const seat = players.all('player').find((p) => Number(p.get('id')) === id);
    if (!seat) throw new ServerError('The server did not seat you; try again');
    saveSeat({ ...loadSeat(), key: seat.get('name'), name: seat.get('displayname'), id });
    state.meKey = seat.get('name');
    $('join').hidden = true;
    await refresh();
  } catch (error) {
    $('join-error').textContent = error instanceof ServerError ? joinErrorText(error.message) : 'The server cannot be reached';
  } finally {
    $('join-submit').disabled = false;
  }
}

// ---- connection ----

function showConnection(text, ok) {
  const status = $('connection');
  status.textContent = text;
  status.classList.toggle('lost', !ok);
  document.body.classList.toggle('offline', !ok);
  $('offline').hidden = ok;
  if (!ok) $('offline').textContent = `Lost the connection to the server. ${text.replace(/^Connection lost, r/, 'R')}…`;
}

const channel = new UpdateChannel(api, {
  async connected() {
    state.online = true;
    showConnection('Connected', true);
    try {
      await findSeat();
    } catch {
      /* the next reconnect tries again */
    }
    refresh();
  },
  lost(pauseMs) {
    state.online = false;
    showConnection(`Connection lost, retrying in ${Math.ceil(pauseMs / 1000)} s`, false);
  },
  message(text) {
    if (text === 'registrationneeded') offerSeat('The table was reset. Sit down again to play.');
    refresh();
  },
});

function keyboard(event) {
  if (event.key === 'Escape' && state.selected !== null) {
    state.selected = null;
    render();
    return;
  }
  // Arrow keys walk along the hand.
  if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && event.target.closest?.('#hand')) {
    const cards = [...document.querySelectorAll('#hand .card')];
    const at = cards.indexOf(event.target);
    const next = cards[at + (event.key === 'ArrowRight' ? 1 : -1)];
    if (next) {
      next.focus();
      event.preventDefault();
    }
  }
}

function start() {
  $('join').addEventListener('submit', join);
  $('end-turn').addEventListener('click', () => me() && send('EndTurn', me().id));
  $('deal').addEventListener('click', () => send('Deal'));
  $('pass-slot').addEventListener('click', onPass);
  document.addEventListener('keydown', keyboard);
  if (watching) $('title-mode').textContent = 'watching';
  showConnection('Connecting…', true);
  channel.run();
}

start();
