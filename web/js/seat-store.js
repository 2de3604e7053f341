// The seat this browser sits in, kept across reloads and lost connections:
// the player's key name (as the server upper-cased it), display name, id,
// and the client id this browser registers with.

const KEY = 'pelm.seat';

export function loadSeat() {
  try {
    const seat = JSON.parse(localStorage.getItem(KEY) ?? 'null');
    return seat && typeof seat === 'object' ? seat : {};
  } catch {
    return {};
  }
}

export function saveSeat(seat) {
  localStorage.setItem(KEY, JSON.stringify(seat));
}

export function clientId() {
  const seat = loadSeat();
  if (seat.clientId) return seat.clientId;
  // The client id is the seat's token in fair play: 128 random bits.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  const id = `web-${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
  saveSeat({ ...seat, clientId: id });
  return id;
}
