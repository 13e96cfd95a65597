// The game window's shell in headless Chromium against the mocked bridge:
// it opens on the address's page, connects after subscribing, switches on
// `game-page`, shows recovery until a game state arrives and the reconnect
// footer while the connection is down.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { openGamePage } from '../../testing/game-page';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);

async function open(query: string, answers: Record<string, unknown> = {}): Promise<Page> {
  const page = await openPage(harness(), query, {
    label: 'game',
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      get_snapshot: { revision: 1, characterId: 'c1' },
      game_connect: null,
      update_ready: null,
      ...answers,
    },
  });
  await waitReady(page);
  await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'game_connect'));
  return page;
}

const current = (page: Page) => page.evaluate(() => document.querySelector('[aria-current="page"]')?.getAttribute('data-page'));
const heading = (page: Page) => page.evaluate(() => document.querySelector('#game-content h1')?.textContent);
const footerShown = (page: Page) =>
  page.evaluate(() => {
    const button = document.querySelector<HTMLElement>('#game-reconnect')!;
    return !button.hidden && button.offsetParent !== null;
  });

const snapshot = { accountId: 'a', characterId: 'c1', assetsRevision: 1, companion: { version: 1 } };

const updateButton = (page: Page) =>
  page.evaluate(() => {
    const b = document.querySelector<HTMLButtonElement>('.g-nav-update')!;
    return {
      shown: !b.hidden && b.offsetParent !== null,
      disabled: b.disabled,
      text: b.querySelector('strong')?.textContent,
      label: b.getAttribute('aria-label'),
    };
  });

describe.concurrent('game view shell', () => {
  it('opens on its page, switches on game-page and leaves recovery with a game state', async () => {
    const page = await open('?view=game&page=tasks');
    expect(await current(page)).toBe('tasks');
    expect(await heading(page)).toBe(zh['game.title']);
    await dispatch(page, 'game-state', { session: 1, snapshot });
    await page.waitForFunction(() => document.querySelector('#game-content .g-page'));
    expect(await heading(page)).toBe(zh['nav.tasks']);
    await dispatch(page, 'game-page', { page: 'community', focus: null });
    await page.waitForFunction(() => document.querySelector('[aria-current="page"]')?.getAttribute('data-page') === 'community');
    await dispatch(page, 'game-page', { page: 'nowhere', focus: null });
    expect(await current(page)).toBe('community');
    // The featured focus opens that tab, again after the player went to
    // another tab of the page already shown.
    const featured = '[data-cm="tab"][value="featured"][aria-pressed="true"]';
    for (let turn = 0; turn < 2; turn += 1) {
      await dispatch(page, 'game-page', { page: 'community', focus: 'featured' });
      await page.waitForSelector(featured);
      await page.click('[data-cm="tab"][value="plaza"]');
      await page.waitForSelector('[data-cm="tab"][value="plaza"][aria-pressed="true"]');
    }
    expect(await page.evaluate(() => document.title)).toBe(`Tulv · ${zh['game.title']}`);
    await release(page);
  });

  it('offers to reconnect while the connection is down', async () => {
    const page = await open('?view=game&page=her');
    expect(await footerShown(page)).toBe(false);
    await dispatch(page, 'game-connection', { session: 1, connected: false, error: '无法订阅游戏进度，正在重连…' });
    await page.waitForFunction(() => !document.querySelector<HTMLElement>('#game-reconnect')!.hidden);
    expect(await footerShown(page)).toBe(true);
    expect(await page.locator('.g-notice').textContent()).toContain(zh['game.connectionFailed']);
    await page.click('#game-reconnect');
    await page.waitForFunction(
      () => (window as any).__mock.calls.filter((c: any) => c.command === 'game_connect').length === 2,
    );
    // An older subscription's word changes nothing; the connection coming back hides the footer.
    await dispatch(page, 'game-connection', { session: 0, connected: true, error: null });
    expect(await footerShown(page)).toBe(true);
    await dispatch(page, 'game-connection', { session: 1, connected: true, error: null });
    await page.waitForFunction(() => document.querySelector<HTMLElement>('#game-reconnect')!.hidden);
    const connects = (await calls(page)).filter((c) => c.command === 'game_connect');
    expect(connects.length).toBe(2);
    await release(page);
  });

  it("puts a toast in the header's empty middle, over no page heading or button, at every width", async () => {
    const page = await open('?view=game&page=tasks');
    await dispatch(page, 'game-state', { session: 1, snapshot });
    await page.waitForFunction(() => document.querySelector('#game-content .g-page h1'));
    for (const width of [1280, 900, 640]) {
      await page.setViewportSize({ width, height: 760 });
      await dispatch(page, 'game-connection', { session: 1, connected: false, error: '无法订阅游戏进度，正在重连…' });
      await page.locator('.g-notice').getByText(zh['game.connectionFailed']).waitFor();
      const boxes = await page.evaluate(() => {
        const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().toJSON();
        return {
          toast: box('.g-notice'),
          header: box('.g-header'),
          heading: box('#game-content h1'),
          brand: box('.g-wordmark'),
          buttons: box('.g-window-buttons'),
        };
      });
      expect(boxes.toast.right, `${width}`).toBeLessThan(boxes.buttons.left);
      expect(boxes.toast.bottom, `${width}`).toBeLessThanOrEqual(boxes.header.bottom);
      expect(boxes.toast.bottom, `${width}`).toBeLessThanOrEqual(boxes.heading.top);
      expect(boxes.toast.left, `${width}`).toBeGreaterThan(boxes.brand.right);
      if (process.env.TULV_SHOTS_DIR) await page.screenshot({ path: `${process.env.TULV_SHOTS_DIR}/game-toast-${width}.png` });
    }
    await release(page);
  });

  it('shows the update notice when an update is ready; a failed restart gives the button back', async () => {
    const notice = zh['update.available'].replace('{version}', '2.0.1');
    const cases = [
      { name: 'answered at start', ready: '2.0.1', event: null },
      { name: 'announced later', ready: null, event: '2.0.1' },
    ];
    for (const c of cases) {
      const page = await open('?view=game&page=her', { update_ready: c.ready, update_now: { reject: '下载失败' } });
      if (c.event) {
        expect((await updateButton(page)).shown, c.name).toBe(false);
        await dispatch(page, 'update-ready', c.event);
      }
      await page.waitForFunction(() => !document.querySelector<HTMLElement>('.g-nav-update')!.hidden);
      expect(await updateButton(page), c.name).toEqual({ shown: true, disabled: false, text: notice, label: notice });
      await page.click('.g-nav-update');
      await page.waitForFunction(() => (window as any).__mock.calls.some((call: any) => call.command === 'update_now'));
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.g-nav-update')!.disabled);
      expect(await page.locator('.g-notice').textContent(), c.name).toContain(zh['update.failed']);
      await release(page);
    }
  });
});

// The looping animations of the page, by name and whether they play.
const loops = (page: Page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
      .map((a) => `${(a as CSSAnimation).animationName} ${a.playState}`)
      .sort(),
  );
// The window loses or takes back the focus, as WebKit tells a page.
const focusWindow = (page: Page, focused: boolean) =>
  page.evaluate((f) => {
    document.hasFocus = () => f;
    window.dispatchEvent(new Event(f ? 'focus' : 'blur'));
  }, focused);

describe.concurrent('decorative motion of the game pages', () => {
  const pages = [
    {
      page: 'friends',
      ready: '.fr-turning',
      answers: {
        friends: { handle: 'MINE2024', friends: [{ handle: 'LUNA0001', name: 'Luna', since: 1 }], incoming: [], outgoing: [], blocked: [], waiting: 0 },
        friend_files: { incoming: [], outgoing: [] },
      },
      names: ['fr-turn', 'fr-unturn'],
    },
    { page: 'tasks', ready: '.tk-idea-track', answers: { tasks_seen: null, tasks_presented: null, tasks_list: { tasks: [] } }, names: ['tk-ideas'] },
  ];

  it('holds still while the window is not the focused one and plays again when it is', async () => {
    for (const row of pages) {
      const page = await openGamePage(harness(), row.page, row.answers);
      await page.locator(row.ready).first().waitFor({ state: 'attached' });
      const playing = await loops(page);
      for (const name of row.names) expect(playing, row.page).toContain(`${name} running`);
      expect(playing.filter((l) => !l.endsWith(' running')), row.page).toEqual([]);

      await focusWindow(page, false);
      await page.waitForFunction(() => document.documentElement.classList.contains('is-away'));
      const away = await loops(page);
      expect(away.length, row.page).toBe(playing.length);
      expect(away.filter((l) => !l.endsWith(' paused')), row.page).toEqual([]);

      await focusWindow(page, true);
      await page.waitForFunction(() => !document.documentElement.classList.contains('is-away'));
      expect(await loops(page), row.page).toEqual(playing);

      // A window resting with nobody using it holds these loops too.
      await page.evaluate(() => document.documentElement.classList.add('is-resting'));
      expect((await loops(page)).filter((l) => !l.endsWith(' paused')), row.page).toEqual([]);
    }
  });

  it('does not loop at all when the player asked for reduced motion', async () => {
    for (const row of pages) {
      const page = await openGamePage(harness(), row.page, row.answers, { reducedMotion: 'reduce' });
      await page.locator(row.ready).first().waitFor({ state: 'attached' });
      expect(await loops(page), row.page).toEqual([]);
    }
  });
});
