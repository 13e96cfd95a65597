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
