// The toast and the inline notice shared by the views. Texts are set as
// text. A toast's live-region role is on the element before any text
// arrives (an error is an alert, anything else a status); an error stays
// until its time is up, a click, Escape, or Enter or Space on it.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useKeyDown } from '../hooks/use-key-down';

export const INFO_MS = 3800;
export const ERROR_MS = 5500;

export type ToastKind = 'info' | 'error';

export interface ToastOptions {
  infoMs?: number;
  errorMs?: number;
}

export interface ToastMessage {
  text: string;
  kind: ToastKind;
  // Counts the messages, so that a repeated text replays the entrance.
  serial: number;
}

export interface ToastControl {
  message: ToastMessage | null;
  show(text: string, kind?: ToastKind): void;
  clear(): void;
}

export function useToast(options: ToastOptions = {}): ToastControl {
  const [message, setMessage] = useState<ToastMessage | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const serial = useRef(0);
  const durations = useRef(options);
  durations.current = options;
  const clear = useCallback(() => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    setMessage(null);
  }, []);
  const show = useCallback(
    (text: string, kind: ToastKind = 'info') => {
      if (!text) {
        clear();
        return;
      }
      window.clearTimeout(timer.current);
      serial.current += 1;
      setMessage({ text, kind, serial: serial.current });
      const { infoMs = INFO_MS, errorMs = ERROR_MS } = durations.current;
      const duration = kind === 'error' ? errorMs : infoMs;
      timer.current = duration > 0 ? window.setTimeout(clear, duration) : undefined;
    },
    [clear],
  );
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return { message, show, clear };
}

export function NoticeIcon() {
  return (
    <svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <circle cx="8" cy="8" r="6.5" />
      <path d="M8 4.8v3.8" />
      <path d="M8 11.2h.01" />
    </svg>
  );
}

function NoticeText({ text, icon }: { text: string; icon: boolean }): ComponentChildren {
  return (
    <>
      {icon ? <NoticeIcon /> : null}
      <span>{text}</span>
    </>
  );
}

export function Toast({ control, class: extra }: { control: ToastControl; class?: string }) {
  const { message, clear } = control;
  const ref = useRef<HTMLDivElement>(null);
  const error = message?.kind === 'error';
  // Replays the entrance for every message.
  const serial = message?.serial;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || serial === undefined) return;
    element.style.animation = 'none';
    void element.offsetWidth;
    element.style.animation = '';
  }, [serial]);
  useKeyDown(
    (event) => {
      if (event.key === 'Escape') clear();
    },
    { active: !!error },
  );
  const classes = ['t-toast', extra ?? '', error ? 'is-error' : ''].filter(Boolean).join(' ');
  return (
    <div
      ref={ref}
      class={classes}
      role={error ? 'alert' : 'status'}
      aria-live={error ? 'assertive' : 'polite'}
      hidden={!message}
      tabIndex={error ? 0 : undefined}
      onClick={() => {
        if (error) clear();
      }}
      onKeyDown={(event) => {
        if (!error || (event.key !== 'Enter' && event.key !== ' ')) return;
        event.preventDefault();
        clear();
      }}
    >
      {message ? <NoticeText text={message.text} icon={error} /> : null}
    </div>
  );
}

// An inline error notice: hidden while its text is empty.
export function InlineNotice({ text, class: extra }: { text: string; class?: string }) {
  return (
    <div class={`${extra ?? ''} t-error-inline`.trim()} role="alert" hidden={text === ''}>
      {text === '' ? null : <NoticeText text={text} icon />}
    </div>
  );
}
