// The login view's provider sign-ins in headless Chromium: Google through
// the hosted client (replaced by a recording fake), Apple and Facebook
// through the relay. One page per flow; the flows run side by side.
import { describe, expect, it } from 'vitest';
import { answer, FIREBASE, open, statusText, toastText, setUpBrowser, waitCall, zh } from './login-page';
import { calls, release } from '../../testing/harness';

setUpBrowser();

describe.concurrent('login view: provider sign-in', () => {
  const google = { idToken: 'gid', accessToken: 'gacc', firebase: FIREBASE };

  // Side by side, the global expect may name another flow as the running
  // test, and its poll then refuses: polls take the flow's own expect.
  it('signs in with Google through the hosted client and always signs the client out', async ({ expect }) => {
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
      await release(page);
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
    await release(page);
  });

  it('shows the waiting text and a cancel link while the browser sign-in runs', async () => {
    const page = await open({ answers: { bridge_oauth: { afterCall: 'cancel_browser_sign_in', value: { reject: 'cancelled' } } } });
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
    await release(page);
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
    await release(page);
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
    await release(page);
  });
});

