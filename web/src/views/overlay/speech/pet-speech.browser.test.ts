// Her speech thread in headless Chromium (pet-page.ts): a long voiced reply
// that reaches far past the thread's height, read out by a real audio file
// with a mark per character. The thread follows the word being read until
// the player scrolls it; a wheel turn over the thread stops the following.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { dispatch, mediaUrl, openPet, putMedia, setUpBrowser, snapshot, waitCall, waitColour, COLOUR_OF } from '../pet-page';
import { release } from '../../../testing/harness';

setUpBrowser();

const WORDS = Array.from({ length: 95 }, (_, i) => `spoken${String(i).padStart(2, "0")}word`);
const TEXT = WORDS.join(' ');
const VOICE_S = 5;

// A silent-enough tone as long as the reading, served beside the clips.
function putVoice(): string {
  const dir = mkdtempSync(join(tmpdir(), 'tulv-voice-'));
  const file = join(dir, 'voice.wav');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${VOICE_S}`, file]);
  putMedia('voice.wav', readFileSync(file));
  rmSync(dir, { recursive: true, force: true });
  return mediaUrl('voice.wav');
}

// One mark per character, spread over the first 4.5 s of the voice.
const marks = () => Array.from(TEXT, (_, i) => 0.1 + (i * 4.4) / TEXT.length);

// On every frame: which word is being read, and whether it lies inside the
// thread's box; and whether the thread said it had more to show.
async function recordReading(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as any;
    w.__read = { inView: [] as number[], outOfView: [] as number[], scrollable: false };
    const look = () => {
      const thread = document.querySelector<HTMLElement>('.pet-thread');
      const words = [...document.querySelectorAll<HTMLElement>('.pet-word')];
      const reading = words.findIndex((e) => e.classList.contains('is-reading'));
      if (thread && reading >= 0) {
        const t = thread.getBoundingClientRect();
        const r = words[reading]!.getBoundingClientRect();
        const seen = r.top >= t.top - 1 && r.bottom <= t.bottom + 1;
        const list = seen ? w.__read.inView : w.__read.outOfView;
        if (!list.includes(reading)) list.push(reading);
      }
      if (thread?.classList.contains('is-scrollable')) w.__read.scrollable = true;
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
}

const reading = (page: Page): Promise<{ inView: number[]; outOfView: number[]; scrollable: boolean }> =>
  page.evaluate(() => (window as any).__read);

async function sayLongLine(page: Page, id: string, url: string): Promise<void> {
  await dispatch(page, 'reply-line', { id, text: TEXT, voiced: true });
  await dispatch(page, 'reply-voice', { id, audio: url, marks: marks() });
}

describe('pet view: the speech thread', () => {
  it('brings every word of a long reply into view as it is read, and stops following once the player scrolls', async () => {
    const url = putVoice();
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    await recordReading(page);
    await sayLongLine(page, 'long1', url);
    await waitCall(page, 'reply_said', 1, 30_000);
    const read = await reading(page);
    expect(read.scrollable).toBe(true);
    // Each word seen while it was read stood inside the thread, the last one
    // too, far below the thread's first height. The marks move on with the
    // voice's clock, so a page drawing few frames (a loaded machine) shows
    // only some of the words as read: which ones is not for the test to say.
    expect(read.outOfView).toEqual([]);
    expect(read.inView).toContain(WORDS.length - 1);
    expect(read.inView).toEqual([...read.inView].sort((a, b) => a - b));

    // A second reading, scrolled back to the top by the player once the
    // thread has followed it well past its height (the thread still says it
    // can scroll from the first line, so that cannot tell): the thread stays
    // where the player put it, so the end of the line is read out of view.
    await recordReading(page);
    await sayLongLine(page, 'long2', url);
    await page.waitForFunction(() => {
      const words = [...document.querySelectorAll('.pet-word')];
      return words.findIndex((e) => e.classList.contains('is-reading')) >= 40;
    });
    const box = (await page.locator('.pet-msg').first().boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -5000);
    await waitCall(page, 'reply_said', 2, 30_000);
    const scrolled = await reading(page);
    expect(scrolled.outOfView).toContain(WORDS.length - 1);
    await release(page);
  });

  it('thinks in a small pill of three drawn stars on her side of the column, gone once her line comes', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    await dispatch(page, 'app-state', { ...snapshot({ revision: 2 }), chat: { busy: true } });
    const thought = page.locator('#pet-thought');
    await thought.waitFor({ state: 'visible' });
    const look = await page.evaluate(() => {
      const box = (e: Element) => e.getBoundingClientRect();
      const pill = document.querySelector('#pet-thought')!;
      const stars = [...pill.querySelectorAll('span')].map((star) => {
        const style = getComputedStyle(star);
        return { width: box(star).width, height: box(star).height, clip: style.clipPath, fill: style.backgroundImage };
      });
      return { pill: box(pill), column: box(document.querySelector('.pet-say')!), stars };
    });
    expect(look.pill.height).toBe(34);
    expect(look.stars).toHaveLength(3);
    for (const star of look.stars) {
      expect(star.width).toBeGreaterThan(6);
      expect(star.height).toBeGreaterThan(6);
      expect(star.clip).toMatch(/^polygon/);
      expect(star.fill).toMatch(/gradient/);
    }
    // As wide as its stars, at the column's right like her bubbles, not a
    // bar across the column.
    expect(look.pill.width).toBeLessThan(120);
    expect(look.pill.width * 3).toBeLessThan(look.column.width);
    expect(Math.abs(look.pill.right - look.column.right)).toBeLessThanOrEqual(1);

    await dispatch(page, 'reply-line', { id: 'l1', text: '我来啦。', voiced: false });
    await thought.waitFor({ state: 'hidden' });
    await page.locator('.pet-msg', { hasText: '我来啦' }).waitFor({ state: 'visible' });
    await release(page);
  });
});
