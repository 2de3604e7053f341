// The page: joins or finds its seat, listens on the channel, fetches the
// player update after each "updateneeded" and sends the player's moves.
// This module holds the state and the flow; the view modules draw.

import { Api, ServerError } from './api.js';
import { announce } from './announcer-view.js';
import { describeMoves } from './announce.js';
import { UpdateChannel } from './channel.js';
import { ComputerView } from './computer-view.js';
import { showConnection } from './connection-view.js';
import { MODE_DEFEND, legalMoves, readUpdate, seatByKey } from './game-view.js';
import { setUpInvite } from './invite-view.js';
import { chosenName, hideJoin, joinBusy, onJoin, showJoin, showJoinError } from './join-view.js';
import { plainReason } from './reasons.js';
import { clientId, loadSeat, saveSeat } from './seat-store.js';
import { renderView } from './table-view.js';
import { showToast } from './toast-view.js';

const $ = (id) => document.getElementById(id);

const UNREACHABLE = 'The server cannot be reached';
const REMOVED = 'You were removed from the table';
const RESTARTED = 'The server restarted; the game was lost. Sit down again?';
const RESET = 'The table was reset. Sit down again to play.';

const watching = new URLSearchParams(location.search).has('watch');
const api = new Api();
const state = {
  view: null,
  meKey: null, // key name of our seat, once the server confirms it
  selected: null, // the defender's chosen hand card
  online: false,
  lost: false, // the server went away since our seat was last confirmed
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
  computers.update(state.view, { watching, seated: Boolean(seat) });
}

// What changed between two views that the table alone does not explain:
// someone left, which deals a new game for the rest.
function departures(prev, next) {
  if (!prev || !next.seats.length) return [];
  return prev.seats.filter((s) => s.key !== state.meKey && !seatByKey(next, s.key));
}

function took(next) {
  const prev = state.view;
  state.view = next;
  if (state.meKey && !watching && !seatByKey(next, state.meKey)) {
    offerSeat(state.lost ? RESTARTED : REMOVED);
    return;
  }
  const gone = departures(prev, next);
  if (gone.length) {
    // The toast is an alert: it is read out as it is. A departure deals a
    // new game, except a computer's between games, which broke none.
    const dealt = next.started && !next.over;
    showToast(`${gone.map((s) => s.name).join(' and ')} left${dealt ? ' — a new game was dealt' : ''}`);
  } else {
    announce(describeMoves(prev, next, watching ? null : state.meKey));
  }
  render();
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
        const next = readUpdate(doc);
        // Fair play shows a hand to its owner's session only: after a new
        // session (an expired one renewed), sit down again with the token.
        const mine = state.meKey && !watching ? seatByKey(next, state.meKey) : null;
        if (mine && mine.hand.length < mine.count && !satDownAgain) {
          satDownAgain = true;
          await findSeat();
          again = true;
          continue;
        }
        took(next);
      } catch (error) {
        if (!(error instanceof TypeError) && !(error instanceof ServerError)) throw error;
      }
    } while (again);
  })().finally(() => {
    fetching = null;
  });
  return fetching;
}

const computers = new ComputerView(api, (error) =>
  showToast(error instanceof ServerError ? plainReason(error.message) : 'The server cannot be reached'));

// ---- moves ----

async function send(method, ...params) {
  const defending = Boolean(me()) && state.view?.current === me() && state.view?.mode === MODE_DEFEND;
  try {
    const reason = await api.game(method, ...params);
    if (typeof reason === 'string' && reason) showToast(plainReason(reason, { defending }));
  } catch (error) {
    showToast(error instanceof ServerError ? plainReason(error.message) : UNREACHABLE);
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
  if (view.current === seat && view.mode === MODE_DEFEND) {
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
    showToast('Choose a card from your hand first');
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

function offerSeat(notice = '') {
  state.meKey = null;
  state.lost = false;
  if (watching) return;
  showJoin(notice);
  render();
}

async function findSeat() {
  if (watching) return;
  const stored = loadSeat();
  const wasLost = state.lost || api.renewedSession;
  api.renewedSession = false;
  if (!stored.key) return offerSeat();
  const players = await api.game('Players');
  const seat = players.all('player').find((p) => p.get('name') === stored.key);
  // Seated before the server went away and not seated now: it started afresh.
  if (!seat) return offerSeat(wasLost ? RESTARTED : '');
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
      return offerSeat(plainReason(refused.message));
    }
  }
  saveSeat({ ...stored, id: Number(seat.get('id')), name: seat.get('displayname') });
  state.meKey = stored.key;
  state.lost = false;
  hideJoin();
}

async function join() {
  const name = chosenName();
  if (!name) return;
  joinBusy(true);
  try {
    const id = Number(await api.game('RegisterPlayer', name, clientId()));
    const players = await api.game('Players');
    const seat = players.all('player').find((p) => Number(p.get('id')) === id);
    if (!seat) throw new ServerError('The server did not seat you; try again');
    saveSeat({ ...loadSeat(), key: seat.get('name'), name: seat.get('displayname'), id });
    state.meKey = seat.get('name');
    state.lost = false;
    hideJoin();
    await refresh();
  } catch (error) {
    showJoinError(error instanceof ServerError ? plainReason(error.message) : UNREACHABLE);
  } finally {
    joinBusy(false);
  }
}

// ---- connection ----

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
    if (state.meKey) state.lost = true;
    showConnection(`Connection lost, retrying in ${Math.ceil(pauseMs / 1000)} s`, false);
  },
  message(text) {
    if (text === 'registrationneeded') offerSeat(RESET);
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
  onJoin(join);
  $('end-turn').addEventListener('click', () => me() && send('EndTurn', me().id));
  $('deal').addEventListener('click', () => send('Deal'));
  $('pass-slot').addEventListener('click', onPass);
  document.addEventListener('keydown', keyboard);
  setUpInvite(location);
  if (watching) $('title-mode').textContent = 'watching';
  showConnection('Connecting…', true);
  channel.run();
}

start();
