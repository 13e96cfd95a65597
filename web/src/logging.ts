// The page's structured log: one `log_client_event` per event, never
// awaited, at most 32 unanswered at a time; what overflows or fails is only
// counted, and the count travels with the next event that gets through.
import { inShell, invoke, reportListenerFailures } from './bridge';
import type { LogLevel, LogModule } from './bridge-map';
import { errorMessage } from './player-errors';

export type { LogLevel, LogModule } from './bridge-map';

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
      // Not forwarded to the log that just failed.
      forwarding.quiet = true;
      try {
        console.error('Tulv: 日志 IPC 写入失败。');
      } finally {
        forwarding.quiet = false;
      }
    })
    .finally(() => {
      state.inFlight -= 1;
    });
}

let installed = false;
const forwarding = { quiet: false };

// Console errors of the page's own code and of its libraries join the log,
// so that a failure shows there and not only in a console nobody opens.
function forwardConsoleErrors(): void {
  const original = console.error.bind(console);
  console.error = (...values: unknown[]) => {
    original(...values);
    if (forwarding.quiet) return;
    logEvent('app', 'console_error', null, { message: values.map(errorMessage).join(' ') }, 'error');
  };
}

// Page-wide logging of errors, rejections, refused resources, console
// errors and failed event listeners, then `webview_started`.
export function installErrorReporting(): void {
  if (installed) return;
  installed = true;
  forwardConsoleErrors();
  reportListenerFailures((event, error) => {
    logEvent('app', 'listener_failed', null, { event, message: errorMessage(error) }, 'error');
  });
  window.addEventListener('securitypolicyviolation', (event: SecurityPolicyViolationEvent) => {
    logEvent('app', 'csp_violation', null, { directive: event.effectiveDirective, blocked: event.blockedURI }, 'error');
  });
  window.addEventListener('error', (event: ErrorEvent) => {
    logEvent('app', 'javascript_error', null, { message: event.message, file: event.filename, line: event.lineno }, 'error');
  });
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    logEvent('app', 'unhandled_rejection', null, { message: errorMessage(event.reason) }, 'error');
  });
  logEvent('app', 'webview_started');
}
