// The form that seats a player: the name field, its rules, and what the
// page or the server has to say about it, under the field.

import { loadSeat } from './seat-store.js';

const $ = (id) => document.getElementById(id);

// notice: why the form is shown (a reset, a restart, a removal), or ''.
export function showJoin(notice = '') {
  $('join').hidden = false;
  $('join-notice').textContent = notice;
  showJoinError('');
  const name = $('join-name');
  if (!name.value) name.value = loadSeat().name ?? '';
  name.focus();
}

export function hideJoin() {
  $('join').hidden = true;
}

export function showJoinError(text) {
  $('join-error').textContent = text;
  const name = $('join-name');
  if (text) name.setAttribute('aria-invalid', 'true');
  else name.removeAttribute('aria-invalid');
}

// The name to register, or null after saying why there is none.
export function chosenName() {
  const field = $('join-name');
  const name = field.value.trim();
  if (!name) {
    showJoinError(field.value ? 'A name of only spaces is no name: type some letters' : 'Type your name first');
    field.focus();
    return null;
  }
  field.value = name;
  return name;
}

export function onJoin(handler) {
  $('join').addEventListener('submit', (event) => {
    event.preventDefault();
    handler();
  });
}

export function joinBusy(busy) {
  $('join-submit').disabled = busy;
}
