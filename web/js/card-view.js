// Card pictures, drawn by us: a card is an HTML element styled by CSS, its
// suit marks are SVG symbols defined once in index.html. No image files,
// no fonts: the pictures scale with the layout and look the same anywhere.

import { RANKS, cardLabel, isRed, suitOf, valueOf, SUITS } from './cards.js';

const SVG = 'http://www.w3.org/2000/svg';

function suitMark(card, className) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', className);
  svg.setAttribute('viewBox', '0 0 100 100');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(SVG, 'use');
  use.setAttribute('href', `#suit-${SUITS[suitOf(card)]}`);
  svg.append(use);
  return svg;
}

// The top corner's rank is the card's one piece of text, so that its name
// begins with what it shows; the repeats (bottom corner, court letter) are
// drawn by the style sheet from data-rank.
function corner(card, where) {
  const span = document.createElement('span');
  span.className = `corner ${where}`;
  const rank = document.createElement('span');
  rank.className = 'rank';
  if (where === 'top') rank.textContent = RANKS[valueOf(card)];
  else rank.dataset.rank = RANKS[valueOf(card)];
  span.append(rank, suitMark(card, 'mark'));
  return span;
}

function centre(card) {
  const span = document.createElement('span');
  span.className = 'middle';
  const value = valueOf(card);
  if (value >= 9 && value <= 11) {
    // Jack, queen, king: a framed letter over a large suit mark.
    span.classList.add('court');
    span.append(suitMark(card, 'court-mark'));
    const letter = document.createElement('span');
    letter.className = 'court-letter';
    letter.dataset.rank = RANKS[value];
    span.append(letter);
  } else {
    if (value === 12) span.classList.add('ace');
    span.append(suitMark(card, 'pip'));
  }
  return span;
}

// "♦ trumps": the trump suit beside the deck, readable even when the trump
// card itself is covered.
export function trumpSuitLabel(card) {
  const span = document.createElement('span');
  span.className = `trump-suit ${isRed(card) ? 'red' : ''}`;
  span.setAttribute('aria-label', `${SUITS[suitOf(card)]} are trumps`);
  span.append(suitMark(card, 'mark'), document.createTextNode('trumps'));
  return span;
}

// A face-up card; a button when it can be chosen.
export function faceUp(card, { button = false, label } = {}) {
  const el = document.createElement(button ? 'button' : 'span');
  if (button) el.type = 'button';
  else el.setAttribute('role', 'img');
  el.className = `card face ${isRed(card) ? 'red' : 'black'}`;
  el.dataset.card = String(card);
  el.setAttribute('aria-label', label ?? cardLabel(card));
  el.append(corner(card, 'top'), centre(card), corner(card, 'bottom'));
  return el;
}

export function faceDown() {
  const el = document.createElement('span');
  el.className = 'card back';
  el.setAttribute('aria-hidden', 'true');
  return el;
}
