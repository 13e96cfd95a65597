// The browser tests' side of the suite: a connection to the one Chromium
// that browser-setup.ts started, and pages of the one build it serves, each
// in a fresh context with a mocked shell bridge installed before any page
// script runs. The page globals are the shell's own (shell-globals.js); the
// mock answers commands from a table the test gives (a value, `{ reject:
// text }`, `{ delayMs, value }` or `{ afterCall, value }`, which answers once
// the page has called the command `afterCall`, as the core answers a pending
// call when the page cancels it) and records every call in
// `window.__mock.calls`.
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { inject } from 'vitest';
import { installShellGlobals } from '../shell-globals.js';

export interface Harness {
  origin: string;
  browser: Browser;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const { origin, wsEndpoint } = inject('browserHarness');
  const browser = await chromium.connect(wsEndpoint);
  return {
    origin,
    browser,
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
  // Runs on the fresh context before the page opens (routes, clock).
  prepare?: (context: BrowserContext) => Promise<void>;
  // The loopback media server's origin (a test's own server of clips).
  mediaOrigin?: string;
  // The browser context's own options (viewport, pixel ratio).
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
    const args = init?.body ? JSON.parse(String(init.body)) : null;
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

export async function openPage(harness: Harness, query: string, options: MockOptions = {}): Promise<Page> {
  const context = await harness.browser.newContext(options.context);
  if (options.block) await context.route(options.block, (route) => route.abort());
  if (options.prepare) await options.prepare(context);
  const page = await context.newPage();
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
  await context.addInitScript({
    content:
      `(${installShellGlobals.toString()})(window, ${JSON.stringify(globals)});\n` +
      `(${installMock.toString()})(${JSON.stringify(setup)});`,
  });
  await page.goto(`${harness.origin}/${options.page ?? 'index.html'}${query}`);
  return page;
}

export async function calls(page: Page): Promise<{ command: string; args: any }[]> {
  return page.evaluate(() => (window as any).__mock.calls);
}

// Waits until the page announced readiness (the shell's last step).
export async function waitReady(page: Page): Promise<void> {
  await page.waitForFunction(
    () => (window as any).__mock.calls.some((c: { command: string }) => c.command === 'plugin:event|ready'),
    null,
    { timeout: 15_000 },
  );
}
