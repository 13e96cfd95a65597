// The browser tests' side of the suite: a connection to the one Chromium
// that browser-setup.ts started, and pages of the one build it serves, with
// a mocked shell bridge installed before any page script runs. The page
// globals are the shell's own (shell-globals.js); the mock answers commands
// from a table the test gives (a value, `{ reject: text }`, `{ delayMs,
// value }` or `{ afterCall, value }`, which answers once the page has called
// the command `afterCall`, as the core answers a pending call when the page
// cancels it) and records every call in `window.__mock.calls`.
//
// A fresh context and page cost 1.3-2.5 s of a loaded two-core share, more
// than most flows take, so a flow gets a page that an earlier flow of the
// same file handed back with `release`: its own mock, routes and scripts are
// installed for its navigation alone and removed when it ends, and the
// release leaves the page blank with the origin's storage, the viewport and
// the emulated media as a fresh one has them. What a context cannot undo (an
// installed clock, routes set by `prepare`, its own options) gets a context
// of its own, closed by the release.
import {
  chromium,
  type Browser,
  type BrowserContext,
  type BrowserContextOptions,
  type Disposable,
  type Page,
  type Route,
} from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';
import { installShellGlobals } from '../shell-globals.js';

export interface Harness {
  origin: string;
  browser: Browser;
  // Pages released by their flows, blank and ready for the next.
  idle: Page[];
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const { origin, wsEndpoint } = inject('browserHarness');
  const browser = await chromium.connect(wsEndpoint);
  return {
    origin,
    browser,
    idle: [],
    async close() {
      await browser.close();
    },
  };
}

export type MockAnswer =
  | unknown
  | { reject: string }
  | { delayMs: number; value: unknown }
  | { afterCall: string; value: unknown };

export interface MockOptions {
  label?: string;
  answers?: Record<string, MockAnswer>;
  storage?: Record<string, string>;
  languages?: string[];
  page?: string;
  // Requests whose address matches fail to load (a module that cannot load).
  block?: RegExp;
  // Runs on a context of the flow's own before the page opens (a clock).
  prepare?: (context: BrowserContext) => Promise<void>;
  // Routes of this flow's requests (address pattern, handler).
  routes?: [string | RegExp, (route: Route) => Promise<void>][];
  // Scripts that run in the page before the mock and its own (probes).
  scripts?: string[];
  // The loopback media server's origin (a test's own server of clips).
  mediaOrigin?: string;
  // The browser context's own options (viewport, pixel ratio). Reduced
  // motion and the viewport alone are set on a handed-on page; any other
  // option gets a context of the flow's own.
  context?: BrowserContextOptions;
}

interface MockSetup {
  answers: Record<string, MockAnswer>;
  storage: Record<string, string>;
  languages: string[];
}

// The page side of the mock; runs before every page script, after the
// shell's page globals.
function installMock(options: MockSetup) {
  const mock = {
    calls: [] as { command: string; args: unknown }[],
    answers: options.answers as Record<string, any>,
  };
  const waiting = new Map<string, (() => void)[]>();
  const called = (command: string) =>
    new Promise<void>((resolve) => waiting.set(command, [...(waiting.get(command) ?? []), resolve]));
  (window as any).__mock = mock;
  for (const [key, value] of Object.entries(options.storage)) localStorage.setItem(key, value);
  if (options.languages.length) {
    Object.defineProperty(navigator, 'languages', { get: () => options.languages });
  }
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.startsWith('ipc://localhost/')) return realFetch(input, init);
    const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
    // A raw body (the capture outputs) is recorded as its bytes.
    const body = init?.body;
    let args: unknown = null;
    if (typeof body === 'string') args = JSON.parse(body);
    else if (body instanceof ArrayBuffer) args = { raw: Array.from(new Uint8Array(body)) };
    else if (ArrayBuffer.isView(body)) args = { raw: Array.from(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)) };
    mock.calls.push({ command, args });
    for (const wake of waiting.get(command) ?? []) wake();
    waiting.delete(command);
    const hasAnswer = Object.prototype.hasOwnProperty.call(mock.answers, command);
    let answer = hasAnswer ? mock.answers[command] : null;
    if (answer && typeof answer === 'object' && 'delayMs' in answer) {
      await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
      answer = answer.value;
    } else if (answer && typeof answer === 'object' && 'afterCall' in answer) {
      await called(answer.afterCall);
      answer = answer.value;
    }
    if (answer && typeof answer === 'object' && 'reject' in answer) {
      return new Response(JSON.stringify({ error: answer.reject }), { status: 400 });
    }
    return new Response(JSON.stringify(answer ?? null), { status: 200 });
  };
}

// What a flow set on its page, undone by its release.
interface Lease {
  harness: Harness;
  undo: Disposable[];
  // The page's context is the flow's own: the release closes it.
  own: boolean;
}

const leases = new WeakMap<Page, Lease>();

// A fresh page's viewport (Playwright's default).
const VIEWPORT = { width: 1280, height: 720 };

const HANDED_ON_CONTEXT_OPTIONS = new Set(['reducedMotion', 'viewport']);

function needsOwnContext(options: MockOptions): boolean {
  const contextOptions = Object.keys(options.context ?? {});
  return options.prepare !== undefined || contextOptions.some((key) => !HANDED_ON_CONTEXT_OPTIONS.has(key));
}

export async function openPage(harness: Harness, query: string, options: MockOptions = {}): Promise<Page> {
  const own = needsOwnContext(options);
  let page: Page;
  if (own) {
    const context = await harness.browser.newContext(options.context);
    if (options.prepare) await options.prepare(context);
    page = await context.newPage();
  } else {
    page = harness.idle.pop() ?? (await (await harness.browser.newContext()).newPage());
    const { reducedMotion, viewport } = options.context ?? {};
    if (reducedMotion !== undefined) await page.emulateMedia({ reducedMotion });
    if (viewport) await page.setViewportSize(viewport);
  }
  const context = page.context();
  const undo: Disposable[] = [];
  leases.set(page, { harness, undo, own });
  if (options.block) undo.push(await context.route(options.block, (route) => route.abort()));
  for (const [pattern, handler] of options.routes ?? []) undo.push(await context.route(pattern, handler));
  const globals = {
    protocol: new URL(harness.origin).protocol,
    label: options.label ?? 'pet',
    mediaOrigin: options.mediaOrigin ?? 'http://127.0.0.1:9',
    mediaToken: 'token',
  };
  const setup: MockSetup = {
    answers: options.answers ?? {},
    storage: options.storage ?? {},
    // The catalogue's default locale unless a test says otherwise.
    languages: options.languages ?? ['zh-CN'],
  };
  // On the context, so that a window the flow opens beside it gets them too.
  undo.push(
    await context.addInitScript({
      content: [
        ...(options.scripts ?? []),
        `(${installShellGlobals.toString()})(window, ${JSON.stringify(globals)});`,
        `(${installMock.toString()})(${JSON.stringify(setup)});`,
      ].join('\n'),
    }),
  );
  await page.goto(`${harness.origin}/${options.page ?? 'index.html'}${query}`);
  return page;
}

// Routes the flow's requests that match `pattern` from now on, until its
// release. While a context has a route, each of its requests goes through
// the test and the browser's cache is off: a route the page needs only after
// it loaded is set then, so that its own files come from the cache.
export async function routeFlow(page: Page, pattern: string | RegExp, handler: (route: Route) => Promise<void>): Promise<void> {
  const lease = leases.get(page);
  if (!lease) throw new Error('the page belongs to no flow');
  lease.undo.push(await page.context().route(pattern, handler));
}

// Ends a flow's use of its page. The page is left blank first, so that
// nothing of the flow's document runs or stores anything afterwards; then
// the origin's storage is emptied (the tab's session storage stays: nothing
// of the front end uses it) and what the flow set is undone, and the page
// waits for the next flow of the file.
export async function release(page: Page): Promise<void> {
  const lease = leases.get(page);
  leases.delete(page);
  const context = page.context();
  if (!lease || lease.own || page.isClosed()) {
    await context.close();
    return;
  }
  await Promise.all(context.pages().filter((other) => other !== page).map((other) => other.close()));
  await page.goto('about:blank');
  const session = await context.newCDPSession(page);
  const viewport = page.viewportSize();
  await Promise.all([
    ...lease.undo.map((step) => step.dispose()),
    context.clearCookies(),
    session.send('Storage.clearDataForOrigin', { origin: lease.harness.origin, storageTypes: 'all' }),
    page.emulateMedia({ reducedMotion: null }),
    viewport?.width === VIEWPORT.width && viewport.height === VIEWPORT.height ? null : page.setViewportSize(VIEWPORT),
  ]);
  await session.detach();
  page.removeAllListeners('pageerror');
  page.removeAllListeners('console');
  lease.harness.idle.push(page);
}

// A flow's own clock: installed on its context before the page opens (the
// `prepare` of its options), running with real time while the page starts,
// and stopped by `stopClock` once the page is ready, after which the page's
// time moves only when the flow moves it. It stops at a fixed distance from
// its start, longer than any flow may take, so the stop can never lie in the
// page's past however loaded the machine is (a stop read from the page's
// clock and then sent could); timers due before it fire once as the clock
// jumps there.
const CLOCK_STOPS_AFTER_MS = 10 * 60_000;
const clockStarts = new WeakMap<BrowserContext, number>();

export async function installClock(context: BrowserContext): Promise<void> {
  const at = Date.now();
  clockStarts.set(context, at);
  await context.clock.install({ time: at });
}

export async function stopClock(page: Page): Promise<void> {
  const at = clockStarts.get(page.context());
  if (at === undefined) throw new Error('installClock() first');
  await page.clock.pauseAt(at + CLOCK_STOPS_AFTER_MS);
}

export async function calls(page: Page): Promise<{ command: string; args: any }[]> {
  return page.evaluate(() => (window as any).__mock.calls);
}

// Waits until the page announced readiness (the shell's last step).
export async function waitReady(page: Page): Promise<void> {
  await page.waitForFunction(
    () => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'plugin:event|ready'),
  );
}

// One harness for the tests of a file: started before the first and closed
// after the last; the getter answers it inside a test.
export function harnessForFile(): () => Harness {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
  });
  return () => {
    if (!harness) throw new Error('the browser harness did not start');
    return harness;
  };
}
