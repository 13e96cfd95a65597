// The capture view in headless Chromium with the mocked bridge: its picture
// from the stream route, a selection dragged in it, the state sent to the
// other windows, the toolbar in the owner window only, and the copy that
// sends the selection and then the rendered picture; and the pin view's
// presses, drags and keys.
import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { calls, installClock, openPage, release, harnessForFile, stopClock, type MockOptions } from '../../testing/harness';
import { COPY_SIGN_MS } from './capture';

const harness = harnessForFile();

const zh = catalogueTexts(developmentCatalogue(), 'zh');
const captureTexts = Object.fromEntries(Object.entries(zh).filter(([key]) => key.startsWith('capture.')));

// Two displays: this window's 1280 × 720 at density 1, and one to its right
// of 800 × 600 at density 2.
const SCREENS = '0,0,1280,720,1280,720_1280,0,800,600,1600,1200';

function rawImage(width: number, height: number, rgb: [number, number, number]): Buffer {
  const out = Buffer.alloc(8 + width * height * 4);
  out.writeUInt32LE(width, 0);
  out.writeUInt32LE(height, 4);
  for (let i = 8; i < out.length; i += 4) {
    out[i] = rgb[0];
    out[i + 1] = rgb[1];
    out[i + 2] = rgb[2];
    out[i + 3] = 255;
  }
  return out;
}

async function openCapture(options: Pick<MockOptions, 'prepare' | 'context'> = {}, extra = ''): Promise<Page> {
  const pictures: Record<string, Buffer> = {
    '/token/stream/capture/4/0': rawImage(1280, 720, [200, 30, 30]),
    '/token/stream/capture/4/1': rawImage(1600, 1200, [30, 30, 200]),
  };
  const page = await openPage(harness(), `?view=capture&session=4&screen=0&screens=${SCREENS}${extra}`, {
    ...options,
    label: 'capture-0',
    answers: { capture_texts: captureTexts, capture_ready: null, capture_sync: null, capture_remember: null, capture_to_clipboard: null },
    routes: [
      [
        /127\.0\.0\.1:9\/token\/stream\//,
        async (route: Route) => {
          const path = new URL(route.request().url()).pathname;
          const body = pictures[path];
          await route.fulfill(body ? { status: 200, body, contentType: 'application/octet-stream' } : { status: 404, body: '这张截图已经结束。' });
        },
      ],
    ],
  });
  await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'capture_ready'));
  return page;
}

// A capture with a selection from (100, 100) to (400, 300) and the text
// tool's box open and focused at (150, 150).
async function openTextBox(): Promise<Page> {
  const page = await openCapture();
  await page.mouse.move(100, 100);
  await page.mouse.down();
  await page.mouse.move(400, 300, { steps: 4 });
  await page.mouse.up();
  await page.click('[data-action="text"]');
  await page.mouse.click(150, 150);
  await page.waitForFunction(() => document.activeElement?.classList.contains('capture-text'));
  return page;
}

const sent = async (page: Page, command: string) => (await calls(page)).filter((c) => c.command === command).map((c) => c.args);

describe('capture view', () => {
  it('draws a selection, tells the other windows, and copies it', async () => {
    const page = await openCapture();
    await page.mouse.move(100, 100);
    // The magnifier names the pixel under the cursor and its colour.
    await page.waitForSelector('.capture-loupe');
    expect(await page.textContent('.capture-loupe-caption')).toBe('100, 100  #C81E1E');
    // Its caption stays inside the magnifier's box, whatever the numbers.
    const spill = () =>
      page.evaluate(() => {
        const loupe = document.querySelector('.capture-loupe')!.getBoundingClientRect();
        const caption = document.querySelector<HTMLElement>('.capture-loupe-caption')!;
        const parts = [...caption.querySelectorAll('span')].map((s) => s.getBoundingClientRect());
        return {
          wider: caption.scrollWidth > caption.clientWidth,
          outside: parts.some((r) => r.left < loupe.left || r.right > loupe.right || r.bottom > loupe.bottom),
        };
      });
    expect(await spill()).toEqual({ wider: false, outside: false });
    await page.mouse.move(1279, 719);
    await page.waitForFunction(() => document.querySelector('.capture-loupe-caption')?.textContent?.startsWith('1279, 719'));
    expect(await spill()).toEqual({ wider: false, outside: false });
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(250, 200, { steps: 4 });
    await page.mouse.move(400, 300, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('.capture-toolbar'));
    const syncs = await sent(page, 'capture_sync');
    const last = syncs.at(-1).state;
    expect(last.selection).toEqual({ x: 100, y: 100, w: 300, h: 200 });
    expect(last.creating).toBe(false);
    expect(syncs.some((s) => s.state.creating)).toBe(true);
    expect(await page.textContent('.capture-size')).toBe('300 × 200');
    // The size label stands 4.5 px above the selection's top-left corner.
    const size = await page.locator('.capture-size').boundingBox();
    expect([size?.x, size?.y, size?.height]).toEqual([100, 73.5, 22]);
    // The frame lies on the selection and the toolbar below its right edge.
    const frame = await page.locator('.capture-frame').boundingBox();
    expect([frame?.x, frame?.y, frame?.width, frame?.height]).toEqual([100, 100, 300, 200]);
    const bar = await page.locator('.capture-toolbar').boundingBox();
    expect(bar!.y).toBe(308);
    // Right-aligned with the selection unless that leaves the window.
    expect(Math.round(bar!.x)).toBe(Math.max(8, Math.round(400 - bar!.width)));
    expect(await page.locator('.capture-loupe').count()).toBe(0);

    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'capture_to_clipboard'));
    expect(await sent(page, 'capture_remember')).toEqual([{ x: 100, y: 100, width: 300, height: 200 }]);
    const [body] = await sent(page, 'capture_to_clipboard');
    const bytes = Uint8Array.from(body.raw as number[]);
    const view = new DataView(bytes.buffer);
    expect([view.getUint32(0, true), view.getUint32(4, true)]).toEqual([300, 200]);
    expect(bytes.length).toBe(8 + 300 * 200 * 4);
    expect(Array.from(bytes.slice(8, 12))).toEqual([200, 30, 30, 255]);
    await release(page);
  });

  it("keeps the toolbar where it stands when a tool's options show, also near the screen's foot", async () => {
    const page = await openCapture();
    await page.mouse.move(100, 560);
    await page.mouse.down();
    await page.mouse.move(400, 668, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('.capture-toolbar'));
    const before = (await page.locator('.capture-toolbar').boundingBox())!;
    await page.click('.capture-toolbar [data-action="rect"]');
    await page.waitForSelector('.capture-options');
    const after = (await page.locator('.capture-toolbar').boundingBox())!;
    expect([after.x, after.y]).toEqual([before.x, before.y]);
    // Off the selection, so that the next press draws in it.
    expect(after.y + after.height <= 560 || after.y >= 668).toBe(true);
    await release(page);
  });

  it('keeps the size label in sight when a tool is picked and the toolbar stands above the selection', async () => {
    const page = await openCapture();
    // Narrow and near the foot: the bar goes above, over the label's place.
    await page.mouse.move(300, 600);
    await page.mouse.down();
    await page.mouse.move(420, 690, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('.capture-toolbar'));
    const overlaps = (a: { x: number; y: number; width: number; height: number }, b: typeof a) =>
      a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    for (const tool of [null, 'rect', 'text']) {
      if (tool) {
        await page.click(`.capture-toolbar [data-action="${tool}"]`);
        await page.waitForSelector('.capture-options');
      }
      const label = (await page.locator('.capture-size').boundingBox())!;
      const bar = (await page.locator('.capture-toolbar').boundingBox())!;
      expect(overlaps(label, bar), `with ${tool ?? 'no tool'}`).toBe(false);
      expect(await page.locator('.capture-size').textContent()).toBe('120 × 90');
      // Inside the selection's top-left corner, where the bar is not.
      expect([label.x, label.y]).toEqual([307.5, 607.5]);
    }
    await release(page);
  });

  it('shows a selection owned by the other display without its toolbar, and renders it at density 2', async () => {
    const page = await openCapture();
    const state = {
      selection: { x: 1200, y: 100, w: 200, h: 50 },
      tool: null,
      tier: 1,
      color: '#ff3b30',
      shapes: [],
      undone: [],
      draft: null,
      creating: false,
      copying: false,
    };
    await page.evaluate((s) => (window as any).__TULV__.dispatch('capture-sync', s), state);
    await page.waitForFunction(() => document.querySelector('.capture-frame'));
    expect(await page.locator('.capture-toolbar').count()).toBe(0);
    expect(await page.locator('.capture-size').count()).toBe(0);
    expect(await page.locator('.capture-dim').isHidden()).toBe(true);
    // The other window's copy shows its sign here too, until it says it ended.
    for (const copying of [true, false]) {
      await page.evaluate((s) => (window as any).__TULV__.dispatch('capture-sync', s), { ...state, copying });
      await page.locator(copying ? '.capture-frame.is-copied' : '.capture-frame:not(.is-copied)').waitFor();
    }
    // Received states are not sent back.
    expect(await sent(page, 'capture_sync')).toEqual([]);

    // Its copy composes both displays at the higher density.
    await page.mouse.dblclick(1250, 120);
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'capture_to_clipboard'));
    const [body] = await sent(page, 'capture_to_clipboard');
    const bytes = Uint8Array.from(body.raw as number[]);
    const view = new DataView(bytes.buffer);
    const width = view.getUint32(0, true);
    expect([width, view.getUint32(4, true)]).toEqual([400, 100]);
    const pixel = (x: number, y: number) => Array.from(bytes.slice(8 + (y * width + x) * 4, 8 + (y * width + x) * 4 + 4));
    expect(pixel(20, 50)).toEqual([200, 30, 30, 255]);
    expect(pixel(300, 50)).toEqual([30, 30, 200, 255]);
    await release(page);
  });

  it('keeps the text box open on the Enter that confirms a composition and draws its text on the next', async () => {
    const page = await openTextBox();
    const texts = async () =>
      (await sent(page, 'capture_sync')).flatMap((s) => s.state.shapes.filter((shape: { kind: string }) => shape.kind === 'text'));
    // The input method composes "你好" and its Enter confirms it: inside the
    // composition, or just after its end in the same task (both orders are
    // seen from input methods).
    await page.evaluate(() => {
      const box = document.querySelector<HTMLTextAreaElement>('.capture-text')!;
      const enter = (isComposing: boolean) =>
        box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing, bubbles: true, cancelable: true }));
      box.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
      box.value = '你';
      enter(true);
      box.dispatchEvent(new CompositionEvent('compositionend', { data: '你', bubbles: true }));
      box.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
      box.value = '你好';
      box.dispatchEvent(new CompositionEvent('compositionend', { data: '好', bubbles: true }));
      enter(false);
    });
    expect(await page.locator('.capture-text').count()).toBe(1);
    expect(await texts()).toEqual([]);
    // The guard counts the end's own task as part of the composition, until a
    // timer the end queued has run. Key presses from the driver outrank timers
    // in the page's queue, so a loaded page could take the next Enter first:
    // wait until a timer queued after it has run.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('.capture-text'));
    const drawn = await texts();
    expect(drawn.map((shape: { text: string }) => shape.text)).toEqual(['你好']);
    expect(await sent(page, 'capture_to_clipboard')).toEqual([]);
    expect(await page.locator('.capture-frame.is-copied').count()).toBe(0);
    await release(page);
  });

  it('grows the text box with its lines and commits them all', async () => {
    const page = await openTextBox();
    await page.keyboard.type('ab');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('wide line');
    // The medium font is 22 px: the widest line and 22 + 6 px more, and two
    // lines of 27.5 px and 2 px more.
    const size = await page.evaluate(() => {
      const box = document.querySelector<HTMLTextAreaElement>('.capture-text')!;
      const ctx = document.createElement('canvas').getContext('2d')!;
      ctx.font = `22px ${getComputedStyle(box).fontFamily}`;
      return { width: parseFloat(box.style.width), height: box.style.height, want: ctx.measureText('wide line').width + 28 };
    });
    expect(size.width).toBeCloseTo(size.want, 2);
    expect(size.height).toBe('57px');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('.capture-text'));
    const [shape] = (await sent(page, 'capture_sync')).at(-1).state.shapes;
    expect(shape).toMatchObject({ kind: 'text', text: 'ab\nwide line', size: 22, at: { x: 152, y: 150 } });
    await release(page);
  });

  it('shows the copy on the selection before it sends it, and copies once for every press meanwhile', async () => {
    const cases = [
      { motion: 'no-preference', flashes: [['capture-copied', COPY_SIGN_MS]] },
      { motion: 'reduce', flashes: [], tint: '0.35' },
    ] as const;
    for (const c of cases) {
      // The page's timers move only with the test, so the sign lasts until
      // the test lets it end.
      const page = await openCapture({ prepare: installClock, context: { reducedMotion: c.motion } });
      await stopClock(page);
      await page.mouse.move(100, 100);
      await page.mouse.down();
      await page.mouse.move(400, 300, { steps: 4 });
      await page.mouse.up();
      await page.keyboard.press('Enter');
      const sign = page.locator('.capture-frame.is-copied');
      await sign.waitFor();
      // A flash that fades as long as the sign lasts, or without motion a
      // tint that stands still.
      const look = await sign.evaluate((frame) => ({
        flashes: frame
          .getAnimations({ subtree: true })
          .map((a) => [(a as CSSAnimation).animationName, a.effect?.getComputedTiming().duration]),
        tint: getComputedStyle(frame, '::after').opacity,
      }));
      expect(look.flashes, c.motion).toEqual(c.flashes);
      if ('tint' in c) expect(look.tint).toBe(c.tint);
      // The other windows are told, and show it on their parts.
      expect((await sent(page, 'capture_sync')).at(-1).state.copying, c.motion).toBe(true);
      // Enter, a double-click and the copy button while the sign shows.
      await page.keyboard.press('Enter');
      await page.mouse.dblclick(250, 200);
      await page.click('[data-action="capture_to_clipboard"]');
      expect(await sent(page, 'capture_to_clipboard'), c.motion).toEqual([]);
      await page.clock.runFor(COPY_SIGN_MS);
      await page.locator('.capture-frame:not(.is-copied)').waitFor();
      expect((await sent(page, 'capture_sync')).at(-1).state.copying, c.motion).toBe(false);
      expect((await sent(page, 'capture_to_clipboard')).length, c.motion).toBe(1);
      expect(await sent(page, 'capture_remember'), c.motion).toEqual([{ x: 100, y: 100, width: 300, height: 200 }]);
      await release(page);
    }
  });

  it('steps the loupe a device pixel a key, and a selection being drawn follows the keys', async () => {
    const page = await openCapture();
    const caption = (want: string) =>
      page.waitForFunction((text) => document.querySelector('.capture-loupe-caption')?.textContent === text, want);
    await page.mouse.move(100, 100);
    await caption('100, 100  #C81E1E');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown']) await page.keyboard.press(key);
    await caption('102, 101  #C81E1E');
    // The pointer's next move starts the steps again from where it is.
    await page.mouse.move(50, 40);
    await caption('50, 40  #C81E1E');
    await page.mouse.down();
    await page.mouse.move(250, 200, { steps: 4 });
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.mouse.up();
    await page.waitForSelector('.capture-toolbar');
    const selection = async () => (await sent(page, 'capture_sync')).at(-1).state.selection;
    expect(await selection()).toEqual({ x: 50, y: 40, w: 201, h: 161 });
    // With a selection and no gesture the keys move the selection.
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => (window as any).__mock.calls.filter((c: { command: string }) => c.command === 'capture_sync').at(-1).args.state.selection.x === 49);
    await release(page);
  });

  it('reports ready once it hears the other windows, then takes a selection given on its address', async () => {
    const page = await openCapture({}, '&selection=1200,100,200,50');
    await page.waitForSelector('.capture-frame');
    const commands = (await calls(page)).map((c) => (c.command === 'plugin:event|listen' ? `listen ${c.args.event}` : c.command));
    expect(commands.indexOf('listen capture-sync')).toBeGreaterThanOrEqual(0);
    expect(commands.indexOf('listen capture-sync')).toBeLessThan(commands.indexOf('capture_ready'));
    // Every window reads the same address: nothing is sent.
    expect(await sent(page, 'capture_sync')).toEqual([]);
    await release(page);
  });

  it('shows a refusal for 4 s after the last one, also when it repeats the text before', async () => {
    const page = await openCapture({ prepare: installClock });
    await stopClock(page);
    await page.evaluate(() => ((window as any).__mock.answers.capture_to_file = { reject: '无法保存截图。' }));
    await page.mouse.move(10, 10);
    await page.mouse.down();
    await page.mouse.move(60, 60, { steps: 3 });
    await page.mouse.up();
    const refusals = (count: number) =>
      page.waitForFunction(
        (n) => (window as any).__mock.calls.filter((c: { command: string; args: any }) => c.args?.event === 'capture_output_failed').length === n,
        count,
      );
    await page.keyboard.press('Control+s');
    await refusals(1);
    await page.clock.runFor(3_000);
    await page.keyboard.press('Control+s');
    await refusals(2);
    await page.clock.runFor(2_000);
    expect(await page.evaluate(() => document.querySelector('.capture-toast')?.textContent)).toBe('无法保存截图。');
    // Past 4 s from the second (its timer starts with the frame that shows it).
    await page.clock.runFor(2_100);
    await page.locator('.capture-toast').waitFor({ state: 'detached' });
    await release(page);
  });

  it('cancels on Escape and shows a refused output for a while', async () => {
    const page = await openCapture();
    await page.evaluate(() => ((window as any).__mock.answers.capture_to_clipboard = { reject: '截图已经结束。' }));
    await page.mouse.move(10, 10);
    await page.mouse.down();
    await page.mouse.move(60, 60, { steps: 3 });
    await page.mouse.up();
    await page.keyboard.press('Enter');
    await page.waitForSelector('.capture-toast');
    expect(await page.textContent('.capture-toast')).toBe('截图已经结束。');
    // The error notice's icon stands before the text.
    expect(await page.locator('.capture-toast > svg + span').count()).toBe(1);
    const failures = (await sent(page, 'log_client_event')).filter((r) => r.event === 'capture_output_failed');
    expect(failures.map((f) => ({ command: f.data.command, error: f.data.error }))).toEqual([
      { command: 'capture_to_clipboard', error: '截图已经结束。' },
    ]);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'capture_cancel'));
    await release(page);
  });
});

describe('pin view', () => {
  async function openPin(viewport?: { width: number; height: number }): Promise<Page> {
    const page = await openPage(harness(), '?view=pin&id=7', {
      label: 'pin-7',
      answers: { pin_ready: null, pin_drag: null, pin_close: null, pin_zoom: null },
      ...(viewport ? { context: { viewport } } : {}),
      routes: [
        [
          /127\.0\.0\.1:9\/token\/stream\/pin\/7/,
          (route: Route) => route.fulfill({ status: 200, body: rawImage(200, 100, [30, 200, 30]), contentType: 'application/octet-stream' }),
        ],
      ],
    });
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'pin_ready'));
    return page;
  }
  const count = async (page: Page, command: string) => (await sent(page, command)).length;

  it('moves only past the drag threshold, and closes on a double-click or on Escape after a click', async () => {
    const page = await openPin();
    // The picture's edge is drawn in the focus colour.
    const edge = await page.evaluate(() => {
      const focus = document.createElement('i');
      focus.style.color = 'var(--t-focus)';
      document.body.append(focus);
      return [getComputedStyle(document.querySelector('.pin-image')!).outlineColor, getComputedStyle(focus).color];
    });
    expect(edge[0]).toBe(edge[1]);
    // A click with a 4 px wobble moves nothing.
    await page.mouse.move(50, 50);
    await page.mouse.down();
    await page.mouse.move(54, 50);
    await page.mouse.up();
    // Escape after the click closes it; the close is seen after anything
    // the click could have sent.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'pin_close'));
    expect(await count(page, 'pin_drag')).toBe(0);
    await release(page);

    const again = await openPin();
    // A press dragged 5 px starts the window's move, once.
    await again.mouse.move(50, 50);
    await again.mouse.down();
    await again.mouse.move(55, 50);
    await again.mouse.move(90, 70, { steps: 3 });
    await again.mouse.up();
    await again.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'pin_drag'));
    expect(await count(again, 'pin_drag')).toBe(1);
    expect(await count(again, 'pin_close')).toBe(0);
    // A double-click closes it, with no move.
    await again.mouse.dblclick(60, 60);
    await again.waitForFunction(() => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'pin_close'));
    expect(await count(again, 'pin_drag')).toBe(1);
    await release(again);
  });

  it('zooms around the pointer and stops at the smallest size the core takes', async () => {
    // The 200 × 100 picture in a window of 34 × 17: one turn down would
    // be 31 × 15, under the 16 pixels a side the core takes.
    const page = await openPin({ width: 34, height: 17 });
    const zooms = (n: number) =>
      page.waitForFunction((want) => (window as any).__mock.calls.filter((c: { command: string }) => c.command === 'pin_zoom').length === want, n);
    await page.mouse.move(10, 5);
    await page.mouse.wheel(0, 100);
    await zooms(1);
    // At the smallest size a turn down asks nothing; the turn up after it
    // is the next zoom sent.
    await page.setViewportSize({ width: 32, height: 16 });
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, -100);
    await zooms(2);
    expect(await sent(page, 'pin_zoom')).toEqual([
      { width: 32, height: 16, anchorX: 10, anchorY: 5 },
      { width: 35, height: 18, anchorX: 10, anchorY: 5 },
    ]);
    await release(page);
  });
});
