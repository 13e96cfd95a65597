// The view of the sign-in window: one card that offers the sign-in methods
// of the selected route, or, while the core restores a saved session, a
// panel with the state of that restore. The core does the signing in; the
// view starts a method, shows what happens and turns failures into
// catalogue texts. When a sign-in succeeded the core sends `login-leave`;
// the card fades out with its ambience and reports back with `login_left`.
//
// Every text of the catalogue goes into the page as text, never as mark-up.
import { appVersion } from '../../app';
import { assets } from '../../assets';
import { invoke, listen } from '../../bridge';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { createToast, type Toast } from '../../widgets/notice';
import { errorMessage } from '../../player-errors';
import { checkSignInConfig, loadSignInClient } from '../../sign-in/hosted-auth';
import { createAmbience, createVoiceLines, prefersReducedMotion, type VoiceLines } from './ambience';
import { type Attributes, element, link } from './dom';
import { createEmailForm } from './email';
import { bracketParts, cardScale, EMAIL_ONLY_ROUTE, signInErrorKey } from './rules';
import './login.css';

export const HEADLINE_KEYS = ['signIn.headline.grow', 'signIn.headline.talk', 'signIn.headline.love'] as const;
export const HEADLINE_INTERVAL_MS = 4000;
export const TOAST_ERROR_MS = 6000;
export const TOAST_INFO_MS = 3800;
const CARD_MARGIN_PX = 32;

export type RestoreState = string | null;

// The parts of the page the e-mail form shares.
export interface LoginPage {
  card: HTMLElement;
  actions: HTMLElement;
  choices: HTMLElement;
  emailTitle: HTMLElement;
  toast: Toast;
  cleanups: (() => void)[];
  setLoginStatus(text: string, isError?: boolean): void;
  setControlsDisabled(disabled: boolean): void;
  signInErrorCopy(error: unknown): string;
}

// --- Building ---------------------------------------------------------------------------

// Our own icon artwork (constant mark-up, no outside text).
function icon(svg: string): HTMLElement {
  const holder = element('span', 'si-icon', { 'aria-hidden': 'true' });
  holder.innerHTML = svg;
  return holder;
}

const ICONS = {
  google:
    '<svg viewBox="0 0 24 24"><path fill="#4285F4" d="M22.6 12.2c0-.8-.1-1.5-.2-2.2H12v4.2h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2.1-1.9 3.3-4.8 3.3-8z"/>' +
    '<path fill="#34A853" d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.8A11 11 0 0 0 12 23z"/>' +
    '<path fill="#FBBC05" d="M5.8 14.2a6.6 6.6 0 0 1 0-4.3V7H2.1a11 11 0 0 0 0 10z"/>' +
    '<path fill="#EA4335" d="M12 5.4c1.6 0 3.1.6 4.2 1.6l3.2-3.2A11 11 0 0 0 2.1 7l3.7 2.9C6.7 7.3 9.1 5.4 12 5.4z"/></svg>',
  apple:
    '<svg viewBox="0 0 24 24"><path fill="currentColor" d="M16.4 12.6c0-2.5 2-3.7 2.1-3.8-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.2-.9-1.7 0-3.2 1-4 2.4-1.7 3-.4 7.4 1.2 9.8.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.2-.8s1.9.8 3.2.8c1.3 0 2.1-1.2 2.9-2.4.9-1.3 1.3-2.6 1.3-2.7 0 0-2.4-1-2.4-3.7zM14 5.2c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z"/></svg>',
  facebook:
    '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="11" fill="#1877F2"/><path fill="#fff" d="M15.1 12.9l.4-2.9h-2.8V8.2c0-.8.4-1.6 1.7-1.6h1.3V4.1s-1.2-.2-2.3-.2c-2.3 0-3.8 1.4-3.8 3.9V10H7.1v2.9h2.5V20h3.1v-7.1z"/></svg>',
  email:
    '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="5" width="18" height="14" rx="3"/><path d="M4 7l8 6 8-6"/></svg>',
  speaker:
    '<svg class="si-speaker-on" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6"/><path d="M18 6.5a7.5 7.5 0 0 1 0 11"/></svg>' +
    '<svg class="si-speaker-off" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M16 9.5l5 5"/><path d="M21 9.5l-5 5"/></svg>',
  close:
    '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"><path d="M6.5 6.5l11 11"/><path d="M17.5 6.5l-11 11"/></svg>',
};

function pill(attributes: Attributes, svg: string, text: string): HTMLButtonElement {
  return element('button', 'si-pill', { type: 'button', ...attributes }, icon(svg), element('span', '', {}, text));
}

// Fills an element from a catalogue text whose bracketed parts become the
// nodes `bracketed` makes (their text set as text).
function fillBracketed(target: HTMLElement, text: string, bracketed: (inner: string, index: number) => Node): void {
  let index = 0;
  target.replaceChildren(
    ...bracketParts(text).map((part) => (part.bracketed ? bracketed(part.text, index++) : document.createTextNode(part.text))),
  );
}

export function fillHeadline(target: HTMLElement, text: string): void {
  fillBracketed(target, text, (inner) => element('em', '', {}, inner));
}

export function fillAgreement(target: HTMLElement, text: string): void {
  const pages = ['terms', 'privacy'];
  fillBracketed(target, text, (inner, index) =>
    index < pages.length ? link({ 'data-page': pages[index] }, inner) : document.createTextNode(inner),
  );
}

interface Card {
  main: HTMLElement;
  card: HTMLElement;
  titlebar: HTMLElement;
  mute: HTMLButtonElement;
  close: HTMLButtonElement;
  canvas: HTMLCanvasElement;
  headline: HTMLElement;
  emailTitle: HTMLElement;
  restore: HTMLElement;
  restoreTitle: HTMLElement;
  restoreBody: HTMLElement;
  restoreWait: HTMLElement;
  restorePrimary: HTMLButtonElement;
  restoreSecondary: HTMLButtonElement;
  restoreSignOut: HTMLButtonElement;
  actions: HTMLElement;
  choices: HTMLElement;
  google: HTMLButtonElement;
  apple: HTMLButtonElement;
  emailPill: HTMLButtonElement;
  facebook: HTMLButtonElement;
  more: HTMLButtonElement;
  status: HTMLElement;
  cancel: HTMLButtonElement;
  terms: HTMLElement;
  version: HTMLElement;
}

function buildCard(app: HTMLElement): Card {
  const mute = element('button', 'si-round si-mute', { type: 'button', 'aria-label': playerCopy('signIn.mute') }, icon(ICONS.speaker));
  const close = element('button', 'si-round si-window-close', { type: 'button', 'aria-label': playerCopy('close') }, icon(ICONS.close));
  const titlebar = element('div', 'si-titlebar', { 'data-drag-region': '' }, mute, close);
  const brandMark = element('img', 'si-brand-mark', { src: assets.brandMark, alt: '', width: '28', height: '28' });
  const brand = element('div', 'si-brand', {}, brandMark, element('span', 'si-wordmark', {}, 'tulv'));
  const canvas = element('canvas', 'si-voice-canvas', { 'aria-hidden': 'true' });
  const voice = element('div', 'si-voice', {}, canvas);
  const headline = element('h1', 'si-headline', { 'aria-live': 'polite' });
  const emailTitle = element('h2', 'si-email-title', {}, playerCopy('signIn.email'));
  emailTitle.hidden = true;

  const restoreTitle = element('h1', 'si-restore-title');
  const restoreBody = element('p', 'si-restore-body');
  const restoreWait = element(
    'p',
    'si-restore-wait',
    { role: 'status', 'aria-live': 'polite' },
    element('span', 'si-spinner', { 'aria-hidden': 'true' }),
    element('span', 'si-restore-wait-text'),
  );
  const restorePrimary = element('button', 'si-pill is-primary', { type: 'button', 'data-restore': 'primary' });
  const restoreSecondary = link({ 'data-restore': 'secondary' }, '');
  const restoreSignOut = link({ 'data-restore': 'sign-out' }, playerCopy('signOut'));
  const restore = element(
    'div',
    'si-restore',
    {},
    restoreTitle,
    restoreBody,
    restoreWait,
    restorePrimary,
    element('div', 'si-restore-links', {}, restoreSecondary, restoreSignOut),
  );
  restore.hidden = true;

  const google = pill({ 'data-method': 'google' }, ICONS.google, playerCopy('signIn.google'));
  const apple = pill({ 'data-method': 'apple' }, ICONS.apple, playerCopy('signIn.apple'));
  const emailPill = pill({ 'data-action': 'email' }, ICONS.email, playerCopy('signIn.email'));
  const facebook = pill({ 'data-method': 'facebook' }, ICONS.facebook, playerCopy('signIn.facebook'));
  facebook.hidden = true;
  const more = link({ 'data-action': 'more' }, playerCopy('signIn.moreOptions'));
  const choices = element('div', 'si-choices', {}, google, apple, emailPill, facebook, more);
  const actions = element('div', 'si-actions', {}, choices);

  const statusLine = element('p', 'login-status', { role: 'status', 'aria-live': 'polite' });
  const cancel = link({ 'data-action': 'cancel-browser' }, playerCopy('cancel'));
  cancel.hidden = true;
  const status = element('div', 'si-status', {}, statusLine, cancel);
  const terms = element('p', 'si-terms');
  fillAgreement(terms, playerCopy('signIn.agreement'));
  const version = element('p', 'si-version');

  const card = element(
    'section',
    'si-signup',
    { 'aria-label': playerCopy('signIn.logIn') },
    titlebar,
    brand,
    element('div', 'si-fill'),
    voice,
    headline,
    emailTitle,
    restore,
    element('div', 'si-fill'),
    actions,
    status,
    terms,
    version,
  );
  const main = element('main', 'si', {}, card);
  app.replaceChildren(main);
  return {
    main, card, titlebar, mute, close, canvas, headline, emailTitle, restore, restoreTitle, restoreBody,
    restoreWait, restorePrimary, restoreSecondary, restoreSignOut, actions, choices, google, apple, emailPill,
    facebook, more, status: statusLine, cancel, terms, version,
  };
}

// --- Mounting ---------------------------------------------------------------------------

function warn(event: string): (error: unknown) => void {
  return (error) => logEvent('app', event, null, { error: errorMessage(error) }, 'warn');
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// The window opens hidden and is shown when the page says it is ready. A
// hidden page gets no animation frames, so there the rendered view is the
// readiness (the first frame is drawn as the window maps); a page already on
// screen waits for its second frame, so that it never shows half drawn.
function firstRender(): Promise<void> {
  if (document.visibilityState === 'hidden') return Promise.resolve();
  return nextFrame().then(nextFrame);
}

interface GoogleAnswer {
  idToken: string;
  accessToken: string;
  firebase: unknown;
}

export async function mountLogin(app: HTMLElement): Promise<void> {
  const root = document.documentElement;
  root.classList.add('login-view');
  app.dataset.view = 'login';
  document.title = `Tulv · ${playerCopy('signIn.logIn')}`;

  const ui = buildCard(app);
  const toast = createToast(ui.card, { extraClass: 'is-card', errorMs: TOAST_ERROR_MS, infoMs: TOAST_INFO_MS });
  const cleanups: (() => void)[] = [];
  const state = {
    route: '',
    endpoint: '',
    moreOpened: false,
    headlineIndex: 0,
    headlineTimer: undefined as number | undefined,
    restoring: false,
  };

  ui.terms.addEventListener('click', (event) => {
    const target = (event.target as Element | null)?.closest('[data-page]');
    if (!target || !ui.terms.contains(target)) return;
    invoke('open_website', { page: target.getAttribute('data-page') }).catch(warn('open_website_failed'));
  });

  for (const picker of document.querySelectorAll('.language-picker')) ui.titlebar.insertBefore(picker, ui.mute);
  ui.titlebar.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target !== ui.titlebar) return;
    invoke('plugin:window|start_dragging').catch(() => {});
  });

  const ambience = createAmbience();
  ui.mute.addEventListener('click', () => {
    const muted = !ui.mute.classList.contains('is-muted');
    ui.mute.classList.toggle('is-muted', muted);
    ui.mute.setAttribute('aria-label', playerCopy(muted ? 'signIn.unmute' : 'signIn.mute'));
    ambience.mute(muted);
  });

  let voice: VoiceLines | null = null;
  let unloaded = false;
  window.addEventListener('pagehide', () => {
    if (unloaded) return;
    unloaded = true;
    stopHeadline();
    voice?.stop();
    void ambience.stop(0);
    for (const cleanup of [...cleanups].reverse()) {
      try {
        cleanup();
      } catch {
        // The page is going away; the other clean-ups still run.
      }
    }
  });

  const rescale = () => {
    const width = ui.card.offsetWidth;
    const height = ui.card.offsetHeight;
    const scale = cardScale({ width: window.innerWidth, height: window.innerHeight }, { width, height }, CARD_MARGIN_PX);
    ui.card.style.setProperty('--si-scale', String(scale));
  };
  rescale();
  window.addEventListener('resize', rescale);
  const observer = new ResizeObserver(rescale);
  observer.observe(ui.card);
  cleanups.push(() => {
    window.removeEventListener('resize', rescale);
    observer.disconnect();
  });

  const stopLeave = await listen('login-leave', () => {
    root.classList.add('leaving');
    void ambience.stop(prefersReducedMotion() ? 200 : 300).then(() => invoke('login_left'));
  });
  cleanups.push(stopLeave);

  root.classList.add('rising');
  ambience.start();
  appVersion().then(
    (version) => (ui.version.textContent = `Tulv v${version}`),
    () => {},
  );
  ui.close.addEventListener('click', () => {
    invoke('plugin:window|close').catch(() => {});
  });
  voice = createVoiceLines(ui.canvas);

  // --- Headline ---
  function showHeadline() {
    fillHeadline(ui.headline, playerCopy(HEADLINE_KEYS[state.headlineIndex]));
    ui.headline.classList.remove('is-entering');
    void ui.headline.offsetWidth;
    ui.headline.classList.add('is-entering');
    voice?.speak();
    state.headlineIndex = (state.headlineIndex + 1) % HEADLINE_KEYS.length;
  }
  function startHeadline() {
    if (state.headlineTimer !== undefined) return;
    showHeadline();
    state.headlineTimer = window.setInterval(showHeadline, HEADLINE_INTERVAL_MS);
  }
  function stopHeadline() {
    window.clearInterval(state.headlineTimer);
    state.headlineTimer = undefined;
  }

  // --- Status and controls ---
  function setLoginStatus(text: string, isError = false) {
    if (isError && text !== '') {
      ui.status.textContent = '';
      toast.show(text, 'error');
      return;
    }
    if (text !== '') toast.clear();
    ui.status.textContent = text;
  }
  // The controls as built (the e-mail form's included, built below).
  let actionControls: (HTMLButtonElement | HTMLInputElement)[] = [];
  function setControlsDisabled(disabled: boolean) {
    for (const control of actionControls) control.disabled = disabled;
  }
  function signInErrorCopy(error: unknown): string {
    return playerCopy(signInErrorKey(error));
  }

  const page: LoginPage = {
    card: ui.card,
    actions: ui.actions,
    choices: ui.choices,
    emailTitle: ui.emailTitle,
    toast,
    cleanups,
    setLoginStatus,
    setControlsDisabled,
    signInErrorCopy,
  };
  const email = createEmailForm(page);
  actionControls = [...ui.actions.querySelectorAll<HTMLButtonElement | HTMLInputElement>('button, input')];
  let choicesShown = false;

  // --- Choices ---
  function updateMethodChoices() {
    const emailOnly = state.route === EMAIL_ONLY_ROUTE;
    ui.google.hidden = emailOnly;
    ui.apple.hidden = emailOnly;
    ui.facebook.hidden = emailOnly || !state.moreOpened;
    ui.more.hidden = emailOnly || state.moreOpened;
  }

  // --- Restore panel ---
  function drawRestore(title: string | null, body: string | null, wait: boolean, primary: string | null, secondary: string | null) {
    ui.restoreTitle.hidden = title === null;
    ui.restoreTitle.textContent = title ?? '';
    ui.restoreBody.hidden = body === null;
    ui.restoreBody.textContent = body ?? '';
    ui.restoreWait.hidden = !wait;
    ui.restoreWait.querySelector('.si-restore-wait-text')!.textContent = wait ? playerCopy('connecting') : '';
    for (const [control, kind] of [
      [ui.restorePrimary, primary],
      [ui.restoreSecondary, secondary],
    ] as const) {
      control.hidden = kind === null;
      control.dataset.kind = kind ?? '';
      control.textContent = kind === null ? '' : playerCopy(kind === 'retry' ? 'game.retry' : 'update.download');
      control.disabled = false;
    }
  }
  function showRestoreState(restore: RestoreState) {
    if (restore === null || restore === undefined) {
      state.restoring = false;
      ui.restore.hidden = true;
      ui.card.classList.remove('is-restoring');
      setLoginStatus('');
      setControlsDisabled(false);
      email.refresh();
      updateMethodChoices();
      startHeadline();
      // The first time the choices show, the keyboard starts on the e-mail
      // method (Enter opens the form with the address field focused).
      if (!choicesShown && !ui.choices.hidden && (document.activeElement === document.body || !document.activeElement)) {
        ui.emailPill.focus();
      }
      choicesShown = true;
      return;
    }
    state.restoring = true;
    ui.card.classList.add('is-restoring');
    ui.restore.hidden = false;
    stopHeadline();
    ui.restoreSignOut.disabled = false;
    switch (restore) {
      case 'connecting':
        drawRestore(null, null, true, null, null);
        break;
      case 'offline':
        drawRestore(playerCopy('game.connectionFailed'), null, false, 'retry', null);
        break;
      case 'update_required':
        drawRestore(playerCopy('update.title'), playerCopy('update.body'), false, 'download', 'retry');
        break;
      default:
        drawRestore(playerCopy('game.operationFailed'), null, false, 'retry', 'download');
    }
  }
  function wireRestorePanel() {
    const onAction = (control: HTMLButtonElement) => () => {
      if (control.dataset.kind === 'retry') {
        drawRestore(null, null, true, null, null);
        invoke('retry_restore').catch(warn('retry_restore_failed'));
      } else if (control.dataset.kind === 'download') {
        invoke('open_website').catch(warn('open_website_failed'));
      }
    };
    ui.restorePrimary.addEventListener('click', onAction(ui.restorePrimary));
    ui.restoreSecondary.addEventListener('click', onAction(ui.restoreSecondary));
    ui.restoreSignOut.addEventListener('click', async () => {
      const controls = [ui.restoreSignOut, ui.restorePrimary, ui.restoreSecondary];
      for (const control of controls) control.disabled = true;
      try {
        await invoke('cancel_restore');
        showRestoreState(null);
      } catch (error) {
        warn('cancel_restore_failed')(error);
        for (const control of controls) control.disabled = false;
      }
    });
  }

  function reportLoginReady() {
    void firstRender()
      .then(() => invoke('login_ready'))
      .catch(warn('login_ready_failed'));
  }

  // --- Browser sign-ins ---
  async function waitForBrowser<T>(text: string, running: Promise<T>): Promise<T> {
    setLoginStatus(text);
    ui.cancel.hidden = false;
    try {
      return await running;
    } finally {
      ui.cancel.hidden = true;
    }
  }
  function failSignIn(error: unknown, accountExistsCopy: boolean) {
    const reason = errorMessage(error);
    if (reason === 'cancelled') {
      setLoginStatus('');
    } else if (accountExistsCopy && reason === 'account_exists') {
      setLoginStatus(playerCopy('signIn.accountExists'), true);
    } else {
      setLoginStatus(signInErrorCopy(error), true);
    }
    setControlsDisabled(false);
  }
  async function googleSignIn() {
    setControlsDisabled(true);
    try {
      const answer = await waitForBrowser(playerCopy('browser'), invoke<GoogleAnswer>('google_oauth'));
      if (typeof answer?.idToken !== 'string' || typeof answer?.accessToken !== 'string') {
        throw new Error('Google 登录的回答无效。');
      }
      const client = await loadSignInClient(checkSignInConfig(answer.firebase));
      await client.signInWithGoogle(answer.idToken, answer.accessToken);
      setLoginStatus(playerCopy('connecting'));
      try {
        const token = await client.idToken();
        await invoke('login', { token, method: 'google' });
      } finally {
        // The core keeps the session; the hosted client's sign-in was only
        // the way to the token.
        await client.signOut().catch(() => {});
      }
    } catch (error) {
      failSignIn(error, false);
    }
  }
  async function relaySignIn(provider: 'apple' | 'facebook') {
    setControlsDisabled(true);
    try {
      const token = await waitForBrowser(playerCopy('signIn.browserWaiting'), invoke<string>('bridge_oauth', { provider }));
      if (typeof token !== 'string' || token === '') throw new Error('登录令牌无效。');
      setLoginStatus(playerCopy('connecting'));
      await invoke('login', { token, method: provider });
    } catch (error) {
      failSignIn(error, true);
    }
  }

  // --- Guarded set-up ---
  try {
    wireRestorePanel();
    cleanups.push(await listen<RestoreState>('session-restore', (event) => showRestoreState(event.payload ?? null)));
    const view = await invoke<{ restore: RestoreState; route: string; endpoint: string }>('login_view');
    if (typeof view?.route !== 'string' || typeof view?.endpoint !== 'string') throw new Error('登录窗口的回答无效。');
    state.route = view.route;
    showRestoreState(view.restore ?? null);
    reportLoginReady();
    state.endpoint = view.endpoint;
    cleanups.push(
      await listen<{ id?: unknown; url?: unknown }>('gateway-route', (event) => {
        const id = event.payload?.id;
        const url = event.payload?.url;
        if (typeof id === 'string') state.route = id;
        updateMethodChoices();
        if (typeof url === 'string') {
          state.endpoint = url;
          email.routeHook(url);
        }
      }),
    );
    ui.more.addEventListener('click', () => {
      state.moreOpened = true;
      updateMethodChoices();
      ui.facebook.focus();
    });
    ui.cancel.addEventListener('click', () => {
      invoke('cancel_browser_sign_in').catch(() => {});
    });
    ui.google.addEventListener('click', () => void googleSignIn());
    ui.apple.addEventListener('click', () => void relaySignIn('apple'));
    ui.facebook.addEventListener('click', () => void relaySignIn('facebook'));
    email.wire(state.endpoint);
  } catch (error) {
    if (!state.restoring) startHeadline();
    toast.show(playerCopy('loginFailed'), 'error');
    reportLoginReady();
  }
}
