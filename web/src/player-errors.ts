// Error texts and the player's error report: one log event and one console
// line, never a throw.
import { logEvent } from './logging';

// The message of an error object, otherwise the value as text.
export function errorMessage(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (value !== null && typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return String(value);
}

export function reportPlayerError(error: unknown): void {
  const message = errorMessage(error);
  logEvent('player', 'reported_error', null, { message }, 'error');
  console.error(`Tulv player: ${message}`);
}

// A handler for failures that only deserve a warning in the log.
export function playerWarning(event: string): (error: unknown) => void {
  return (error) => logEvent('player', event, null, { error: errorMessage(error) }, 'warn');
}

// The core's reasons that the player can act on: no browser to open a page
// in, a picked file that cannot be read. A page that would say only that
// something failed says these instead, as the core words them; every other
// error keeps the page's general text (service codes, transport details).
const PLAYER_REASONS: ReadonlySet<string> = new Set(['无法打开系统默认浏览器。', '无法读取所选文件。']);

// The error's own text when it is one of those reasons, else `general`.
export function reasonOr(error: unknown, general: string): string {
  const text = errorMessage(error);
  return PLAYER_REASONS.has(text) ? text : general;
}
