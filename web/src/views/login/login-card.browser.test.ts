// The login card in headless Chromium against the mocked bridge: the
// methods of the route, the restore panel, catalogue texts as text, the
// card's scale, the leave and the ambience's mute. One page per flow; the
// flows run side by side.
import { describe, expect, it } from 'vitest';
import { answer, catalog, dispatch, offered, open, SERVICE, toastText, setUpBrowser, waitCall, zh } from './login-page';
import { catalogueTexts } from '../../testing/catalogue';
import { calls, release } from '../../testing/harness';

setUpBrowser();

describe.concurrent('login view: page and restore panel', () => {
  it('offers the methods of the route, and of a later route', async () => {
    const cn = await open({ route: 'cn' });
    expect(await offered(cn)).toEqual(['email']);
    await release(cn);

    const page = await open({ route: 'local' });
    expect(await offered(page)).toEqual(['google', 'apple', 'email', 'more']);
    expect(await page.evaluate(() => document.title)).toBe(`Tulv · ${zh['signIn.logIn']}`);
    await page.click('[data-action="more"]');
    expect(await offered(page)).toEqual(['google', 'apple', 'email', 'facebook']);
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.method)).toBe('facebook');
    const steps: [string, string[]][] = [
      ['cn', ['email']],
      ['eu', ['google', 'apple', 'email', 'facebook']],
    ];
    for (const [id, expected] of steps) {
      await dispatch(page, 'gateway-route', { id, url: `${SERVICE}/${id}` });
      expect(await offered(page), id).toEqual(expected);
    }
    await release(page);
  });

  it('draws each restore state', async () => {
    const table = [
      { state: 'connecting', title: null, body: null, wait: zh.connecting, primary: null, secondary: null },
      { state: 'offline', title: zh['game.connectionFailed'], body: null, wait: null, primary: zh['game.retry'], secondary: null },
      {
        state: 'update_required', title: zh['update.title'], body: zh['update.body'], wait: null,
        primary: zh['update.download'], secondary: zh['game.retry'],
      },
      { state: 'failed', title: zh['game.operationFailed'], body: null, wait: null, primary: zh['game.retry'], secondary: zh['update.download'] },
      { state: 'unheard_of', title: zh['game.operationFailed'], body: null, wait: null, primary: zh['game.retry'], secondary: zh['update.download'] },
    ];
    // The first state comes with the view, the others as the core's events.
    const page = await open({ restore: table[0]?.state ?? null });
    for (const [index, row] of table.entries()) {
      if (index > 0) await dispatch(page, 'session-restore', row.state);
      const drawn = await page.evaluate(() => {
        const shown = (selector: string) => {
          const e = document.querySelector<HTMLElement>(selector)!;
          return e.hidden || e.offsetParent === null ? null : e.textContent;
        };
        return {
          title: shown('.si-restore-title'),
          body: shown('.si-restore-body'),
          wait: shown('.si-restore-wait'),
          primary: shown('[data-restore="primary"]'),
          secondary: shown('[data-restore="secondary"]'),
          signOut: shown('[data-restore="sign-out"]'),
          headline: shown('.si-headline'),
          actions: shown('.si-actions') !== null,
        };
      });
      expect(drawn, row.state).toEqual({
        title: row.title, body: row.body, wait: row.wait, primary: row.primary, secondary: row.secondary,
        signOut: zh.signOut, headline: null, actions: false,
      });
    }
    await release(page);
  });

  it('shows the choices and the first headline when the restore ends', async () => {
    const page = await open({ restore: 'connecting' });
    expect(await page.textContent('.si-headline')).toBe('');
    await dispatch(page, 'session-restore', null);
    await page.waitForSelector('.si-actions', { state: 'visible' });
    const headline = zh['signIn.headline.grow'].replace(/[[\]]/g, '');
    expect(await page.textContent('.si-headline')).toBe(headline);
    expect(await page.isEnabled('[data-method="google"]')).toBe(true);
    // A restore state while choosing hides the choices again.
    await dispatch(page, 'session-restore', 'offline');
    expect(await page.isVisible('.si-actions')).toBe(false);
    await release(page);
  });

  it('retries from the offline panel, drawing "connecting" before the core answers', async () => {
    // The core leaves the retry unanswered (it would answer after a call no flow makes).
    const page = await open({ restore: 'offline', answers: { retry_restore: { afterCall: 'test:never', value: null } } });
    await page.click('[data-restore="primary"]');
    expect(await page.isVisible('.si-restore-wait')).toBe(true);
    expect(await page.isVisible('[data-restore="primary"]')).toBe(false);
    await waitCall(page, 'retry_restore');
    await release(page);
  });

  it('signs out from the panel, or gives its controls back when that fails', async () => {
    const page = await open({ restore: 'failed', answers: { cancel_restore: { reject: '会话仍在恢复。' } } });
    await page.click('[data-restore="sign-out"]');
    await page.waitForFunction(() =>
      (window as any).__mock.calls.some((c: any) => c.args?.event === 'cancel_restore_failed'),
    );
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('[data-restore="sign-out"]')!.disabled);
    expect(await page.isEnabled('[data-restore="primary"]')).toBe(true);
    expect(await page.isVisible('.si-actions')).toBe(false);
    // Once the core can, the same panel signs out.
    await answer(page, 'cancel_restore', null);
    await page.click('[data-restore="sign-out"]');
    await page.waitForSelector('.si-actions', { state: 'visible' });
    await release(page);
  });

  it('stays on the choices with loginFailed when login_view is refused', async () => {
    const page = await open({ answers: { login_view: { reject: '登录窗口不可用。' } } });
    expect(await toastText(page)).toBe(zh.loginFailed);
    expect(await page.isVisible('.si-actions')).toBe(true);
    expect(await page.textContent('.si-headline')).not.toBe('');
    await release(page);
  });

  it('puts catalogue texts in as text, never as mark-up', async () => {
    const hostile = structuredClone(catalog);
    const texts = catalogueTexts(hostile, 'zh');
    // Every headline, since they take turns on the page's clock.
    for (const key of Object.keys(texts).filter((k) => k.startsWith('signIn.headline.'))) {
      texts[key as keyof typeof texts] = '<img src=x onerror="window.__pwned=1">[你好]';
    }
    texts['signIn.agreement'] = '<b>同意</b>[条款]与[隐私]和[其他]';
    const page = await open({ answers: { get_player_i18n: hostile } });
    const drawn = await page.evaluate(() => ({
      images: document.querySelectorAll('.si-signup img:not(.si-brand-mark):not(.si-voice-line), .si-signup b').length,
      headline: document.querySelector('.si-headline')!.textContent,
      emphasis: [...document.querySelectorAll('.si-headline em')].map((e) => e.textContent),
      pages: [...document.querySelectorAll('.si-terms [data-page]')].map((e) => [(e as HTMLElement).dataset.page, e.textContent]),
      terms: document.querySelector('.si-terms')!.textContent,
      pwned: (window as any).__pwned ?? null,
    }));
    expect(drawn).toEqual({
      images: 0,
      headline: '<img src=x onerror="window.__pwned=1">你好',
      emphasis: ['你好'],
      pages: [
        ['terms', '条款'],
        ['privacy', '隐私'],
      ],
      terms: '<b>同意</b>条款与隐私和其他',
      pwned: null,
    });
    await page.click('.si-terms [data-page="privacy"]');
    await waitCall(page, 'open_website');
    expect((await calls(page)).find((c) => c.command === 'open_website')?.args).toEqual({ page: 'privacy' });
    await release(page);
  });

  it('scales the card to the window', async () => {
    const page = await open();
    const scaleAt = async (width: number, height: number) => {
      await page.setViewportSize({ width, height });
      // The card follows the window's resize event: wait for the new size
      // and two frames, however long a loaded machine takes.
      await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null)))),
      );
      return page.evaluate(() => {
        const card = document.querySelector<HTMLElement>('.si-signup')!;
        return { scale: Number(card.style.getPropertyValue('--si-scale')), height: card.offsetHeight };
      });
    };
    const small = await scaleAt(1000, 600);
    expect(small.scale).toBeCloseTo((600 - 64) / small.height, 5);
    expect((await scaleAt(2000, 2000)).scale).toBe(1);
    await release(page);
  });

  it('fades out and reports back when the core says leave', async () => {
    for (const reducedMotion of [false, true]) {
      const page = await open({ reducedMotion });
      await dispatch(page, 'login-leave', null);
      expect(await page.evaluate(() => document.documentElement.classList.contains('leaving'))).toBe(true);
      await waitCall(page, 'login_left');
      await release(page);
    }
  });

  it('mutes and unmutes the ambience without storing it', async () => {
    const page = await open();
    await page.click('.si-mute');
    expect(await page.getAttribute('.si-mute', 'aria-label')).toBe(zh['signIn.unmute']);
    expect(await page.evaluate(() => document.querySelector('.si-mute')!.classList.contains('is-muted'))).toBe(true);
    await page.click('.si-mute');
    expect(await page.getAttribute('.si-mute', 'aria-label')).toBe(zh['signIn.mute']);
    expect(await page.evaluate(() => localStorage.length)).toBe(0);
    await release(page);
  });
});

