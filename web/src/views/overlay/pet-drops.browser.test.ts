// The pet view's drop layer in headless Chromium with the mocked bridge:
// files dragged onto the character with two reachable devices offer both,
// a press sends to the one chosen, and the send's card follows its
// progress; a received file shows its card with its buttons.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../testing/catalogue';
import { release } from '../../testing/harness';
import { dispatch, openPet, setUpBrowser, waitCall } from './pet-page';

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

describe('pet view: drops', () => {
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
    expect(await card.locator('small').textContent()).toBe('已送到 楼上书房的那台台式电脑');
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
    expect(await card.locator('small').textContent()).toBe('来自 书房');
    await card.getByText(zh['drops.reveal']!).click();
    const [revealed] = await waitCall(page, 'reveal_drop');
    expect(revealed?.args).toEqual({ path: '/d/notes.txt' });
    await release(page);
  });
});
