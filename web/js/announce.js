// Other players' moves in words, from one view of the game to the next, for
// the page's polite live region: a player who cannot see the table still
// hears "Bob beat your seven of hearts with the nine".

import { VALUE_NAMES, cardName, suitOf, valueOf } from './cards.js';
import { MODE_DEFEND, seatById, turnText } from './game-view.js';

const sameEntries = (a, b) => a.length <= b.length && a.every((e, i) => e.card === b[i].card);

// "the nine" when the beating card is of the beaten card's suit, else in full.
function beatingName(kill, card) {
  return suitOf(kill) === suitOf(card) ? `the ${VALUE_NAMES[valueOf(kill)]}` : `the ${cardName(kill)}`;
}

// prev, next: views of readUpdate; meKey: this page's seat, or null.
export function describeMoves(prev, next, meKey) {
  if (!prev || !next || !next.started) return [];
  const isMe = (seat) => Boolean(seat) && seat.key === meKey;
  const name = (seat) => seat?.name ?? 'Someone';
  const said = [];
  const newGame = (prev.over || !prev.started) && !next.over;
  if (newGame) said.push('A new game was dealt');
  else if (sameEntries(prev.table, next.table)) {
    const defender = prev.mode === MODE_DEFEND ? prev.current : null;
    prev.table.forEach((before, i) => {
      const after = next.table[i];
      if (before.kill >= 0 || after.kill < 0) return;
      const killer = seatById(next, after.killOwner);
      if (isMe(killer)) return;
      const whose = isMe(seatById(next, after.owner)) ? 'your' : 'the';
      said.push(`${name(killer)} beat ${whose} ${cardName(after.card)} with ${beatingName(after.kill, after.card)}`);
    });
    next.table.slice(prev.table.length).forEach((entry) => {
      const owner = seatById(next, entry.owner);
      if (isMe(owner)) return;
      const card = cardName(entry.card);
      if (!prev.table.length) said.push(`${name(owner)} attacks with the ${card}`);
      else if (defender && owner?.key === defender.key) said.push(`${name(owner)} passed the cards on with the ${card}`);
      else said.push(`${name(owner)} threw in the ${card}`);
    });
  } else if (!next.table.length && prev.mode === MODE_DEFEND && prev.current && !isMe(prev.current)) {
    const defender = prev.current;
    if (next.dead > prev.dead) said.push(`${name(defender)} beat everything; the cards go to the boneyard`);
    else {
      const n = prev.table.reduce((sum, e) => sum + (e.kill >= 0 ? 2 : 1), 0);
      said.push(`${name(defender)} picked up ${n} card${n === 1 ? '' : 's'}`);
    }
  }
  const me = next.seats.find((s) => s.key === meKey) ?? null;
  const myTurnNow = me && next.current === me && !next.over && (prev.current?.key !== meKey || prev.mode !== next.mode);
  if (myTurnNow) said.push(turnText(next, me));
  return said;
}

