// The view of the sign-in window: one card that offers the sign-in methods
// of the selected route, or, while the core restores a saved session, a
// panel with the state of that restore. Its state is the model's
// (login-model.ts): the view draws it, hands the model the player's clicks
// and the core's events, and keeps what only a page has (the elements and
// their focus, the ambience, the voice lines, the card's scale). When a
// sign-in succeeded the core sends `login-leave`; the card fades out with its
// ambience and reports back with `login_left`.
//
// Every text of the catalogue goes into the page as text, never as mark-up.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { appVersion } from '../../app';
import { assets } from '../../assets';
import { invoke } from '../../bridge';
import { useAmbientFrame } from '../../hooks/use-ambient-frame';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { useRest } from '../../hooks/rest';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../../shell';
import { checkSignInConfig, loadSignInClient } from '../../sign-in/hosted-auth';
import { Toast, useToast } from '../../widgets/toast';
import { createAmbience, prefersReducedMotion, type Ambience } from './ambience';
import { EmailForm } from './email-form';
import { HeadlineRotation, type ShownHeadline } from './headline';
import { AppleIcon, CloseIcon, EmailIcon, FacebookIcon, GoogleIcon, SpeakerIcon } from './icons';
import { HeadlineEntrance, LoginModel, type AgreementPage, type EntranceStyle, type RestoreAction } from './login-model';
import { bracketParts, cardScale } from './rules';
import { VoiceLines, type VoiceControl } from './voice-lines';
import './login.css';

export const TOAST_ERROR_MS = 6000;
export const TOAST_INFO_MS = 3800;
const CARD_MARGIN_PX = 32;
const AGREEMENT_PAGES = ['terms', 'privacy'] as const satisfies readonly AgreementPage[];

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
export function Agreement({ text, onOpen }: { text: string; onOpen: (page: AgreementPage) => void }) {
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

export const SPIN_MS = 900;

// A turning ring, one turn in SPIN_MS, on the ambient clock: it shows the
// program at work, so it turns while the window rests too.
function Spinner() {
  const ring = useRef<HTMLSpanElement>(null);
  useAmbientFrame((now) => {
    if (ring.current && ring.current.offsetParent !== null) {
      ring.current.style.transform = `rotate(${Math.round(((now % SPIN_MS) / SPIN_MS) * 360)}deg)`;
    }
  }, 'progress');
  return <span ref={ring} class="si-spinner" aria-hidden="true" />;
}

const actionText = (kind: RestoreAction) => playerCopy(kind === 'retry' ? 'game.retry' : 'update.download');

// The restore panel: the model's drawing of the core's state.
function RestorePanel({ model }: { model: LoginModel }) {
  const drawing = model.drawing();
  const act = (kind: RestoreAction | null) => () => model.restoreAction(kind);
  return (
    <div class="si-restore" hidden={!model.restoring()}>
      <h1 class="si-restore-title" hidden={!drawing?.title}>
        {drawing?.title ? playerCopy(drawing.title) : ''}
      </h1>
      <p class="si-restore-body" hidden={!drawing?.body}>
        {drawing?.body ? playerCopy(drawing.body) : ''}
      </p>
      <p class="si-restore-wait" role="status" aria-live="polite" hidden={!drawing?.wait}>
        {drawing?.wait ? <Spinner /> : null}
        <span class="si-restore-wait-text">{drawing?.wait ? playerCopy('connecting') : ''}</span>
      </p>
      <button
        type="button"
        class="si-pill is-primary"
        data-restore="primary"
        data-kind={drawing?.primary ?? ''}
        hidden={!drawing?.primary}
        disabled={model.signingOut}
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
          disabled={model.signingOut}
          onClick={act(drawing?.secondary ?? null)}
        >
          {drawing?.secondary ? actionText(drawing.secondary) : ''}
        </button>
        <button
          type="button"
          class="si-link"
          data-restore="sign-out"
          disabled={model.signingOut}
          onClick={() => void model.signOutOfRestore()}
        >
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

// The headline rotation on the window's clock, paused while the window
// rests; each new line replays its entrance and gives the voice lines a
// burst.
const windowTimers = {
  set: (work: () => void, ms: number) => window.setTimeout(work, ms),
  clear: (id: unknown) => window.clearTimeout(id as number),
};

function useHeadline(voice: { current: VoiceControl | null }, resting: boolean) {
  const [shown, setShown] = useState<ShownHeadline | null>(null);
  const rotation = useMemo(
    () =>
      new HeadlineRotation(windowTimers, (headline) => {
        setShown(headline);
        voice.current?.speak();
      }),
    [voice],
  );
  useEffect(() => rotation.setAway(resting), [rotation, resting]);
  useEffect(() => () => rotation.stop(), [rotation]);
  // Stable, so that the view's effects may call them without running again.
  const start = useCallback(() => rotation.start(), [rotation]);
  const stop = useCallback(() => rotation.stop(), [rotation]);
  return { shown, start, stop };
}

// The view's state lives in the model; the view draws it after each change
// and holds what only a page has: the elements, the sound, the voice lines.
function useLoginModel(
  headline: { start(): void; stop(): void },
  ambience: { current: Ambience | null },
  show: (text: string, kind: 'error') => void,
  clear: () => void,
): LoginModel {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  return useMemo(
    () =>
      new LoginModel({
        invoke,
        signInClient: (config) => loadSignInClient(checkSignInConfig(config)),
        copy: playerCopy,
        showError: (text) => show(text, 'error'),
        clearToast: clear,
        headline,
        mute: (muted) => ambience.current?.mute(muted),
        fadeOut: () => {
          document.documentElement.classList.add('leaving');
          const sound = ambience.current;
          return sound ? sound.stop(prefersReducedMotion() ? 200 : 300) : Promise.resolve();
        },
        reportReady: () => {
          void firstRender()
            .then(() => invoke('login_ready'))
            .catch(warn('login_ready_failed'));
        },
        warn: (event, error) => warn(event)(error),
        changed: () => redraw(0),
      }),
    // The toast's and the rotation's functions are stable for the view's life.
    [headline, ambience, show, clear],
  );
}

export function LoginView({ picker }: ViewProps) {
  const card = useRef<HTMLElement>(null);
  const headlineElement = useRef<HTMLHeadingElement>(null);
  const emailPill = useRef<HTMLButtonElement>(null);
  const facebookPill = useRef<HTMLButtonElement>(null);
  const voice = useRef<VoiceControl | null>(null);
  const ambience = useRef<Ambience | null>(null);
  const toast = useToast({ errorMs: TOAST_ERROR_MS, infoMs: TOAST_INFO_MS });
  const { resting } = useRest();
  const headline = useHeadline(voice, resting);
  const { start: startHeadline, stop: stopHeadline } = headline;
  const rotation = useMemo(() => ({ start: startHeadline, stop: stopHeadline }), [startHeadline, stopHeadline]);
  const model = useLoginModel(rotation, ambience, toast.show, toast.clear);

  useLayoutEffect(() => {
    document.title = `Tulv · ${playerCopy('signIn.logIn')}`;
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
    appVersion().then((v) => model.versionKnown(v), () => {});
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onPageHide);
      onPageHide();
    };
  }, [stopHeadline, model]);
  useCardScale(card);

  // Focus asked for by the model: the e-mail method when the choices first
  // show (unless the player already focused something), the Facebook one
  // when "more" opened it.
  useLayoutEffect(() => {
    const focus = model.takeFocus();
    if (focus === 'facebook') facebookPill.current?.focus();
    else if (focus === 'email' && (document.activeElement === document.body || !document.activeElement)) {
      emailPill.current?.focus();
    }
  });

  // Each new headline plays its entrance (none when the player asks for
  // reduced motion or the window rests).
  const entrance = useMemo(() => new HeadlineEntrance(), []);
  const drawEntrance = (style: EntranceStyle | null) => {
    const element = headlineElement.current;
    if (!element || !style) return;
    element.style.opacity = style.opacity;
    element.style.transform = style.transform;
  };
  const enter = useEffectEvent(() => {
    if (!headlineElement.current) return;
    drawEntrance(entrance.begin(performance.now(), prefersReducedMotion() || resting));
  });
  // Only a new headline enters: the window going away or coming back ends
  // an entrance (below) but never replays one.
  const headlineSerial = headline.shown?.serial;
  useLayoutEffect(() => {
    if (headlineSerial !== undefined) enter();
  }, [headlineSerial]);
  useAmbientFrame((now) => {
    if (headlineElement.current) drawEntrance(entrance.frame(now));
  });
  // The clock stops while the window rests: an entrance under way ends.
  useEffect(() => {
    if (resting) drawEntrance(entrance.cut());
  }, [resting, entrance]);

  useBridgeEvent('login-leave', () => void model.leave());
  useBridgeEvent('session-restore', (state) => model.showRestore(state ?? null));
  useBridgeEvent('gateway-route', (payload) => model.routeChanged(payload));

  // The view is asked for once, at mount.
  useEffect(() => void model.open(), [model]);

  const emailOnly = model.emailOnly();
  const cardClasses = ['si-signup', model.emailOpen ? 'emailing' : '', model.restoring() ? 'is-restoring' : '']
    .filter(Boolean)
    .join(' ');
  const disabled = model.controlsDisabled;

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
            class={`si-round si-mute${model.muted ? ' is-muted' : ''}`}
            aria-label={playerCopy(model.muted ? 'signIn.unmute' : 'signIn.mute')}
            onClick={() => model.toggleMute()}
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
        <h2 class="si-email-title" hidden={!model.emailOpen}>
          {playerCopy('signIn.email')}
        </h2>
        <RestorePanel model={model} />
        <div class="si-fill" />
        <div class="si-actions">
          <div class="si-choices" hidden={model.emailOpen}>
            <button type="button" class="si-pill" data-method="google" hidden={emailOnly} disabled={disabled} onClick={() => void model.googleSignIn()}>
              <GoogleIcon />
              <span>{playerCopy('signIn.google')}</span>
            </button>
            <button type="button" class="si-pill" data-method="apple" hidden={emailOnly} disabled={disabled} onClick={() => void model.relaySignIn('apple')}>
              <AppleIcon />
              <span>{playerCopy('signIn.apple')}</span>
            </button>
            <button ref={emailPill} type="button" class="si-pill" data-action="email" disabled={disabled} onClick={() => model.setEmailOpen(true)}>
              <EmailIcon />
              <span>{playerCopy('signIn.email')}</span>
            </button>
            <button
              ref={facebookPill}
              type="button"
              class="si-pill"
              data-method="facebook"
              hidden={emailOnly || !model.moreOpened}
              disabled={disabled}
              onClick={() => void model.relaySignIn('facebook')}
            >
              <FacebookIcon />
              <span>{playerCopy('signIn.facebook')}</span>
            </button>
            <button
              type="button"
              class="si-link"
              data-action="more"
              hidden={emailOnly || model.moreOpened}
              disabled={disabled}
              onClick={() => model.openMore()}
            >
              {playerCopy('signIn.moreOptions')}
            </button>
          </div>
          <EmailForm
            open={model.emailOpen}
            endpoint={model.endpoint}
            controlsDisabled={disabled}
            onClose={() => model.setEmailOpen(false)}
            setControlsDisabled={(value) => model.setControlsDisabled(value)}
            setLoginStatus={(text) => model.setStatus(text)}
            showError={(text) => toast.show(text, 'error')}
            clearToast={toast.clear}
            signInErrorCopy={(error) => model.errorCopy(error)}
          />
        </div>
        <div class="si-status">
          <p class="login-status" role="status" aria-live="polite">
            {model.status}
          </p>
          <button
            type="button"
            class="si-link"
            data-action="cancel-browser"
            hidden={!model.waitingBrowser}
            onClick={() => model.cancelBrowser()}
          >
            {playerCopy('cancel')}
          </button>
        </div>
        <p class="si-terms">
          <Agreement text={playerCopy('signIn.agreement')} onOpen={(page) => model.openPage(page)} />
        </p>
        <p class="si-version">{model.version}</p>
        <Toast control={toast} class="is-card" />
      </section>
    </main>
  );
}
