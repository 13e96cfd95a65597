// The game window's community page in headless Chromium against the mocked
// bridge: the square's first page with texts shown as text, a profile, and
// the choose sheet of a first meeting sending the choice with the entrance.
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { motionSettled, readabilityFaults } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { openGamePage } from '../../testing/game-page';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';
import { placeIdleCanvas } from '../../testing/idle-stage';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const C1 = '0193c0de0a0170008000000000000001';
const C2 = '0193c0de0a0170008000000000000002';
const PICTURE = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="200"><rect width="120" height="200" fill="#c9a0ff"/></svg>');
const card = (id: string, name: string) => ({ id, name, description: '<i>quiet</i>', gender: 'female', pictureUrl: null, idle: null, creator: 'Kai', chatting: 1200 });
// A light portrait: a chip laid over it must carry its own backing.
const LIGHT = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="160"><rect width="120" height="160" fill="#f4f1ea"/></svg>');

describe('community page', () => {
  it('lists the square, opens a profile and chooses her through the sheet of a first meeting', async () => {
    const page = await openPage(harness(), '?view=game&page=community', {
      label: 'game',
      answers: {
        get_player_i18n: catalog,
        set_player_locale: null,
        'plugin:app|version': '1.2.3',
        get_snapshot: { revision: 1, characterId: C1 },
        game_connect: null,
        update_ready: null,
        community_plaza: { items: [card(C1, 'Rain'), card(C2, '<b>Ash</b>')], nextCursor: 'next' },
        community_profile: { ...card(C2, '<b>Ash</b>'), pictureUrl: PICTURE, firstMes: 'Hello there', age: 20, mine: false, listed: true },
        owned_characters: [],
        account_names: { nickname: 'Ada', familyName: '' },
        persona: { bond: 'romance' },
        character: { name: 'Rain' },
        select_character: null,
        set_overlay: null,
      },
    });
    await waitReady(page);
    await page.waitForSelector(`[data-cm="view"][data-character="${C2}"]`);
    // The current character is marked; the service's texts are text.
    expect(await page.textContent(`[data-character="${C1}"] .cm-badge`)).toBe(zh['community.current']);
    expect(await page.textContent(`[data-character="${C2}"] .cm-name`)).toBe('<b>Ash</b>');
    expect(await page.textContent(`[data-character="${C2}"] .cm-small`)).toBe('Kai 创作 · 1,200 人在聊');
    expect(await page.$('[data-cm="more"]')).not.toBeNull();
    // A card's clip, played while the pointer rests on it, fills its portrait.
    const idle = await placeIdleCanvas(page, `[data-character="${C2}"] .cm-portrait`);
    expect(idle.canvas).toEqual(idle.stage);
    // The tabs, the square's tools and its cards are the shared controls.
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="community"]')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, 'section[data-page="community"]')).toEqual([]);

    await page.click(`[data-cm="view"][data-character="${C2}"]`);
    await page.waitForSelector('.cm-first');
    expect(await page.textContent('.cm-first')).toBe('Hello there');
    // Her picture fills the profile's stage, standing at its foot.
    const [stage, picture] = await page.evaluate(() =>
      ['.cm-profile .g-her-stage', '.cm-profile .g-her-stage img'].map((s) => document.querySelector(s)!.getBoundingClientRect().toJSON()),
    );
    expect([picture.width, picture.height, picture.bottom]).toEqual([stage.width, stage.height, stage.bottom]);
    expect(await formControlFaults(page, 'section[data-page="community"]')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, 'section[data-page="community"]')).toEqual([]);
    await page.click('[data-cm="pick"]');
    await page.waitForSelector('.cm-choose input[name="choose-nickname"]');
    expect(await page.inputValue('.cm-choose input[name="choose-nickname"]')).toBe('Ada');
    expect(await page.getAttribute('[data-cm="choose-bond"][value="romance"]', 'aria-pressed')).toBe('true');
    expect(await formControlFaults(page, '.cm-choose')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.cm-choose')).toEqual([]);
    await page.fill('.cm-choose input[name="choose-name"]', '  Ash  ');
    await page.click('.cm-choose button[type="submit"]');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'set_overlay'));
    const chose = (await calls(page)).filter((c) => c.command === 'select_character').map((c) => c.args);
    expect(chose).toEqual([{ characterId: C2, entrance: { bond: 'romance' }, name: 'Ash', nickname: 'Ada', bond: 'romance' }]);
    await page.waitForSelector('.cm-choose', { state: 'detached' });
    await release(page);
  });

  it('keeps an owned card badge clear of its memory chip', async () => {
    const year = 365 * 86400;
    const now = Math.floor(Date.now() / 1000);
    const asleep = { ...card('c2', '阿树'), metAt: now - 2 * year, asleep: { metAt: now - 2 * year, sleptDays: 3, asleepAt: now - year } };
    const page = await openGamePage(harness(), 'community', {
      community_plaza: { items: [], nextCursor: null },
      owned_characters: [{ ...card('c1', 'Rain'), pictureUrl: LIGHT, metAt: now - year, asleep: null }, { ...asleep, pictureUrl: LIGHT }],
    });
    await page.click('[data-cm="tab"][value="owned"]');
    await page.waitForSelector('[data-key="owned-c2"] .cm-badge.is-asleep');
    for (const id of ['c1', 'c2']) {
      const [badge, chip] = await page.evaluate(
        (key) => ['.cm-badge', '.cm-memory'].map((s) => document.querySelector(`[data-key="owned-${key}"] ${s}`)!.getBoundingClientRect().toJSON()),
        id,
      );
      const apart = badge.right <= chip.left || badge.left >= chip.right || badge.bottom <= chip.top || badge.top >= chip.bottom;
      expect(apart, id).toBe(true);
    }
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="community"]')).toEqual([]);
    // The badges and the memory chips stand over light portraits, at rest
    // and under the pointer.
    await page.waitForFunction(() => [...document.querySelectorAll('.cm-portrait img')].every((img) => (img as HTMLImageElement).complete));
    await motionSettled(page);
    expect(await readabilityFaults(page, 'section[data-page="community"]')).toEqual([]);
    await page.hover('[data-key="owned-c2"] .cm-memory');
    await motionSettled(page);
    expect(await readabilityFaults(page, '[data-key="owned-c2"]')).toEqual([]);
    await release(page);
  });
});
