// The pet view's drop layer in headless Chromium with the mocked bridge:
// files dragged onto the character with two reachable devices offer both,
// a press sends to the one chosen, and the send's card follows its
// progress; dropped files fly to the sends before they go (unless motion is
// unwanted); a received file shows its card with its buttons.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../../testing/catalogue';
import { release } from '../../../testing/harness';
import { dispatch, openPet, setUpBrowser, waitCall, wire } from '../pet-page';

setUpBrowser();

// The drop layer loads after her first frame; its listeners are in place
// once its dock is.
const dropsReady = (page: Page) => page.waitForSelector('.drop-dock', { state: 'attached' });

const zh = developmentCatalogue().messages.zh as Record<string, string>;

const DEVICES = {
  self: 'me',
  devices: [
    { id: 'me', name: '这台', kind: 'computer', seen: 1_700_000_300 },
    { id: 'study', name: '书房', kind: 'computer', platform: 'linux', seen: 1_700_000_200 },
    { id: 'phone', name: '', kind: 'phone', platform: 'android', seen: 1_700_000_100 },
  ],
};

// Notes, by page time, each `drop-fly` coming (with its badge and place)
// and going. Its going is noted as the page takes it away (an observer
// would hear of it only after the script that did it, and the send, ran).
function watchFlights() {
  const w = window as any;
  w.__flights = [];
  const remove = Element.prototype.remove;
  Element.prototype.remove = function (this: Element) {
    if (this.matches('.drop-fly')) w.__flights.push({ phase: 'removed', t: performance.now() });
    remove.call(this);
  };
  new MutationObserver((records) => {
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (!(n instanceof HTMLElement) || !n.matches('.drop-fly')) continue;
        const badge = n.querySelector('.drop-fly-count')?.textContent ?? null;
        w.__flights.push({ phase: 'added', t: performance.now(), badge, left: n.style.left, top: n.style.top, width: n.offsetWidth });
      }
    }
  }).observe(document, { subtree: true, childList: true });
}

// Two files dropped at CSS pixel (300, 200) with one device in reach: they
// go to it at once.
async function dropTwoFiles(reducedMotion: 'reduce' | 'no-preference') {
  const page = await openPet(
    { revision: 1 },
    {
      answers: { devices: DEVICES, nearby_devices: ['study'], send_drop: 'send-1' },
      context: { reducedMotion },
      prepare: async (context) => void (await context.addInitScript({ content: `(${watchFlights.toString()})();` })),
    },
  );
  await dropsReady(page);
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  const files = ['/home/ana/a.txt', '/home/ana/b.txt'];
  const at = { x: 300 * ratio, y: 200 * ratio };
  await dispatch(page, 'file-drag', { type: 'enter', paths: files, position: at });
  await page.waitForSelector('.drop-device[data-state="near"]');
  await dispatch(page, 'file-drag', { type: 'drop', paths: files, position: at });
  const [sent] = await waitCall(page, 'send_drop');
  expect(sent?.args).toEqual({ files, target: 'study' });
  const flights = await page.evaluate(() => (window as any).__flights);
  return { page, sent: sent!, flights };
}

describe('pet view: drops', () => {
  it('flies dropped files to the sends, then sends them', async () => {
    const { page, sent, flights } = await dropTwoFiles('no-preference');
    // The icon came centred on the drop point with the count, and was gone
    // before the send went out.
    expect(flights).toMatchObject([
      { phase: 'added', badge: '2', left: '284px', top: '184px', width: 32 },
      { phase: 'removed' },
    ]);
    expect(flights[1].t).toBeLessThanOrEqual(sent.t);
    // It flew its whole way: 500 ms.
    expect(flights[1].t - flights[0].t).toBeGreaterThanOrEqual(450);
    expect(await page.locator('.drop-fly').count()).toBe(0);
    await release(page);
  });

  it('sends dropped files at once when motion is unwanted', async () => {
    const { page, flights } = await dropTwoFiles('reduce');
    // A flight would have come before the send.
    expect(flights).toEqual([]);
    expect((await wire(page)).filter((w) => w.command === 'send_drop' && w.phase === 'call')).toHaveLength(1);
    await release(page);
  });

  it('offers both reachable devices for a drop and sends to the one pressed', async () => {
    const page = await openPet(
      { revision: 1 },
      { answers: { devices: DEVICES, nearby_devices: ['study', 'phone'], send_drop: 'send-1', cancel_drop: null } },
    );
    await dropsReady(page);
    const ratio = await page.evaluate(() => window.devicePixelRatio);
    const at = { x: 20 * ratio, y: 20 * ratio };
    await dispatch(page, 'file-drag', { type: 'enter', paths: ['/home/ana/a.txt'], position: at });
    await page.waitForSelector('.drop-device[data-state="near"]');
    expect(await page.locator('.pet-stage').getAttribute('class')).toContain('is-drop-target');
    expect(await page.locator('.drop-layer').isHidden()).toBe(false);
    await dispatch(page, 'file-drag', { type: 'drop', paths: ['/home/ana/a.txt'], position: at });
    await page.waitForSelector('.drop-devices.is-choosing');
    expect(await page.locator('.drop-hint').textContent()).toBe(zh['drops.choose']);
    expect(await page.locator('.drop-device-name').allTextContents()).toEqual(['书房', zh['devices.androidPhone']]);
    expect(await page.locator('.drop-layer').isHidden()).toBe(true);

    await page.click('.drop-device[data-device="phone"]');
    const [sent] = await waitCall(page, 'send_drop');
    expect(sent?.args).toEqual({ files: ['/home/ana/a.txt'], target: 'phone' });
    await page.waitForSelector('.drop-devices', { state: 'hidden' });

    const progress = { id: 'send-1', target: 'phone', names: ['a.txt'], count: 1 };
    await dispatch(page, 'drop-progress', { ...progress, state: 'uploading', sent: 500, total: 1000 });
    const card = page.locator('.drop-send[data-id="send-1"]');
    await card.waitFor();
    expect(await card.locator('small').textContent()).toBe('500 B / 1 KB');
    await card.locator('.drop-close').click();
    const [cancelled] = await waitCall(page, 'cancel_drop');
    expect(cancelled?.args).toEqual({ id: 'send-1' });
    await dispatch(page, 'drop-progress', { ...progress, state: 'cancelled', sent: 500, total: 1000 });
    await card.waitFor({ state: 'detached' });
    await release(page);
  });

  it('shows the whole line of a finished send, its total size and device wrapping in the narrow card', async () => {
    const devices = {
      self: 'me',
      devices: [...DEVICES.devices, { id: 'den', name: '楼上书房的那台台式电脑', kind: 'computer', seen: 1_700_000_200 }],
    };
    const page = await openPet({ revision: 1 }, { answers: { devices, nearby_devices: ['den'] } });
    await dropsReady(page);
    await dispatch(page, 'drop-progress', {
      id: 'send-2', target: 'den', names: ['a.mp4', 'b.mp4'], count: 2, state: 'done', sent: 3_100_000, total: 3_100_000,
    });
    const card = page.locator('.drop-send[data-id="send-2"]');
    await card.waitFor();
    expect(await card.locator('strong').textContent()).toBe('2 个文件，共 3.1 MB');
    expect(await card.locator('small').textContent()).toBe('已送到楼上书房的那台台式电脑');
    // Nothing of either line is cut off: each fits its box, and the card
    // stays inside the dock.
    const clipped = await card.evaluate((el) => {
      const lines = [...el.querySelectorAll('.drop-text > *')] as HTMLElement[];
      const dock = el.closest('.drop-dock')!.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return {
        lines: lines.filter((line) => line.scrollWidth > line.clientWidth || line.scrollHeight > line.clientHeight).length,
        outside: box.right > dock.right + 0.5,
      };
    });
    expect(clipped).toEqual({ lines: 0, outside: false });
    await release(page);
  });

  it('shows a received file with its open and show-in-folder buttons', async () => {
    const page = await openPet({ revision: 1 }, { answers: { open_drop: null, reveal_drop: null } });
    await dropsReady(page);
    await dispatch(page, 'drop-received', { id: 'r-0', name: 'notes.txt', path: '/d/notes.txt', image: false, from: '书房' });
    const card = page.locator('.drop-got[data-id="r-0"]');
    await card.waitFor();
    expect(await card.locator('.drop-ext').textContent()).toBe('TXT');
    expect(await card.locator('small').textContent()).toBe('来自书房');
    await card.getByText(zh['drops.reveal']!).click();
    const [revealed] = await waitCall(page, 'reveal_drop');
    expect(revealed?.args).toEqual({ path: '/d/notes.txt' });
    await release(page);
  });
});
