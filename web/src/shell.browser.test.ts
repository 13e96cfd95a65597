import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from './testing/catalogue';
import { calls, openPage, release, harnessForFile, waitReady, type MockOptions } from './testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');

// What a healthy core answers.
const healthy = (): Record<string, unknown> => ({
  get_player_i18n: catalog,
  set_player_locale: null,
  get_snapshot: { revision: 1 },
});

const harness = harnessForFile();

async function open(query: string, options: MockOptions = {}) {
  const page = await openPage(harness(), query, { ...options, answers: { ...healthy(), ...options.answers } });
  await waitReady(page);
  return page;
}

const events = async (page: Awaited<ReturnType<typeof open>>) =>
  (await calls(page))
    .filter((c) => c.command === 'log_client_event')
    .map((c) => `${c.args.module}/${c.args.event}:${c.args.data.message ?? ''}`);

// The mark the shell sets in the frame that first shows a view (shell.tsx:
// FIRST_FRAME_MARK; the module itself needs the build's definitions).
const FIRST_FRAME_MARK = 'tulv-first-frame';

describe.concurrent('page shell', () => {
  const table = [
    { view: 'pet', rootClass: 'pet-view', catalog: true, picker: false },
    { view: 'chat', rootClass: 'chat-view', catalog: true, picker: false },
    { view: 'game', rootClass: 'room', catalog: true, picker: true },
    { view: 'login', rootClass: 'room', catalog: true, picker: true },
    { view: 'onboarding', rootClass: 'room', catalog: true, picker: true },
    { view: 'update', rootClass: 'room', catalog: true, picker: false },
    { view: 'film', rootClass: 'film-view', catalog: false, picker: false },
    { view: 'capture', rootClass: 'capture-view', catalog: false, picker: false },
    { view: 'pin', rootClass: 'pin-view', catalog: false, picker: false },
    { view: 'entrance', rootClass: 'entrance-view', catalog: false, picker: false },
  ];

  for (const row of table) {
    it(`mounts the ${row.view} view`, async () => {
      const page = await open(`?view=${row.view}`);
      await page.waitForFunction(() => document.getElementById('app')?.dataset.view);
      const state = await page.evaluate(() => ({
        classes: [...document.documentElement.classList],
        lang: document.documentElement.lang,
        title: document.title,
        error: document.querySelector('.startup-error')?.textContent ?? null,
        picker: document.querySelector('.language-picker select')?.getAttribute('aria-label') ?? null,
        options: [...document.querySelectorAll('.language-picker option')].map((o) => (o as HTMLOptionElement).value),
      }));
      expect(state.classes).toContain(row.rootClass);
      expect(state.error).toBeNull();
      const commands = (await calls(page)).map((c) => c.command);
      if (row.catalog) {
        expect(commands).toContain('get_player_i18n');
        expect((await calls(page)).find((c) => c.command === 'set_player_locale')?.args).toEqual({ locale: 'zh' });
        expect(state.lang).toBe('zh-CN');
        // The login view names its window after the sign-in, the game view after her room.
        const titles: Record<string, string> = { login: `Tulv · ${zh['signIn.logIn']}`, game: `Tulv · ${zh['game.title']}` };
        expect(state.title).toBe(titles[row.view] ?? 'Tulv');
      } else {
        expect(commands).not.toContain('get_player_i18n');
      }
      expect(state.picker).toBe(row.picker ? zh.language : null);
      if (row.picker) expect(state.options).toEqual(['zh', 'en']);
      // Readiness is announced once, after the view's subscriptions were
      // acknowledged (the shell holds the window's events until then).
      expect(commands.filter((c) => c === 'plugin:event|ready')).toHaveLength(1);
      expect(commands.indexOf('plugin:event|ready')).toBeGreaterThan(commands.lastIndexOf('plugin:event|listen'));
      await release(page);
    });
  }

  it('reports the first frame of login and onboarding once', async () => {
    // The shell reports in the animation frame that follows the view's first
    // (the one it marks): two frames after the mark, any report was made.
    const pastFirstFrame = async (page: Awaited<ReturnType<typeof open>>) => {
      await page.waitForFunction((mark) => performance.getEntriesByName(mark).length > 0, FIRST_FRAME_MARK);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return (await calls(page)).filter((c) => c.command === 'perf_first_frame');
    };
    for (const view of ['login', 'onboarding']) {
      const page = await open(`?view=${view}`);
      expect(await pastFirstFrame(page), view).toHaveLength(1);
      await release(page);
    }
    const chat = await open('?view=chat');
    expect(await pastFirstFrame(chat)).toHaveLength(0);
    await release(chat);
  });

  it('shows the catalogue text for an unknown or missing view', async () => {
    const cases: [string, string][] = [
      ['?view=Pet', 'Pet'],
      ['', '无'],
      ['?view=', ''],
    ];
    for (const [query, name] of cases) {
      const page = await open(query);
      await page.waitForSelector('.startup-error');
      expect(await page.textContent('.startup-error')).toBe(zh.startupFailed);
      expect(await page.getAttribute('.startup-error', 'role')).toBe('alert');
      expect(await page.evaluate(() => document.documentElement.className)).toContain('is-plain');
      expect(await events(page)).toContain(`app/mount_failed:未知的窗口视图：${name}`);
      const hang = (await calls(page)).find((c) => c.command === 'perf_hang' || c.command === 'perf_sample');
      expect(hang).toBeUndefined();
      await release(page);
    }
  });

  it('shows the product name when the catalogue cannot be had', async () => {
    const cases: [string, unknown][] = [
      ['refused', { reject: '玩家窗口已关闭。' }],
      ['invalid', { ...catalog, defaultLocale: 'fr' }],
    ];
    for (const [, answer] of cases) {
      const page = await open('?view=chat', { answers: { get_player_i18n: answer } });
      await page.waitForSelector('.startup-error');
      expect(await page.textContent('.startup-error')).toBe('Tulv');
      await release(page);
    }
  });

  it('shows startupFailed when saving the locale fails', async () => {
    const page = await open('?view=update', { answers: { set_player_locale: { reject: '不支持所选语言。' } } });
    await page.waitForSelector('.startup-error');
    expect(await page.textContent('.startup-error')).toBe(zh.startupFailed);
    expect(await events(page)).toContain('app/mount_failed:不支持所选语言。');
    await release(page);
  });

  it('keeps a failed pet window empty and reports it', async () => {
    const page = await open('?view=pet', { answers: { set_player_locale: { reject: '无法保存玩家语言。' } } });
    await page.waitForFunction(() =>
      (window as any).__mock.calls.some((c: any) => c.args?.event === 'reported_error'),
    );
    expect(await page.$('.startup-error')).toBeNull();
    const logged = await events(page);
    expect(logged).toContain('app/mount_failed:无法保存玩家语言。');
    expect(logged).toContain('player/reported_error:无法保存玩家语言。');
    await release(page);
  });

  it('asks the capture, pin and entrance windows to close when their module fails to load', async () => {
    const cases: [string, RegExp, string][] = [
      ['capture', /\/assets\/capture-[^/]*\.js$/, 'capture_cancel'],
      ['pin', /\/assets\/capture-[^/]*\.js$/, 'pin_close'],
      ['entrance', /\/assets\/entrance-[^/]*\.js$/, 'entrance_close'],
    ];
    for (const [view, chunk, command] of cases) {
      const blocked = await openBlocked(view, chunk);
      await blocked.waitForFunction((name) => (window as any).__mock.calls.some((c: any) => c.command === name), command);
      expect(await blocked.$('.startup-error')).toBeNull();
      expect((await events(blocked)).some((e) => e.startsWith('app/mount_failed:'))).toBe(true);
      await release(blocked);
    }
  });

  it('shows the product name in a film window whose module fails to load', async () => {
    const page = await openBlocked('film', /\/assets\/film-[^/]*\.js$/);
    await page.waitForSelector('.startup-error');
    expect(await page.textContent('.startup-error')).toBe('Tulv');
    await release(page);
  });

  it('chooses the stored locale and the browser languages', async () => {
    const stored = await open('?view=chat', { storage: { 'tulv.player.locale': 'en-GB' } });
    expect(await stored.evaluate(() => document.documentElement.lang)).toBe('en-US');
    expect((await calls(stored)).find((c) => c.command === 'set_player_locale')?.args).toEqual({ locale: 'en' });
    await release(stored);
    const browser = await open('?view=chat', { languages: ['fr-FR', 'en-US'] });
    expect(await browser.evaluate(() => document.documentElement.lang)).toBe('en-US');
    await release(browser);
  });

  it('guards browser keys and the context menu', async () => {
    const page = await open('?view=film');
    const outcome = await page.evaluate(() => {
      const input = document.createElement('input');
      const box = document.createElement('div');
      box.tabIndex = -1;
      document.body.append(input, box);
      const press = (target: HTMLElement, init: KeyboardEventInit, type = 'keydown') => {
        target.focus();
        const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      const menu = (target: HTMLElement) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      return {
        selectAllInField: press(input, { key: 'a', ctrlKey: true }),
        selectAllElsewhere: press(box, { key: 'A', ctrlKey: true }),
        reloadInField: press(input, { key: 'r', ctrlKey: true }),
        f5: press(box, { key: 'F5' }),
        back: press(input, { key: 'ArrowLeft', altKey: true }),
        plainKey: press(input, { key: 'r' }),
        // Modifiers alone are claimed, down and up, so that WebKit never
        // hands them back to GTK after the window hid.
        shiftDown: press(input, { key: 'Shift', shiftKey: true }),
        controlUp: press(input, { key: 'Control' }, 'keyup'),
        plainKeyUp: press(input, { key: 'r' }, 'keyup'),
        menuInField: menu(input),
        menuElsewhere: menu(box),
      };
    });
    expect(outcome).toEqual({
      selectAllInField: false,
      selectAllElsewhere: true,
      reloadInField: true,
      f5: true,
      back: true,
      plainKey: false,
      shiftDown: true,
      controlUp: true,
      plainKeyUp: false,
      menuInField: false,
      menuElsewhere: true,
    });
    await release(page);
  });
});

async function openBlocked(view: string, chunk: RegExp) {
  return open(`?view=${view}`, { block: chunk });
}

describe.concurrent('language picker', () => {
  it('changes the onboarding view in place and saves the locale', async () => {
    const page = await open('?view=onboarding');
    await page.waitForSelector('.language-picker select');
    await page.evaluate(() => ((window as any).__loaded = true));
    await page.selectOption('.language-picker select', 'en');
    await page.waitForFunction(() =>
      (window as any).__mock.calls.some((c: any) => c.command === 'set_player_locale' && c.args.locale === 'en'),
    );
    const state = await page.evaluate(() => ({
      stillLoaded: (window as any).__loaded === true,
      label: document.querySelector('.language-picker select')!.getAttribute('aria-label'),
      lang: document.documentElement.lang,
      stored: localStorage.getItem('tulv.player.locale'),
    }));
    expect(state).toEqual({ stillLoaded: true, label: catalogueTexts(catalog, 'en').language, lang: 'en-US', stored: 'en' });
    await release(page);
  });

  it('reloads the game view after a choice, and another window through the storage watch', async () => {
    const game = await open('?view=game');
    await game.waitForSelector('.language-picker select');
    const chat = await game.context().newPage();
    await chat.goto(`${harness().origin}/index.html?view=chat`);
    await waitReady(chat);
    await chat.evaluate(() => ((window as any).__loaded = true));
    await game.evaluate(() => ((window as any).__loaded = true));
    await Promise.all([game.waitForEvent('load'), game.selectOption('.language-picker select', 'en')]);
    await waitReady(game);
    expect(await game.evaluate(() => (window as any).__loaded ?? false)).toBe(false);
    expect(await game.evaluate(() => document.documentElement.lang)).toBe('en-US');
    await chat.waitForFunction(() => (window as any).__loaded === undefined, null, { timeout: 10_000 });
    await waitReady(chat);
    expect(await chat.evaluate(() => document.documentElement.lang)).toBe('en-US');
    await release(game);
  });
});

describe.concurrent('followAppState in the page', () => {
  it('ignores a snapshot older than one it handed on', async () => {
    // The snapshot is answered once the page called `test:overtaken`.
    const page = await open('?view=test', { answers: { get_snapshot: { afterCall: 'test:overtaken', value: { revision: 4 } } } });
    await page.waitForFunction(() => (window as any).__tulvTest);
    const seen = await page.evaluate(async () => {
      const revisions: number[] = [];
      const shell = (window as any).__TULV__;
      const { calls } = (window as any).__mock as { calls: { command: string }[] };
      const asked = () => calls.filter((c) => c.command === 'get_snapshot').length;
      const before = asked();
      const following = (window as any).__tulvTest.followAppState((s: { revision: number }) => revisions.push(s.revision));
      // An event that overtakes the fetch, while the fetch is under way.
      const deadline = Date.now() + 10_000;
      while (asked() === before) {
        if (Date.now() > deadline) throw new Error('the page never asked for the snapshot');
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      shell.dispatch('app-state', JSON.stringify({ revision: 5 }));
      void fetch('ipc://localhost/test:overtaken', { method: 'POST', body: 'null' });
      const stop = await following;
      shell.dispatch('app-state', { revision: 5 });
      shell.dispatch('app-state', { revision: 3 });
      shell.dispatch('app-state', { revision: 6 });
      stop();
      shell.dispatch('app-state', { revision: 7 });
      return revisions;
    });
    expect(seen).toEqual([5, 5, 6]);
    await release(page);
  });
});
