// The page's structured log: one `log_client_event` per event, never
// awaited, at most 32 unanswered at a time; what overflows or fails is only
// counted, and the count travels with the next event that gets through.
import { inShell, invoke } from './bridge';
import { errorMessage } from './player-errors';

export type LogModule = 'app' | 'conversation' | 'player' | 'entrance';
export type LogLevel = 'info' | 'warn' | 'error';

export const MAX_IN_FLIGHT = 32;

const state = { inFlight: 0, dropped: 0, sequence: 0 };

// Test seam: the logger's counters start over.
export function resetLoggerForTests(): void {
  state.inFlight = 0;
  state.dropped = 0;
  state.sequence = 0;
}

export function logEvent(
  module: LogModule,
  event: string,
  requestId: string | null = null,
  data: Record<string, unknown> = {},
  level: LogLevel = 'info',
): void {
  if (!inShell()) return;
  if (state.inFlight >= MAX_IN_FLIGHT) {
    state.dropped += 1;
    return;
  }
  state.inFlight += 1;
  const carried = state.dropped;
  state.dropped = 0;
  state.sequence += 1;
  const record: Record<string, unknown> = {
    ...data,
    clientTimestampMs: Date.now(),
    clientMonotonicMs: performance.now(),
    clientSequence: state.sequence,
  };
  if (carried > 0) record.droppedEvents = carried;
  else delete record.droppedEvents;
  invoke('log_client_event', { module, level, event, requestId, data: record })
    .catch(() => {
      state.dropped += carried + 1;
      console.error('Tulv: 日志 IPC 写入失败。');
    })
    .finally(() => {
      state.inFlight -= 1;
    });
}

let installed = false;

// Page-wide error and rejection logging, then `webview_started`.
export function installErrorReporting(): void {
  if (installed) return;
  installed = true;
  window.addEventListener('error', (event: ErrorEvent) => {
    logEvent('app', 'javascript_error', null, { message: event.message, file: event.filename, line: event.lineno }, 'error');
  });
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    logEvent('app', 'unhandled_rejection', null, { message: errorMessage(event.reason) }, 'error');
  });
  logEvent('app', 'webview_started');
}
