// The page shell: every window loads the same page with a `view` parameter;
// the shell installs the page-wide error reporting and the input guard,
// marks the root element with the view's classes, loads the catalogue where
// the view needs it, loads the view's module (its style sheets load before
// it renders) and renders its component in the one application element,
// with the language picker where the view has one. A failed mount is
// logged and handled as suits the window: a report for the pet, a close
// request for the capture, pin and entrance windows, an error paragraph
// elsewhere.
import { render } from 'preact';
import { invoke } from './bridge';
import { requireElement } from './app';
import { loadCatalog, playerCopy, syncLocale, watchLocaleStorage } from './i18n';
import { useLocale } from './hooks/use-locale';
import { installErrorReporting, logEvent } from './logging';
import { reportFirstFrame, startPerf } from './perf';
import { errorMessage, reportPlayerError } from './player-errors';
import { LanguagePicker, type PickerMode } from './widgets/language-picker';
import type { View } from './views/view-props';


export interface ViewSpec {
  // Root classes the shell sets for the view.
  rootClass: string;
  // A class of the view's own on the root element, set before it renders.
  viewClass?: string;
  // The name on the application element once the view rendered.
  name: string;
  catalog: boolean;
  picker: 'none' | PickerMode;
  firstFrame: boolean;
  failure: 'report' | 'paragraph' | 'capture_cancel' | 'pin_close' | 'entrance_close';
  load: () => Promise<View>;
}

export const VIEWS: Record<string, ViewSpec> = {
  pet: {
    rootClass: 'pet-view', name: 'overlay', catalog: true, picker: 'none', firstFrame: false, failure: 'report',
    load: async () => (await import('./views/overlay/overlay')).OverlayView,
  },
  chat: {
    rootClass: 'chat-view', name: 'chat-window', catalog: true, picker: 'none', firstFrame: false, failure: 'paragraph',
    load: async () => (await import('./views/chat-window/chat-window')).ChatWindowView,
  },
  game: {
    rootClass: 'room', viewClass: 'game-view', name: 'game', catalog: true, picker: 'reload', firstFrame: false,
    failure: 'paragraph', load: async () => (await import('./views/game/game')).GameView,
  },
  login: {
    rootClass: 'room', viewClass: 'login-view', name: 'login', catalog: true, picker: 'reload', firstFrame: true,
    failure: 'paragraph', load: async () => (await import('./views/login/login')).LoginView,
  },
  onboarding: {
    rootClass: 'room', viewClass: 'onboarding-view', name: 'onboarding', catalog: true, picker: 'inPlace',
    firstFrame: true, failure: 'paragraph',
    load: async () => (await import('./views/onboarding/onboarding')).OnboardingView,
  },
  update: {
    rootClass: 'room', viewClass: 'update-view', name: 'update', catalog: true, picker: 'none', firstFrame: false,
    failure: 'paragraph', load: async () => (await import('./views/update/update')).UpdateView,
  },
  film: {
    rootClass: 'film-view', name: 'film', catalog: false, picker: 'none', firstFrame: false, failure: 'paragraph',
    load: async () => (await import('./views/film/film')).FilmView,
  },
  capture: {
    rootClass: 'capture-view', name: 'capture', catalog: false, picker: 'none', firstFrame: false,
    failure: 'capture_cancel', load: async () => (await import('./views/capture/capture')).CaptureView,
  },
  pin: {
    rootClass: 'pin-view', name: 'pin', catalog: false, picker: 'none', firstFrame: false, failure: 'pin_close',
    load: async () => (await import('./views/capture/capture')).PinView,
  },
  entrance: {
    rootClass: 'entrance-view', name: 'entrance', catalog: false, picker: 'none', firstFrame: false,
    failure: 'entrance_close', load: async () => (await import('./views/entrance/entrance')).EntranceView,
  },
};

// The shell's own diagnostics view (the real-window suite of the desktop
// shell drives it); development builds only, so that release builds carry
// neither the view nor its test hooks.
const TEST_VIEW: ViewSpec | undefined = __TULV_DIAGNOSTICS__
  ? {
      rootClass: '', name: 'test', catalog: false, picker: 'none', firstFrame: false, failure: 'paragraph',
      load: async () => (await import('./views/test/test')).TestView,
    }
  : undefined;

export const FIRST_FRAME_MARK = 'tulv-first-frame';

const ROOT_CLASSES = [...new Set(Object.values(VIEWS).map((v) => v.rootClass))];

let catalogReady = false;

function viewSpec(view: string | null): ViewSpec | undefined {
  if (view === null) return undefined;
  if (view === 'test') return TEST_VIEW;
  return Object.prototype.hasOwnProperty.call(VIEWS, view) ? VIEWS[view] : undefined;
}

// --- Input guard --------------------------------------------------------------------

const TEXT_TYPES = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    const type = target.getAttribute('type');
    return type === null || TEXT_TYPES.has(type.toLowerCase());
  }
  return target.isContentEditable;
}

export function isGuardedKey(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>,
  inTextEntry: boolean,
): boolean {
  const { key, ctrlKey, metaKey, altKey } = event;
  if (key === 'F5' || key === 'F3' || key === 'F7') return true;
  if ((key === 'ArrowLeft' || key === 'ArrowRight') && altKey && !ctrlKey && !metaKey) return true;
  if ((ctrlKey || metaKey) && !altKey) {
    const lower = key.length === 1 ? key.toLowerCase() : '';
    if ('rpfgus'.includes(lower) && lower !== '') return true;
    if (lower === 'a' && !inTextEntry) return true;
  }
  return false;
}

// Keys that only change other keys. The page claims them: WebKit hands a key
// the page left alone back to GTK once the page has seen it, and one that
// comes back after its window was hidden (the Control and Shift of the
// shortcut that puts the window away) is dropped there and takes the next
// key the player types with it.
const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper']);

export function isModifierKey(key: string): boolean {
  return MODIFIER_KEYS.has(key);
}

export function installInputGuard(): void {
  window.addEventListener('contextmenu', (event) => {
    const selection = document.getSelection()?.toString() ?? '';
    if (isTextEntry(event.target) || selection !== '') return;
    event.preventDefault();
  });
  window.addEventListener('keydown', (event) => {
    if (isModifierKey(event.key) || isGuardedKey(event, isTextEntry(document.activeElement))) event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (isModifierKey(event.key)) event.preventDefault();
  });
}

// --- Mounting ---------------------------------------------------------------------------

// Redraws the view when the player picks another locale in place.
function Root({ view: ViewComponent, picker }: { view: View; picker: PickerMode | 'none' }) {
  useLocale();
  return <ViewComponent picker={picker === 'none' ? null : <LanguagePicker mode={picker} />} />;
}

async function mountView(app: HTMLElement, spec: ViewSpec): Promise<void> {
  const view = await spec.load();
  if (spec.viewClass) document.documentElement.classList.add(spec.viewClass);
  app.dataset.view = spec.name;
  render(<Root view={view} picker={spec.picker} />, app);
  // The frame that first shows the view, for the view benchmark and the
  // browser's own timeline.
  requestAnimationFrame(() => performance.mark(FIRST_FRAME_MARK));
}

async function mountCatalogView(app: HTMLElement, view: string | null, spec: ViewSpec | undefined): Promise<void> {
  // A page that can only show the failure has no frames worth watching.
  if (spec && view) startPerf(view);
  await loadCatalog();
  catalogReady = true;
  await syncLocale();
  if (!spec) throw new Error(`未知的窗口视图：${view ?? '无'}`);
  await mountView(app, spec);
  if (spec.firstFrame) requestAnimationFrame(() => reportFirstFrame());
}

function StartupError() {
  return (
    <p class="startup-error" role="alert">
      {catalogReady ? playerCopy('startupFailed') : 'Tulv'}
    </p>
  );
}

function onMountFailure(app: HTMLElement, spec: ViewSpec | undefined, error: unknown): void {
  logEvent('app', 'mount_failed', null, { message: errorMessage(error) }, 'error');
  const failure = spec?.failure ?? 'paragraph';
  if (failure === 'report') {
    reportPlayerError(error);
    return;
  }
  if (failure !== 'paragraph') {
    // Not awaited: a refusal reaches the page-wide rejection logging.
    void invoke(failure);
    return;
  }
  document.documentElement.classList.add('is-formed', 'is-plain');
  delete app.dataset.view;
  render(<StartupError />, app);
}

export async function startPage(): Promise<void> {
  installErrorReporting();
  installInputGuard();
  watchLocaleStorage();
  const app = requireElement('#app', HTMLDivElement);
  const view = new URLSearchParams(location.search).get('view');
  const spec = viewSpec(view);
  const root = document.documentElement;
  for (const name of ROOT_CLASSES) root.classList.toggle(name, spec?.rootClass === name);
  try {
    if (spec && !spec.catalog) {
      await mountView(app, spec);
    } else {
      await mountCatalogView(app, view, spec);
    }
  } catch (error) {
    onMountFailure(app, spec, error);
  }
}
