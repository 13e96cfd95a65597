// The pet view's friend files in headless Chromium with the mocked bridge:
// files dropped on a friend's button go to that friend, and the delivery's
// card follows its steps, shows its route and words a size limit with the
// limits `friend_files` gives; a delivery the character told about arrives,
// is offered, and is accepted or declined.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../../testing/catalogue';
import { release } from '../../../testing/harness';
import { CHARACTER, dispatch, openPet, setUpBrowser, waitCall } from '../pet-page';

setUpBrowser();

const dropsReady = (page: Page) => page.waitForSelector('.drop-dock', { state: 'attached' });

const zh = developmentCatalogue().messages.zh as Record<string, string>;
const fill = (key: string, values: Record<string, string>) =>
  Object.entries(values).reduce((text, [name, value]) => text.replace(`{${name}}`, value), zh[key]!);

const FRIENDS = {
  friends: [
    { handle: 'bob12345', name: 'Bob', since: 1_700_000_100 },
    { handle: 'cat12345', name: 'Cat', since: 1_700_000_200 },
  ],
};
const BOB = { name: 'Bob', handle: 'bob12345', character: { name: '小雨', portrait: '' } };

const stepStates = (card: ReturnType<Page['locator']>) =>
  card.locator('.ho-step').evaluateAll((steps) => steps.map((s) => (s as HTMLElement).dataset.state));

describe('pet view: friend files', () => {
  it('sends files dropped on a friend and follows the delivery to a limit failure', async () => {
    const page = await openPet(
      { revision: 1 },
      {
        answers: {
          devices: { self: 'me', devices: [] },
          nearby_devices: [],
          friends: FRIENDS,
          send_friend_files: 'd1',
          friend_files: { incoming: [], outgoing: [], limits: { maxBytes: 50_000_000, maxCount: 20 } },
          character: { id: CHARACTER, name: '雨', avatarUrl: '' },
        },
      },
    );
    await dropsReady(page);
    const ratio = await page.evaluate(() => window.devicePixelRatio);
    await dispatch(page, 'file-drag', { type: 'enter', paths: ['/home/ana/a.pdf'], position: { x: 0, y: 0 } });
    const bob = page.locator('.drop-friend[data-friend="bob12345"]');
    await bob.waitFor();
    // The newest friendship first.
    expect(await page.locator('.drop-friend').evaluateAll((b) => b.map((x) => (x as HTMLElement).title))).toEqual([
      'Cat',
      'Bob',
    ]);
    const box = (await bob.boundingBox())!;
    const at = { x: (box.x + box.width / 2) * ratio, y: (box.y + box.height / 2) * ratio };
    await dispatch(page, 'file-drag', { type: 'over', paths: [], position: at });
    await page.waitForSelector('.drop-friend.is-over');
    await dispatch(page, 'file-drag', { type: 'drop', paths: ['/home/ana/a.pdf'], position: at });
    const [sent] = await waitCall(page, 'send_friend_files');
    expect(sent?.args).toEqual({ files: ['/home/ana/a.pdf'], handle: 'bob12345', said: '' });
    await page.waitForSelector('.drop-friends', { state: 'hidden' });

    const base = { id: 'd1', names: ['a.pdf'], total: 1000, sent: 0, owner: 'Ana', reason: null };
    const card = page.locator('.ho[data-id="d1"]');
    await dispatch(page, 'friend-file-progress', { ...base, state: 'link', via: null });
    await card.waitFor();
    expect(await stepStates(card)).toEqual(['active', 'pending', 'pending', 'pending']);
    expect(await card.locator('.ho-via').isHidden()).toBe(true);
    expect(await card.locator('.ho-files').textContent()).toBe('a.pdf');

    await dispatch(page, 'friend-file-progress', { ...base, state: 'verify', via: 'lan', friend: BOB });
    await page.waitForSelector('.ho[data-id="d1"] .ho-via[data-via="lan"]');
    expect(await card.locator('.ho-via').textContent()).toBe(zh['friendFiles.direct']);
    expect(await card.locator('.ho-friend .ho-name').textContent()).toBe('小雨');
    expect(await card.locator('.ho-friend .ho-owner').textContent()).toBe(fill('friendFiles.owner', { name: 'Bob' }));
    expect(await card.locator('.ho-me .ho-name').textContent()).toBe('雨');

    await dispatch(page, 'friend-file-progress', { ...base, state: 'seal', via: 'cloud', sent: 500 });
    await page.waitForSelector('.ho[data-id="d1"] .ho-via[data-via="cloud"]');
    expect(await card.locator('.ho-via').textContent()).toBe(zh['friendFiles.relayed']);
    expect(await card.locator('.ho-bar i').evaluate((bar) => (bar as HTMLElement).style.width)).toBe('50%');

    await dispatch(page, 'friend-file-progress', { ...base, state: 'failed', via: 'cloud', reason: 'too_large' });
    await page.waitForSelector('.ho[data-id="d1"][data-state="failed"]');
    expect(await stepStates(card)).toEqual(['done', 'done', 'failed', 'pending']);
    await waitCall(page, 'friend_files');
    const limit = fill('friendFiles.tooLarge', { size: '50 MB' });
    await page.waitForFunction(
      (text) => document.querySelector('.ho[data-id="d1"] .ho-fail span')?.textContent === text,
      limit,
    );
    expect(await card.locator('.drop-close').getAttribute('aria-label')).toBe(zh['drops.dismiss']);
    await card.locator('.drop-close').click();
    await card.waitFor({ state: 'detached' });
    await release(page);
  });

  const offer = (id: string, name: string) => ({
    id,
    status: 'ready',
    name: 'Bob',
    handle: 'bob12345',
    character: { name: '小雨', portrait: '' },
    files: [{ name, size: 2_000_000 }],
    expires: Math.floor(Date.now() / 1000) + 86_400 + 60,
  });

  it('offers a delivery the character told about; accept and decline call the core', async () => {
    const page = await openPet(
      { revision: 1 },
      {
        answers: {
          friend_files: { incoming: [offer('o1', 'a.pdf'), offer('o2', 'b.zip')], outgoing: [] },
          accept_friend_file: 'elsewhere',
          decline_friend_file: null,
          character: { id: CHARACTER, name: '雨', avatarUrl: '' },
        },
        context: { reducedMotion: 'reduce' },
      },
    );
    await dropsReady(page);
    await dispatch(page, 'friend-files-told', { ids: ['o1', 'o2'] });
    const first = page.locator('.ho-card[data-id="o1"]');
    await first.waitFor();
    expect(await first.locator('strong').textContent()).toBe('a.pdf');
    expect(await first.locator('.ho-from').textContent()).toBe(
      '2 MB · 来自 Bob 的小雨',
    );
    expect(await first.locator('.ho-status').textContent()).toBe(fill('friendFiles.expires', { days: '2' }));

    await first.locator('[data-action="accept"]').click();
    const [accepted] = await waitCall(page, 'accept_friend_file');
    expect(accepted?.args).toEqual({ id: 'o1', from: 'Bob' });
    await page.waitForFunction(
      (text) => document.querySelector('.ho-card[data-id="o1"] .ho-status')?.textContent === text,
      zh['friendFiles.accepted'],
    );
    expect(await first.locator('[data-action="accept"]').count()).toBe(0);

    const second = page.locator('.ho-card[data-id="o2"]');
    await second.locator('[data-action="decline"]').click();
    const [declined] = await waitCall(page, 'decline_friend_file');
    expect(declined?.args).toEqual({ id: 'o2' });
    await second.waitFor({ state: 'detached' });
    await release(page);
  });

  it('keeps her quick reply above the cards in the dock', async () => {
    const page = await openPet(
      { revision: 1 },
      {
        answers: {
          friend_files: { incoming: [offer('o1', 'a.pdf')], outgoing: [] },
          character: { id: CHARACTER, name: '雨', avatarUrl: '' },
        },
        context: { reducedMotion: 'reduce' },
      },
    );
    await dropsReady(page);
    await dispatch(page, 'friend-files-told', { ids: ['o1'] });
    const card = page.locator('.ho-card[data-id="o1"]');
    await card.waitFor();
    // She tells about it, and the pointer comes near her: the reply opens.
    await dispatch(page, 'reply-line', { id: 'l1', text: 'Bob 给你发了文件。', voiced: false });
    await dispatch(page, 'pet-pointer', true);
    const form = page.locator('.pet-reply-form');
    await form.waitFor();
    // The dock's size reaches the stage in a rendering step: wait for one.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const [cardBox, formBox] = [(await card.boundingBox())!, (await form.boundingBox())!];
    expect(formBox.y + formBox.height).toBeLessThanOrEqual(cardBox.y);
    await release(page);
  });
});
