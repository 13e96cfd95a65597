// The view of the sign-in window: one card that offers the sign-in methods
// of the selected route, or, while the core restores a saved session, a
// panel with the state of that restore. The core does the signing in; the
// view starts a method, shows what happens and turns failures into
// catalogue texts. When a sign-in succeeded the core sends `login-leave`;
// the card fades out with its ambience and reports back with `login_left`.
//
// Every text of the catalogue goes into the page as text, never as mark-up.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { appVersion } from '../../app';
import { assets } from '../../assets';
import { invoke } from '../../bridge';
import type { RelayProvider, RestoreState } from '../../bridge-map';
import { useAmbientFrame } from '../../hooks/use-ambient-frame';
import { useAway } from '../../hooks/use-away';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { playerCopy, type CatalogueKey } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../../shell';
import { checkSignInConfig, loadSignInClient } from '../../sign-in/hosted-auth';
import { Toast, useToast } from '../../widgets/toast';
import { createAmbience, prefersReducedMotion, type Ambience } from './ambience';
import { EmailForm } from './email-form';
import { HeadlineRotation, type ShownHeadline } from './headline';
import { AppleIcon, CloseIcon, EmailIcon, FacebookIcon, GoogleIcon, SpeakerIcon } from './icons';
import { bracketParts, cardScale, EMAIL_ONLY_ROUTE, signInErrorKey } from './rules';
import { VoiceLines, type VoiceControl } from './voice-lines';
import './login.css';

export const TOAST_ERROR_MS = 6000;
export const TOAST_INFO_MS = 3800;
const CARD_MARGIN_PX = 32;
const AGREEMENT_PAGES = ['terms', 'privacy'] as const;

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

// The headline: its bracketed parts emphasised, every part set as text.
export function Headline({ text }: { text: string }) {
  return <>{bracketParts(text).map((part, i) => (part.bracketed ? <em key={i}>{part.text}</em> : part.text))}</>;
}

// The agreement: its first two bracketed parts link the terms and the
// privacy pages, any further one stays text.
export function Agreement({ text, onOpen }: { text: string; onOpen: (page: 'terms' | 'privacy') => void }) {
  let index = 0;
  return (
    <>
      {bracketParts(text).map((part, i) => {
        if (!part.bracketed) return part.text;
        const page = AGREEMENT_PAGES[index++];
        if (!page) return part.text;
        return (
          <button key={i} type="button" class="si-link" data-page={page} onClick={() => onOpen(page)}>
            {part.text}
          </button>
        );
      })}
    </>
  );
}

interface RestoreDrawing {
  title: CatalogueKey | null;
  body: CatalogueKey | null;
  wait: boolean;
  primary: 'retry' | 'download' | null;
  secondary: 'retry' | 'download' | null;
}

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

export const SPIN_MS = 900;
export const HEADLINE_ENTER_MS = 900;

// A turning ring, one turn in SPIN_MS, on the ambient clock.
function Spinner() {
  const ring = useRef<HTMLSpanElement>(null);
  useAmbientFrame((now) => {
    if (ring.current && ring.current.offsetParent !== null) {
      ring.current.style.transform = `rotate(${Math.round(((now % SPIN_MS) / SPIN_MS) * 360)}deg)`;
    }
  });
  return <span ref={ring} class="si-spinner" aria-hidden="true" />;
}

// A new headline's entrance at `progress` (0 to 1): it fades in and rises
// 6 px, easing out.
export function headlineEntrance(progress: number): { opacity: number; rise: number } {
  const eased = 1 - (1 - Math.min(1, Math.max(0, progress))) ** 2;
  return { opacity: eased, rise: 6 * (1 - eased) };
}

const actionText = (kind: 'retry' | 'download') => playerCopy(kind === 'retry' ? 'game.retry' : 'update.download');

// `serial` counts the states the core sent: the same state sent again is
// drawn again (after a retry drew "connecting" here).
function RestorePanel({ restore, serial, onShown }: { restore: string | null; serial: number; onShown: (state: RestoreState) => void }) {
  const [drawn, setDrawn] = useState<string | null>(restore);
  const [signingOut, setSigningOut] = useState(false);
  useLayoutEffect(() => setDrawn(restore), [restore, serial]);
  const drawing = drawn === null ? null : restoreDrawing(drawn);
  const act = (kind: 'retry' | 'download' | null) => () => {
    if (kind === 'retry') {
      setDrawn('connecting');
      invoke('retry_restore').catch(warn('retry_restore_failed'));
    } else if (kind === 'download') {
      invoke('open_website').catch(warn('open_website_failed'));
    }
  };
  const signOut = async () => {
    setSigningOut(true);
    try {
      await invoke('cancel_restore');
      onShown(null);
    } catch (error) {
      warn('cancel_restore_failed')(error);
    } finally {
      setSigningOut(false);
    }
  };
  return (
    <div class="si-restore" hidden={restore === null}>
      <h1 class="si-restore-title" hidden={!drawing?.title}>
        {drawing?.title ? playerCopy(drawing.title) : ''}
      </h1>
      <p class="si-restore-body" hidden={!drawing?.body}>
        {drawing?.body ? playerCopy(drawing.body) : ''}
      </p>
      <p class="si-restore-wait" role="status" aria-live="polite" hidden={!drawing?.wait}>
        <Spinner />
        <span class="si-restore-wait-text">{drawing?.wait ? playerCopy('connecting') : ''}</span>
      </p>
      <button
        type="button"
        class="si-pill is-primary"
        data-restore="primary"
        data-kind={drawing?.primary ?? ''}
        hidden={!drawing?.primary}
        disabled={signingOut}
        onClick={act(drawing?.primary ?? null)}
      >
        {drawing?.primary ? actionText(drawing.primary) : ''}
      </button>
      <div class="si-restore-links">
        <button
          type="button"
          class="si-link"
          data-restore="secondary"
          data-kind={drawing?.secondary ?? ''}
          hidden={!drawing?.secondary}
          disabled={signingOut}
          onClick={act(drawing?.secondary ?? null)}
        >
          {drawing?.secondary ? actionText(drawing.secondary) : ''}
        </button>
        <button type="button" class="si-link" data-restore="sign-out" disabled={signingOut} onClick={() => void signOut()}>
          {playerCopy('signOut')}
        </button>
      </div>
    </div>
  );
}

// The card keeps to the window: scaled down, never up, with a margin.
function useCardScale(card: { current: HTMLElement | null }) {
  useEffect(() => {
    const element = card.current;
    if (!element) return;
    const rescale = () => {
      const scale = cardScale(
        { width: window.innerWidth, height: window.innerHeight },
        { width: element.offsetWidth, height: element.offsetHeight },
        CARD_MARGIN_PX,
      );
      element.style.setProperty('--si-scale', String(scale));
    };
    rescale();
    window.addEventListener('resize', rescale);
    const observer = new ResizeObserver(rescale);
    observer.observe(element);
    return () => {
      window.removeEventListener('resize', rescale);
      observer.disconnect();
    };
  }, [card]);
}

// The headline rotation on the window's clock; each new line replays its
// entrance and gives the voice lines a burst.
const windowTimers = {
  set: (work: () => void, ms: number) => window.setTimeout(work, ms),
  clear: (id: unknown) => window.clearTimeout(id as number),
};

function useHeadline(voice: { current: VoiceControl | null }, away: boolean) {
  const [shown, setShown] = useState<ShownHeadline | null>(null);
  const rotation = useMemo(
    () =>
      new HeadlineRotation(windowTimers, (headline) => {
        setShown(headline);
        voice.current?.speak();
      }),
    [voice],
  );
  useEffect(() => rotation.setAway(away), [rotation, away]);
  useEffect(() => () => rotation.stop(), [rotation]);
  // Stable, so that the view's effects may call them without running again.
  const start = useCallback(() => rotation.start(), [rotation]);
  const stop = useCallback(() => rotation.stop(), [rotation]);
  return { shown, start, stop };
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

export function LoginView({ picker }: ViewProps) {
  const card = useRef<HTMLElement>(null);
  const headlineElement = useRef<HTMLHeadingElement>(null);
  const emailPill = useRef<HTMLButtonElement>(null);
  const facebookPill = useRef<HTMLButtonElement>(null);
  const voice = useRef<VoiceControl | null>(null);
  const ambience = useRef<Ambience | null>(null);
  const toast = useToast({ errorMs: TOAST_ERROR_MS, infoMs: TOAST_INFO_MS });
  const away = useAway();
  const headline = useHeadline(voice, away);
  const { start: startHeadline, stop: stopHeadline } = headline;

  const [route, setRoute] = useState('');
  const [endpoint, setEndpoint] = useState('');
  const [moreOpened, setMoreOpened] = useState(false);
  // undefined until the core said whether a session is being restored.
  const [restoreShown, setRestoreShown] = useState<{ state: RestoreState | undefined; serial: number }>({
    state: undefined,
    serial: 0,
  });
  const restore = restoreShown.state;
  const restoreNow = useRef<RestoreState | undefined>(undefined);
  const [status, setStatus] = useState('');
  const [waitingBrowser, setWaitingBrowser] = useState(false);
  const [controlsDisabled, setControlsDisabled] = useState(false);
  const [emailOpen, setEmailOpen] = useState(false);
  const [muted, setMuted] = useState(false);
  const [version, setVersion] = useState('');
  const choicesShown = useRef(false);
  const focusFacebook = useRef(false);
  const restoring = restore !== undefined && restore !== null;

  useLayoutEffect(() => {
    const root = document.documentElement;
    document.title = `Tulv · ${playerCopy('signIn.logIn')}`;
    root.classList.add('rising');
    const sound = createAmbience();
    ambience.current = sound;
    sound.start();
    const onVisibility = () => sound.hide(document.visibilityState === 'hidden');
    document.addEventListener('visibilitychange', onVisibility);
    let unloaded = false;
    const onPageHide = () => {
      if (unloaded) return;
      unloaded = true;
      stopHeadline();
      voice.current?.stop();
      void sound.stop(0);
    };
    window.addEventListener('pagehide', onPageHide);
    appVersion().then((v) => setVersion(`Tulv v${v}`), () => {});
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onPageHide);
      onPageHide();
    };
  }, [stopHeadline]);
  useCardScale(card);

  function setLoginStatus(text: string, isError = false) {
    if (isError && text !== '') {
      setStatus('');
      toast.show(text, 'error');
      return;
    }
    if (text !== '') toast.clear();
    setStatus(text);
  }
  const signInErrorCopy = (error: unknown) => playerCopy(signInErrorKey(error));

  function showRestoreState(state: RestoreState) {
    restoreNow.current = state;
    setRestoreShown((shown) => ({ state, serial: shown.serial + 1 }));
    if (state !== null) {
      headline.stop();
      return;
    }
    setLoginStatus('');
    setControlsDisabled(false);
    headline.start();
  }

  // The first time the choices show, the keyboard starts on the e-mail
  // method (Enter opens the form with the address field focused).
  useLayoutEffect(() => {
    if (restore !== null || choicesShown.current) return;
    choicesShown.current = true;
    if (!emailOpen && (document.activeElement === document.body || !document.activeElement)) emailPill.current?.focus();
  }, [restore, emailOpen]);
  useLayoutEffect(() => {
    if (!focusFacebook.current) return;
    focusFacebook.current = false;
    facebookPill.current?.focus();
  }, [moreOpened]);
  // Each new headline plays its entrance (none when the player asks for
  // reduced motion or the window is away).
  const entered = useRef<number | null>(null);
  const drawEntrance = (now: number) => {
    const element = headlineElement.current;
    if (!element || entered.current === null) return;
    const { opacity, rise } = headlineEntrance((now - entered.current) / HEADLINE_ENTER_MS);
    element.style.opacity = String(opacity);
    element.style.transform = rise > 0 ? `translateY(${rise.toFixed(2)}px)` : '';
    if (opacity >= 1) entered.current = null;
  };
  const enter = useEffectEvent(() => {
    const element = headlineElement.current;
    if (!element) return;
    if (prefersReducedMotion() || away) {
      // No clock runs while the window is away: the headline shows at once.
      entered.current = null;
      element.style.opacity = '';
      element.style.transform = '';
      return;
    }
    entered.current = performance.now();
    drawEntrance(entered.current);
  });
  // Only a new headline enters: the window going away or coming back ends
  // an entrance (below) but never replays one.
  const headlineSerial = headline.shown?.serial;
  useLayoutEffect(() => {
    if (headlineSerial !== undefined) enter();
  }, [headlineSerial]);
  useAmbientFrame(drawEntrance);
  // The clock stops while the window is away: an entrance under way ends.
  useEffect(() => {
    if (!away || entered.current === null) return;
    entered.current = Number.NEGATIVE_INFINITY;
    drawEntrance(performance.now());
  }, [away]);

  useBridgeEvent('login-leave', () => {
    document.documentElement.classList.add('leaving');
    const sound = ambience.current;
    void (sound ? sound.stop(prefersReducedMotion() ? 200 : 300) : Promise.resolve()).then(() => invoke('login_left'));
  });
  useBridgeEvent('session-restore', (state) => showRestoreState(state ?? null));
  useBridgeEvent('gateway-route', (payload) => {
    const id = payload?.id;
    const url = payload?.url;
    if (typeof id === 'string') setRoute(id);
    if (typeof url === 'string') setEndpoint(url);
  });

  // The view is asked for once, at mount.
  const showFirstRestore = useEffectEvent(showRestoreState);
  const showToast = toast.show;
  useEffect(() => {
    const reportReady = () => {
      void firstRender()
        .then(() => invoke('login_ready'))
        .catch(warn('login_ready_failed'));
    };
    invoke('login_view').then(
      (answer) => {
        const view = answer as { restore?: RestoreState; route?: unknown; endpoint?: unknown } | null;
        if (typeof view?.route !== 'string' || typeof view.endpoint !== 'string') {
          throw new Error('登录窗口的回答无效。');
        }
        setRoute(view.route);
        showFirstRestore(view.restore ?? null);
        reportReady();
        setEndpoint(view.endpoint);
      },
    ).catch(() => {
      if (restoreNow.current === undefined || restoreNow.current === null) startHeadline();
      showToast(playerCopy('loginFailed'), 'error');
      reportReady();
    });
  }, [startHeadline, showToast]);

  // --- Browser sign-ins ---
  async function waitForBrowser<T>(text: string, running: Promise<T>): Promise<T> {
    setLoginStatus(text);
    setWaitingBrowser(true);
    try {
      return await running;
    } finally {
      setWaitingBrowser(false);
    }
  }
  function failSignIn(error: unknown, accountExistsCopy: boolean) {
    const reason = errorMessage(error);
    if (reason === 'cancelled') setLoginStatus('');
    else if (accountExistsCopy && reason === 'account_exists') setLoginStatus(playerCopy('signIn.accountExists'), true);
    else setLoginStatus(signInErrorCopy(error), true);
    setControlsDisabled(false);
  }
  async function googleSignIn() {
    setControlsDisabled(true);
    try {
      const answer = await waitForBrowser(playerCopy('browser'), invoke('google_oauth'));
      if (!isGoogleAnswer(answer)) throw new Error('Google 登录的回答无效。');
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
  async function relaySignIn(provider: RelayProvider) {
    setControlsDisabled(true);
    try {
      const token = await waitForBrowser(playerCopy('signIn.browserWaiting'), invoke('bridge_oauth', { provider }));
      if (typeof token !== 'string' || token === '') throw new Error('登录令牌无效。');
      setLoginStatus(playerCopy('connecting'));
      await invoke('login', { token, method: provider });
    } catch (error) {
      failSignIn(error, true);
    }
  }

  const emailOnly = route === EMAIL_ONLY_ROUTE;
  const choicesHidden = emailOpen;
  const cardClasses = ['si-signup', emailOpen ? 'emailing' : '', restoring ? 'is-restoring' : ''].filter(Boolean).join(' ');

  return (
    <main class="si">
      <section ref={card} class={cardClasses} aria-label={playerCopy('signIn.logIn')}>
        <div
          class="si-titlebar"
          data-drag-region=""
          onMouseDown={(event) => {
            if (event.button !== 0 || event.target !== event.currentTarget) return;
            invoke('plugin:window|start_dragging').catch(() => {});
          }}
        >
          {picker}
          <button
            type="button"
            class={`si-round si-mute${muted ? ' is-muted' : ''}`}
            aria-label={playerCopy(muted ? 'signIn.unmute' : 'signIn.mute')}
            onClick={() => {
              ambience.current?.mute(!muted);
              setMuted(!muted);
            }}
          >
            <SpeakerIcon />
          </button>
          <button
            type="button"
            class="si-round si-window-close"
            aria-label={playerCopy('close')}
            onClick={() => invoke('plugin:window|close').catch(() => {})}
          >
            <CloseIcon />
          </button>
        </div>
        <div class="si-brand">
          <img class="si-brand-mark" src={assets.brandMark} alt="" width={28} height={28} />
          <span class="si-wordmark">tulv</span>
        </div>
        <div class="si-fill" />
        <VoiceLines control={voice} />
        <h1 ref={headlineElement} class="si-headline" aria-live="polite">
          {headline.shown ? <Headline text={playerCopy(headline.shown.key)} /> : null}
        </h1>
        <h2 class="si-email-title" hidden={!emailOpen}>
          {playerCopy('signIn.email')}
        </h2>
        <RestorePanel restore={restoring ? restore : null} serial={restoreShown.serial} onShown={showRestoreState} />
        <div class="si-fill" />
        <div class="si-actions">
          <div class="si-choices" hidden={choicesHidden}>
            <button type="button" class="si-pill" data-method="google" hidden={emailOnly} disabled={controlsDisabled} onClick={() => void googleSignIn()}>
              <GoogleIcon />
              <span>{playerCopy('signIn.google')}</span>
            </button>
            <button type="button" class="si-pill" data-method="apple" hidden={emailOnly} disabled={controlsDisabled} onClick={() => void relaySignIn('apple')}>
              <AppleIcon />
              <span>{playerCopy('signIn.apple')}</span>
            </button>
            <button ref={emailPill} type="button" class="si-pill" data-action="email" disabled={controlsDisabled} onClick={() => setEmailOpen(true)}>
              <EmailIcon />
              <span>{playerCopy('signIn.email')}</span>
            </button>
            <button
              ref={facebookPill}
              type="button"
              class="si-pill"
              data-method="facebook"
              hidden={emailOnly || !moreOpened}
              disabled={controlsDisabled}
              onClick={() => void relaySignIn('facebook')}
            >
              <FacebookIcon />
              <span>{playerCopy('signIn.facebook')}</span>
            </button>
            <button
              type="button"
              class="si-link"
              data-action="more"
              hidden={emailOnly || moreOpened}
              disabled={controlsDisabled}
              onClick={() => {
                focusFacebook.current = true;
                setMoreOpened(true);
              }}
            >
              {playerCopy('signIn.moreOptions')}
            </button>
          </div>
          <EmailForm
            open={emailOpen}
            endpoint={endpoint}
            controlsDisabled={controlsDisabled}
            onClose={() => setEmailOpen(false)}
            setControlsDisabled={setControlsDisabled}
            setLoginStatus={(text) => setLoginStatus(text)}
            showError={(text) => toast.show(text, 'error')}
            clearToast={toast.clear}
            signInErrorCopy={signInErrorCopy}
          />
        </div>
        <div class="si-status">
          <p class="login-status" role="status" aria-live="polite">
            {status}
          </p>
          <button
            type="button"
            class="si-link"
            data-action="cancel-browser"
            hidden={!waitingBrowser}
            onClick={() => invoke('cancel_browser_sign_in').catch(() => {})}
          >
            {playerCopy('cancel')}
          </button>
        </div>
        <p class="si-terms">
          <Agreement
            text={playerCopy('signIn.agreement')}
            onOpen={(page) => invoke('open_website', { page }).catch(warn('open_website_failed'))}
          />
        </p>
        <p class="si-version">{version}</p>
        <Toast control={toast} class="is-card" />
      </section>
    </main>
  );
}
