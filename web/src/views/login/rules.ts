// The login view's rules that need no page: how a rejection of the core
// becomes a catalogue text or a blamed field, how the code field is
// cleaned, how the card scales, how long a resend cooldown still runs, and
// the parts of the headline and the agreement.
import type { CatalogueKey } from '../../i18n';
import { errorMessage } from '../../player-errors';

export const EMAIL_ONLY_ROUTE = 'cn';
export const CODE_LENGTH = 6;
export const DEFAULT_COOLDOWN_SECONDS = 60;

const REASON_KEYS: Record<string, CatalogueKey> = {
  invalid_code: 'signIn.invalidCode',
  invalid_email: 'signIn.invalidEmail',
  email_disposable: 'signIn.emailDisposable',
  human_check_failed: 'signIn.humanCheckFailed',
  signup_limited: 'signIn.signupLimited',
  too_many_attempts: 'signIn.tooMany',
};

// The reason code of a rejection: its text up to the first ":".
export function rejectionReason(error: unknown): string {
  const text = errorMessage(error);
  const colon = text.indexOf(':');
  return colon < 0 ? text : text.slice(0, colon);
}

// The catalogue key shown for a failed sign-in; every sentence of the core
// and every unknown reason is the general failure.
export function signInErrorKey(error: unknown): CatalogueKey {
  const reason = rejectionReason(error);
  return (Object.prototype.hasOwnProperty.call(REASON_KEYS, reason) ? REASON_KEYS[reason] : undefined) ?? 'loginFailed';
}

export type EmailField = 'email' | 'code';

export function emailErrorField(error: unknown): EmailField | null {
  switch (rejectionReason(error)) {
    case 'invalid_email':
    case 'email_disposable':
      return 'email';
    case 'invalid_code':
      return 'code';
    default:
      return null;
  }
}

// The wait a "too_many_attempts" rejection asks for: the whole seconds after
// the ":" when above 0, else the default.
export function tooManyWaitSeconds(error: unknown): number {
  const text = errorMessage(error);
  const colon = text.indexOf(':');
  const seconds = colon < 0 ? NaN : Number(text.slice(colon + 1).trim());
  return Number.isFinite(seconds) && seconds > 0 ? Math.ceil(seconds) : DEFAULT_COOLDOWN_SECONDS;
}

// Only decimal digits, at most six of them.
export function normaliseCode(value: string): string {
  return value.replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
}

export interface Cooldown {
  address: string;
  until: number;
}

// Whole seconds left, rounded up, for the address in use; 0 for another one.
export function cooldownSeconds(cooldown: Cooldown | null, address: string, now: number): number {
  if (!cooldown || cooldown.address !== address) return 0;
  return Math.max(0, Math.ceil((cooldown.until - now) / 1000));
}

export function cardScale(
  view: { width: number; height: number },
  card: { width: number; height: number },
  margin: number,
): number {
  const byHeight = card.height > 0 ? (view.height - 2 * margin) / card.height : 1;
  const byWidth = card.width > 0 ? (view.width - 2 * margin) / card.width : 1;
  return Math.max(0, Math.min(1, byHeight, byWidth));
}

export interface TextPart {
  text: string;
  bracketed: boolean;
}

// A catalogue text split at its square-bracketed parts, which the headline
// and the agreement draw apart (the page builds them as text nodes, so no
// text of the service is read as mark-up).
export function bracketParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let rest = 0;
  for (const match of text.matchAll(/\[([^\]]*)\]/g)) {
    const at = match.index ?? 0;
    if (at > rest) parts.push({ text: text.slice(rest, at), bracketed: false });
    parts.push({ text: match[1] ?? '', bracketed: true });
    rest = at + match[0].length;
  }
  if (rest < text.length) parts.push({ text: text.slice(rest), bracketed: false });
  return parts;
}
