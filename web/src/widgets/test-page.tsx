// A page for the browser tests of the shared widgets: the base styles (and
// the pet stage's, whose box the base tokens size), the catalogue from the
// mocked core, and small mounts of the widgets on `window.__w`.
import { render } from 'preact';
import '../index.css';
import '../views/overlay/stage/stage.css';
import { loadCatalog } from '../i18n';
import { fileIcon } from './file-icon';
import { PermissionCards } from './permission-cards';
import { cursorController, cursorImages, cursorPreview } from './pet-cursor';
import { Toast, useToast, type ToastControl, type ToastKind, type ToastOptions } from './toast';
import { KeyedList } from './keyed-list';
import { TextArea, TextField } from './text-field';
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

interface Card {
  id: string;
  title: string;
  field: 'text' | 'number';
}

// A grid of keyed cards as the game pages draw theirs: a field, a disclosure
// and a stage for an idle clip in each; `draw` renders it again.
function mountKeyedGrid(host: HTMLElement) {
  const draw = (cards: Card[]) =>
    render(
      <div class="grid">
        <KeyedList items={cards} keyOf={(card) => `${card.id}:${card.field}`}>
          {(card) => (
            <article data-key={card.id}>
              <h2>{card.title}</h2>
              {card.field === 'number' ? <input name="note" type="number" /> : <input name="note" type="text" />}
              <details>
                <summary>{card.title}</summary>
              </details>
              <div class="stage" data-idle={card.id} />
            </article>
          )}
        </KeyedList>
      </div>,
      host,
    );
  return { draw };
}

// A one-line field and a text area asking for focus, drawn as a sheet would
// draw them: `draw(which, shown)` mounts one, hides it or takes it away.
function mountFocusFields(host: HTMLElement) {
  const draw = (which: 'field' | 'area' | null, hidden = false) =>
    render(
      <div class="sheet">
        <button type="button">before</button>
        {which === 'field' && <TextField name="field" label="field" autoFocus hidden={hidden} />}
        {which === 'area' && <TextArea name="area" label="area" autoFocus hidden={hidden} />}
      </div>,
      host,
    );
  return { draw };
}

(window as unknown as { __w: unknown }).__w = {
  mountToast,
  mountFocusFields,
  mountKeyedGrid,
  mountPermissionCards,
  mountWaitGrid,
  cursorController,
  cursorImages,
  cursorPreview,
  fileIcon,
  // Lets a redraw that a widget scheduled happen: a task after it, sent as
  // a message rather than a timer, so that it comes while a test's clock
  // stands still.
  settle: () =>
    new Promise<void>((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    }),
  ready: loadCatalog(),
};
