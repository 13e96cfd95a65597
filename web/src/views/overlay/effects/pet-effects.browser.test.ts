// The pet view's effects in headless Chromium with real alpha-packed H.264
// clips (pet-page.ts): a reaction bound to its clip, the burst on her upper
// body, files flying in.
import { describe, expect, it } from 'vitest';
import {
  COLOUR_OF,
  dispatch,
  dispatchAgo,
  openPet,
  push,
  setUpBrowser,
  waitCall,
  waitColour,
} from '../pet-page';
import { release } from '../../../testing/harness';

setUpBrowser();

describe('pet view: effects', () => {
  it('draws a clip-bound reaction only when its clip comes within 8 s', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    const fxShown = () => page.evaluate(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
    // The reaction came 8.5 s before her clip.
    await dispatchAgo(page, 8500, 'reaction-played', { clip: 'action', effect: 'hearts', trigger: 'double_click', detail: null });
    await push(page, { revision: 2, ambient: 'action', kind: 'action', repeat: false });
    await waitColour(page, COLOUR_OF.action);
    expect(await fxShown()).toBe(false);
    // The clip ends: `ambient_finished`; a new reaction with its clip at once draws.
    await waitCall(page, 'ambient_finished');
    await dispatch(page, 'reaction-played', { clip: 'idle', effect: 'hearts', trigger: 'double_click', detail: null });
    await push(page, { revision: 3, ambient: 'idle', kind: 'action', repeat: false });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
    await release(page);
  });

  it('bursts on her upper body in a window taller and wider than her box', async () => {
    const page = await openPet({ revision: 1 });
    // The window's least height: her 300 × 450 box stands on the bottom edge
    // 190 px below the top, with the 240 px of the speech column at her left.
    await page.setViewportSize({ width: 540, height: 640 });
    await waitColour(page, COLOUR_OF.idle);
    await dispatch(page, 'reaction-played', { clip: null, effect: 'hearts', trigger: 'double_click', detail: null });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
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

  it('flies received files in, drawing every frame without a fault', async () => {
    const page = await openPet({ revision: 1 });
    const faults: string[] = [];
    page.on('pageerror', (error) => faults.push(error.message));
    await waitColour(page, COLOUR_OF.idle);
    const files = Array.from({ length: 10 }, (_, i) => ({ name: `f${i}.pdf`, path: `/tmp/f${i}.pdf`, image: false }));
    await dispatch(page, 'reaction-played', { clip: null, effect: 'files', trigger: 'file_received', detail: { files } });
    await page.waitForFunction(() => !document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
    // The unbound effect runs its 4.5 s and hides its layers.
    await page.waitForFunction(() => document.querySelector<HTMLCanvasElement>('.pet-fx')!.hidden);
    expect(faults).toEqual([]);
    await release(page);
  });
});
