// The entrance view in headless Chromium with the mocked bridge and the
// page's clock held by the test: it draws light at her feet when the comet
// lands, clicks skip it cue by cue, the card stands on her free side, a
// claim holds the window 1.8 s, and Escape closes it at once.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, installClock, openPage, release, harnessForFile, stopClock } from '../../testing/harness';

const STAGE = {
  id: 1,
  source: 'choose',
  bond: null,
  width: 1280,
  height: 720,
  her: { x: 200, y: 260, width: 300, height: 450 },
  foot: 710,
  name: '小雨',
  description: '住在窗边。',
  picture: null,
  volume: 0,
  skip: '跳过',
};
const FEET = { x: STAGE.her.x + STAGE.her.width / 2, y: STAGE.foot };

const harness = harnessForFile();

const commands = async (page: Page) => (await calls(page)).map((c) => c.command);

async function phases(page: Page): Promise<{ phase: string; ms: number }[]> {
  return (await calls(page))
    .filter((c) => c.command === 'log_client_event' && c.args?.event === 'phase')
    .map((c) => ({ phase: c.args.data.phase as string, ms: c.args.data.ms as number }));
}

async function waitCommand(page: Page, command: string): Promise<void> {
  await page.waitForFunction(
    (name) => (window as any).__mock.calls.some((c: { command: string }) => c.command === name),
    command,
  );
}

// Opens the view with the clock held until `entrance_ready` has been asked
// for; the answer is released with the clock paused, so the scene starts at
// a known instant.
async function openEntrance(): Promise<Page> {
  const page = await openPage(harness(), '?view=entrance', {
    label: 'entrance-1',
    prepare: installClock,
    answers: {
      entrance_stage: STAGE,
      entrance_ready: { afterCall: 'test_release_ready', value: null },
      entrance_reveal: null,
      entrance_folded: null,
      entrance_close: null,
    },
  });
  await waitCommand(page, 'entrance_ready');
  await stopClock(page);
  await page.evaluate(() => fetch('ipc://localhost/test_release_ready', { method: 'POST', body: '{}' }));
  await page.waitForFunction(() =>
    (window as any).__mock.calls.some((c: any) => c.command === 'log_client_event' && c.args?.event === 'started'),
  );
  return page;
}

// The brightest alpha of the canvas in a small square around a point.
const lightAt = (page: Page, x: number, y: number) =>
  page.evaluate(
    ([px, py]) => {
      const canvas = document.querySelector<HTMLCanvasElement>('.en-canvas')!;
      const f = canvas.width / canvas.clientWidth;
      const data = canvas.getContext('2d')!.getImageData(Math.round((px! - 6) * f), Math.round((py! - 16) * f), 12, 12).data;
      let most = 0;
      for (let i = 3; i < data.length; i += 4) most = Math.max(most, data[i]!);
      return most;
    },
    [x, y] as const,
  );

// How many pixels of the canvas hold anything, and how much the veil covers
// the canvas's top right corner, far from her (0 to 1).
const drawnPixels = (page: Page) =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('.en-canvas')!;
    const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) count += 1;
    return count;
  });
const veilAlpha = (page: Page) =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('.en-canvas')!;
    return canvas.getContext('2d')!.getImageData(canvas.width - 3, 2, 1, 1).data[3]! / 255;
  });

describe('entrance view', () => {
  it('skips cue by cue, lands light at her feet, shows the card on her free side and waits out a claim', async () => {
    const page = await openEntrance();
    // The transitions her card starts, by property.
    await page.evaluate(() => {
      (window as any).__cardRuns = [];
      document.addEventListener('transitionrun', (event) => {
        if ((event.target as Element).classList.contains('en-card')) (window as any).__cardRuns.push(event.propertyName);
      });
    });
    expect(await page.textContent('.en-skip')).toBe('跳过');
    await page.clock.runFor(500);
    expect((await phases(page)).map((p) => p.phase)).toEqual(['dim', 'flight']);
    expect(await veilAlpha(page)).toBeGreaterThan(0.25);

    await page.mouse.click(900, 200);
    const landed = (await phases(page)).at(-1)!;
    expect(landed.phase).toBe('land');
    expect(landed.ms).toBeLessThan(700);
    expect(await commands(page)).not.toContain('entrance_reveal');
    await page.clock.runFor(50);
    expect(await lightAt(page, FEET.x, FEET.y)).toBeGreaterThan(100);

    await page.mouse.click(900, 200);
    await waitCommand(page, 'entrance_reveal');
    expect((await phases(page)).at(-1)!.phase).toBe('reveal');

    await page.clock.runFor(800);
    // She stands in the left half: her card stands on her right, over the
    // right fifth of her box, a little above her middle; its panel fades in.
    expect(await page.getAttribute('.en-card', 'data-side')).toBe('right');
    const card = () =>
      page.evaluate(() => {
        const element = document.querySelector<HTMLElement>('.en-card')!;
        const name = element.querySelector('.en-card-body > h1.en-name');
        return {
          left: getComputedStyle(element).left,
          top: getComputedStyle(element).top,
          name: name?.getAttribute('data-name') ?? null,
          font: name ? getComputedStyle(name).fontFamily : '',
        };
      });
    const shown = await card();
    expect(shown).toMatchObject({ left: `${200 + 0.8 * 300}px`, top: `${260 + 0.38 * 450}px`, name: '小雨' });
    expect(shown.font).toContain('Segoe UI Variable Display');
    await page.waitForFunction(() => (window as any).__cardRuns.includes('opacity'));
    // The veil holds while her card shows.
    expect(await veilAlpha(page)).toBeGreaterThan(0.25);
    await page.clock.runFor(2600);
    // Settled, it moves from where it stood onto her feet, shrunk.
    expect((await card()).left).toBe(shown.left);
    const centre = await page.evaluate(() => {
      const element = document.querySelector<HTMLElement>('.en-card')!;
      for (const animation of element.getAnimations()) animation.finish();
      const box = element.getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    });
    expect(centre).toEqual([FEET.x, Math.min(STAGE.foot + 10, STAGE.height - 28)]);
    await page.mouse.click(900, 200);
    expect((await phases(page)).map((p) => p.phase)).toEqual(['dim', 'flight', 'land', 'reveal', 'name', 'recede']);
    await page.clock.runFor(2000);
    await waitCommand(page, 'entrance_folded');
    expect(await page.getAttribute('.en-root', 'class')).toContain('is-folded');
    // Each frame clears only where the last one drew: once the scene is
    // over nothing of it may stay behind, the veil included.
    expect(await drawnPixels(page)).toBe(0);

    await page.evaluate(() => (window as any).__TULV__.dispatch('entrance-claim', { line: 1 }));
    await page.evaluate(() => (window as any).__TULV__.dispatch('entrance-done', {}));
    await page.clock.runFor(1600);
    expect(await commands(page)).not.toContain('entrance_close');
    await page.clock.runFor(300);
    await waitCommand(page, 'entrance_close');
    expect((await phases(page)).map((p) => p.phase).slice(-3)).toEqual(['folded', 'claim_1', 'end']);
    await release(page);
  });

  it('closes at once on Escape', async () => {
    const page = await openEntrance();
    await page.clock.runFor(300);
    await page.keyboard.press('Escape');
    await waitCommand(page, 'entrance_close');
    const logged = (await calls(page)).filter((c) => c.command === 'log_client_event').map((c) => c.args.event);
    expect(logged).toContain('skipped');
    expect(await commands(page)).not.toContain('entrance_folded');
    await release(page);
  });
});
