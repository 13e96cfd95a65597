// The e-mail code method of the login card: the address step (address and
// a human check), then the code step (six digits). The human check is the
// account service's own page in a frame, which posts {turnstileToken} to
// this page once passed; a token is accepted only from the current frame and
// from the service's origin, and every send uses one up. A send refused for
// too many attempts starts a cooldown that belongs to that address.
import { invoke } from '../../bridge';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { showInlineNotice } from '../../widgets/notice';
import { DEVELOPMENT_HUMAN_TOKEN, humanCheckSource, isLoopbackService } from '../../sign-in/human-check';
import type { LoginPage } from './login';
import { type Attributes, element, link } from './dom';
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

export interface EmailForm {
  form: HTMLFormElement;
  // Starts using the form with the service's base URL (the human check's).
  wire(endpoint: string): void;
  open(opened: boolean): void;
  refresh(): void;
  routeHook(url: string): void;
}

function originOf(url: string): string {
  try {
    return new URL(url).origin;
  } catch {
    return '';
  }
}

function input(name: string, attributes: Attributes, label: string): HTMLInputElement {
  return element('input', 'si-input', { name, ...attributes, placeholder: label, 'aria-label': label });
}

// Builds the form into the actions area (hidden); `wire` makes it work.
export function createEmailForm(page: LoginPage): EmailForm {
  const form = document.createElement('form');
  form.className = 'si-email';
  form.noValidate = true;
  form.hidden = true;
  const address = input(
    'email',
    { type: 'email', autocomplete: 'email', spellcheck: 'false', autocapitalize: 'off' },
    playerCopy('signIn.emailAddress'),
  );
  const sent = document.createElement('p');
  sent.className = 'si-sent';
  sent.hidden = true;
  const code = input(
    'code',
    { type: 'text', inputmode: 'numeric', autocomplete: 'one-time-code', spellcheck: 'false' },
    playerCopy('signIn.codePlaceholder'),
  );
  const error = document.createElement('div');
  error.className = 'si-error t-error-inline';
  error.hidden = true;
  const human = document.createElement('div');
  human.className = 'si-human';
  const retryHuman = link({ 'data-action': 'retry-human' }, playerCopy('game.retry'));
  const retryText = document.createElement('span');
  retryText.textContent = playerCopy('signIn.humanCheckFailed');
  const retryRow = document.createElement('p');
  retryRow.className = 'si-human-retry';
  retryRow.hidden = true;
  retryRow.append(retryText, ' ', retryHuman);
  const humanBox = document.createElement('div');
  humanBox.className = 'si-human-box';
  humanBox.hidden = true;
  humanBox.append(human, retryRow);
  const submit = document.createElement('button');
  submit.type = 'submit';
  submit.className = 'si-pill is-primary si-submit';
  const resend = link({ 'data-action': 'resend' });
  const change = link({ 'data-action': 'change' }, playerCopy('signIn.changeEmail'));
  const back = link({ 'data-action': 'back' }, playerCopy('signIn.back'));
  const links = document.createElement('div');
  links.className = 'si-email-links';
  links.append(resend, change, back);
  form.append(address, sent, code, error, humanBox, submit, links);
  page.actions.append(form);

  const state = {
    base: '',
    sentAddress: '',
    humanToken: '',
    resendPending: false,
    emailBusy: false,
    cooldown: null as Cooldown | null,
    ticker: undefined as number | undefined,
    checkTimer: undefined as number | undefined,
    frame: null as HTMLIFrameElement | null,
    // Counts the checks started or reset, so a late development token
    // belongs to the check that asked for it only.
    check: 0,
  };

  const inCodeStep = () => state.sentAddress !== '';
  const currentAddress = () => state.sentAddress || address.value.trim();
  const cooldownLeft = () => cooldownSeconds(state.cooldown, currentAddress(), Date.now());
  const focusField = () => (inCodeStep() ? code : address).focus();

  function refreshEmailControls() {
    const seconds = cooldownLeft();
    const blocked = state.emailBusy || seconds > 0;
    resend.disabled = blocked || state.resendPending;
    resend.textContent = playerCopy(seconds > 0 ? 'signIn.resendIn' : 'signIn.resendCode', { seconds });
    if (inCodeStep()) {
      submit.disabled = state.emailBusy || code.value.length !== CODE_LENGTH;
      submit.textContent = playerCopy('signIn.verifyCode');
    } else {
      submit.disabled = blocked || state.humanToken === '' || address.value.trim() === '';
      submit.textContent = seconds > 0 ? playerCopy('signIn.resendIn', { seconds }) : playerCopy('signIn.sendCode');
    }
    // The ticker stops when the cooldown itself is over, not when another
    // address is typed: going back to the held address must still count down.
    const over = !state.cooldown || state.cooldown.until <= Date.now();
    if (seconds === 0 && over && state.ticker !== undefined) {
      window.clearInterval(state.ticker);
      state.ticker = undefined;
    }
  }

  function startCooldown(seconds: number) {
    state.cooldown = { address: currentAddress(), until: Date.now() + seconds * 1000 };
    if (state.ticker === undefined) state.ticker = window.setInterval(refreshEmailControls, TICK_MS);
  }

  function setEmailError(text: string, field: EmailField | null = null) {
    address.classList.toggle('is-invalid', text !== '' && field === 'email');
    code.classList.toggle('is-invalid', text !== '' && field === 'code');
    if (text !== '' && field === null) {
      showInlineNotice(error, '');
      page.toast.show(text, 'error');
      return;
    }
    showInlineNotice(error, text);
    if (text === '') page.toast.clear();
  }

  // --- Human check ---
  function stopCheckTimer() {
    window.clearTimeout(state.checkTimer);
    state.checkTimer = undefined;
  }
  function startHumanCheck() {
    stopCheckTimer();
    state.humanToken = '';
    retryRow.hidden = true;
    const check = ++state.check;
    if (isLoopbackService(state.base)) {
      humanBox.hidden = true;
      state.frame = null;
      human.replaceChildren();
      queueMicrotask(() => {
        if (state.check === check) acceptToken(DEVELOPMENT_HUMAN_TOKEN);
      });
      refreshEmailControls();
      return;
    }
    humanBox.hidden = false;
    const frame = document.createElement('iframe');
    frame.src = humanCheckSource(state.base);
    frame.title = FRAME_TITLE;
    frame.setAttribute('sandbox', FRAME_SANDBOX);
    frame.addEventListener('error', () => {
      if (state.frame !== frame || state.humanToken !== '') return;
      stopCheckTimer();
      retryRow.hidden = false;
      logEvent('app', 'human_check_load_failed', null, {}, 'warn');
    });
    state.frame = frame;
    human.replaceChildren(frame);
    state.checkTimer = window.setTimeout(() => {
      state.checkTimer = undefined;
      if (state.frame !== frame || state.humanToken !== '' || form.hidden || humanBox.hidden) return;
      retryRow.hidden = false;
      logEvent('app', 'human_check_timeout', null, {}, 'warn');
    }, HUMAN_CHECK_LIMIT_MS);
    refreshEmailControls();
  }
  function resetHumanCheck() {
    state.check += 1;
    stopCheckTimer();
    state.humanToken = '';
    retryRow.hidden = true;
    humanBox.hidden = true;
    state.frame = null;
    human.replaceChildren();
  }
  function onMessage(event: MessageEvent) {
    const frame = state.frame;
    if (!frame || event.source !== frame.contentWindow || event.origin !== originOf(state.base)) return;
    const token = (event.data as { turnstileToken?: unknown } | null)?.turnstileToken;
    if (typeof token !== 'string' || token === '') return;
    acceptToken(token);
  }
  function acceptToken(token: string) {
    stopCheckTimer();
    retryRow.hidden = true;
    state.humanToken = token;
    refreshEmailControls();
    if (state.resendPending && inCodeStep() && !state.emailBusy) {
      state.resendPending = false;
      void sendCode(state.sentAddress);
    }
  }

  // --- Steps ---
  function showCodeStep(codeStep: boolean) {
    address.hidden = codeStep;
    sent.hidden = !codeStep;
    code.hidden = !codeStep;
    resend.hidden = !codeStep;
    change.hidden = !codeStep;
    back.hidden = codeStep;
    sent.textContent = codeStep ? playerCopy('signIn.codeSent', { email: state.sentAddress }) : '';
    code.value = '';
    code.classList.remove('is-filled');
    setEmailError('');
    page.setLoginStatus('');
    state.resendPending = false;
    if (codeStep) {
      submit.after(humanBox);
      resetHumanCheck();
    } else {
      submit.before(humanBox);
    }
    refreshEmailControls();
    focusField();
  }

  function openEmailForm(opened: boolean) {
    form.hidden = !opened;
    page.emailTitle.hidden = !opened;
    page.choices.hidden = opened;
    page.card.classList.toggle('emailing', opened);
    state.sentAddress = '';
    showCodeStep(false);
    if (opened) {
      startHumanCheck();
      address.focus();
    } else {
      resetHumanCheck();
    }
  }

  async function runEmailStep(action: () => Promise<void>) {
    setEmailError('');
    page.setControlsDisabled(true);
    state.emailBusy = true;
    try {
      await action();
    } catch (failure) {
      page.setLoginStatus('');
      setEmailError(page.signInErrorCopy(failure), emailErrorField(failure));
    } finally {
      state.emailBusy = false;
      page.setControlsDisabled(false);
      refreshEmailControls();
      focusField();
    }
  }

  function sendCode(to: string): Promise<void> {
    return runEmailStep(async () => {
      try {
        await invoke('email_code_send', { email: to, turnstileToken: state.humanToken });
      } catch (failure) {
        if (rejectionReason(failure) === 'too_many_attempts') {
          startCooldown(tooManyWaitSeconds(failure));
        }
        state.resendPending = false;
        if (inCodeStep()) resetHumanCheck();
        else startHumanCheck();
        throw failure;
      }
      const resent = state.sentAddress !== '';
      state.sentAddress = to;
      showCodeStep(true);
      startCooldown(DEFAULT_COOLDOWN_SECONDS);
      if (resent) page.setLoginStatus(playerCopy('signIn.codeSent', { email: to }));
    });
  }

  function submitForm() {
    if (state.emailBusy) return;
    if (!inCodeStep()) {
      const to = address.value.trim();
      if (to === '') {
        address.focus();
        return;
      }
      if (cooldownLeft() === 0 && state.humanToken !== '') void sendCode(to);
      return;
    }
    if (code.value.length !== CODE_LENGTH) {
      code.focus();
      return;
    }
    state.resendPending = false;
    resetHumanCheck();
    const typed = code.value;
    void runEmailStep(async () => {
      page.setLoginStatus(playerCopy('connecting'));
      await invoke('email_code_verify', { email: state.sentAddress, code: typed });
    });
  }

  function wire(endpoint: string) {
    state.base = endpoint;
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      submitForm();
    });
    form.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || !(event.target instanceof HTMLInputElement)) return;
      // Enter confirms an input method's composition, never the form.
      event.preventDefault();
      if (event.isComposing || event.keyCode === 229) return;
      submitForm();
    });
    address.addEventListener('input', () => {
      setEmailError('');
      refreshEmailControls();
    });
    code.addEventListener('input', () => {
      const cleaned = normaliseCode(code.value);
      if (cleaned !== code.value) code.value = cleaned;
      code.classList.toggle('is-filled', cleaned !== '');
      setEmailError('');
      refreshEmailControls();
    });
    retryHuman.addEventListener('click', () => startHumanCheck());
    resend.addEventListener('click', () => {
      if (state.emailBusy || cooldownLeft() > 0 || state.resendPending) return;
      setEmailError('');
      if (state.humanToken !== '') {
        void sendCode(state.sentAddress);
        return;
      }
      state.resendPending = true;
      startHumanCheck();
    });
    change.addEventListener('click', () => {
      state.sentAddress = '';
      showCodeStep(false);
      startHumanCheck();
    });
    back.addEventListener('click', () => openEmailForm(false));
    window.addEventListener('message', onMessage);
    page.cleanups.push(() => {
      window.clearInterval(state.ticker);
      state.ticker = undefined;
      stopCheckTimer();
      window.removeEventListener('message', onMessage);
    });
    const pill = page.choices.querySelector<HTMLButtonElement>('[data-action="email"]');
    pill?.addEventListener('click', () => openEmailForm(true));
    openEmailForm(false);
  }

  return {
    form,
    wire,
    open: openEmailForm,
    refresh: refreshEmailControls,
    routeHook(url: string) {
      state.base = url;
      if (state.frame && !humanBox.hidden) startHumanCheck();
    },
  };
}
