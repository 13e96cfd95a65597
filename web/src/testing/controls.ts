// The form-control check of the game window's browser tests, run inside a
// page: every shown button, field, slider and list of a page carries one
// class of the game window's shared set (views/game/controls.css) and is
// drawn exactly as that class draws it, so that neither the browser's own
// look nor a page's private twin of a control slips in. Each control is
// compared with a copy of itself (same tag, type, state and inline style,
// so a colour the page hands it as a custom property comes along) that
// wears only the shared class and its states (`is-…`, `has-…`), placed
// outside every page. The inputs a widget draws in their stead (the
// switch's box, an option's radio, a stand-in under cells of its own) must
// be invisible.
import type { Page } from 'playwright-core';

// Runs in the page: it must not name anything outside itself.
function controlFaults({ scope, shared }: { scope: string; shared: string[] }): string[] {
  const look = [
    'appearance',
    'border-top-width',
    'border-top-style',
    'border-top-color',
    'border-top-left-radius',
    'background-color',
    'background-image',
    'color',
    'box-shadow',
  ];
  const named = (el: Element) =>
    `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.textContent ?? '').trim().slice(0, 16)}"`;
  const faults: string[] = [];
  const root = document.querySelector(scope);
  // A check that found nothing to look at passes nothing.
  if (!root?.querySelector('button, input, select, textarea')) return [`no control under ${scope}`];
  // A control the pointer has just left still eases out of its hover look.
  for (const change of document.getAnimations()) if (change instanceof CSSTransition) change.finish();
  const holder = document.createElement('div');
  (document.querySelector('.g-content') ?? document.body).append(holder);
  for (const el of root.querySelectorAll<HTMLElement>('button, input, select, textarea, .g-option')) {
    if (!el.checkVisibility({ checkVisibilityCSS: true })) continue;
    if (el.matches('.g-switch > input, .g-option input, .g-stand-in')) {
      if (getComputedStyle(el).opacity !== '0') faults.push(`${named(el)}: drawn beside its widget`);
      continue;
    }
    const kinds = shared.filter((name) => el.classList.contains(name));
    if (kinds.length !== 1) {
      faults.push(`${named(el)}: ${kinds.length === 0 ? 'no' : 'more than one'} shared class`);
      continue;
    }
    const twin = el.cloneNode(false) as HTMLElement;
    twin.className = [kinds[0]!, ...[...el.classList].filter((name) => /^(is|has)-/.test(name))].join(' ');
    // An option's radio, out of its group so that checking the copy leaves
    // the page's own choice alone.
    for (const input of el.querySelectorAll<HTMLInputElement>(':scope > input')) {
      const copy = input.cloneNode(false) as HTMLInputElement;
      copy.removeAttribute('name');
      copy.checked = input.checked;
      twin.append(copy);
    }
    holder.append(twin);
    const [own, theirs] = [getComputedStyle(el), getComputedStyle(twin)];
    for (const property of look) {
      const [a, b] = [own.getPropertyValue(property), theirs.getPropertyValue(property)];
      if (a !== b) faults.push(`${named(el)}: ${property} ${a} where ${kinds[0]} draws ${b}`);
    }
    if (own.getPropertyValue('appearance') !== 'none') faults.push(`${named(el)}: the browser's own look`);
    twin.remove();
  }
  holder.remove();
  return faults;
}

export const SHARED_CONTROLS = ['g-primary', 'g-secondary', 'g-chip', 'g-field', 'g-range', 'g-option', 'g-round', 'g-plain'];

export function formControlFaults(page: Page, scope: string): Promise<string[]> {
  return page.evaluate(controlFaults, { scope, shared: SHARED_CONTROLS });
}
