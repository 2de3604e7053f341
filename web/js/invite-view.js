// "Invite": the address this page was loaded from, to open on another
// device, and its QR code drawn by the server. Without the picture the
// address alone still does the job.

const $ = (id) => document.getElementById(id);

// The page's own address, without "?watch" or anything after it.
export function inviteLink(location) {
  return `${location.origin}${location.pathname}`;
}

export function setUpInvite(location) {
  const dialog = $('invite');
  const link = $('invite-link');
  const qr = $('invite-qr');
  const noQr = $('invite-no-qr');
  const address = inviteLink(location);
  link.href = address;
  link.textContent = address;
  qr.hidden = true;
  qr.addEventListener('load', () => {
    qr.hidden = false;
    noQr.hidden = true;
  });
  qr.addEventListener('error', () => {
    qr.hidden = true;
    noQr.hidden = false;
  });
  $('invite-open').addEventListener('click', () => {
    if (!qr.getAttribute('src')) qr.src = `invite.svg?url=${encodeURIComponent(address)}`;
    dialog.showModal();
  });
}
