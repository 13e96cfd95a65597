// @vitest-environment happy-dom
// The pet's menu from the keyboard, on a fake bridge: the context-menu key
// and Shift+F10 on the canvas open it at the canvas's centre (not under
// click-through), the window asks for the keyboard while it is open, and
// Escape closes it with the focus back on the canvas.
import { render } from 'preact';
import { useMemo, useRef } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installCatalog, resetCatalogForTests, setLocale } from '../../../i18n';
import { developmentCatalogue } from '../../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../testing/fake-shell';
import { settle } from '../../../testing/settle';
import type { PetState } from '../stage/plan';
import { PetMenu, usePetPointer, useScales, type MenuControl } from './menu';
import { focusRequests } from './pointer';

const STATE: PetState = {
  revision: 1,
  characterId: 'c1',
  playback: null,
  overlayVisible: true,
  frozen: false,
  clickThrough: false,
  chatOpen: false,
  replyVolume: 80,
  music: false,
  sounds: false,
  replyRequestId: null,
  replyPending: 0,
  replyOptions: [],
  chatBusy: false,
  scale: 1,
  petCursor: 'default',
};

// The default window: a 540 × 450 stage with her 300 × 450 box on the right.
const STAGE = { left: 0, top: 0, width: 540, height: 450 };
const HER = { left: 240, top: 0, width: 300, height: 450 };

const rect = (r: typeof STAGE) => () => ({ ...r, x: r.left, y: r.top, right: r.left + r.width, bottom: r.top + r.height, toJSON: () => r }) as DOMRect;

function Pet({ state }: { state: PetState }) {
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const menu = useRef<MenuControl | null>(null);
  const focus = useMemo(focusRequests, []);
  const scales = useScales();
  const pointer = usePetPointer(state, menu, scales, () => true, () => null, () => {});
  return (
    <div class="pet-stage" ref={stage}>
      <canvas id="pet-canvas" ref={canvas} tabIndex={0} aria-expanded="false" {...pointer} />
      <PetMenu state={state} control={menu} canvas={canvas} stage={stage} scales={scales} focus={focus} />
    </div>
  );
}

let shell: FakeShell;
let root: HTMLElement;
const q = <T extends Element>(selector: string) => root.querySelector(selector) as T;
const focusable = () => shell.calls.filter((c) => c.command === 'set_pet_focusable').map((c) => c.args.focusable);

async function mount(state: PetState) {
  render(<Pet state={state} />, root);
  await settle();
  q<HTMLElement>('.pet-stage').getBoundingClientRect = rect(STAGE);
  q<HTMLElement>('#pet-canvas').getBoundingClientRect = rect(HER);
}

async function press(target: Element, init: KeyboardEventInit): Promise<KeyboardEvent> {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  await settle();
  return event;
}

beforeEach(() => {
  resetCatalogForTests();
  installCatalog(developmentCatalogue());
  setLocale('en');
  shell = installFakeShell({ set_pet_focusable: () => null, pet_actions: () => [], log_client_event: () => null });
  root = document.body.appendChild(document.createElement('div'));
});

afterEach(() => {
  render(null, root);
  root.remove();
  removeFakeShell();
});

describe('the pet menu from the keyboard', () => {
  it.each<[string, KeyboardEventInit]>([
    ['the context-menu key', { key: 'ContextMenu' }],
    ['Shift+F10', { key: 'F10', shiftKey: true }],
  ])('%s opens it at her centre and Escape gives the focus back to her', async (_name, key) => {
    await mount(STATE);
    const canvas = q<HTMLCanvasElement>('#pet-canvas');
    canvas.focus();
    const opening = await press(canvas, key);
    expect(opening.defaultPrevented).toBe(true);
    const menu = q<HTMLElement>('.pet-menu');
    expect(menu.hidden).toBe(false);
    // Her centre (390, 225) is the menu's corner: it fits there.
    expect([menu.style.left, menu.style.top]).toEqual(['390px', '225px']);
    expect(canvas.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement?.getAttribute('data-page')).toBe('her');
    expect(focusable()).toEqual([true]);

    await press(document.activeElement!, { key: 'Escape' });
    expect(menu.hidden).toBe(true);
    expect(canvas.getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(canvas);
    expect(focusable()).toEqual([true, false]);
  });

  it.each<[string, KeyboardEventInit, boolean]>([
    ['the context-menu key under click-through', { key: 'ContextMenu' }, true],
    ['Shift+F10 under click-through', { key: 'F10', shiftKey: true }, true],
    ['F10 alone', { key: 'F10' }, false],
    ['Shift alone', { key: 'Shift', shiftKey: true }, false],
  ])('%s leaves it closed', async (_name, key, suppressed) => {
    await mount({ ...STATE, clickThrough: suppressed });
    const pressed = await press(q('#pet-canvas'), key);
    expect(pressed.defaultPrevented).toBe(suppressed);
    expect(q<HTMLElement>('.pet-menu').hidden).toBe(true);
    expect(focusable()).toEqual([]);
  });
});
