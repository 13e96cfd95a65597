// The login view in headless Chromium against the mocked bridge, with the
// hosted sign-in library replaced (test-page.ts beside this file) and the
// account service's human-check page served by a route of the test.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Frame, Page } from 'playwright-core';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { calls, openPage, startHarness, type Harness, type MockOptions } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const SERVICE = 'http://service.test';
const OTHER_SERVICE = 'http://other.test';
const FIREBASE = { apiKey: 'k', authDomain: 'tulv.example', projectId: 'p1', appId: 'a' };

const copy = (key: string, params: Record<string, string | number> = {}) =>
  zh[key].replace(/\{(\w+)\}/g, (_w, name: string) => String(params[name]));

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

interface LoginOptions extends MockOptions {
  route?: string;
  restore?: string | null;
  // The human-check page passes at once with this token (null: it waits
  // for the test to call `pass`).
  autoToken?: string | null;
  clock?: boolean;
  reducedMotion?: boolean;
}

// The account service's human-check page: posts {turnstileToken} to its
// parent when `pass` is called, at once when the test asks for it.
function humanCheckPage(autoToken: string | null): string {
  const auto = autoToken === null ? '' : `pass(${JSON.stringify(autoToken)});`;
  return `<!doctype html><body>check<script>
    window.pass = (t) => parent.postMessage({ turnstileToken: t }, '*');
    ${auto}
  </script></body>`;
}

async function open(options: LoginOptions = {}): Promise<Page> {
  const prepare = async (context: BrowserContext) => {
    for (const origin of [SERVICE, OTHER_SERVICE]) {
      await context.route(`${origin}/**`, (route) =>
        route.fulfill({ contentType: 'text/html', body: humanCheckPage(options.autoToken ?? null) }),
      );
    }
    if (options.clock) await context.clock.install();
  };
  const page = await openPage(harness, '?view=login', {
    ...options,
    label: 'login',
    page: 'src/views/login/test-page.html',
    prepare,
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      login_view: { restore: options.restore ?? null, route: options.route ?? 'local', endpoint: SERVICE },
      ...options.answers,
    },
  });
  if (options.reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'login_ready'), null, {
    timeout: 15_000,
  });
  // From here on the page's time moves only when the test says so.
  if (options.clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 2000);
  return page;
}

const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);

const answer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c] = v), [command, value] as const);

// The methods offered, in document order (hidden ones left out).
const offered = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.si-choices > *')]
      .filter((e) => !e.hidden)
      .map((e) => e.dataset.method ?? e.dataset.action),
  );

const commandsOf = async (page: Page) => (await calls(page)).map((c) => c.command);

const toastText = (page: Page) =>
  page.evaluate(() => {
    const toast = document.querySelector<HTMLElement>('.t-toast.is-card');
    return toast && !toast.hidden ? toast.textContent : null;
  });

const statusText = (page: Page) => page.textContent('.login-status');

const waitCall = (page: Page, command: string, count = 1) =>
  page.waitForFunction(
    ([name, n]) => (window as any).__mock.calls.filter((c: any) => c.command === name).length >= n,
    [command, count] as const,
  );

// The loaded frame whose address starts with `prefix`.
async function frameAt(page: Page, prefix: string): Promise<Frame> {
  for (let i = 0; i < 200; i += 1) {
    const frame = page.frames().find((f) => f.url().startsWith(prefix));
    if (frame) {
      await frame.waitForFunction(() => typeof (window as any).pass === 'function');
      return frame;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no frame at ${prefix}`);
}

async function humanFrame(page: Page): Promise<Frame> {
  await page.waitForSelector('.si-human iframe');
  return frameAt(page, `${SERVICE}/human-check`);
}

async function openEmail(page: Page) {
  await page.click('[data-action="email"]');
  await page.waitForSelector('.si-email:not([hidden])');
}

const submitState = (page: Page) =>
  page.evaluate(() => {
    const submit = document.querySelector<HTMLButtonElement>('.si-submit')!;
    return { text: submit.textContent, disabled: submit.disabled };
  });

describe('login view: page and restore panel', () => {
  it('offers the methods of the route, and of a later route', async () => {
    const cn = await open({ route: 'cn' });
    expect(await offered(cn)).toEqual(['email']);
    await cn.context().close();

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
    await page.context().close();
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
    for (const row of table) {
      const page = await open({ restore: row.state });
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
      await page.context().close();
    }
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
    await page.context().close();
  });

  it('retries from the offline panel, drawing "connecting" before the core answers', async () => {
    const page = await open({ restore: 'offline', answers: { retry_restore: { delayMs: 2000, value: null } } });
    await page.click('[data-restore="primary"]');
    expect(await page.isVisible('.si-restore-wait')).toBe(true);
    expect(await page.isVisible('[data-restore="primary"]')).toBe(false);
    await waitCall(page, 'retry_restore');
    await page.context().close();
  });

  it('signs out from the panel, or gives its controls back when that fails', async () => {
    const ok = await open({ restore: 'failed', answers: { cancel_restore: null } });
    await ok.click('[data-restore="sign-out"]');
    await ok.waitForSelector('.si-actions', { state: 'visible' });
    await ok.context().close();

    const refused = await open({ restore: 'failed', answers: { cancel_restore: { reject: '会话仍在恢复。' } } });
    await refused.click('[data-restore="sign-out"]');
    await refused.waitForFunction(() =>
      (window as any).__mock.calls.some((c: any) => c.args?.event === 'cancel_restore_failed'),
    );
    await refused.waitForFunction(() => !document.querySelector<HTMLButtonElement>('[data-restore="sign-out"]')!.disabled);
    expect(await refused.isEnabled('[data-restore="primary"]')).toBe(true);
    expect(await refused.isVisible('.si-actions')).toBe(false);
    await refused.context().close();
  });

  it('stays on the choices with loginFailed when login_view is refused', async () => {
    const page = await open({ answers: { login_view: { reject: '登录窗口不可用。' } } });
    expect(await toastText(page)).toBe(zh.loginFailed);
    expect(await page.isVisible('.si-actions')).toBe(true);
    expect(await page.textContent('.si-headline')).not.toBe('');
    await page.context().close();
  });

  it('puts catalogue texts in as text, never as mark-up', async () => {
    const hostile = structuredClone(catalog);
    hostile.messages.zh['signIn.headline.grow'] = '<img src=x onerror="window.__pwned=1">[你好]';
    hostile.messages.zh['signIn.agreement'] = '<b>同意</b>[条款]与[隐私]和[其他]';
    const page = await open({ answers: { get_player_i18n: hostile } });
    const drawn = await page.evaluate(() => ({
      images: document.querySelectorAll('.si-signup img:not(.si-brand-mark), .si-signup b').length,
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
    await page.context().close();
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
    await page.context().close();
  });

  it('fades out and reports back when the core says leave', async () => {
    for (const reducedMotion of [false, true]) {
      const page = await open({ reducedMotion });
      await dispatch(page, 'login-leave', null);
      expect(await page.evaluate(() => document.documentElement.classList.contains('leaving'))).toBe(true);
      await waitCall(page, 'login_left');
      await page.context().close();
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
    await page.context().close();
  });
});

describe('login view: provider sign-in', () => {
  const google = { idToken: 'gid', accessToken: 'gacc', firebase: FIREBASE };

  it('signs in with Google through the hosted client and always signs the client out', async () => {
    const table = [
      { name: 'login succeeds', login: null, toast: null, enabled: false },
      { name: 'login refused', login: { reject: 'signup_limited' }, toast: zh['signIn.signupLimited'], enabled: true },
    ];
    for (const row of table) {
      const page = await open({ answers: { google_oauth: google, login: row.login } });
      await page.click('[data-method="google"]');
      await waitCall(page, 'auth:signOut');
      const sequence = (await calls(page)).filter((c) => c.command.startsWith('auth:') || ['google_oauth', 'login'].includes(c.command));
      expect(sequence, row.name).toEqual([
        { command: 'google_oauth', args: {} },
        { command: 'auth:create', args: { projectId: 'p1', name: 'tulv-sign-in-1' } },
        { command: 'auth:signIn', args: { client: 'tulv-sign-in-1', idToken: 'gid', accessToken: 'gacc' } },
        { command: 'auth:idToken', args: { client: 'tulv-sign-in-1' } },
        { command: 'login', args: { token: 'hosted:gid', method: 'google' } },
        { command: 'auth:signOut', args: { client: 'tulv-sign-in-1' } },
      ]);
      // The page settles after the sign-out: poll rather than guess how long.
      await expect.poll(() => toastText(page), { message: row.name }).toBe(row.toast);
      await expect.poll(() => page.isEnabled('[data-method="google"]'), { message: row.name }).toBe(row.enabled);
      await page.context().close();
    }
  });

  it('keeps one hosted client per configuration', async () => {
    const page = await open({ answers: { google_oauth: google, login: { reject: 'x' } } });
    const run = async (n: number) => {
      await page.click('[data-method="google"]');
      await waitCall(page, 'auth:signOut', n);
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('[data-method="google"]')!.disabled);
    };
    await run(1);
    await run(2);
    await answer(page, 'google_oauth', { ...google, firebase: { ...FIREBASE, projectId: 'p2' } });
    await run(3);
    const created = (await calls(page)).filter((c) => c.command === 'auth:create').map((c) => c.args);
    expect(created).toEqual([
      { projectId: 'p1', name: 'tulv-sign-in-1' },
      { projectId: 'p2', name: 'tulv-sign-in-2' },
    ]);
    await page.context().close();
  });

  it('shows the waiting text and a cancel link while the browser sign-in runs', async () => {
    const page = await open({ answers: { bridge_oauth: { delayMs: 1500, value: { reject: 'cancelled' } } } });
    await page.click('[data-method="apple"]');
    await page.waitForSelector('[data-action="cancel-browser"]', { state: 'visible' });
    expect(await statusText(page)).toBe(zh['signIn.browserWaiting']);
    expect(await page.isDisabled('[data-action="email"]')).toBe(true);
    await page.click('[data-action="cancel-browser"]');
    await waitCall(page, 'cancel_browser_sign_in');
    await page.waitForSelector('[data-action="cancel-browser"]', { state: 'hidden' });
    expect(await statusText(page)).toBe('');
    expect(await toastText(page)).toBeNull();
    expect(await page.isEnabled('[data-action="email"]')).toBe(true);
    await page.context().close();
  });

  it('maps provider failures to their texts', async () => {
    const table: { name: string; answers: Record<string, unknown>; pill: string; toast: string | null }[] = [
      { name: 'google cancelled', answers: { google_oauth: { reject: 'cancelled' } }, pill: 'google', toast: null },
      { name: 'google sentence', answers: { google_oauth: { reject: '浏览器没有打开。' } }, pill: 'google', toast: zh.loginFailed },
      { name: 'google bad answer', answers: { google_oauth: { idToken: 'a' } }, pill: 'google', toast: zh.loginFailed },
      { name: 'relay cancelled', answers: { bridge_oauth: { reject: 'cancelled' } }, pill: 'apple', toast: null },
      { name: 'relay account_exists', answers: { bridge_oauth: { reject: 'account_exists' } }, pill: 'apple', toast: zh['signIn.accountExists'] },
      { name: 'relay too many', answers: { bridge_oauth: { reject: 'too_many_attempts:40' } }, pill: 'apple', toast: zh['signIn.tooMany'] },
      { name: 'relay sentence', answers: { bridge_oauth: { reject: '登录服务没有回答。' } }, pill: 'apple', toast: zh.loginFailed },
      { name: 'relay failed', answers: { bridge_oauth: { reject: 'failed' } }, pill: 'apple', toast: zh.loginFailed },
      { name: 'relay login refused', answers: { bridge_oauth: 'tok', login: { reject: 'invalid_code' } }, pill: 'apple', toast: zh['signIn.invalidCode'] },
    ];
    const page = await open();
    for (const row of table) {
      for (const [command, value] of Object.entries({ google_oauth: null, bridge_oauth: null, login: null, ...row.answers })) {
        await answer(page, command, value);
      }
      await page.evaluate(() => ((window as any).__mock.calls.length = 0));
      await page.click(`[data-method="${row.pill}"]`);
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('[data-method="google"]')!.disabled);
      expect(await toastText(page), row.name).toBe(row.toast);
      expect(await statusText(page), row.name).toBe('');
      await page.evaluate(() => document.querySelector<HTMLElement>('.t-toast.is-card')!.click());
    }
    await page.context().close();
  });

  it('signs in through the relay with the provider of the pill', async () => {
    const page = await open({ answers: { bridge_oauth: 'relay-token', login: null } });
    await page.click('[data-action="more"]');
    await page.click('[data-method="facebook"]');
    await waitCall(page, 'login');
    const sent = (await calls(page)).filter((c) => ['bridge_oauth', 'login'].includes(c.command));
    expect(sent).toEqual([
      { command: 'bridge_oauth', args: { provider: 'facebook' } },
      { command: 'login', args: { token: 'relay-token', method: 'facebook' } },
    ]);
    expect(await statusText(page)).toBe(zh.connecting);
    await page.context().close();
  });
});

describe('login view: e-mail code', () => {
  it('sends only with a token and an address, then verifies six digits', async () => {
    const page = await open({ answers: { email_code_send: null, email_code_verify: null } });
    await openEmail(page);
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe('email');
    expect(await submitState(page)).toEqual({ text: zh['signIn.sendCode'], disabled: true });
    await page.fill('input[name="email"]', '  mo@example.com ');
    expect((await submitState(page)).disabled).toBe(true);
    const frame = await humanFrame(page);
    expect(await page.getAttribute('.si-human iframe', 'src')).toBe(`${SERVICE}/human-check?theme=dark`);
    expect(await page.getAttribute('.si-human iframe', 'sandbox')).toBe('allow-scripts allow-same-origin allow-forms allow-popups');
    await frame.evaluate(() => (window as any).pass('human-1'));
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await page.click('.si-submit');
    await waitCall(page, 'email_code_send');
    expect((await calls(page)).find((c) => c.command === 'email_code_send')?.args).toEqual({
      email: 'mo@example.com',
      turnstileToken: 'human-1',
    });
    await page.waitForSelector('input[name="code"]', { state: 'visible' });
    expect(await page.textContent('.si-sent')).toBe(copy('signIn.codeSent', { email: 'mo@example.com' }));
    expect(await submitState(page)).toEqual({ text: zh['signIn.verifyCode'], disabled: true });
    expect(await page.textContent('[data-action="resend"]')).toBe(copy('signIn.resendIn', { seconds: 60 }));
    expect(await page.$('.si-human iframe')).toBeNull();

    const codes: [string, string, boolean][] = [
      ['12a3 45 678', '123456', true],
      ['９８７', '', false],
      ['12-34-5', '12345', false],
    ];
    for (const [typed, kept, enabled] of codes) {
      await page.fill('input[name="code"]', '');
      await page.type('input[name="code"]', typed);
      expect(await page.inputValue('input[name="code"]'), typed).toBe(kept);
      expect((await submitState(page)).disabled, typed).toBe(!enabled);
    }
    await page.fill('input[name="code"]', '');
    await page.type('input[name="code"]', '654321');
    await page.click('.si-submit');
    await waitCall(page, 'email_code_verify');
    expect((await calls(page)).find((c) => c.command === 'email_code_verify')?.args).toEqual({
      email: 'mo@example.com',
      code: '654321',
    });
    await page.context().close();
  });

  it('blames the field of the reason, or shows a toast', async () => {
    const table = [
      { step: 'send', reason: 'invalid_email', inline: zh['signIn.invalidEmail'], field: 'email', toast: null },
      { step: 'send', reason: 'email_disposable', inline: zh['signIn.emailDisposable'], field: 'email', toast: null },
      { step: 'send', reason: 'human_check_failed', inline: '', field: null, toast: zh['signIn.humanCheckFailed'] },
      { step: 'send', reason: 'signup_limited', inline: '', field: null, toast: zh['signIn.signupLimited'] },
      { step: 'send', reason: '网络不通。', inline: '', field: null, toast: zh.loginFailed },
      { step: 'verify', reason: 'invalid_code', inline: zh['signIn.invalidCode'], field: 'code', toast: null },
      { step: 'verify', reason: 'failed', inline: '', field: null, toast: zh.loginFailed },
    ];
    for (const row of table) {
      const answers =
        row.step === 'send'
          ? { email_code_send: { reject: row.reason } }
          : { email_code_send: null, email_code_verify: { reject: row.reason } };
      const page = await open({ answers, autoToken: 'tok' });
      await openEmail(page);
      await page.fill('input[name="email"]', 'mo@example.com');
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
      await page.click('.si-submit');
      if (row.step === 'verify') {
        await page.waitForSelector('input[name="code"]', { state: 'visible' });
        await page.type('input[name="code"]', '111111');
        await page.click('.si-submit');
      }
      await waitCall(page, row.step === 'send' ? 'email_code_send' : 'email_code_verify');
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('[data-action="back"], [data-action="change"]:not([hidden])')!.disabled);
      const drawn = await page.evaluate(() => ({
        inline: document.querySelector('.si-error')!.textContent,
        field: [...document.querySelectorAll<HTMLInputElement>('.si-input.is-invalid')].map((e) => e.name)[0] ?? null,
        step: document.querySelector<HTMLInputElement>('input[name="code"]')!.hidden ? 'address' : 'code',
        status: document.querySelector('.login-status')!.textContent,
      }));
      expect(drawn, row.reason).toEqual({
        inline: row.inline,
        field: row.field,
        step: row.step === 'send' ? 'address' : 'code',
        status: '',
      });
      expect(await toastText(page), row.reason).toBe(row.toast);
      await page.context().close();
    }
  });

  it('starts the cooldown of a too_many_attempts refusal for that address', async () => {
    const table = [
      { reason: 'too_many_attempts:90', seconds: 90 },
      { reason: 'too_many_attempts', seconds: 60 },
      { reason: 'too_many_attempts:0', seconds: 60 },
    ];
    for (const row of table) {
      const page = await open({ answers: { email_code_send: { reject: row.reason } }, autoToken: 'tok', clock: true });
      await openEmail(page);
      await page.fill('input[name="email"]', 'mo@example.com');
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
      await page.click('.si-submit');
      await waitCall(page, 'email_code_send');
      await page.waitForFunction(() => !document.querySelector<HTMLInputElement>('input[name="email"]')!.disabled);
      expect(await toastText(page), row.reason).toBe(zh['signIn.tooMany']);
      expect(await submitState(page), row.reason).toEqual({
        text: copy('signIn.resendIn', { seconds: row.seconds }),
        disabled: true,
      });
      // A new human check was started for the next send.
      await humanFrame(page);
      await page.clock.runFor(10_000);
      expect((await submitState(page)).text, row.reason).toBe(copy('signIn.resendIn', { seconds: row.seconds - 10 }));
      // Another address is not held back.
      await page.fill('input[name="email"]', 'other@example.com');
      expect(await submitState(page), row.reason).toEqual({ text: zh['signIn.sendCode'], disabled: false });
      await page.fill('input[name="email"]', 'mo@example.com');
      expect((await submitState(page)).disabled, row.reason).toBe(true);
      await page.clock.runFor(row.seconds * 1000);
      expect(await submitState(page), row.reason).toEqual({ text: zh['signIn.sendCode'], disabled: false });
      await page.context().close();
    }
  });

  it('resends after the countdown once a new check has passed', async () => {
    const page = await open({ answers: { email_code_send: null }, clock: true });
    await openEmail(page);
    await page.fill('input[name="email"]', 'mo@example.com');
    await (await humanFrame(page)).evaluate(() => (window as any).pass('first'));
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await page.click('.si-submit');
    await page.waitForSelector('input[name="code"]', { state: 'visible' });
    expect(await page.isDisabled('[data-action="resend"]')).toBe(true);
    await page.clock.runFor(61_000);
    expect(await page.textContent('[data-action="resend"]')).toBe(copy('signIn.resendCode', { seconds: 0 }));
    await page.click('[data-action="resend"]');
    const frame = await humanFrame(page);
    expect(await page.isDisabled('[data-action="resend"]')).toBe(true);
    expect(await page.evaluate(() => document.querySelector('.si-submit')!.nextElementSibling!.className)).toBe('si-human-box');
    await frame.evaluate(() => (window as any).pass('second'));
    await waitCall(page, 'email_code_send', 2);
    const sends = (await calls(page)).filter((c) => c.command === 'email_code_send').map((c) => c.args);
    expect(sends).toEqual([
      { email: 'mo@example.com', turnstileToken: 'first' },
      { email: 'mo@example.com', turnstileToken: 'second' },
    ]);
    await page.waitForFunction(() => document.querySelector('.login-status')!.textContent !== '');
    expect(await statusText(page)).toBe(copy('signIn.codeSent', { email: 'mo@example.com' }));
    await page.context().close();
  });

  it('takes a token only from the current frame and the service origin', async () => {
    const page = await open();
    await openEmail(page);
    await page.fill('input[name="email"]', 'mo@example.com');
    await humanFrame(page);
    const table: { name: string; origin: string; fromFrame: boolean; data: unknown; accepted: boolean }[] = [
      { name: 'other origin', origin: OTHER_SERVICE, fromFrame: true, data: { turnstileToken: 't' }, accepted: false },
      { name: 'not the frame', origin: SERVICE, fromFrame: false, data: { turnstileToken: 't' }, accepted: false },
      { name: 'empty token', origin: SERVICE, fromFrame: true, data: { turnstileToken: '' }, accepted: false },
      { name: 'not a text', origin: SERVICE, fromFrame: true, data: { turnstileToken: 7 }, accepted: false },
      { name: 'the check', origin: SERVICE, fromFrame: true, data: { turnstileToken: 't' }, accepted: true },
    ];
    for (const row of table) {
      const enabled = await page.evaluate((r) => {
        const frame = document.querySelector<HTMLIFrameElement>('.si-human iframe')!;
        const source = r.fromFrame ? frame.contentWindow : window;
        window.dispatchEvent(new MessageEvent('message', { data: r.data, origin: r.origin, source }));
        return !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled;
      }, row);
      expect(enabled, row.name).toBe(row.accepted);
    }
    // A frame of the service that is not the current check.
    const stray = await open();
    await openEmail(stray);
    await stray.fill('input[name="email"]', 'mo@example.com');
    await humanFrame(stray);
    await stray.evaluate((src) => {
      const other = document.createElement('iframe');
      other.src = src;
      document.body.append(other);
    }, `${SERVICE}/human-check?theme=dark&stray=1`);
    const strayFrame = await frameAt(stray, `${SERVICE}/human-check?theme=dark&stray=1`);
    await strayFrame.evaluate(() => (window as any).pass('stray'));
    await stray.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect((await submitState(stray)).disabled).toBe(true);
    // The current check's own token still gets through afterwards.
    await (await humanFrame(stray)).evaluate(() => (window as any).pass('current'));
    await stray.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await stray.context().close();
    await page.context().close();
  });

  it('reloads a showing check from a new route, and only the next one otherwise', async () => {
    const page = await open();
    await openEmail(page);
    await humanFrame(page);
    await dispatch(page, 'gateway-route', { id: 'eu', url: OTHER_SERVICE });
    await page.waitForFunction((o) => document.querySelector('.si-human iframe')?.getAttribute('src')?.startsWith(o), OTHER_SERVICE);
    await page.click('[data-action="back"]');
    expect(await page.$('.si-human iframe')).toBeNull();
    await dispatch(page, 'gateway-route', { id: 'eu', url: SERVICE });
    expect(await page.$('.si-human iframe')).toBeNull();
    await openEmail(page);
    expect(await page.getAttribute('.si-human iframe', 'src')).toBe(`${SERVICE}/human-check?theme=dark`);
    await page.context().close();
  });

  it('offers a retry when the check gives no token in time', async () => {
    const page = await open({ clock: true });
    await openEmail(page);
    await humanFrame(page);
    await page.clock.runFor(11_900);
    expect(await page.isVisible('.si-human-retry')).toBe(false);
    await page.clock.runFor(200);
    expect(await page.isVisible('.si-human-retry')).toBe(true);
    expect((await calls(page)).some((c) => c.args?.event === 'human_check_timeout')).toBe(true);
    await page.click('[data-action="retry-human"]');
    expect(await page.isVisible('.si-human-retry')).toBe(false);
    await page.context().close();
  });

  it('goes from an empty view to a verified code by keyboard alone', async () => {
    const page = await open({ answers: { email_code_send: null, email_code_verify: null }, autoToken: 'auto' });
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).toBe('email');
    await page.keyboard.press('Enter');
    await page.waitForSelector('input[name="email"]:focus');
    await page.keyboard.type('mo@example.com');
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await page.keyboard.press('Enter');
    await page.waitForSelector('input[name="code"]:focus');
    await page.keyboard.type('123456');
    await page.keyboard.press('Enter');
    await waitCall(page, 'email_code_verify');
    const sent = (await calls(page)).filter((c) => c.command.startsWith('email_code_')).map((c) => [c.command, c.args]);
    expect(sent).toEqual([
      ['email_code_send', { email: 'mo@example.com', turnstileToken: 'auto' }],
      ['email_code_verify', { email: 'mo@example.com', code: '123456' }],
    ]);
    await page.context().close();
  });

  it('passes the check at once, loading nothing, for a service on loopback', async () => {
    const page = await open({
      answers: {
        login_view: { restore: null, route: 'local', endpoint: 'http://127.0.0.1:9' },
        email_code_send: { reject: 'too_many_attempts:5' },
      },
    });
    await openEmail(page);
    await page.fill('input[name="email"]', 'mo@example.com');
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    expect(await page.$('.si-human iframe')).toBeNull();
    expect(await page.isVisible('.si-human-box')).toBe(false);
    await page.click('.si-submit');
    await waitCall(page, 'email_code_send');
    // The refused send used the check up; the next one passes at once too.
    await page.fill('input[name="email"]', 'other@example.com');
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    expect((await calls(page)).find((c) => c.command === 'email_code_send')?.args).toEqual({
      email: 'mo@example.com',
      turnstileToken: 'dev-human-check',
    });
    await page.context().close();
  });

  it('shows the sent-to address as text', async () => {
    const page = await open({ answers: { email_code_send: null }, autoToken: 'tok' });
    await openEmail(page);
    await page.fill('input[name="email"]', '<b>mo</b>@example.com');
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await page.click('.si-submit');
    await page.waitForSelector('input[name="code"]', { state: 'visible' });
    expect(await page.evaluate(() => document.querySelectorAll('.si-sent b').length)).toBe(0);
    expect(await page.textContent('.si-sent')).toBe(copy('signIn.codeSent', { email: '<b>mo</b>@example.com' }));
    await page.context().close();
  });
});
