// The settings page in headless Chromium against the mocked bridge: a
// shortcut captured from the keyboard, the voice-replies switch following
// text replies, and the plug-ins panel kept as the last section.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { CatalogueKey } from '../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { type GamePageOptions, openGamePage } from '../../testing/game-page';
import { calls, release, startHarness, type Harness } from '../../testing/harness';

let harness: Harness | undefined;

beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const saved = {
  music: true,
  sounds: true,
  muted: false,
  quietWhenFullscreen: true,
  petCursor: 'paw',
  volume: 80,
  summonShortcut: 'Ctrl+Alt+T',
  captureShortcut: 'Ctrl+Alt+A',
  launchAtStartup: false,
  textReplies: true,
  voiceReplies: true,
};

const open = (options: GamePageOptions = {}): Promise<Page> =>
  openGamePage(
    harness!,
    'settings',
    {
      get_player_settings: saved,
      save_player_settings: saved,
      content_level: { level: 1, max: 2 },
      account_names: { nickname: '小林', familyName: '林' },
      plugins_list: [],
    },
    options,
  );

const saves = async (page: Page) =>
  (await calls(page)).filter((c) => c.command === 'save_player_settings').map((c) => c.args.settings);

describe('settings page', () => {
  it('captures a shortcut from the keyboard and hides voice replies without text replies', async () => {
    const page = await open();
    const summon = page.locator('[data-setting="summonShortcut"]');
    await summon.waitFor();
    expect(await summon.textContent()).toBe('Ctrl + Alt + T');
    await summon.click();
    await page.locator('.st-shortcut.is-capturing').waitFor();
    await page.keyboard.press('Control+KeyK');
    expect(await page.locator('.st-shortcut.is-capturing').count()).toBe(1);
    await page.keyboard.press('Control+Shift+KeyK');
    await page.locator('[data-setting="summonShortcut"]:not(.is-capturing)').waitFor();
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'save_player_settings'));
    expect((await saves(page)).map((s: any) => s.summonShortcut)).toEqual(['Ctrl+Shift+K']);

    await page.locator('[data-setting="voiceReplies"]').waitFor({ state: 'attached' });
    await page.screenshot({ path: '/tmp/settings-page.png', fullPage: true });
    await page.locator('[data-setting="textReplies"]').click({ force: true });
    await page.locator('[data-setting="voiceReplies"]').waitFor({ state: 'detached' });
    // The plug-ins stay the page's last section.
    expect(await page.locator('.st-column > :last-child').getAttribute('data-key')).toBe('plugins');
    await release(page);
  });

  it('draws the pointer options with their pictures, tries each pointer on, and logs one that cannot be made', async () => {
    // The wand's pressed picture cannot load.
    const page = await open({ block: /wand-pressed/ });
    const zh = catalogueTexts(developmentCatalogue(), 'zh');
    await page.waitForFunction(() => document.querySelector<HTMLElement>('[data-cursor="paw"]')?.style.getPropertyValue('--try'));
    const options = await page.locator('.st-cursor').evaluateAll((labels) =>
      labels.map((l) => ({
        style: (l as HTMLElement).dataset.cursor,
        label: l.querySelector('span:last-child')?.textContent,
        picture: l.querySelector('.st-cursor-picture')?.tagName.toLowerCase(),
        hover: (l as HTMLElement).style.getPropertyValue('--try'),
        pressed: (l as HTMLElement).style.getPropertyValue('--try-pressed'),
      })),
    );
    expect(options.map((o) => o.label)).toEqual(
      ['System', 'Paw', 'Heart', 'Star', 'Wand', 'Finger', 'Scratcher', 'Hammer', 'Pan', 'Fish', 'Drumstick', 'Rose'].map(
        (name) => zh[`settings.cursor${name}` as CatalogueKey],
      ),
    );
    expect(options.map((o) => o.picture)).toEqual(['svg', ...Array(11).fill('img')]);
    const tried = options.filter((o) => o.hover !== '').map((o) => o.style);
    expect(tried).toEqual(['paw', 'heart', 'star', 'finger', 'scratcher', 'hammer', 'pan', 'fish', 'drumstick', 'rose']);
    for (const o of options.filter((o) => o.hover !== '')) {
      expect(o.hover, o.style).toMatch(/^image-set\(url\("data:image\/png;base64,.+"\) 1x\) \d+ \d+, auto$/);
      expect(o.pressed, o.style).toMatch(/^image-set\(/);
    }
    // The hovered option wears its pointer.
    await page.locator('[data-cursor="paw"]').hover();
    expect(await page.locator('[data-cursor="paw"]').evaluate((l) => getComputedStyle(l).cursor)).toContain('image-set');
    const failures = (await calls(page)).filter((c) => c.command === 'log_client_event' && c.args.event === 'pet_cursor_failed');
    expect(failures.map((c) => [c.args.module, c.args.level])).toEqual([['player', 'warn']]);
    expect(failures[0]!.args.data.error).toContain('wand-pressed');
    // The switches are drawn as the house's switches.
    const knob = page.locator('[data-setting="music"] + span');
    expect(await knob.evaluate((s) => [getComputedStyle(s).width, getComputedStyle(s).height])).toEqual(['38px', '22px']);
    await page.locator('.st-cursors').scrollIntoViewIfNeeded();
    await page.screenshot({ path: '/tmp/settings-pointers.png' });
    await release(page);
  });
});

describe('feature tour', () => {
  it('plays its four acts from the settings page, by the bars and by keys', async () => {
    const page = await open();
    await page.locator('[data-action="tour"]').click();
    const overlay = page.locator('.sc[data-act]');
    await page.locator('.sc[data-act="files"]').waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('is-touring'))).toBe(true);
    await page.screenshot({ path: '/tmp/tour-act.png' });
    // The bar of the first act fills and the tour moves on by itself.
    await page.locator('.sc[data-act="agent"]').waitFor({ timeout: 10_000 });
    await page.keyboard.press('ArrowRight');
    await page.locator('.sc[data-act="sync"]').waitFor();
    await page.keyboard.press('ArrowLeft');
    await page.locator('.sc[data-act="agent"]').waitFor();
    await page.locator('.sc-main').click();
    await page.locator('.sc[data-act="sync"]').waitFor();
    await page.locator('.sc-main').click();
    await page.locator('.sc[data-act="memory"]').waitFor();
    await page.locator('.sc-main').click();
    await overlay.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.documentElement.classList.contains('is-touring'))).toBe(false);
    await release(page);
  });
});
