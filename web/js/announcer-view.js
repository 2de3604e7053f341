// The polite live region: what others did, read out without moving focus.

export function announce(sentences) {
  if (!sentences.length) return;
  document.getElementById('announcer').textContent = sentences.map((s) => (/[.!?]$/.test(s) ? s : `${s}.`)).join(' ');
}
