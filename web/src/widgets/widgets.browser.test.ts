import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { catalogueTexts, developmentCatalogue } from '../testing/catalogue';
import { calls, installClock, openPage, release, harnessForFile, stopClock, type MockOptions } from '../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');

const harness = harnessForFile();

async function widgets(answers: Record<string, unknown> = {}, viewport?: { width: number; height: number }, options: MockOptions = {}): Promise<Page> {
  const page = await openPage(harness(), '', {
    ...options,
    page: 'src/widgets/test-page.html',
    answers: { get_player_i18n: catalog, permission_cards: [], ...answers },
  });
  if (viewport) await page.setViewportSize(viewport);
  await page.waitForFunction(() => (window as any).__w);
  await page.evaluate(() => (window as any).__w.ready);
  return page;
}

describe.concurrent('toast', () => {
  it('shows, replays, hides on empty text and on a click only when an error', async () => {
    // The page's clock stands still: the display time passes when the flow says.
    const page = await widgets({}, undefined, { prepare: installClock });
    await stopClock(page);
    await page.evaluate(() => {
      const w = (window as any).__w;
      const toast = w.mountToast(document.body, { infoMs: 1500 });
      const el = toast.element as HTMLElement;
      // A snapshot once the toast redrew.
      const snap = async () => {
        await w.settle();
        return { hidden: el.hidden, role: el.getAttribute('role'), error: el.classList.contains('is-error'), text: el.textContent, svg: !!el.querySelector('svg') };
      };
      Object.assign(window, { toast, snap });
    });
    const snap = () => page.evaluate(() => (window as any).snap());
    const show = (text: string) => page.evaluate((t) => (window as any).toast.show(t), text);
    await show('<b>你好</b>');
    const info = await snap();
    await page.evaluate(() => (window as any).toast.element.click());
    const afterInfoClick = await snap();
    await page.clock.runFor(1000);
    await show('again');
    await page.clock.runFor(1000);
    const stillShown = await snap(); // 2 s after the first, 1 s after the second
    await page.clock.runFor(1000);
    const timedOut = await snap();
    const result = await page.evaluate(async () => {
      const { toast, snap: redrawn } = window as any;
      const el = toast.element as HTMLElement;
      toast.show('失败了', 'error');
      const error = await redrawn();
      el.click();
      const afterErrorClick = await redrawn();
      toast.show('坏了', 'error');
      await redrawn();
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      const afterEscape = await redrawn();
      toast.show('x');
      toast.show('');
      const emptied = await redrawn();
      return { error, afterErrorClick, afterEscape, emptied };
    });
    expect(info).toEqual({ hidden: false, role: 'status', error: false, text: '<b>你好</b>', svg: false });
    expect(afterInfoClick.hidden).toBe(false);
    expect(stillShown.hidden).toBe(false);
    expect(timedOut.hidden).toBe(true);
    expect(result.error).toEqual({ hidden: false, role: 'alert', error: true, text: '失败了', svg: true });
    expect(result.afterErrorClick.hidden).toBe(true);
    expect(result.afterEscape.hidden).toBe(true);
    expect(result.emptied.hidden).toBe(true);
    await release(page);
  });

  it('shows at once when the user asks for reduced motion', async () => {
    const page = await widgets();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const animation = await page.evaluate(async () => {
      const toast = (window as any).__w.mountToast(document.body, {});
      toast.show('hi');
      await (window as any).__w.settle();
      return getComputedStyle(toast.element).animationName;
    });
    expect(animation).toBe('none');
    await release(page);
  });
});

describe.concurrent('base styles', () => {
  it('keeps hidden elements hidden and lays out the pet stage', async () => {
    const page = await widgets({}, { width: 540, height: 800 });
    const layout = await page.evaluate(() => {
      const element = (tag: string, attributes: Record<string, string>, ...children: Node[]) => {
        const node = document.createElement(tag);
        for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
        node.append(...children);
        return node;
      };
      document.body.append(
        element('div', { class: 't-primary', id: 'h', hidden: '' }, document.createTextNode('x')),
        element('div', { class: 'pet-stage' }, element('div', { class: 'pet-her', id: 'her' })),
      );
      const her = document.getElementById('her')!.getBoundingClientRect();
      return {
        hidden: getComputedStyle(document.getElementById('h')!).display,
        her: { width: her.width, height: her.height, right: her.right, bottom: her.bottom },
      };
    });
    expect(layout.hidden).toBe('none');
    expect(layout.her).toEqual({ width: 300, height: 450, right: 540, bottom: 800 });
    await release(page);
  });
});

describe.concurrent('permission cards', () => {
  it('follows the core and sends the card actions', async () => {
    const page = await widgets({ permission_cards: [{ kind: 'microphone', state: 'notAsked' }] });
    await page.evaluate(() => {
      const host = document.createElement('div');
      host.id = 'cards';
      document.body.append(host);
      (window as any).cards = (window as any).__w.mountPermissionCards(host);
    });
    await page.waitForSelector('.drop-permission');
    const card = async () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.drop-permission')].map((c) => ({
          state: (c as HTMLElement).dataset.state,
          title: c.querySelector('strong')!.textContent,
          why: c.querySelector('small')!.textContent,
          action: (c.querySelector('.drop-action') as HTMLButtonElement).hidden ? null : c.querySelector('.drop-action')!.textContent,
          close: c.querySelector('.drop-close')!.getAttribute('aria-label'),
        })),
      );
    expect(await card()).toEqual([
      { state: 'notAsked', title: zh['permissions.microphone'], why: zh['permissions.why.microphone'], action: zh['permissions.allow'], close: zh['drops.dismiss'] },
    ]);
    const emit = (payload: unknown) =>
      page.evaluate((p) => (window as any).__TULV__.dispatch('permission-card', p), payload);
    await emit({ kind: 'screen', state: 'clear' });
    await emit({ kind: 'microphone', state: 'asking' });
    expect(await card()).toEqual([
      { state: 'asking', title: zh['permissions.microphone'], why: zh['permissions.asking'], action: null, close: zh['drops.dismiss'] },
    ]);
    await emit({ kind: 'microphone', state: 'denied' });
    expect((await card())[0]?.action).toBe(zh['permissions.openSettings']);
    await page.click('.drop-action');
    await page.click('.drop-close');
    await page.waitForFunction(() => !document.querySelector('.drop-permission'));
    const sent = (await calls(page)).filter((c) => c.command.startsWith('permission_')).map((c) => [c.command, c.args]);
    expect(sent).toEqual([
      ['permission_cards', {}],
      ['permission_open_settings', { kind: 'microphone' }],
      ['permission_dismiss', { kind: 'microphone' }],
    ]);
    await release(page);
  });
});

describe.concurrent('pet cursor', () => {
  it('stays the system pointer until the images loaded and while not over', async () => {
    const page = await widgets();
    const states = await page.evaluate(async () => {
      const el = document.createElement('div');
      document.body.append(el);
      const errors: unknown[] = [];
      const c = (window as any).__w.cursorController(el, (e: unknown) => errors.push(e));
      const value = () => el.style.getPropertyValue('--pet-cursor');
      const out: Record<string, string> = {};
      c.setOver(true);
      c.setStyle('paw');
      out.loading = value();
      await (window as any).__w.cursorImages('paw', window.devicePixelRatio || 1);
      await new Promise((r) => setTimeout(r, 0));
      out.hover = value();
      c.setPressed(true);
      out.pressed = value();
      c.setOver(false);
      out.away = value();
      c.setStyle('fish');
      c.setOver(true);
      await (window as any).__w.cursorImages('fish', window.devicePixelRatio || 1);
      await new Promise((r) => setTimeout(r, 0));
      out.fish = value();
      c.dispose();
      out.disposed = value();
      out.errors = String(errors.length);
      out.preview = String((window as any).__w.cursorPreview('system'));
      return out;
    });
    expect(states.loading).toBe('');
    expect(states.hover).toMatch(/^image-set\(url\("data:image\/png;base64,[^"]+"\) 1x\) 16 8, auto$/);
    expect(states.pressed).not.toBe(states.hover);
    expect(states.away).toBe('');
    expect(states.fish).toMatch(/ 1 1, auto$/);
    expect(states.disposed).toBe('');
    expect(states.errors).toBe('0');
    expect(states.preview).toBe('null');
    await release(page);
  });
});

describe.concurrent('file icon and placeholders', () => {
  it('draws a sheet of the kind and keeps placeholder animations going across redraws', async () => {
    const page = await widgets();
    const result = await page.evaluate(() => {
      const { sprite, accent } = (window as any).__w.fileIcon({ name: 'a.pdf', path: '/x/a.pdf' }, 2);
      const ctx = sprite.getContext('2d');
      const band = Array.from(ctx.getImageData(64, 105, 1, 1).data);
      const host = document.createElement('div');
      document.body.append(host);
      (window as any).__w.mountWaitGrid(host, 1, performance.now() - 1000);
      const card = host.querySelector('.wt-card') as HTMLElement;
      return { size: sprite.width, accent, band, delay: getComputedStyle(card).animationDelay };
    });
    expect(result.size).toBe(128);
    expect(result.accent).toBe('#ff6b73');
    expect(result.band.slice(0, 3)).toEqual([255, 107, 115]);
    // 0.2 s entrance delay less the second already waited (and the moments
    // the page took to draw, which a loaded machine stretches).
    const delay = (result.delay.split(',')[0] ?? '').trim();
    expect(delay).toMatch(/^-0\.8\d*s$/);
    expect(parseFloat(delay)).toBeGreaterThan(-0.9);
    await release(page);
  });
});

describe.concurrent('keyed cards', () => {
  it('keep typed text, open disclosures and idle canvases while they move and redraw', async () => {
    const page = await widgets();
    const result = await page.evaluate(async () => {
      const w = (window as any).__w;
      const host = document.createElement('div');
      document.body.append(host);
      const grid = w.mountKeyedGrid(host);
      const cards = (titles: string[], fields: Record<string, string> = {}) =>
        titles.map((id) => ({ id, title: `${id}!`, field: fields[id] ?? 'text' }));
      grid.draw(cards(['a', 'b', 'c']));
      const card = (id: string) => host.querySelector<HTMLElement>(`[data-key="${id}"]`)!;
      const input = card('b').querySelector('input')!;
      input.focus();
      input.value = 'typed';
      card('a').querySelector('details')!.open = true;
      const canvas = document.createElement('canvas');
      canvas.className = 'idle-canvas';
      card('c').querySelector('.stage')!.append(canvas);
      const nodes = { a: card('a'), b: card('b'), c: card('c') };

      // c moves to the front, a's title changes, b is redrawn while focused.
      grid.draw(cards(['c', 'a', 'b']).map((x) => (x.id === 'a' ? { ...x, title: 'A!' } : x)));
      await w.settle();
      const order = [...host.querySelectorAll('article')].map((e) => e.dataset.key);
      const after = {
        order,
        same: order.every((id) => card(id!) === (nodes as any)[id!]),
        typed: card('b').querySelector('input')!.value,
        focused: document.activeElement === card('b').querySelector('input'),
        open: card('a').querySelector('details')!.open,
        title: card('a').querySelector('h2')!.textContent,
        canvas: canvas.isConnected && canvas.parentElement === card('c').querySelector('.stage'),
      };
      // A field whose type changes is a new field.
      grid.draw(cards(['c', 'a', 'b'], { b: 'number' }));
      await w.settle();
      return { ...after, replaced: card('b') !== nodes.b && card('b').querySelector('input')!.type === 'number' };
    });
    expect(result).toEqual({
      order: ['c', 'a', 'b'],
      same: true,
      typed: 'typed',
      focused: true,
      open: true,
      title: 'A!',
      canvas: true,
      replaced: true,
    });
    await release(page);
  });
});

describe.concurrent('text fields', () => {
  it('take the keyboard every time they are shown asking for it, not only the first time', async () => {
    const page = await widgets();
    await page.evaluate(() => {
      const host = document.createElement('div');
      document.body.append(host);
      Object.assign(window, { fields: (window as any).__w.mountFocusFields(host) });
    });
    const focused = (steps: [string | null, boolean][]) =>
      page.evaluate(async (list) => {
        const w = window as any;
        const seen: (string | null)[] = [];
        for (const [which, hidden] of list) {
          w.fields.draw(which, hidden);
          await w.__w.settle();
          seen.push((document.activeElement as HTMLInputElement | null)?.name || null);
          // Focus moves away between the steps, as a click elsewhere takes it.
          document.querySelector<HTMLElement>('.sheet button')!.focus();
        }
        return seen;
      }, steps);
    expect(
      await focused([
        ['field', false],
        [null, false],
        ['field', false],
        ['area', false],
        [null, false],
        ['area', false],
        ['field', true],
        ['field', false],
      ]),
    ).toEqual(['field', null, 'field', 'area', null, 'area', null, 'field']);
    // A field that takes the keyboard holds what is typed.
    await page.evaluate(() => {
      const w = window as any;
      w.fields.draw(null);
      w.fields.draw('field', false);
    });
    await page.keyboard.type('abc');
    expect(await page.locator('input[name="field"]').inputValue()).toBe('abc');
    await release(page);
  });
});
