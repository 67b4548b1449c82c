// Small helpers the page's parts share for making and marking elements.

export function byId(id) {
  const element = document.getElementById(id);
  if (!element) throw new Error(`the page has no element "${id}"`);
  return element;
}

export function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function bold(text, className) {
  return element('b', className, text);
}

// A text that reads left to right on its own, whatever stands beside it.
export function isolated(text) {
  const node = element('bdi', '', text);
  node.dir = 'ltr';
  return node;
}

// Marks a control that a run ignores, without taking the keyboard's focus from it.
export function markDisabled(node, disabled) {
  if (disabled) node.setAttribute('aria-disabled', 'true');
  else node.removeAttribute('aria-disabled');
}
