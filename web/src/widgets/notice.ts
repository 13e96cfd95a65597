// The toast and the inline notice shared by the views.
import { escapeHtml } from '../app';

export function noticeIcon(): string {
  return (
    '<svg viewBox="0 0 16 16" aria-hidden="true" focusable="false">' +
    '<circle cx="8" cy="8" r="6.5"/><path d="M8 4.8v3.8"/><path d="M8 11.2h.01"/></svg>'
  );
}

export interface ToastOptions {
  extraClass?: string;
  infoMs?: number;
  errorMs?: number;
}

export type ToastKind = 'info' | 'error';

export interface Toast {
  element: HTMLElement;
  show(text: string, kind?: ToastKind): void;
  clear(): void;
  dispose(): void;
}

export const INFO_MS = 3800;
export const ERROR_MS = 5500;

export function createToast(host: HTMLElement, options: ToastOptions = {}): Toast {
  const element = document.createElement('div');
  element.className = options.extraClass ? `t-toast ${options.extraClass}` : 't-toast';
  element.hidden = true;
  host.append(element);
  let timer: number | undefined;

  const clear = () => {
    window.clearTimeout(timer);
    timer = undefined;
    element.hidden = true;
    element.innerHTML = '';
    element.classList.remove('is-error');
  };
  const show = (text: string, kind: ToastKind = 'info') => {
    if (!text) {
      clear();
      return;
    }
    window.clearTimeout(timer);
    const error = kind === 'error';
    element.classList.toggle('is-error', error);
    element.setAttribute('role', error ? 'alert' : 'status');
    element.setAttribute('aria-live', error ? 'assertive' : 'polite');
    element.innerHTML = (error ? noticeIcon() : '') + `<span>${escapeHtml(text)}</span>`;
    element.hidden = false;
    // Replays the entrance for a second message.
    element.style.animation = 'none';
    void element.offsetWidth;
    element.style.animation = '';
    const duration = error ? (options.errorMs ?? ERROR_MS) : (options.infoMs ?? INFO_MS);
    if (duration > 0) timer = window.setTimeout(clear, duration);
  };
  element.addEventListener('click', () => {
    if (element.classList.contains('is-error')) clear();
  });
  return {
    element,
    show,
    clear,
    dispose() {
      clear();
      element.remove();
    },
  };
}

export function showInlineNotice(element: HTMLElement, text: string): void {
  element.hidden = text === '';
  element.setAttribute('role', 'alert');
  element.innerHTML = text === '' ? '' : noticeIcon() + `<span>${escapeHtml(text)}</span>`;
}
