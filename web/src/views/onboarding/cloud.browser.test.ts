// The cloud frame in headless Chromium against the mocked bridge: the
// cloud video drawn through WebGL with the window cut to its silhouette, the
// puffs and the quit button; the region read again when the pixel ratio
// changes; the plain frame when the video cannot load; the fade-out when
// the questions hand over to the meeting.
import type { BrowserContext, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../testing/catalogue';
import { calls, installClock, openPage, harnessForFile, stopClock, waitReady } from '../../testing/harness';
import { backingSize } from './cloud';
import { LEAVE_MS } from './cloud-stage';
import { BUILDING_MS } from './questions';

const harness = harnessForFile();

type Rect = [number, number, number, number];
interface Fit {
  width: number;
  height: number;
  rects: Rect[];
}
interface Drawn {
  width: number;
  height: number;
  centre: number[];
  corner: number[];
}

// Every draw of a WebGL canvas read back at its centre and its top left
// corner straight after the draw, while the buffer still holds the frame;
// and how many times a video (not a sound) was asked to play.
async function watchDraws(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const draws: unknown[] = [];
    (window as any).__cloudDraws = draws;
    (window as any).__plays = 0;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (this instanceof HTMLVideoElement) (window as any).__plays += 1;
      return play.call(this);
    };
    const drawArrays = WebGLRenderingContext.prototype.drawArrays;
    WebGLRenderingContext.prototype.drawArrays = function (mode, first, count) {
      drawArrays.call(this, mode, first, count);
      const read = (x: number, y: number) => {
        const pixel = new Uint8Array(4);
        this.readPixels(x, y, 1, 1, this.RGBA, this.UNSIGNED_BYTE, pixel);
        return Array.from(pixel);
      };
      const { drawingBufferWidth: width, drawingBufferHeight: height } = this;
      draws.push({ width, height, centre: read(width >> 1, height >> 1), corner: read(0, height - 1) });
    };
  });
}

// Every style transition the page starts, by the element's class and the
// property, and whether the sky's WebGL context was lost (the video stopped).
async function watchTransitions(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const started: string[] = [];
    (window as any).__transitions = started;
    document.addEventListener('transitionrun', (event) => {
      started.push(`${(event.target as HTMLElement).className} ${event.propertyName}`);
    });
  });
}

// The page in a window of the first-run window's size.
// Reduced motion unless the cloud is to play: one still frame, no decoding.
async function open({ block, scale = 1, play = false }: { block?: RegExp; scale?: number; play?: boolean } = {}): Promise<Page> {
  const page = await openPage(harness(), '?view=onboarding', {
    label: 'onboarding',
    prepare: async (context) => {
      await watchDraws(context);
      await watchTransitions(context);
    },
    context: {
      viewport: { width: 1080, height: 960 },
      deviceScaleFactor: scale,
      reducedMotion: play ? 'no-preference' : 'reduce',
    },
    ...(block ? { block } : {}),
    answers: {
      get_player_i18n: developmentCatalogue(),
      set_player_locale: null,
      onboarding_view: { basics: null, displayName: 'Ada', familyName: null, selected: null },
      questionnaire: {},
      survey: { questions: [], persona: { talkStyles: [], bonds: [], roles: [] } },
      onboarding_fit_window: null,
      list_characters: [],
    },
  });
  await waitReady(page);
  return page;
}

const fits = async (page: Page): Promise<Fit[]> =>
  (await calls(page)).filter((c) => c.command === 'onboarding_fit_window').map((c) => c.args as Fit);
const logged = async (page: Page): Promise<{ event: string; data: Record<string, unknown> }[]> =>
  (await calls(page)).filter((c) => c.command === 'log_client_event').map((c) => c.args);
const waitFits = (page: Page, count: number) =>
  page.waitForFunction(
    (n) => (window as any).__mock.calls.filter((c: any) => c.command === 'onboarding_fit_window').length >= n,
    count,
    { timeout: 30_000 },
  );

const inside = (rects: Rect[], x: number, y: number) => rects.some(([l, t, r, b]) => x >= l && x < r && y >= t && y < b);
type Box = { left: number; top: number; right: number; bottom: number };
const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.$$eval(selector, (elements) =>
    elements.map((e) => {
      const { left, top, right, bottom } = e.getBoundingClientRect();
      return { left, top, right, bottom };
    }),
  );

describe.concurrent('cloud frame', () => {
  it('draws the cloud from its video and cuts the window to the cloud, the puffs and the quit button', async () => {
    const page = await open({ play: true });
    await waitFits(page, 1);
    await page.waitForFunction(() => (window as any).__cloudDraws.length >= 3, null, { timeout: 30_000 });
    expect(await page.evaluate(() => document.documentElement.classList.contains('cloud-formed'))).toBe(true);

    // The cloud is opaque and light in the middle, transparent at the corner.
    const draws: Drawn[] = await page.evaluate(() => (window as any).__cloudDraws);
    const last = draws.at(-1)!;
    const [frame] = await boxes(page, '.ob-frame');
    // Drawn at the clip's own resolution at most, stretched over the frame.
    const backing = backingSize(Math.round(frame!.right - frame!.left), Math.round(frame!.bottom - frame!.top));
    expect([last.width, last.height]).toEqual([backing.width, backing.height]);
    expect(await page.$eval('.ob-sky', (c) => [c.clientWidth, c.clientHeight])).toEqual([
      Math.round(frame!.right - frame!.left),
      Math.round(frame!.bottom - frame!.top),
    ]);
    expect(last.centre[3]).toBeGreaterThan(240);
    expect(Math.min(...last.centre.slice(0, 3))).toBeGreaterThan(200);
    expect(last.corner).toEqual([0, 0, 0, 0]);

    const [fit] = await fits(page);
    const { rects } = fit!;
    expect(fit!.width).toBe(await page.evaluate(() => window.innerWidth));
    for (const [l, t, r, b] of rects) expect(l >= 0 && t >= 0 && r <= fit!.width && b <= fit!.height && r > l && b > t).toBe(true);
    // A short list: the silhouette changes its row ends only every few rows.
    expect(rects.length).toBeLessThan(200);
    const f = frame!;
    const middle = (b: Box): [number, number] => [Math.floor((b.left + b.right) / 2), Math.floor((b.top + b.bottom) / 2)];
    expect(inside(rects, ...middle(f))).toBe(true);
    // Around the cloud the desktop stays: the window's corner and the
    // frame's own corners are outside, and so is the strip above its top.
    for (const [x, y] of [
      [0, 0],
      [f.right - 4, f.top + 4],
      [f.left + 4, f.bottom - 4],
      [Math.floor((f.left + f.right) / 2), f.top + 2],
    ] as const) {
      expect(inside(rects, x, y), `${x},${y}`).toBe(false);
    }
    for (const box of [...(await boxes(page, '.ob-puff')), ...(await boxes(page, '.ob-quit'))]) {
      expect(inside(rects, ...middle(box))).toBe(true);
    }
    expect((await boxes(page, '.ob-puff')).length).toBe(4);
  });

  it('reads the silhouette at the pixel ratio (at 2 the region is the one at 1, doubled), still under reduced motion', async () => {
    const [one, two] = await Promise.all(
      [1, 2].map(async (scale) => {
        const page = await open({ scale });
        await waitFits(page, 1);
        // Reduced motion: one still frame, the clip is not played. The frame
        // is formed once the choice to play was made.
        await page.waitForFunction(() => document.documentElement.classList.contains('cloud-formed'));
        expect(await page.evaluate(() => [(window as any).__cloudDraws.length, (window as any).__plays])).toEqual([1, 0]);
        return (await fits(page))[0]!;
      }),
    );
    expect([two!.width, two!.height]).toEqual([one!.width * 2, one!.height * 2]);
    // The cloud's rows are read at the ratio itself, not scaled from the
    // other: its extent along the window's middle lines (where no puff
    // floats) doubles to within the rounding of a stretched edge.
    const extent = ({ width, height, rects }: Fit) => {
      const [x, y] = [width / 2, height / 2];
      const across = rects.filter(([, t, , b]) => t <= y && y < b);
      const down = rects.filter(([l, , r]) => l <= x && x < r);
      return [
        Math.min(...across.map((r) => r[0])),
        Math.min(...down.map((r) => r[1])),
        Math.max(...across.map((r) => r[2])),
        Math.max(...down.map((r) => r[3])),
      ];
    };
    const e1 = extent(one!);
    const e2 = extent(two!);
    expect(e1[2]! - e1[0]!).toBeGreaterThan(600);
    e1.forEach((edge, i) => expect(Math.abs(e2[i]! - edge * 2), `edge ${i}`).toBeLessThanOrEqual(3));
  });

  it('falls back to the plain frame, with no region, when the video cannot load', async () => {
    const page = await open({ block: /cloud.*\.mp4/ });
    await page.waitForSelector('html.is-plain');
    const events = await logged(page);
    expect(events.map((e) => e.event)).toEqual(expect.arrayContaining(['cloud_video_failed', 'cloud_fallback']));
    expect(events.find((e) => e.event === 'cloud_fallback')!.data).toMatchObject({ reason: 'video_not_ready' });
    expect(await fits(page)).toEqual([]);
    expect(await page.$$('.ob-puff')).toHaveLength(0);
    // The questions work the same.
    await page.fill('input[name="nickname"]', 'Ada');
    expect(await page.isVisible('.ob-primary:not([disabled])')).toBe(true);
  });

  it.each([
    { motion: 'played', play: true },
    { motion: 'reduced', play: false },
  ])('hands over to the meeting: the cloud fades, then stops and the window is cut to the sheet ($motion motion)', async ({ play }) => {
    const page = await open({ play });
    await waitFits(page, 1);
    // To the last question page by the pointer; the building page's timer
    // and the fade then run on a clock the test moves.
    await page.click('.ob-primary:not([disabled])');
    await page.click('[data-action="skip"]');
    for (const step of ['helpful', 'birthday']) {
      await page.waitForSelector(`[data-page="${step}"]`);
      await page.click('.ob-primary:not([disabled])');
    }
    await page.waitForSelector('[data-page="pronouns"]');
    // The fake clock stands still until the test moves it.
    await installClock(page.context());
    await stopClock(page);
    await page.click('[data-gender="female"]');
    await page.waitForSelector('[data-page="building"]');
    await page.clock.runFor(BUILDING_MS + 100);
    await page.waitForSelector('.ob-meet');
    const fitsAtHandOver = (await fits(page)).length;
    const fadedFrame = () => page.evaluate(() => (window as any).__transitions.filter((t: string) => / opacity$/.test(t)));

    if (play) {
      // The frame and the puffs fade while the cloud still plays.
      expect(await page.evaluate(() => document.documentElement.classList.contains('cloud-left'))).toBe(true);
      // The transitions report their start at the page's next frame.
      await page.waitForFunction(
        () => ['ob-frame opacity', 'ob-drift opacity'].every((t) => (window as any).__transitions.includes(t)),
      );
      expect(await page.$$('.ob-puff')).toHaveLength(4);
      const contextLost = await page.$eval('.ob-sky', (c) => (c as HTMLCanvasElement).getContext('webgl')!.isContextLost());
      expect(contextLost).toBe(false);
      await page.clock.runFor(LEAVE_MS);
    }
    // After the fade (at once under reduced motion) the cloud is gone and
    // the window holds the sheet and the picker alone.
    await page.waitForSelector('.ob-frame', { state: 'detached' });
    expect(await page.$$('.ob-puff')).toHaveLength(0);
    if (!play) expect(await fadedFrame()).toEqual([]);
    const after = await fits(page);
    const sheet = await page.$eval('.ob-meet', (e) => e.getBoundingClientRect().toJSON());
    expect(after.at(-1)!.rects[0]).toEqual([sheet.left - 16, sheet.top - 16, sheet.right + 16, sheet.bottom + 16]);
    expect(after.at(-1)!.rects).toHaveLength(2);
    if (play) expect(after.length).toBeGreaterThan(fitsAtHandOver);
    await page.context().close();
    // Five pages walked while the clip decodes: longer than one page's limit.
  }, 120_000);
});
