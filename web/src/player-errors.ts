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
