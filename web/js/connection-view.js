// The connection's state in the header and, while the server is away, a
// notice over the table, which stays where it was, dimmed.

export function showConnection(text, ok) {
  const status = document.getElementById('connection');
  status.textContent = text;
  status.classList.toggle('lost', !ok);
  document.body.classList.toggle('disconnected', !ok);
  const notice = document.getElementById('offline');
  notice.hidden = ok;
  if (!ok) notice.textContent = `Lost the connection to the server. ${text.replace(/^Connection lost, r/, 'R')}…`;
}
