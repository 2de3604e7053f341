// A region of the page redrawn on every update, whose elements are kept
// from one update to the next while what they show is the same. Building a
// card anew costs its suit pictures and its place in the layout; a phone
// redraws the table after every move of every player.

// Makes `wanted` the children of `container`, in order, moving as little as
// it can: elements no longer wanted go first, so that one card leaving a
// hand moves no other card (a moved element also loses its focus).
export function placeChildren(container, wanted) {
  const keep = new Set(wanted);
  for (const child of [...container.childNodes]) if (!keep.has(child)) child.remove();
  wanted.forEach((element, i) => {
    const at = container.childNodes[i];
    if (at !== element) container.insertBefore(element, at ?? null);
  });
}

export class KeptElements {
  constructor(container) {
    this.container = container;
    this.bySignature = new Map();
  }

  // items: [{ signature, create }] in order. `signature` names everything
  // the element shows that `create` decides: an element is kept while its
  // signature is asked for again. Answers the elements, in order.
  show(items) {
    const next = new Map();
    const elements = items.map(({ signature, create }) => {
      const element = this.bySignature.get(signature) ?? create();
      next.set(signature, element);
      return element;
    });
    this.bySignature = next;
    placeChildren(this.container, elements);
    return elements;
  }
}
