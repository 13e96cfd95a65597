// The sign-in window's state as data: the route and the service's address,
// the restore of a saved session and its panel, the sign-in methods and
// their browser waits, the status line and the flags the card draws, and
// the headline's entrance. The core does the signing in; the model starts
// a method, follows what happens and turns failures into catalogue texts.
// Every change calls `changed`; the view only draws what it reads here.
import type { invoke } from '../../bridge';
import type { RelayProvider, RestoreState } from '../../bridge-map';
import type { CatalogueKey } from '../../i18n';
import { errorMessage } from '../../player-errors';
import type { SignInClient } from '../../sign-in/hosted-auth';
import { EMAIL_ONLY_ROUTE, signInErrorKey } from './rules';

export type RestoreAction = 'retry' | 'download';
export type AgreementPage = 'terms' | 'privacy';

export interface RestoreDrawing {
  title: CatalogueKey | null;
  body: CatalogueKey | null;
  wait: boolean;
  primary: RestoreAction | null;
  secondary: RestoreAction | null;
}

// What the panel shows for a restore state; a state it does not know is a
// failure.
export function restoreDrawing(restore: string): RestoreDrawing {
  switch (restore) {
    case 'connecting':
      return { title: null, body: null, wait: true, primary: null, secondary: null };
    case 'offline':
      return { title: 'game.connectionFailed', body: null, wait: false, primary: 'retry', secondary: null };
    case 'update_required':
      return { title: 'update.title', body: 'update.body', wait: false, primary: 'download', secondary: 'retry' };
    default:
      return { title: 'game.operationFailed', body: null, wait: false, primary: 'retry', secondary: 'download' };
  }
}

export interface LoginView {
  route: string;
  endpoint: string;
  restore: RestoreState;
}

// The core's answer to `login_view`; a route and an address are needed.
export function readLoginView(answer: unknown): LoginView {
  const view = answer as { restore?: RestoreState; route?: unknown; endpoint?: unknown } | null;
  if (typeof view?.route !== 'string' || typeof view.endpoint !== 'string') {
    throw new Error('登录窗口的回答无效。');
  }
  return { route: view.route, endpoint: view.endpoint, restore: view.restore ?? null };
}

interface GoogleAnswer {
  idToken: string;
  accessToken: string;
  firebase: unknown;
}

function isGoogleAnswer(value: unknown): value is GoogleAnswer {
  const answer = value as Partial<GoogleAnswer> | null;
  return typeof answer?.idToken === 'string' && typeof answer.accessToken === 'string';
}

export interface LoginHooks {
  invoke: typeof invoke;
  // A hosted sign-in client for the configuration the core handed over
  // (checked on the way: a bad one rejects).
  signInClient(config: unknown): Promise<SignInClient>;
  copy(key: CatalogueKey): string;
  showError(text: string): void;
  clearToast(): void;
  headline: { start(): void; stop(): void };
  mute(muted: boolean): void;
  // The card's fade-out as the window leaves.
  fadeOut(): Promise<void>;
  // Says `login_ready` once the page is drawn.
  reportReady(): void;
  warn(event: string, error: unknown): void;
  changed(): void;
}

export type Focus = 'email' | 'facebook';

export class LoginModel {
  route = '';
  endpoint = '';
  // undefined until the core said whether a session is being restored.
  restore: RestoreState | undefined = undefined;
  // What the restore panel draws: the core's state, or "connecting" from a
  // retry until the core sends the next one.
  panel: string | null = null;
  signingOut = false;
  status = '';
  waitingBrowser = false;
  controlsDisabled = false;
  emailOpen = false;
  moreOpened = false;
  muted = false;
  version = '';

  private choicesShown = false;
  private focus: Focus | null = null;

  constructor(private readonly hooks: LoginHooks) {}

  // --- What the view reads

  restoring(): boolean {
    return this.restore !== undefined && this.restore !== null;
  }

  drawing(): RestoreDrawing | null {
    return this.restoring() && this.panel !== null ? restoreDrawing(this.panel) : null;
  }

  emailOnly(): boolean {
    return this.route === EMAIL_ONLY_ROUTE;
  }

  // The control to focus after this drawing, once.
  takeFocus(): Focus | null {
    const focus = this.focus;
    this.focus = null;
    return focus;
  }

  // --- The core's word

  // Asks the core for the view, once, as the window opens. A refusal (or an
  // answer without a route) leaves the choices with loginFailed.
  async open(): Promise<void> {
    try {
      const view = readLoginView(await this.hooks.invoke('login_view'));
      this.route = view.route;
      this.endpoint = view.endpoint;
      this.showRestore(view.restore);
    } catch {
      // No word on a restore is none: the choices show as they do after one.
      if (this.restore === undefined) this.showRestore(null);
      else if (this.restore === null) this.hooks.headline.start();
      this.hooks.showError(this.hooks.copy('loginFailed'));
    }
    this.hooks.reportReady();
  }

  showRestore(state: RestoreState): void {
    this.restore = state;
    this.panel = state;
    if (state !== null) {
      this.hooks.headline.stop();
      this.hooks.changed();
      return;
    }
    // The first time the choices show, the keyboard starts on the e-mail
    // method (Enter opens the form with the address field focused).
    if (!this.choicesShown) {
      this.choicesShown = true;
      if (!this.emailOpen) this.focus = 'email';
    }
    this.controlsDisabled = false;
    this.setStatus('');
    this.hooks.headline.start();
  }

  routeChanged(payload: unknown): void {
    const route = payload as { id?: unknown; url?: unknown } | null | undefined;
    if (typeof route?.id === 'string') this.route = route.id;
    if (typeof route?.url === 'string') this.endpoint = route.url;
    this.hooks.changed();
  }

  versionKnown(version: string): void {
    this.version = `Tulv v${version}`;
    this.hooks.changed();
  }

  // The sign-in succeeded: the card fades out, then tells the core it left.
  async leave(): Promise<void> {
    await this.hooks.fadeOut();
    await this.hooks.invoke('login_left');
  }

  // --- The restore panel

  restoreAction(action: RestoreAction | null): void {
    if (action === 'retry') {
      this.panel = 'connecting';
      this.hooks.changed();
      this.hooks.invoke('retry_restore').catch((error: unknown) => this.hooks.warn('retry_restore_failed', error));
    } else if (action === 'download') {
      this.hooks.invoke('open_website').catch((error: unknown) => this.hooks.warn('open_website_failed', error));
    }
  }

  async signOutOfRestore(): Promise<void> {
    this.signingOut = true;
    this.hooks.changed();
    try {
      await this.hooks.invoke('cancel_restore');
      this.showRestore(null);
    } catch (error) {
      this.hooks.warn('cancel_restore_failed', error);
    }
    this.signingOut = false;
    this.hooks.changed();
  }

  // --- Status and flags

  // An error goes to the toast and empties the line; any other text
  // replaces the toast.
  setStatus(text: string, isError = false): void {
    if (isError && text !== '') {
      this.status = '';
      this.hooks.showError(text);
    } else {
      if (text !== '') this.hooks.clearToast();
      this.status = text;
    }
    this.hooks.changed();
  }

  setControlsDisabled(disabled: boolean): void {
    this.controlsDisabled = disabled;
    this.hooks.changed();
  }

  errorCopy(error: unknown): string {
    return this.hooks.copy(signInErrorKey(error));
  }

  setEmailOpen(open: boolean): void {
    this.emailOpen = open;
    this.hooks.changed();
  }

  openMore(): void {
    this.moreOpened = true;
    this.focus = 'facebook';
    this.hooks.changed();
  }

  toggleMute(): void {
    this.muted = !this.muted;
    this.hooks.mute(this.muted);
    this.hooks.changed();
  }

  openPage(page: AgreementPage): void {
    this.hooks.invoke('open_website', { page }).catch((error: unknown) => this.hooks.warn('open_website_failed', error));
  }

  // --- Browser sign-ins

  async googleSignIn(): Promise<void> {
    this.setControlsDisabled(true);
    try {
      const answer = await this.waitForBrowser(this.hooks.copy('browser'), this.hooks.invoke('google_oauth'));
      if (!isGoogleAnswer(answer)) throw new Error('Google 登录的回答无效。');
      const client = await this.hooks.signInClient(answer.firebase);
      await client.signInWithGoogle(answer.idToken, answer.accessToken);
      this.setStatus(this.hooks.copy('connecting'));
      try {
        const token = await client.idToken();
        await this.hooks.invoke('login', { token, method: 'google' });
      } finally {
        // The core keeps the session; the hosted client's sign-in was only
        // the way to the token.
        await client.signOut().catch(() => {});
      }
    } catch (error) {
      this.failSignIn(error, false);
    }
  }

  async relaySignIn(provider: RelayProvider): Promise<void> {
    this.setControlsDisabled(true);
    try {
      const token = await this.waitForBrowser(
        this.hooks.copy('signIn.browserWaiting'),
        this.hooks.invoke('bridge_oauth', { provider }),
      );
      if (typeof token !== 'string' || token === '') throw new Error('登录令牌无效。');
      this.setStatus(this.hooks.copy('connecting'));
      await this.hooks.invoke('login', { token, method: provider });
    } catch (error) {
      this.failSignIn(error, true);
    }
  }

  cancelBrowser(): void {
    this.hooks.invoke('cancel_browser_sign_in').catch(() => {});
  }

  private async waitForBrowser<T>(text: string, running: Promise<T>): Promise<T> {
    this.setStatus(text);
    this.waitingBrowser = true;
    this.hooks.changed();
    try {
      return await running;
    } finally {
      this.waitingBrowser = false;
      this.hooks.changed();
    }
  }

  private failSignIn(error: unknown, accountExistsCopy: boolean): void {
    const reason = errorMessage(error);
    if (reason === 'cancelled') this.setStatus('');
    else if (accountExistsCopy && reason === 'account_exists') this.setStatus(this.hooks.copy('signIn.accountExists'), true);
    else this.setStatus(this.errorCopy(error), true);
    this.setControlsDisabled(false);
  }
}

// --- The headline's entrance

export const HEADLINE_ENTER_MS = 900;

export interface EntranceStyle {
  opacity: string;
  transform: string;
}

// A new headline's entrance at `progress` (0 to 1): it fades in and rises
// 6 px, easing out.
export function headlineEntrance(progress: number): { opacity: number; rise: number } {
  const eased = 1 - (1 - Math.min(1, Math.max(0, progress))) ** 2;
  return { opacity: eased, rise: 6 * (1 - eased) };
}

// Each new headline enters on the ambient clock (times are handed in); a
// still window (reduced motion, or away, where no clock runs) shows it at
// once. The answers are the styles to set, null for none.
export class HeadlineEntrance {
  private since: number | null = null;

  begin(now: number, still: boolean): EntranceStyle {
    if (still) {
      this.since = null;
      return { opacity: '', transform: '' };
    }
    this.since = now;
    return this.frame(now)!;
  }

  frame(now: number): EntranceStyle | null {
    if (this.since === null) return null;
    const { opacity, rise } = headlineEntrance((now - this.since) / HEADLINE_ENTER_MS);
    if (opacity >= 1) this.since = null;
    return { opacity: String(opacity), transform: rise > 0 ? `translateY(${rise.toFixed(2)}px)` : '' };
  }

  // The clock stops while the window is away: an entrance under way ends
  // (drawn whole); a finished one is left as it is.
  cut(): EntranceStyle | null {
    if (this.since === null) return null;
    this.since = Number.NEGATIVE_INFINITY;
    return this.frame(0);
  }
}
