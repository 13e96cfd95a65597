// Building blocks of the login card: elements made with their class,
// attributes and children (outside text only ever as text).
export type Attributes = Record<string, string>;

export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = '',
  attributes: Attributes = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

// A text button of the card's link style.
export function link(attributes: Attributes, text = ''): HTMLButtonElement {
  return element('button', 'si-link', { type: 'button', ...attributes }, text);
}
