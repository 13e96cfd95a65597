// @vitest-environment happy-dom
// The sign-in window's model against a recording core: the view's first
// answer and its failures, the restore panel's actions, the status line,
// the browser sign-ins with their waits and failures, the route, the focus
// it asks for, the leave, and the headline's entrance on a handed-in clock.
import { describe, expect, it } from 'vitest';
import type { invoke } from '../../bridge';
import { settle } from '../../testing/settle';
import { HEADLINE_ENTER_MS, HeadlineEntrance, LoginModel, restoreDrawing } from './login-model';

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// Answers by command: a value, `{ reject }`, or `'hold'` (the test settles
// it through `held`). Everything the model does lands in `log`, in order.
function rig(answers: Record<string, unknown> = {}) {
  const log: string[] = [];
  const held = new Map<string, Pending>();
  const fade: { done?: () => void } = {};
  const fakeInvoke = (command: string, args?: unknown) => {
    log.push(args === undefined ? command : `${command} ${JSON.stringify(args)}`);
    const answer = answers[command] ?? null;
    if (answer === 'hold') return new Promise((resolve, reject) => held.set(command, { resolve, reject }));
    const refusal = (answer as { reject?: unknown } | null)?.reject;
    return refusal !== undefined ? Promise.reject(refusal) : Promise.resolve(answer);
  };
  const model = new LoginModel({
    invoke: fakeInvoke as typeof invoke,
    signInClient: async (config) => {
      log.push(`client ${JSON.stringify(config)}`);
      if (config === 'bad') throw new Error('登录服务配置无效。');
      return {
        signInWithGoogle: async (idToken, accessToken) => void log.push(`signIn ${idToken} ${accessToken}`),
        idToken: async () => {
          log.push('idToken');
          return 'hosted-token';
        },
        signOut: async () => {
          log.push('signOut');
          throw new Error('gone');
        },
      };
    },
    copy: (key) => `«${key}»`,
    showError: (text) => log.push(`error ${text}`),
    clearToast: () => log.push('clear'),
    headline: { start: () => log.push('headline start'), stop: () => log.push('headline stop') },
    mute: (muted) => log.push(`mute ${muted}`),
    fadeOut: () => {
      log.push('fade');
      return new Promise((done) => (fade.done = done));
    },
    reportReady: () => log.push('ready'),
    warn: (event) => log.push(`warn ${event}`),
    changed: () => {},
  });
  const take = () => log.splice(0);
  return { model, log, held, fade, take };
}

const VIEW = { route: 'local', endpoint: 'http://service.test', restore: null };

describe('LoginModel: the view the core gives', () => {
  it.each([
    {
      name: 'no restore: the choices, focused on e-mail',
      answer: VIEW,
      route: 'local', endpoint: 'http://service.test', restore: null, focus: 'email',
      log: ['login_view', 'headline start', 'ready'],
    },
    {
      name: 'the e-mail-only route',
      answer: { ...VIEW, route: 'cn', restore: undefined },
      route: 'cn', endpoint: 'http://service.test', restore: null, focus: 'email',
      log: ['login_view', 'headline start', 'ready'],
    },
    {
      name: 'a restore under way: the panel, no headline',
      answer: { ...VIEW, restore: 'connecting' },
      route: 'local', endpoint: 'http://service.test', restore: 'connecting', focus: null,
      log: ['login_view', 'headline stop', 'ready'],
    },
    {
      name: 'a refusal: the choices with loginFailed',
      answer: { reject: '登录窗口不可用。' },
      route: '', endpoint: '', restore: null, focus: 'email',
      log: ['login_view', 'headline start', 'error «loginFailed»', 'ready'],
    },
    {
      name: 'an answer without an address is refused',
      answer: { route: 'local', restore: 'offline' },
      route: '', endpoint: '', restore: null, focus: 'email',
      log: ['login_view', 'headline start', 'error «loginFailed»', 'ready'],
    },
  ])('$name', async ({ answer, route, endpoint, restore, focus, log }) => {
    const { model, take } = rig({ login_view: answer });
    await model.open();
    expect({ route: model.route, endpoint: model.endpoint, restore: model.restore, focus: model.takeFocus() }).toEqual({
      route, endpoint, restore, focus,
    });
    expect(model.emailOnly()).toBe(route === 'cn');
    expect(model.takeFocus()).toBeNull();
    expect(take()).toEqual(log);
  });

  it('keeps a restore the core announced before it refused the view', async () => {
    const { model, held, take } = rig({ login_view: 'hold' });
    const opening = model.open();
    model.showRestore('offline');
    held.get('login_view')!.reject(new Error('登录窗口不可用。'));
    await opening;
    expect(model.drawing()?.title).toBe('game.connectionFailed');
    expect(take()).toEqual(['login_view', 'headline stop', 'error «loginFailed»', 'ready']);
  });
});

describe('LoginModel: the restore panel', () => {
  it.each([
    ['connecting', { title: null, body: null, wait: true, primary: null, secondary: null }],
    ['offline', { title: 'game.connectionFailed', body: null, wait: false, primary: 'retry', secondary: null }],
    ['update_required', { title: 'update.title', body: 'update.body', wait: false, primary: 'download', secondary: 'retry' }],
    ['failed', { title: 'game.operationFailed', body: null, wait: false, primary: 'retry', secondary: 'download' }],
    ['unheard_of', { title: 'game.operationFailed', body: null, wait: false, primary: 'retry', secondary: 'download' }],
  ])('draws %s', (state, drawing) => {
    expect(restoreDrawing(state)).toEqual(drawing);
    const { model } = rig();
    model.showRestore(state);
    expect(model.drawing()).toEqual(drawing);
  });

  it('draws "connecting" on a retry until the core sends a state, the same one again included', async () => {
    const { model, take } = rig({ retry_restore: { reject: 'busy' } });
    model.showRestore('offline');
    model.restoreAction('retry');
    expect(model.drawing()?.wait).toBe(true);
    await settle();
    model.showRestore('offline');
    expect(model.drawing()?.primary).toBe('retry');
    model.restoreAction('download');
    model.restoreAction(null);
    await settle();
    expect(take()).toEqual(['headline stop', 'retry_restore', 'warn retry_restore_failed', 'headline stop', 'open_website']);
  });

  it('signs out: a refusal gives the controls back, a success shows the choices', async () => {
    const { model, held, take } = rig({ cancel_restore: 'hold' });
    model.showRestore('failed');
    model.setControlsDisabled(true);
    const refused = model.signOutOfRestore();
    expect(model.signingOut).toBe(true);
    held.get('cancel_restore')!.reject(new Error('会话仍在恢复。'));
    await refused;
    expect({ signingOut: model.signingOut, restoring: model.restoring() }).toEqual({ signingOut: false, restoring: true });

    const signedOut = model.signOutOfRestore();
    held.get('cancel_restore')!.resolve(null);
    await signedOut;
    expect({ signingOut: model.signingOut, restore: model.restore, drawing: model.drawing() }).toEqual({
      signingOut: false, restore: null, drawing: null,
    });
    expect(model.controlsDisabled).toBe(false);
    expect(take()).toEqual([
      'headline stop', 'cancel_restore', 'warn cancel_restore_failed', 'cancel_restore', 'headline start',
    ]);
  });
});

describe('LoginModel: status, route and flags', () => {
  it.each([
    ['a text replaces the toast', 'x', false, 'x', ['clear']],
    ['an empty text leaves the toast', '', false, '', []],
    ['an error goes to the toast', 'e', true, '', ['error e']],
    ['an empty error only empties the line', '', true, '', []],
  ])('%s', (_name, text, isError, status, log) => {
    const { model, take } = rig();
    model.status = 'before';
    model.setStatus(text, isError);
    expect(model.status).toBe(status);
    expect(take()).toEqual(log);
  });

  it.each([
    ['a route and its address', { id: 'eu', url: 'http://eu.test' }, 'eu', 'http://eu.test'],
    ['a route alone', { id: 'cn' }, 'cn', 'http://service.test'],
    ['not a route', { id: 3, url: null }, 'local', 'http://service.test'],
    ['no payload', null, 'local', 'http://service.test'],
    ['a text', 'eu', 'local', 'http://service.test'],
  ])('follows %s', async (_name, payload, route, endpoint) => {
    const { model } = rig({ login_view: VIEW });
    await model.open();
    model.routeChanged(payload);
    expect({ route: model.route, endpoint: model.endpoint }).toEqual({ route, endpoint });
  });

  it('asks for focus once each: e-mail when the choices first show, Facebook when "more" opens', () => {
    const { model } = rig();
    model.showRestore('connecting');
    expect(model.takeFocus()).toBeNull();
    model.showRestore(null);
    expect(model.takeFocus()).toBe('email');
    model.showRestore('offline');
    model.showRestore(null);
    expect(model.takeFocus()).toBeNull();
    model.openMore();
    expect({ more: model.moreOpened, focus: model.takeFocus() }).toEqual({ more: true, focus: 'facebook' });

    // The form already open when the choices first show: its field keeps the keyboard.
    const open = rig().model;
    open.setEmailOpen(true);
    open.showRestore(null);
    expect(open.takeFocus()).toBeNull();
  });

  it('mutes and unmutes the ambience, and names the version', () => {
    const { model, take } = rig();
    model.toggleMute();
    model.toggleMute();
    model.versionKnown('1.2.3');
    expect({ muted: model.muted, version: model.version }).toEqual({ muted: false, version: 'Tulv v1.2.3' });
    expect(take()).toEqual(['mute true', 'mute false']);
  });

  it('reports the leave only once the card has faded out', async () => {
    const { model, fade, take } = rig();
    const leaving = model.leave();
    await settle();
    expect(take()).toEqual(['fade']);
    fade.done!();
    await leaving;
    expect(take()).toEqual(['login_left']);
  });

  it('opens the agreement pages and cancels a browser sign-in', async () => {
    const { model, take } = rig({ open_website: { reject: 'no browser' } });
    model.openPage('privacy');
    model.cancelBrowser();
    await settle();
    expect(take()).toEqual(['open_website {"page":"privacy"}', 'cancel_browser_sign_in', 'warn open_website_failed']);
  });
});

describe('LoginModel: browser sign-ins', () => {
  it('waits for the browser with the controls off, then hands the token to the core', async () => {
    const { model, held, take } = rig({ bridge_oauth: 'hold', login: 'hold' });
    const signing = model.relaySignIn('facebook');
    expect({ status: model.status, waiting: model.waitingBrowser, disabled: model.controlsDisabled }).toEqual({
      status: '«signIn.browserWaiting»', waiting: true, disabled: true,
    });
    held.get('bridge_oauth')!.resolve('relay-token');
    await settle();
    expect({ status: model.status, waiting: model.waitingBrowser }).toEqual({ status: '«connecting»', waiting: false });
    held.get('login')!.resolve(null);
    await signing;
    // Signed in: the controls stay off until the window leaves.
    expect(model.controlsDisabled).toBe(true);
    expect(take()).toEqual([
      'bridge_oauth {"provider":"facebook"}', 'clear', 'clear', 'login {"token":"relay-token","method":"facebook"}',
    ]);
  });

  it.each([
    ['the player cancelled', { reject: new Error('cancelled') }, []],
    ['the address has an account', { reject: 'account_exists' }, ['error «signIn.accountExists»']],
    ['an empty token', '', ['error «loginFailed»']],
    ['a token that is no text', 42, ['error «loginFailed»']],
    ['a known reason', { reject: 'too_many_attempts: wait' }, ['error «signIn.tooMany»']],
    ['a sentence of the core', { reject: '浏览器没有回应。' }, ['error «loginFailed»']],
  ])('a relay sign-in that fails: %s', async (_name, answer, shown) => {
    const { model, take } = rig({ bridge_oauth: answer });
    await model.relaySignIn('apple');
    expect({ status: model.status, waiting: model.waitingBrowser, disabled: model.controlsDisabled }).toEqual({
      status: '', waiting: false, disabled: false,
    });
    expect(take()).toEqual(['bridge_oauth {"provider":"apple"}', 'clear', ...shown]);
  });

  const GOOGLE = { idToken: 'id', accessToken: 'access', firebase: { projectId: 'p1' } };

  it('signs in with Google through the hosted client and signs that client out', async () => {
    const { model, take } = rig({ google_oauth: GOOGLE });
    await model.googleSignIn();
    expect(model.status).toBe('«connecting»');
    expect(take()).toEqual([
      'google_oauth', 'clear', 'client {"projectId":"p1"}', 'signIn id access', 'clear', 'idToken',
      'login {"token":"hosted-token","method":"google"}', 'signOut',
    ]);
  });

  it.each([
    ['a refused login still signs the client out', { google_oauth: GOOGLE, login: { reject: 'account_exists' } },
      ['client {"projectId":"p1"}', 'signIn id access', 'clear', 'idToken', 'login {"token":"hosted-token","method":"google"}', 'signOut', 'error «loginFailed»']],
    ['an answer without tokens', { google_oauth: { idToken: 'id' } }, ['error «loginFailed»']],
    ['a bad configuration', { google_oauth: { ...GOOGLE, firebase: 'bad' } }, ['client "bad"', 'error «loginFailed»']],
    ['the player cancelled', { google_oauth: { reject: 'cancelled' } }, []],
  ])('a Google sign-in that fails: %s', async (_name, answers, after) => {
    const { model, take } = rig(answers);
    await model.googleSignIn();
    expect({ status: model.status, disabled: model.controlsDisabled }).toEqual({ status: '', disabled: false });
    expect(take()).toEqual(['google_oauth', 'clear', ...after]);
  });
});

describe('HeadlineEntrance', () => {
  it('fades in and rises over its time, then draws nothing more', () => {
    const entrance = new HeadlineEntrance();
    expect(entrance.frame(0)).toBeNull();
    expect(entrance.begin(1000, false)).toEqual({ opacity: '0', transform: 'translateY(6.00px)' });
    expect(entrance.frame(1000 + HEADLINE_ENTER_MS / 2)).toEqual({ opacity: '0.75', transform: 'translateY(1.50px)' });
    expect(entrance.frame(1000 + HEADLINE_ENTER_MS)).toEqual({ opacity: '1', transform: '' });
    expect(entrance.frame(5000)).toBeNull();
  });

  it.each([
    ['a still window shows it at once', (e: HeadlineEntrance) => e.begin(10, true), { opacity: '', transform: '' }],
    ['going away ends one under way', (e: HeadlineEntrance) => (e.begin(10, false), e.cut()), { opacity: '1', transform: '' }],
    ['going away after it ended changes nothing', (e: HeadlineEntrance) => (e.begin(10, false), e.frame(2000), e.cut()), null],
  ])('%s', (_name, act, style) => {
    const entrance = new HeadlineEntrance();
    expect(act(entrance)).toEqual(style);
    expect(entrance.frame(20)).toBeNull();
  });
});
