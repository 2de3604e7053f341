// The engine's refusals in words a player understands. Card descriptions
// arrive as "jack of clubs [9]"; the number in brackets means nothing to a
// person and is dropped, also from reasons this table does not know.

const CARD = '([a-z]+ of [a-z]+)(?: \\[\\d+\\])?';

const REASONS = [
  [new RegExp(`^${CARD} card value has not been played$`),
    () => 'You can only throw in a value that is already on the table'],
  [/^Player cant accept any more cards$/,
    (_, ctx) => (ctx.defending
      ? 'The next player could not answer that many cards: beat them or pick up'
      : 'The defender cannot take any more cards this turn')],
  [/^Waiting for (.+) to send cards$/, ([, name]) => `Wait for ${name} to attack first`],
  [/^You can only play cards to kill the ones in front of you$/,
    () => 'Once a card is beaten you cannot pass: beat the rest or pick up'],
  [new RegExp(`^${CARD} cant kill ${CARD}$`), ([, card, target]) => `The ${card} does not beat the ${target}`],
  [new RegExp(`^${CARD} already dead$`), ([, target]) => `The ${target} is already beaten`],
  [/^You do not appear to have that card/, () => 'That card is no longer in your hand'],
  [/^There is nobody to pass to$/, () => 'Nobody else holds cards: there is nobody to pass to'],
  [/ is Pelm!$/, () => 'The game is over: deal to play again'],
  // The server names who sits there; the form only needs to say it is not free.
  [/^The name .* is taken$/s, () => 'That name is taken \u2014 choose another'],
];

// ctx.defending: the refusal answers this page's defender.
export function plainReason(text, ctx = {}) {
  for (const [pattern, say] of REASONS) {
    const match = pattern.exec(text);
    if (match) return say(match, ctx);
  }
  return text.replace(/ \[\d+\]/g, '');
}
