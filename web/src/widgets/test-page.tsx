// A page for the browser tests of the shared widgets: the base styles, the
// catalogue from the mocked core, and small mounts of the widgets on
// `window.__w`.
import { render } from 'preact';
import '../index.css';
import { loadCatalog } from '../i18n';
import { fileIcon } from './file-icon';
import { PermissionCards } from './permission-cards';
import { cursorController, cursorImages, cursorPreview } from './pet-cursor';
import { Toast, useToast, type ToastControl, type ToastKind, type ToastOptions } from './toast';
import { WaitGrid } from './waiting';

function mountToast(host: HTMLElement, options: ToastOptions = {}) {
  const holder = document.createElement('div');
  host.append(holder);
  let control: ToastControl | null = null;
  function Harness() {
    control = useToast(options);
    return <Toast control={control} />;
  }
  render(<Harness />, holder);
  return {
    element: holder.firstElementChild as HTMLElement,
    show: (text: string, kind?: ToastKind) => control?.show(text, kind),
    clear: () => control?.clear(),
  };
}

function mountPermissionCards(host: HTMLElement) {
  render(<PermissionCards />, host);
  return { dispose: () => render(null, host) };
}

function mountWaitGrid(host: HTMLElement, count: number, since: number) {
  render(<WaitGrid count={count} since={since} />, host);
}

(window as any).__w = {
  mountToast,
  mountPermissionCards,
  mountWaitGrid,
  cursorController,
  cursorImages,
  cursorPreview,
  fileIcon,
  // Lets a redraw that a widget scheduled happen.
  settle: () => new Promise((resolve) => setTimeout(resolve, 0)),
  ready: loadCatalog(),
};
