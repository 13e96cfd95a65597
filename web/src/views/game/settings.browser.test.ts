// The settings page in headless Chromium against the mocked bridge: a
// shortcut captured from the keyboard, the voice-replies switch following
// text replies, the plug-ins panel kept as the last section, the pointer
// options with their previews, and the feature tour's acts and scenes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { CatalogueKey } from '../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { type GamePageOptions, openGamePage } from '../../testing/game-page';
import { readabilityFaults, titleFaults, unsizedIcons, wrappedLabels } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { calls, release, harnessForFile } from '../../testing/harness';

const harness = harnessForFile();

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

// A small picture of her, standing in for the character's.
const PICTURE =
  'data:image/svg+xml,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="200"><ellipse cx="60" cy="110" rx="50" ry="90" fill="#c9a0ff"/></svg>');

const open = (options: GamePageOptions = {}, answers: Record<string, unknown> = {}): Promise<Page> =>
  openGamePage(
    harness(),
    'settings',
    {
      get_player_settings: saved,
      save_player_settings: saved,
      content_level: { level: 1, max: 2 },
      account_names: { nickname: '小林', familyName: '林' },
      plugins_list: [],
      ...answers,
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
    // Every text, field and switch of the page reads against what is behind it.
    expect(await readabilityFaults(page)).toEqual([]);
    expect(await unsizedIcons(page)).toEqual([]);
    expect(await titleFaults(page)).toEqual([]);
    await page.locator('[data-setting="textReplies"]').click({ force: true });
    await page.locator('[data-setting="voiceReplies"]').waitFor({ state: 'detached' });
    // The plug-ins stay the page's last section.
    expect(await page.locator('.st-column > :last-child').getAttribute('data-key')).toBe('plugins');
    await release(page);
  });

  it('keeps one name field while typing, saves it on leaving and refuses an empty nickname', async () => {
    const zh = catalogueTexts(developmentCatalogue(), 'zh');
    const page = await open({}, { save_names: { nickname: '小雨', familyName: '林' } });
    const nickname = page.locator('input[name="nickname"]');
    await nickname.waitFor();
    await nickname.click();
    await nickname.press('Control+A');
    await nickname.pressSequentially('小雨');
    // The field typed into is the field still shown, holding every key.
    expect(await nickname.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await nickname.inputValue()).toBe('小雨');
    await page.locator('input[name="family-name"]').click();
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'save_names'));
    expect((await calls(page)).filter((c) => c.command === 'save_names').map((c) => c.args)).toEqual([{ nickname: '小雨', familyName: '林' }]);

    await nickname.click();
    await nickname.press('Control+A');
    await nickname.press('Backspace');
    await page.locator('input[name="family-name"]').click();
    await page.locator('.t-toast.is-error', { hasText: zh['nameRequired' as CatalogueKey] }).waitFor();
    expect(await nickname.inputValue()).toBe('小雨');
    expect((await calls(page)).filter((c) => c.command === 'save_names').length).toBe(1);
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

// A plug-in as the core lists it, with the state of its check.
const plugin = (name: string, enabled: boolean, state: string) => ({
  plugin: { name, command: 'npx', args: ['-y', `${name}-mcp`], env: {}, enabled },
  state,
  title: null,
  tools: state === 'ready' ? 3 : 0,
  reason: null,
});

describe('the page\'s form controls', () => {
  it('draws every control of the page and of its plug-ins with the game window\'s shared set', async () => {
    const page = await open(
      {},
      {
        plugins_list: [plugin('files', true, 'ready'), plugin('web', false, 'off')],
        plugins_parse: [{ name: 'git', command: 'npx', args: ['-y', 'git-mcp'], env: {}, enabled: true }],
      },
    );
    await page.locator('.g-plugin-row[data-plugin="web"]').waitFor();
    await page.locator('input[name="nickname"]').waitFor();
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="settings"]')).toEqual([]);
    // A choice made, a shortcut being captured, an offer read from a pasted
    // configuration: their states are the shared set's too.
    await page.locator('[data-action="plugin-remove"]').first().click();
    await page.locator('[data-setting="captureShortcut"]').click();
    await page.locator('.st-shortcut.is-capturing').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-setting="summonShortcut"]').click();
    await page.locator('.g-plugin-paste').fill('{"mcpServers": {"git": {"command": "npx"}}}');
    await page.locator('[data-action="plugins-read"]').click();
    await page.locator('[data-action="plugins-add"]').waitFor();
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="settings"]')).toEqual([]);
    expect(await wrappedLabels(page)).toEqual([]);
    expect(await readabilityFaults(page)).toEqual([]);
    await page.screenshot({ path: '/tmp/settings-plugins.png' });

    // A page rule that draws a control of its own is caught by name, as is a
    // control left to the browser.
    await page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = '.st-row [data-action="plugin-remove"] { background: rgb(40 40 60); }';
      document.head.append(style);
      document.querySelector('[data-action="sign-out"]')!.className = '';
    });
    const planted = await formControlFaults(page, 'section[data-page="settings"]');
    expect(planted.filter((f) => f.includes('background-color rgb(40, 40, 60) where g-chip draws'))).toHaveLength(2);
    expect(planted.filter((f) => f.endsWith(': no shared class'))).toHaveLength(1);
    await release(page);
  });
});

describe('feature tour', () => {
  it('plays its four acts from the settings page, by the bars and by keys', async () => {
    const page = await open();
    // The overlay's colour, and how many of the page's elements are drawn.
    const covered = () =>
      page.evaluate(() => ({
        overlay: getComputedStyle(document.querySelector('.sc')!).backgroundColor,
        pageShown: [...document.querySelectorAll('.g-shell *')].filter((el) =>
          el.checkVisibility({ visibilityProperty: true, opacityProperty: true }),
        ).length,
      }));
    await page.locator('[data-action="tour"]').click();
    const overlay = page.locator('.sc[data-act]');
    await page.locator('.sc[data-act="files"]').waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('is-touring'))).toBe(true);
    // Nothing of the page shows through: the overlay is opaque and the page
    // under it is not drawn; its skip button is the shared secondary one.
    expect(await covered()).toEqual({ overlay: 'rgb(12, 12, 18)', pageShown: 0 });
    expect(await formControlFaults(page, '.sc')).toEqual([]);
    await page.screenshot({ path: '/tmp/tour-act.png' });
    // The bar of the first act fills and the tour moves on by itself, once
    // the pointer that pressed the link rests off the scene (over it, the
    // act would hold still).
    await page.mouse.move(2, 300);
    expect(await page.locator('.sc.is-paused').count()).toBe(0);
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
    expect((await covered()).pageShown).toBeGreaterThan(20);
    await release(page);
  });

  it('draws each act, prints the terminal by its times, and holds still while the pointer rests on the scene', async () => {
    const zh = catalogueTexts(developmentCatalogue(), 'zh');
    const page = await open({ companion: {} }, { character: { name: 'Mia', avatarUrl: '', pictureUrl: PICTURE } });
    await page.locator('[data-action="tour"]').click();
    await page.locator('.sc[data-act="files"] .sc-her').waitFor();
    // The pointer on the scene holds every animation of the overlay.
    await page.locator('.sc-scene').hover({ position: { x: 40, y: 40 } });
    await page.locator('.sc.is-paused').waitFor();
    const allPaused = () =>
      page.evaluate(() => document.querySelector('.sc')!.getAnimations({ subtree: true }).every((a) => a.playState === 'paused'));
    expect(await allPaused()).toBe(true);
    // Every animation of the scene moved to a moment of the act.
    const at = (ms: number) =>
      page.evaluate((t) => {
        for (const a of document.querySelector('.sc')!.getAnimations({ subtree: true })) a.currentTime = t;
      }, ms);

    await at(5000);
    expect(await page.locator('.sc-file canvas').count()).toBe(1);
    expect(await page.locator('.sc-beam').count()).toBe(2);
    expect(await page.locator('.sc-target').allTextContents()).toEqual([zh['showcase.phone'], zh['showcase.friend']]);
    expect(await page.locator('.sc-check').count()).toBe(2);
    await page.screenshot({ path: '/tmp/tour-files.png' });

    await page.keyboard.press('ArrowRight');
    await page.locator('.sc[data-act="agent"].is-paused .sc-terminal').waitFor();
    const shown = () =>
      page.locator('.sc-line').evaluateAll((lines) => lines.map((l) => Number(getComputedStyle(l).opacity)));
    await at(2200);
    // 0.9 s and 1.8 s have printed; 2.6 s, 3.4 s and 4.2 s have not.
    expect(await shown()).toEqual([1, 1, 0, 0, 0]);
    await at(4500);
    expect(await shown()).toEqual([1, 1, 1, 1, 1]);
    expect(await page.locator('.sc-line').allTextContents()).toEqual([
      `$ ${zh['showcase.agent.task']}`,
      zh['showcase.agent.step1'],
      zh['showcase.agent.step2'],
      zh['showcase.agent.step3'],
      zh['showcase.agent.done'],
    ]);
    expect(await page.locator('.sc-chip').allTextContents()).toEqual(['Claude Code', 'Codex', 'Qwen Code', 'Tulv']);
    const offset = await page.evaluate(() => {
      const scene = document.querySelector('.sc-scene')!.getBoundingClientRect();
      const her = document.querySelector('.sc-her')!.getBoundingClientRect();
      return Math.round(her.left + her.width / 2 - (scene.left + scene.width / 2));
    });
    expect(offset).toBe(-210);
    await page.screenshot({ path: '/tmp/tour-agent.png' });

    await page.keyboard.press('ArrowRight');
    await page.locator('.sc[data-act="sync"] .sc-sync').waitFor();
    await at(5000);
    expect(await page.locator('.sc-bubble').allTextContents()).toEqual([zh['showcase.sync.message'], zh['showcase.sync.message']]);
    expect(await page.locator('.sc-app').allTextContents()).toEqual([zh['channels.wechat'], zh['channels.telegram']]);
    await page.screenshot({ path: '/tmp/tour-sync.png' });

    await page.keyboard.press('ArrowRight');
    await page.locator('.sc[data-act="memory"] .sc-memory').waitFor();
    await at(5000);
    expect(await page.locator('.sc-card').allTextContents()).toEqual([zh['showcase.memory.first'], zh['showcase.memory.second']]);
    expect(await page.locator('.sc-note').textContent()).toBe(`Mia${zh['showcase.memory.notice']}`);
    expect(await page.locator('.sc-note .sc-avatar.is-dot').count()).toBe(1);
    await page.screenshot({ path: '/tmp/tour-memory.png' });

    // The last bar all but full stays so while the pointer rests; once it
    // leaves, the bar ends and with it the tour.
    await page.evaluate(() => {
      for (const a of document.querySelector('.sc-bar.is-current > span')!.getAnimations()) a.currentTime = 5990;
    });
    expect(await allPaused()).toBe(true);
    expect(await page.locator('.sc[data-act="memory"]').count()).toBe(1);
    await page.mouse.move(2, 300);
    await page.locator('.sc[data-act]').waitFor({ state: 'detached' });
    await release(page);
  });

  it('without motion stands each scene finished and moves only by click or key', async () => {
    const page = await open({ reducedMotion: 'reduce' });
    await page.locator('[data-action="tour"]').click();
    await page.locator('.sc[data-act="files"]').waitFor();
    // Nothing runs, so no bar can end the act.
    expect(await page.evaluate(() => document.querySelector('.sc')!.getAnimations({ subtree: true }).length)).toBe(0);
    await page.keyboard.press('ArrowRight');
    await page.locator('.sc[data-act="agent"] .sc-terminal').waitFor();
    expect(
      await page.locator('.sc-line').evaluateAll((lines) => lines.map((l) => getComputedStyle(l).opacity)),
    ).toEqual(['1', '1', '1', '1', '1']);
    await page.locator('.sc-title').click();
    await page.locator('.sc[data-act="sync"]').waitFor();
    // The bars move the window, the skip button ends the tour.
    const drags = async () => (await calls(page)).filter((c) => c.command === 'plugin:window|start_dragging').length;
    await page.locator('.sc-bars').dispatchEvent('mousedown', { button: 0 });
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'plugin:window|start_dragging'));
    await page.locator('.sc-skip').click();
    await page.locator('.sc[data-act]').waitFor({ state: 'detached' });
    expect(await drags()).toBe(1);
    expect(await page.evaluate(() => document.documentElement.classList.contains('is-touring'))).toBe(false);
    await release(page);
  });
});
