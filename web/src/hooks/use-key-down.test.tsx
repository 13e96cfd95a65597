// @vitest-environment happy-dom
// A key pressed in the moment a component shows reaches it, with what the
// component shows then: no frame passes between `render` returning and the
// key below (a listener added by a plain effect missed it).
import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { useKeyDown, type KeyDownOptions } from './use-key-down';

let root: HTMLElement;
let seen: string[] = [];

function Listening({ shows, options }: { shows: string; options?: KeyDownOptions }) {
  useKeyDown((event) => seen.push(`${event.key}:${shows}`), options);
  return <p>{shows}</p>;
}

const press = (on: EventTarget = window) => on.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

afterEach(() => {
  render(null, root);
  root.remove();
  seen = [];
});

function mount() {
  root = document.createElement('div');
  document.body.append(root);
}

describe('useKeyDown', () => {
  it.each([
    { name: 'on the window', options: {}, target: () => window },
    { name: 'on the document', options: { on: 'document' } as const, target: () => document },
    { name: 'in the capture phase', options: { capture: true }, target: () => document.body },
  ])('hears a key pressed as the component shows, $name', ({ options, target }) => {
    mount();
    render(<Listening shows="sheet" options={options} />, root);
    press(target());
    expect(seen).toEqual(['Escape:sheet']);
  });

  it('calls the handler of the latest render, listens only while active, and stops at unmount', () => {
    mount();
    render(<Listening shows="panel" />, root);
    render(<Listening shows="panel and sheet" />, root);
    press();
    render(<Listening shows="inactive" options={{ active: false }} />, root);
    press();
    render(<Listening shows="active again" options={{ active: true }} />, root);
    press();
    render(null, root);
    press();
    expect(seen).toEqual(['Escape:panel and sheet', 'Escape:active again']);
  });
});
