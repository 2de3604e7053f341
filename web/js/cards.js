// Card numbers as the server uses them: 0..51, suit = n div 13 (clubs,
// diamonds, hearts, spades), value = n mod 13 (two .. ace); -1 is no card.

export const SUITS = ['clubs', 'diamonds', 'hearts', 'spades'];
export const VALUE_NAMES = ['two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
  'jack', 'queen', 'king', 'ace'];
export const RANKS = ['2', '3', '4', '5', '6', '7', '8', '9', '10', 'J', 'Q', 'K', 'A'];

export const suitOf = (card) => Math.trunc(card / 13);
export const valueOf = (card) => card % 13;
export const isRed = (card) => suitOf(card) === 1 || suitOf(card) === 2;

export function cardName(card) {
  return `${VALUE_NAMES[valueOf(card)]} of ${SUITS[suitOf(card)]}`;
}

// By suit with the trump suit last, then by value.
export function sortHand(cards, trumpSuit) {
  const rank = (card) => (suitOf(card) === trumpSuit ? 4 : suitOf(card)) * 13 + valueOf(card);
  return [...cards].sort((a, b) => rank(a) - rank(b));
}

// The server's beating rule: a trump beats any plain card and a lower
// trump; a plain card beats a lower one of its own suit.
export function beats(target, card, trumpSuit) {
  const cardTrump = suitOf(card) === trumpSuit;
  if (suitOf(target) === trumpSuit) return cardTrump && valueOf(card) > valueOf(target);
  if (cardTrump) return true;
  return suitOf(card) === suitOf(target) && valueOf(card) > valueOf(target);
}

// The name a card button is known by: it begins with what the card shows,
// so "7 of hearts" for a pip card and the word for a court card or an ace,
// whose letter alone would say little.
export function cardLabel(card) {
  const value = valueOf(card);
  return value <= 8 ? `${RANKS[value]} of ${SUITS[suitOf(card)]}` : cardName(card);
}
