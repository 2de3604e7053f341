// The computer players on the page: the "Add a computer player" control
// between games, a "computer" mark on the seats they hold and a button to
// remove each. Which seats are computers is asked of the server (the
// ComputerPlayers operation) whenever the list of seats changes, so the game
// documents stay exactly as they are.

const MAX_SEATS = 8;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export class ComputerView {
  // api: the page's Api; report(text): shows a failure to the player.
  constructor(api, report) {
    this.api = api;
    this.report = report;
    this.names = new Set();
    this.seatList = null; // the seat list the names were fetched for
    this.latest = null; // the view last drawn, and how
    this.panel = this.makePanel();
  }

  makePanel() {
    const panel = el('div', 'computer-add');
    panel.id = 'computer-add';
    panel.hidden = true;
    const level = el('select', 'computer-level');
    level.id = 'computer-level';
    level.setAttribute('aria-label', 'Level of the computer player');
    for (const name of ['strong', 'easy']) level.append(new Option(name, name, name === 'strong', name === 'strong'));
    const add = el('button', 'computer-add-button', 'Add a computer player');
    add.id = 'computer-add-button';
    add.type = 'button';
    add.addEventListener('click', () => this.add(level.value, add));
    panel.append(add, level);
    document.getElementById('banner').append(panel);
    return panel;
  }

  async add(level, button) {
    button.disabled = true;
    try {
      await this.api.game('AddComputerPlayer', level);
    } catch (error) {
      this.report(error);
    } finally {
      button.disabled = false;
    }
  }

  async remove(name) {
    try {
      await this.api.game('DeletePlayer', name);
    } catch (error) {
      this.report(error);
    }
  }

  // Called after each drawing of the view: refreshes the names when the
  // seats changed, then marks the seats and shows or hides the controls.
  update(view, how) {
    this.latest = { view, how };
    const seatList = view.seats.map((s) => s.key).join('\n');
    if (seatList !== this.seatList) {
      this.seatList = seatList;
      this.fetchNames();
    }
    this.draw();
  }

  async fetchNames() {
    const asked = this.seatList;
    try {
      const names = await this.api.game('ComputerPlayers');
      if (asked !== this.seatList) return; // a newer list is on its way
      this.names = new Set(Array.isArray(names) ? names : []);
      this.draw(); // on the latest view: the page may have moved on meanwhile
    } catch {
      this.seatList = null; // ask again with the next view
    }
  }

  draw() {
    const { view, how: { watching, seated } } = this.latest;
    const betweenGames = !view.started || view.over;
    this.panel.hidden = watching || !seated || !betweenGames || view.seats.length >= MAX_SEATS;
    for (const box of document.querySelectorAll('#opponents .seat')) {
      const seat = view.seats.find((s) => s.key === box.dataset.key);
      const computer = Boolean(seat) && this.names.has(seat.name);
      box.classList.toggle('computer', computer);
      const head = box.querySelector('.seat-head');
      head.querySelector('.computer-mark')?.remove();
      head.querySelector('.computer-remove')?.remove();
      if (!computer) continue;
      const mark = el('span', 'computer-mark', 'computer');
      head.append(mark);
      if (watching || !seated) continue;
      const remove = el('button', 'computer-remove', '×');
      remove.type = 'button';
      remove.title = `Remove ${seat.name}`;
      remove.setAttribute('aria-label', `Remove ${seat.name}`);
      remove.addEventListener('click', () => this.remove(seat.name));
      head.append(remove);
    }
  }
}
