// The pet view in headless Chromium with the mocked bridge and real
// alpha-packed H.264 clips: the reply hand-shake with the core (acquire,
// release, started, finished), switching without an empty frame, hiding
// and showing, a reaction bound to its clip, her outline as the hit shape,
// the still frame captured and shown again, and the pointer's commands.
// One file, one page at a time: each decodes video and draws WebGL in
// software, and side by side they starve the suite's timing-sensitive flows.
import { describe, expect, it } from 'vitest';
import {
  answer,
  CHARACTER,
  clipOf,
  COLOUR_OF,
  dispatch,
  draws,
  openPet,
  push,
  putMedia,
  useBrowser,
  waitCall,
  wire,
  type Wire,
} from './pet-page';
import type { BrowserContext, Page } from 'playwright-core';
import { release } from '../../testing/harness';

useBrowser();

const drawnColours = async (page: Page) => (await draws(page)).map((d) => clipOf(d.rgba));

async function waitColour(page: Page, colour: string, timeout = 20_000): Promise<void> {
  await page.waitForFunction(
    (c) => {
      const list = (window as any).__draws as { rgba: number[] }[];
      const last = list[list.length - 1];
      if (!last) return false;
      const [r = 0, g = 0, b = 0, a = 0] = last.rgba;
      const name = a < 128 ? 'blank' : r > 150 && g > 150 ? 'yellow' : r > 150 && b > 150 ? 'magenta' : r > g && r > b ? 'red' : g > r && g > b ? 'green' : 'blue';
      return name === c;
    },
    colour,
    { timeout },
  );
}

const commands = (list: Wire[], phase: 'call' | 'answer' = 'call') =>
  list.filter((w) => w.phase === phase && w.command !== 'log_client_event' && w.command !== 'perf_sample');

describe('pet view: playback', () => {
  it('reports her outline, standing on the bottom edge, as the hit shape', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    const [sent] = await waitCall(page, 'pet_hit_shape');
    const { width, height, rects } = sent!.args as { width: number; height: number; rects: number[][] };
    expect([width, height]).toEqual([540, 450]);
    expect(rects).not.toContainEqual([0, 0, 540, 450]);
    // The matte's box (30..130 × 40..220 of a 160 × 240 picture) in the
    // 300 × 450 box at the right, pushed down by the empty rows under her
    // feet, grown by one read-back cell.
    const her = rects.filter((r) => r[2]! - r[0]! > 100);
    const box = [Math.min(...her.map((r) => r[0]!)), Math.min(...her.map((r) => r[1]!)), Math.max(...her.map((r) => r[2]!)), Math.max(...her.map((r) => r[3]!))];
    expect(box[0]).toBeGreaterThan(280);
    expect(box[0]).toBeLessThan(300);
    expect(box[2]).toBeGreaterThan(480);
    expect(box[2]).toBeLessThan(500);
    expect(box[1]).toBeGreaterThan(95);
    expect(box[1]).toBeLessThan(110);
    expect(box[3]).toBeGreaterThanOrEqual(445);
    await release(page);
  });

  it('draws the ambient, then its reply without an empty frame, then the ambient again', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    // The start benchmark's mark: the first frame drawn, logged and reported once.
    await waitCall(page, 'perf_first_frame');
    const logged = (await wire(page)).filter(
      (w) => w.phase === 'call' && w.command === 'log_client_event' && w.args.event === 'first_frame_drawn',
    );
    expect(logged).toHaveLength(1);
    await push(page, { revision: 2, reply: 'replyA' });
    const [acquired] = await waitCall(page, 'acquire_reply');
    expect(acquired?.args).toEqual({ requestId: 'replyA' });
    await waitColour(page, COLOUR_OF.replyA);
    await waitCall(page, 'reply_playback_started');
    // The reply ends: released, finished, and the ambient is back.
    const [released] = await waitCall(page, 'release_reply');
    expect(released?.args.requestId).toBe('replyA');
    expect(released?.args.position).toBeGreaterThan(1.5);
    const [finished] = await waitCall(page, 'reply_playback_finished');
    expect(finished?.args).toEqual({ requestId: 'replyA', failed: false });
    await waitColour(page, COLOUR_OF.idle);
    const colours = await drawnColours(page);
    expect(colours).not.toContain('blank');
    // Blue, then green, then blue: one switch each way.
    expect(colours.filter((c, i) => c !== colours[i - 1])).toEqual(['blue', 'green', 'blue']);
    await release(page);
  });

  it('drops a reply the core refuses, and keeps the ambient', async () => {
    const page = await openPet({ revision: 1 }, { answers: { acquire_reply: null } });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'replyA' });
    await waitCall(page, 'acquire_reply');
    await page.waitForTimeout(1500);
    const sent = commands(await wire(page)).map((w) => w.command);
    expect(sent).not.toContain('release_reply');
    expect(sent).not.toContain('reply_playback_started');
    expect(new Set(await drawnColours(page))).toEqual(new Set(['blue']));
    await release(page);
  });

  it('answers each release before the next acquisition, and never plays a retired reply again', async () => {
    const page = await openPet({ revision: 1 }, { answers: { release_reply: { delayMs: 1500, value: null } } });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'replyA' });
    await waitCall(page, 'release_reply');
    // The ambient changes while the core still names the ended reply: that
    // reply is not acquired again.
    await push(page, { revision: 3, ambient: 'action', kind: 'action', repeat: false, reply: 'replyA' });
    await waitColour(page, COLOUR_OF.action);
    await push(page, { revision: 4, reply: 'replyB' });
    await waitCall(page, 'acquire_reply', 2);
    const list = await wire(page);
    const acquires = list.filter((w) => w.command === 'acquire_reply' && w.phase === 'call');
    expect(acquires.map((w) => w.args.requestId)).toEqual(['replyA', 'replyB']);
    const releaseAnswered = list.find((w) => w.command === 'release_reply' && w.phase === 'answer');
    expect(releaseAnswered).toBeDefined();
    expect(acquires[1]!.t).toBeGreaterThanOrEqual(releaseAnswered!.t);
    await release(page);
  });

  it('releases a reply when hidden, with its position, and resumes there when shown', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'long' });
    await waitCall(page, 'reply_playback_started');
    await page.waitForTimeout(1500);
    await push(page, { revision: 3, reply: 'long', overlayVisible: false });
    const [released] = await waitCall(page, 'release_reply');
    const position = released!.args.position as number;
    expect(position).toBeGreaterThan(1);
    await answer(page, 'acquire_reply', position);
    await push(page, { revision: 4, reply: 'long' });
    await waitCall(page, 'acquire_reply', 2);
    await waitCall(page, 'reply_playback_started', 2);
    // Hidden again at once: the release carries a position at or past the resumed one.
    await push(page, { revision: 5, reply: 'long', overlayVisible: false });
    const releases = await waitCall(page, 'release_reply', 2);
    expect(releases[1]!.args.position).toBeGreaterThanOrEqual(position);
    await release(page);
  });

  it('draws a clip-bound reaction only when its clip comes within 8 s', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    const fxShown = () => page.evaluate(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
    await dispatch(page, 'reaction-played', { clip: 'action', effect: 'hearts', trigger: 'double_click', detail: null });
    await page.waitForTimeout(8500);
    await push(page, { revision: 2, ambient: 'action', kind: 'action', repeat: false });
    await waitColour(page, COLOUR_OF.action);
    expect(await fxShown()).toBe(false);
    // The clip ends: `ambient_finished`; a new reaction with its clip at once draws.
    await waitCall(page, 'ambient_finished');
    await dispatch(page, 'reaction-played', { clip: 'idle', effect: 'hearts', trigger: 'double_click', detail: null });
    await push(page, { revision: 3, ambient: 'idle', kind: 'action', repeat: false });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden, null, { timeout: 10_000 });
    await release(page);
  });

  it('starts her music after her first frame, or after 3 s when no clip draws', async () => {
    // When each audio context was made, on the page's clock.
    const recordAudio = async (context: BrowserContext) => {
      await context.addInitScript(() => {
        const w = window as any;
        w.__audioAt = [] as number[];
        const Original = window.AudioContext;
        window.AudioContext = class extends Original {
          constructor(options?: AudioContextOptions) {
            super(options);
            w.__audioAt.push(performance.now());
          }
        };
      });
    };
    const cases = [
      { name: 'her clip draws', ambient: 'idle' as const, after: 'first frame' },
      { name: 'her clip cannot load', ambient: 'missing' as const, after: 'the hold' },
    ];
    for (const c of cases) {
      const page = await openPet({ revision: 1, ambient: c.ambient, music: true }, { prepare: recordAudio });
      await page.waitForFunction(() => (window as any).__audioAt.length > 0, null, { timeout: 20_000 });
      const made = (await page.evaluate(() => (window as any).__audioAt[0])) as number;
      if (c.after === 'first frame') {
        const [first] = await draws(page);
        expect(first, c.name).toBeDefined();
        expect(made, c.name).toBeGreaterThanOrEqual(first!.t);
      } else {
        expect(await draws(page), c.name).toHaveLength(0);
        const [state] = await waitCall(page, 'get_snapshot');
        expect(made - state!.t, c.name).toBeGreaterThanOrEqual(3000);
      }
      await page.context().close();
    }
  });

  it('bursts on her upper body in a window taller and wider than her box', async () => {
    const page = await openPet({ revision: 1 });
    // The window's least height: her 300 × 450 box stands on the bottom edge
    // 190 px below the top, with the 240 px of the speech column at her left.
    await page.setViewportSize({ width: 540, height: 640 });
    await waitColour(page, COLOUR_OF.idle);
    await dispatch(page, 'reaction-played', { clip: null, effect: 'hearts', trigger: 'double_click', detail: null });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden, null, { timeout: 5000 });
    // The centre of what the front layer drew, in CSS px, taken at its first
    // full frame: the hearts rise as the effect runs, and a loaded machine
    // would otherwise measure them at some later, unknown moment.
    const centre = await page.waitForFunction(
      () => {
        const canvas = document.querySelectorAll<HTMLCanvasElement>('.pet-fx')[1]!;
        const { data, width, height } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
        let sx = 0;
        let sy = 0;
        let n = 0;
        for (let row = 0; row < height; row += 1)
          for (let col = 0; col < width; col += 1)
            if (data[(row * width + col) * 4 + 3]! > 64) {
              sx += col;
              sy += row;
              n += 1;
            }
        if (n <= 200) return null;
        const ratio = canvas.width / canvas.getBoundingClientRect().width;
        return [sx / n / ratio, sy / n / ratio, n];
      },
      null,
      { timeout: 5000, polling: 'raf' },
    );
    const [x, y, drawn] = (await centre.jsonValue()) as number[];
    expect(drawn).toBeGreaterThan(200);
    // Her box's centre column (240 + 150), 40 % down her box (190 + 180).
    expect(Math.abs(x! - 390)).toBeLessThan(25);
    expect(Math.abs(y! - 370)).toBeLessThan(35);
    await release(page);
  });
});

describe('pet view: still frame and pointer', () => {
  it('flies received files in, drawing every frame without a fault', async () => {
    const page = await openPet({ revision: 1 });
    const faults: string[] = [];
    page.on('pageerror', (error) => faults.push(error.message));
    await waitColour(page, COLOUR_OF.idle);
    const files = Array.from({ length: 10 }, (_, i) => ({ name: `f${i}.pdf`, path: `/tmp/f${i}.pdf`, image: false }));
    await dispatch(page, 'reaction-played', { clip: null, effect: 'files', trigger: 'file_received', detail: { files } });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden, null, { timeout: 5000 });
    // The unbound effect runs its 4.5 s and hides its layers.
    await page.waitForFunction(() => document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden, null, { timeout: 10_000 });
    expect(faults).toEqual([]);
    await release(page);
  });

  it('saves a poster 800 ms after her clip advanced, and shows it at the next start', async () => {
    const page = await openPet({ revision: 1 });
    const [saved] = await waitCall(page, 'save_pet_poster');
    const list = await wire(page);
    const advancing = list.find((w) => w.command === 'log_client_event' && w.args.event === 'playback_advancing');
    expect(saved!.t - advancing!.t).toBeGreaterThanOrEqual(800);
    expect(saved!.args.id).toBe(CHARACTER);
    const bytes = Uint8Array.from(saved!.args.data as number[]);
    const head = new TextDecoder().decode(bytes.slice(0, 16));
    expect(head.startsWith('RIFF') && head.includes('WEBP')).toBe(true);
    await release(page);

    // The next start: the clip cannot load, the poster shows meanwhile.
    putMedia(`poster/${CHARACTER}`, bytes);
    const next = await openPet({ revision: 1 }, { answers: {} });
    await push(next, { revision: 2, ambient: 'missing' });
    await next.waitForFunction(() => document.querySelector<HTMLImageElement>('#pet-poster')?.hidden === false, null, { timeout: 10_000 });
    await waitCall(next, 'perf_portrait');
    expect((await wire(next)).some((w) => w.command === 'save_pet_poster')).toBe(false);
    // Her clip plays: the poster goes.
    await push(next, { revision: 3, ambient: 'idle' });
    await next.waitForFunction(() => document.querySelector<HTMLImageElement>('#pet-poster')?.hidden === true, null, { timeout: 15_000 });
    await release(next);
  });

  it('turns a double click, a right click and Ctrl+wheel into their commands', async () => {
    const page = await openPet({ revision: 1 }, { answers: { pet_actions: [{ id: 'wave', label: '<b>挥手</b>' }] } });
    await waitCall(page, 'pet_hit_shape');
    const canvas = page.locator('#pet-canvas');
    await canvas.dblclick({ position: { x: 150, y: 250 } });
    await waitCall(page, 'play_double_click');

    await canvas.click({ button: 'right', position: { x: 100, y: 300 } });
    await waitCall(page, 'pet_actions');
    const action = page.locator('[data-action="wave"]');
    await action.waitFor();
    // Texts of the core reach the page as text.
    expect(await action.textContent()).toBe('<b>挥手</b>');
    expect(await page.evaluate(() => document.querySelector('.pet-menu b'))).toBeNull();
    await action.click();
    const [played] = await waitCall(page, 'play_action');
    expect(played!.args).toEqual({ action: 'wave' });
    expect(await page.locator('.pet-menu').isHidden()).toBe(true);

    await page.mouse.move(390, 300);
    await page.keyboard.down('Control');
    for (let i = 0; i < 3; i += 1) await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    const scales = await waitCall(page, 'set_scale');
    expect(scales[0]!.args).toEqual({ scale: 1.05 });
    await release(page);
  });

  it("opens the game window's pages from the menu, settings through its own command", async () => {
    const page = await openPet({ revision: 1 });
    await waitCall(page, 'pet_hit_shape');
    const canvas = page.locator('#pet-canvas');
    for (const chosen of ['tasks', 'settings']) {
      await canvas.click({ button: 'right', position: { x: 100, y: 300 } });
      await page.locator(`.pet-menu [data-page="${chosen}"]`).click();
    }
    await waitCall(page, 'open_game_settings');
    const opened = (await wire(page)).filter((w) => w.command === 'open_game' && w.phase === 'call');
    expect(opened.map((w) => w.args)).toEqual([{ page: 'tasks' }]);
    await release(page);
  });
});
