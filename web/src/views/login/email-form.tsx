// The e-mail code method of the login card: the address step (address and
// a human check), then the code step (six digits). The human check is the
// account service's own page in a frame, which posts {turnstileToken} to
// this page once passed; a token is accepted only from the current frame and
// from the service's origin, and every send uses one up. A send refused for
// too many attempts starts a cooldown that belongs to that address.
//
// The form's state is one mutable record (timers, the frame's messages and
// the core's answers all change it) that the component draws after every
// change.
import { useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { DEVELOPMENT_HUMAN_TOKEN, humanCheckSource, isLoopbackService } from '../../sign-in/human-check';
import { TextField } from '../../widgets/text-field';
import { InlineNotice } from '../../widgets/toast';
import {
  CODE_LENGTH,
  DEFAULT_COOLDOWN_SECONDS,
  cooldownSeconds,
  emailErrorField,
  normaliseCode,
  rejectionReason,
  tooManyWaitSeconds,
  type Cooldown,
  type EmailField,
} from './rules';

export const HUMAN_CHECK_LIMIT_MS = 12_000;
const TICK_MS = 1000;
const FRAME_TITLE = 'Cloudflare Turnstile';
const FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups';

// What the form needs of the card around it.
export interface EmailFormProps {
  open: boolean;
  // The account service's base URL (the human check's); a new one reloads a
  // check that is showing.
  endpoint: string;
  controlsDisabled: boolean;
  onClose(): void;
  setControlsDisabled(disabled: boolean): void;
  setLoginStatus(text: string): void;
  showError(text: string): void;
  clearToast(): void;
  signInErrorCopy(error: unknown): string;
}

function originOf(url: string): string {
  try {
    return new URL(url).origin;
  } catch {
    return '';
  }
}

interface Model {
  base: string;
  sentAddress: string;
  typedAddress: string;
  typedCode: string;
  humanToken: string;
  resendPending: boolean;
  emailBusy: boolean;
  cooldown: Cooldown | null;
  ticker: number | undefined;
  checkTimer: number | undefined;
  // Counts the checks started or reset, so that a late token or timer
  // belongs to the check that asked for it only.
  check: number;
  frameSource: string | null;
  humanBoxHidden: boolean;
  retryShown: boolean;
  error: { text: string; field: EmailField | null };
}

const initialModel = (base: string): Model => ({
  base,
  sentAddress: '',
  typedAddress: '',
  typedCode: '',
  humanToken: '',
  resendPending: false,
  emailBusy: false,
  cooldown: null,
  ticker: undefined,
  checkTimer: undefined,
  check: 0,
  frameSource: null,
  humanBoxHidden: true,
  retryShown: false,
  error: { text: '', field: null },
});

export function EmailForm(props: EmailFormProps) {
  const m = useRef(initialModel(props.endpoint)).current;
  const page = useRef(props);
  page.current = props;
  const [, draw] = useReducer((n: number) => n + 1, 0);
  const address = useRef<HTMLInputElement>(null);
  const code = useRef<HTMLInputElement>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const pendingFocus = useRef<'email' | 'code' | null>(null);

  const inCodeStep = () => m.sentAddress !== '';
  const currentAddress = () => m.sentAddress || m.typedAddress.trim();
  const cooldownLeft = () => cooldownSeconds(m.cooldown, currentAddress(), Date.now());
  const focusField = () => {
    pendingFocus.current = inCodeStep() ? 'code' : 'email';
    draw(0);
  };

  function refresh() {
    // The ticker stops when the cooldown itself is over, not when another
    // address is typed: going back to the held address must still count down.
    const over = !m.cooldown || m.cooldown.until <= Date.now();
    if (cooldownLeft() === 0 && over && m.ticker !== undefined) {
      window.clearInterval(m.ticker);
      m.ticker = undefined;
    }
    draw(0);
  }

  function startCooldown(seconds: number) {
    m.cooldown = { address: currentAddress(), until: Date.now() + seconds * 1000 };
    if (m.ticker === undefined) m.ticker = window.setInterval(refresh, TICK_MS);
  }

  function setEmailError(text: string, field: EmailField | null = null) {
    if (text !== '' && field === null) {
      m.error = { text: '', field: null };
      page.current.showError(text);
    } else {
      m.error = { text, field };
      if (text === '') page.current.clearToast();
    }
    draw(0);
  }

  // --- Human check ---
  function stopCheckTimer() {
    window.clearTimeout(m.checkTimer);
    m.checkTimer = undefined;
  }
  function startHumanCheck() {
    stopCheckTimer();
    m.humanToken = '';
    m.retryShown = false;
    const check = ++m.check;
    if (isLoopbackService(m.base)) {
      m.humanBoxHidden = true;
      m.frameSource = null;
      queueMicrotask(() => {
        if (m.check === check) acceptToken(DEVELOPMENT_HUMAN_TOKEN);
      });
      refresh();
      return;
    }
    m.humanBoxHidden = false;
    m.frameSource = humanCheckSource(m.base);
    m.checkTimer = window.setTimeout(() => {
      m.checkTimer = undefined;
      if (m.check !== check || m.humanToken !== '' || !page.current.open || m.humanBoxHidden) return;
      m.retryShown = true;
      logEvent('app', 'human_check_timeout', null, {}, 'warn');
      draw(0);
    }, HUMAN_CHECK_LIMIT_MS);
    refresh();
  }
  function resetHumanCheck() {
    m.check += 1;
    stopCheckTimer();
    m.humanToken = '';
    m.retryShown = false;
    m.humanBoxHidden = true;
    m.frameSource = null;
    draw(0);
  }
  function frameFailed(check: number) {
    if (m.check !== check || m.frameSource === null || m.humanToken !== '') return;
    stopCheckTimer();
    m.retryShown = true;
    logEvent('app', 'human_check_load_failed', null, {}, 'warn');
    draw(0);
  }
  function acceptToken(token: string) {
    stopCheckTimer();
    m.retryShown = false;
    m.humanToken = token;
    refresh();
    if (m.resendPending && inCodeStep() && !m.emailBusy) {
      m.resendPending = false;
      void sendCode(m.sentAddress);
    }
  }

  // --- Steps ---
  function showCodeStep(codeStep: boolean) {
    if (code.current) code.current.value = '';
    m.typedCode = '';
    setEmailError('');
    page.current.setLoginStatus('');
    m.resendPending = false;
    if (codeStep) resetHumanCheck();
    refresh();
    focusField();
  }

  function openEmailForm(opened: boolean) {
    m.sentAddress = '';
    showCodeStep(false);
    if (opened) {
      startHumanCheck();
      pendingFocus.current = 'email';
    } else {
      resetHumanCheck();
    }
  }

  async function runEmailStep(action: () => Promise<void>) {
    setEmailError('');
    page.current.setControlsDisabled(true);
    m.emailBusy = true;
    draw(0);
    try {
      await action();
    } catch (failure) {
      page.current.setLoginStatus('');
      setEmailError(page.current.signInErrorCopy(failure), emailErrorField(failure));
    } finally {
      m.emailBusy = false;
      page.current.setControlsDisabled(false);
      refresh();
      focusField();
    }
  }

  function sendCode(to: string): Promise<void> {
    return runEmailStep(async () => {
      try {
        await invoke('email_code_send', { email: to, turnstileToken: m.humanToken });
      } catch (failure) {
        if (rejectionReason(failure) === 'too_many_attempts') startCooldown(tooManyWaitSeconds(failure));
        m.resendPending = false;
        if (inCodeStep()) resetHumanCheck();
        else startHumanCheck();
        throw failure;
      }
      const resent = m.sentAddress !== '';
      m.sentAddress = to;
      showCodeStep(true);
      startCooldown(DEFAULT_COOLDOWN_SECONDS);
      if (resent) page.current.setLoginStatus(playerCopy('signIn.codeSent', { email: to }));
    });
  }

  function submitForm() {
    if (m.emailBusy) return;
    if (!inCodeStep()) {
      const to = m.typedAddress.trim();
      if (to === '') {
        address.current?.focus();
        return;
      }
      if (cooldownLeft() === 0 && m.humanToken !== '') void sendCode(to);
      return;
    }
    if (m.typedCode.length !== CODE_LENGTH) {
      code.current?.focus();
      return;
    }
    m.resendPending = false;
    resetHumanCheck();
    const typed = m.typedCode;
    void runEmailStep(async () => {
      page.current.setLoginStatus(playerCopy('connecting'));
      await invoke('email_code_verify', { email: m.sentAddress, code: typed });
    });
  }

  function resend() {
    if (m.emailBusy || cooldownLeft() > 0 || m.resendPending) return;
    setEmailError('');
    if (m.humanToken !== '') {
      void sendCode(m.sentAddress);
      return;
    }
    m.resendPending = true;
    startHumanCheck();
  }

  // Opening and closing the form start over.
  const openOrClose = useEffectEvent(openEmailForm);
  const open = props.open;
  useLayoutEffect(() => openOrClose(open), [open]);

  // A new service address: the next check uses it; a showing one reloads.
  const firstEndpoint = useRef(true);
  const takeEndpoint = useEffectEvent((endpoint: string) => {
    m.base = endpoint;
    if (firstEndpoint.current) {
      firstEndpoint.current = false;
      return;
    }
    if (m.frameSource !== null && !m.humanBoxHidden) startHumanCheck();
  });
  const endpoint = props.endpoint;
  useEffect(() => takeEndpoint(endpoint), [endpoint]);

  // The frame's messages are heard for the form's whole life; the timers
  // end with it.
  const takeMessage = useEffectEvent((event: MessageEvent) => {
    const current = frame.current;
    if (!current || m.frameSource === null) return;
    if (event.source !== current.contentWindow || event.origin !== originOf(m.base)) return;
    const token = (event.data as { turnstileToken?: unknown } | null)?.turnstileToken;
    if (typeof token !== 'string' || token === '') return;
    acceptToken(token);
  });
  const stopTimers = useEffectEvent(() => {
    window.clearInterval(m.ticker);
    m.ticker = undefined;
    stopCheckTimer();
  });
  useEffect(() => {
    const onMessage = (event: MessageEvent) => takeMessage(event);
    window.addEventListener('message', onMessage);
    return () => {
      window.removeEventListener('message', onMessage);
      stopTimers();
    };
  }, []);

  useLayoutEffect(() => {
    const wanted = pendingFocus.current;
    if (!wanted) return;
    pendingFocus.current = null;
    (wanted === 'code' ? code : address).current?.focus();
  });

  // --- Drawing ---
  const codeStep = inCodeStep();
  const seconds = cooldownLeft();
  const blocked = m.emailBusy || seconds > 0;
  const disabled = props.controlsDisabled;
  const submit = codeStep
    ? { text: playerCopy('signIn.verifyCode'), disabled: m.emailBusy || m.typedCode.length !== CODE_LENGTH }
    : {
        text: seconds > 0 ? playerCopy('signIn.resendIn', { seconds }) : playerCopy('signIn.sendCode'),
        disabled: blocked || m.humanToken === '' || m.typedAddress.trim() === '',
      };
  const check = m.check;
  const humanBox = (
    <div key="human" class="si-human-box" hidden={m.humanBoxHidden}>
      <div class="si-human">
        {m.frameSource === null ? null : (
          <iframe
            key={check}
            ref={frame}
            src={m.frameSource}
            title={FRAME_TITLE}
            sandbox={FRAME_SANDBOX}
            onError={() => frameFailed(check)}
          />
        )}
      </div>
      <p class="si-human-retry" hidden={!m.retryShown}>
        <span>{playerCopy('signIn.humanCheckFailed')}</span>{' '}
        <button type="button" class="si-link" data-action="retry-human" disabled={disabled} onClick={startHumanCheck}>
          {playerCopy('game.retry')}
        </button>
      </p>
    </div>
  );
  const submitButton = (
    <button key="submit" type="submit" class="si-pill is-primary si-submit" disabled={disabled || submit.disabled}>
      {submit.text}
    </button>
  );

  return (
    <form
      class="si-email"
      noValidate
      hidden={!props.open}
      onSubmit={(event) => {
        event.preventDefault();
        submitForm();
      }}
    >
      <TextField
        key="email"
        name="email"
        type="email"
        class="si-input"
        label={playerCopy('signIn.emailAddress')}
        autocomplete="email"
        spellcheck={false}
        autocapitalize="off"
        inputRef={address}
        hidden={codeStep}
        disabled={disabled}
        invalid={m.error.text !== '' && m.error.field === 'email'}
        onEdit={(input) => {
          m.typedAddress = input.value;
          setEmailError('');
          refresh();
        }}
        onEnter={submitForm}
      />
      <p key="sent" class="si-sent" hidden={!codeStep}>
        {codeStep ? playerCopy('signIn.codeSent', { email: m.sentAddress }) : ''}
      </p>
      <TextField
        key="code"
        name="code"
        class={`si-input${m.typedCode !== '' ? ' is-filled' : ''}`}
        label={playerCopy('signIn.codePlaceholder')}
        inputMode="numeric"
        autocomplete="one-time-code"
        spellcheck={false}
        inputRef={code}
        hidden={!codeStep}
        disabled={disabled}
        invalid={m.error.text !== '' && m.error.field === 'code'}
        onEdit={(input) => {
          const cleaned = normaliseCode(input.value);
          if (cleaned !== input.value) input.value = cleaned;
          m.typedCode = cleaned;
          setEmailError('');
          refresh();
        }}
        onEnter={submitForm}
      />
      <InlineNotice key="error" class="si-error" text={m.error.text} />
      {codeStep ? [submitButton, humanBox] : [humanBox, submitButton]}
      <div key="links" class="si-email-links">
        <button
          type="button"
          class="si-link"
          data-action="resend"
          hidden={!codeStep}
          disabled={disabled || blocked || m.resendPending}
          onClick={resend}
        >
          {playerCopy(seconds > 0 ? 'signIn.resendIn' : 'signIn.resendCode', { seconds })}
        </button>
        <button
          type="button"
          class="si-link"
          data-action="change"
          hidden={!codeStep}
          disabled={disabled}
          onClick={() => {
            m.sentAddress = '';
            showCodeStep(false);
            startHumanCheck();
          }}
        >
          {playerCopy('signIn.changeEmail')}
        </button>
        <button type="button" class="si-link" data-action="back" hidden={codeStep} disabled={disabled} onClick={props.onClose}>
          {playerCopy('signIn.back')}
        </button>
      </div>
    </form>
  );
}
