// The pet view in headless Chromium with the mocked bridge and real
// alpha-packed H.264 clips (pet-page.ts): her outline as the hit shape, her
// music's start, the still frame captured and shown again, and the
// pointer's commands. The replies and the effects have files of their own,
// so that the three run in parallel workers; within a file the flows run one
// after the other, each on a context of its own.
import { describe, expect, it } from 'vitest';
import {
  CHARACTER,
  COLOUR_OF,
  commands,
  draws,
  openPet,
  push,
  putMedia,
  setUpBrowser,
  waitCall,
  waitColour,
  wire,
} from './pet-page';
import type { BrowserContext } from 'playwright-core';
import { release } from '../../testing/harness';

setUpBrowser();

describe('pet view: hit shape and music', () => {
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
    // Her window shows no error text: the player adds no error paragraph.
    expect(await page.locator('.player-error').count()).toBe(0);
    await release(page);
  });

  it('starts her music after her first frame, or after 3 s when no clip draws', async () => {
    // When her music was asked to play, on the page's clock.
    const recordMusic = async (context: BrowserContext) => {
      await context.addInitScript(() => {
        const w = window as any;
        w.__musicAt = [] as number[];
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
          if (this instanceof HTMLAudioElement) w.__musicAt.push(performance.now());
          return play.call(this);
        };
      });
    };
    const cases = [
      { name: 'her clip draws', ambient: 'idle' as const, after: 'first frame' },
      { name: 'her clip cannot load', ambient: 'missing' as const, after: 'the hold' },
    ];
    for (const c of cases) {
      const page = await openPet({ revision: 1, ambient: c.ambient, music: true }, { prepare: recordMusic });
      await page.waitForFunction(() => (window as any).__musicAt.length > 0, null, { timeout: 20_000 });
      const made = (await page.evaluate(() => (window as any).__musicAt[0])) as number;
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
});

describe('pet view: still frame and pointer', () => {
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

    // The next start: the clip cannot load, the poster shows meanwhile. (A
    // start on a clip that loads could play it before the poster arrives, and
    // then rightly never show the poster.)
    putMedia(`poster/${CHARACTER}`, bytes);
    const next = await openPet({ revision: 1, ambient: 'missing' }, { answers: {} });
    await next.waitForFunction(() => document.querySelector<HTMLImageElement>('#pet-poster')?.hidden === false);
    await waitCall(next, 'perf_portrait');
    expect((await wire(next)).some((w) => w.command === 'save_pet_poster')).toBe(false);
    // Her clip plays: the poster goes.
    await push(next, { revision: 2, ambient: 'idle' });
    await next.waitForFunction(() => document.querySelector<HTMLImageElement>('#pet-poster')?.hidden === true);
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

  it("opens the game window's pages from the menu, and her page on a double click after her reaction", async () => {
    const page = await openPet({ revision: 1 });
    await waitCall(page, 'pet_hit_shape');
    const canvas = page.locator('#pet-canvas');
    for (const chosen of ['tasks', 'settings']) {
      await canvas.click({ button: 'right', position: { x: 100, y: 300 } });
      await page.locator(`.pet-menu [data-page="${chosen}"]`).click();
    }
    await waitCall(page, 'open_game', 2);
    await canvas.dblclick({ position: { x: 150, y: 250 } });
    await waitCall(page, 'open_game', 3);
    const sent = commands(await wire(page)).filter((w) => w.command === 'open_game' || w.command === 'play_double_click');
    expect(sent.map((w) => [w.command, w.args])).toEqual([
      ['open_game', { page: 'tasks' }],
      ['open_game', { page: 'settings' }],
      ['play_double_click', {}],
      ['open_game', { page: 'her' }],
    ]);
    await release(page);
  });
});
