// The login view's e-mail code method in headless Chromium: the human check
// in its frame, sending and verifying, refusals, the cooldown, the keyboard
// path. One page per flow; the flows run side by side.
import { describe, expect, it } from 'vitest';
import { answer, copy, dispatch, frameAt, humanFrame, open, openEmail, OTHER_SERVICE, SERVICE, statusText, submitState, toastText, setUpBrowser, waitCall, zh } from './login-page';
import { calls, release } from '../../testing/harness';

setUpBrowser();

// The table tests walk one page through many rows, each with several round
// trips: on a slow or busy machine they need more than one test's time.
const TABLE_TIMEOUT = 180_000;

describe.concurrent('login view: e-mail code', () => {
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
    // The countdown runs on the real clock here: a busy machine may already
    // have ticked a few times.
    const countdown = Array.from({ length: 16 }, (_, i) => copy('signIn.resendIn', { seconds: 60 - i }));
    expect(countdown).toContain(await page.textContent('[data-action="resend"]'));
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
    await release(page);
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
    // One page: each row answers anew and starts from the address step with
    // an address of its own (a sent code holds its address back a while).
    const page = await open({ autoToken: 'tok' });
    await openEmail(page);
    const counts = { send: 0, verify: 0 };
    for (const [index, row] of table.entries()) {
      const answers =
        row.step === 'send'
          ? { email_code_send: { reject: row.reason } }
          : { email_code_send: null, email_code_verify: { reject: row.reason } };
      for (const [command, value] of Object.entries(answers)) await answer(page, command, value);
      if (await page.isVisible('[data-action="change"]')) await page.click('[data-action="change"]');
      await page.fill('input[name="email"]', `mo${index}@example.com`);
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
      await page.click('.si-submit');
      counts.send += 1;
      await waitCall(page, 'email_code_send', counts.send);
      if (row.step === 'verify') {
        await page.waitForSelector('input[name="code"]', { state: 'visible' });
        await page.type('input[name="code"]', '111111');
        await page.click('.si-submit');
        counts.verify += 1;
        await waitCall(page, 'email_code_verify', counts.verify);
      }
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
    }
    await release(page);
  }, TABLE_TIMEOUT);

  it('starts the cooldown of a too_many_attempts refusal for that address', async () => {
    const table = [
      { reason: 'too_many_attempts:90', seconds: 90 },
      { reason: 'too_many_attempts', seconds: 60 },
      { reason: 'too_many_attempts:0', seconds: 60 },
    ];
    // One page: each row refuses anew, for addresses of its own.
    const page = await open({ autoToken: 'tok', clock: true });
    await openEmail(page);
    for (const [index, row] of table.entries()) {
      const held = `mo${index}@example.com`;
      await answer(page, 'email_code_send', { reject: row.reason });
      await page.fill('input[name="email"]', held);
      await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
      await page.click('.si-submit');
      await waitCall(page, 'email_code_send', index + 1);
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
      await page.fill('input[name="email"]', `other${index}@example.com`);
      expect(await submitState(page), row.reason).toEqual({ text: zh['signIn.sendCode'], disabled: false });
      await page.fill('input[name="email"]', held);
      expect((await submitState(page)).disabled, row.reason).toBe(true);
      await page.clock.runFor(row.seconds * 1000);
      expect(await submitState(page), row.reason).toEqual({ text: zh['signIn.sendCode'], disabled: false });
    }
    await release(page);
  }, TABLE_TIMEOUT);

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
    await release(page);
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
      const enabled = await page.evaluate(async (r) => {
        const frame = document.querySelector<HTMLIFrameElement>('.si-human iframe')!;
        const source = r.fromFrame ? frame.contentWindow : window;
        window.dispatchEvent(new MessageEvent('message', { data: r.data, origin: r.origin, source }));
        // The form redraws after the event.
        await new Promise((resolve) => setTimeout(resolve, 0));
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
    // Counts the messages the page heard, each once the form could redraw after it.
    await stray.evaluate(() => {
      (window as any).__heard = 0;
      window.addEventListener('message', () => setTimeout(() => ((window as any).__heard += 1), 0));
    });
    await strayFrame.evaluate(() => (window as any).pass('stray'));
    await stray.waitForFunction(() => (window as any).__heard === 1);
    expect((await submitState(stray)).disabled).toBe(true);
    // The current check's own token still gets through afterwards.
    await (await humanFrame(stray)).evaluate(() => (window as any).pass('current'));
    await stray.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.si-submit')!.disabled);
    await release(stray);
    await release(page);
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
    await release(page);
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
    await release(page);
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
    await release(page);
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
    await release(page);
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
    await release(page);
  });
});
