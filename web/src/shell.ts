// The page shell: every window loads the same page with a `view` parameter;
// the shell installs the page-wide error reporting and the input guard,
// marks the root element with the view's classes, loads the catalogue where
// the view needs it, loads the view's module (its style sheets load before
// its mount runs) and mounts it in the one application element. A failed
// mount is logged and handled as suits the window: a report for the pet, a
// close request for the capture, pin and entrance windows, an error
// paragraph elsewhere.
import { invoke } from './bridge';
import { requireElement } from './app';
import { loadCatalog, playerCopy, syncLocale, watchLocaleStorage } from './i18n';
import { mountLanguagePicker } from './widgets/language-picker';
import { installErrorReporting, logEvent } from './logging';
import { reportFirstFrame, startPerf } from './perf';
import { errorMessage, reportPlayerError } from './player-errors';

export type Mount = (app: HTMLElement) => Promise<void> | void;

export interface ViewSpec {
  // Root classes the shell sets for the view.
  rootClass: string;
  catalog: boolean;
  picker: 'none' | 'reload' | 'inPlace';
  firstFrame: boolean;
  // Awaited mount; `mountGame` alone is synchronous and not awaited.
  awaited: boolean;
  failure: 'report' | 'paragraph' | 'capture_cancel' | 'pin_close' | 'entrance_close';
  load: () => Promise<Mount>;
}

export const VIEWS: Record<string, ViewSpec> = {
  pet: {
    rootClass: 'pet-view', catalog: true, picker: 'none', firstFrame: false, awaited: true, failure: 'report',
    load: async () => (await import('./views/overlay/overlay')).mountOverlay,
  },
  chat: {
    rootClass: 'chat-view', catalog: true, picker: 'none', firstFrame: false, awaited: true, failure: 'paragraph',
    load: async () => (await import('./views/chat-window/chat-window')).mountChatWindow,
  },
  game: {
    rootClass: 'room', catalog: true, picker: 'reload', firstFrame: false, awaited: false, failure: 'paragraph',
    load: async () => (await import('./views/game/game')).mountGame,
  },
  login: {
    rootClass: 'room', catalog: true, picker: 'reload', firstFrame: true, awaited: true, failure: 'paragraph',
    load: async () => (await import('./views/login/login')).mountLogin,
  },
  onboarding: {
    rootClass: 'room', catalog: true, picker: 'inPlace', firstFrame: true, awaited: true, failure: 'paragraph',
    load: async () => (await import('./views/onboarding/onboarding')).mountOnboarding,
  },
  update: {
    rootClass: 'room', catalog: true, picker: 'none', firstFrame: false, awaited: true, failure: 'paragraph',
    load: async () => (await import('./views/update/update')).mountUpdate,
  },
  film: {
    rootClass: 'film-view', catalog: false, picker: 'none', firstFrame: false, awaited: true, failure: 'paragraph',
    load: async () => (await import('./views/film/film')).mountFilm,
  },
  capture: {
    rootClass: 'capture-view', catalog: false, picker: 'none', firstFrame: false, awaited: true,
    failure: 'capture_cancel', load: async () => (await import('./views/capture/capture')).mountCapture,
  },
  pin: {
    rootClass: 'pin-view', catalog: false, picker: 'none', firstFrame: false, awaited: true, failure: 'pin_close',
    load: async () => (await import('./views/capture/capture')).mountPin,
  },
  entrance: {
    rootClass: 'entrance-view', catalog: false, picker: 'none', firstFrame: false, awaited: true,
    failure: 'entrance_close', load: async () => (await import('./views/entrance/entrance')).mountEntrance,
  },
};

// The shell's own diagnostics view (the real-window suite of the desktop
// shell drives it); it needs no catalogue.
const TEST_VIEW: ViewSpec = {
  rootClass: '', catalog: false, picker: 'none', firstFrame: false, awaited: true, failure: 'paragraph',
  load: async () => (await import('./views/test/test')).mountTest,
};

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

export function installInputGuard(): void {
  window.addEventListener('contextmenu', (event) => {
    const selection = document.getSelection()?.toString() ?? '';
    if (isTextEntry(event.target) || selection !== '') return;
    event.preventDefault();
  });
  window.addEventListener('keydown', (event) => {
    if (isGuardedKey(event, isTextEntry(document.activeElement))) event.preventDefault();
  });
}

// --- Mounting ---------------------------------------------------------------------------

async function mountCatalogView(app: HTMLElement, view: string | null, spec: ViewSpec | undefined): Promise<void> {
  startPerf(view ?? 'unknown');
  await loadCatalog();
  catalogReady = true;
  await syncLocale();
  if (!spec) throw new Error(`未知的窗口视图：${view ?? '无'}`);
  if (spec.picker !== 'none') mountLanguagePicker(spec.picker === 'inPlace');
  const mount = await spec.load();
  if (spec.awaited) {
    await mount(app);
  } else {
    mount(app);
  }
  if (spec.firstFrame) requestAnimationFrame(() => reportFirstFrame());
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
  const paragraph = document.createElement('p');
  paragraph.className = 'startup-error';
  paragraph.setAttribute('role', 'alert');
  paragraph.textContent = catalogReady ? playerCopy('startupFailed') : 'Tulv';
  app.append(paragraph);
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
      const mount = await spec.load();
      await mount(app);
    } else {
      await mountCatalogView(app, view, spec);
    }
  } catch (error) {
    onMountFailure(app, spec, error);
  }
}
