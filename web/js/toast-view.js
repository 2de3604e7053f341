// The short notice at the bottom of the screen: a refused move, a player
// who left. It goes away by itself.

const SHOW_MS = 3500;
let timer = 0;

export function showToast(text) {
  const box = document.getElementById('toast');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(timer);
  timer = setTimeout(() => {
    box.hidden = true;
  }, SHOW_MS);
}
