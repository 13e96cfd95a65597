// Builds the front end once into a temporary folder, serves it on a
// loopback port, and opens pages in Debian's Chromium with a mocked shell
// bridge installed before any page script runs: commands answer from a
// table the test gives (a value, or `{ reject: text }`), every call is
// recorded in `window.__mock.calls`, and events are dispatched through the
// same `window.__TULV__` the real shell installs.
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { build } from 'vite';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wav': 'audio/wav',
};

export interface Harness {
  origin: string;
  browser: Browser;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const dist = mkdtempSync(join(tmpdir(), 'tulv-web-'));
  await build({
    root: process.cwd(),
    logLevel: 'error',
    build: {
      outDir: dist,
      emptyOutDir: true,
      // The test pages of the widgets and the login view are built beside the
      // real one, never shipped.
      rollupOptions: { input: { index: 'index.html', widgets: 'src/widgets/test-page.html', login: 'src/views/login/test-page.html' } },
    },
  });
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  // `launch` gives the browser a fresh temporary profile of its own.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dist, { recursive: true, force: true });
    },
  };
}

export type MockAnswer = unknown | { reject: string } | { delayMs: number; value: unknown };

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
}

// The page side of the mock; runs before every page script.
function installMock(options: Required<Pick<MockOptions, 'label' | 'answers' | 'storage' | 'languages'>>) {
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  const mock = {
    calls: [] as { command: string; args: unknown }[],
    answers: options.answers as Record<string, any>,
  };
  (window as any).__mock = mock;
  for (const [key, value] of Object.entries(options.storage)) localStorage.setItem(key, value);
  if (options.languages.length) {
    Object.defineProperty(navigator, 'languages', { get: () => options.languages });
  }
  (window as any).__TULV__ = {
    label: options.label,
    mediaOrigin: 'http://127.0.0.1:9',
    mediaToken: 'token',
    listeners,
    dispatch(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb({ event, payload });
    },
  };
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.startsWith('ipc://localhost/')) return realFetch(input, init);
    const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
    const args = init?.body ? JSON.parse(String(init.body)) : null;
    mock.calls.push({ command, args });
    const hasAnswer = Object.prototype.hasOwnProperty.call(mock.answers, command);
    let answer = hasAnswer ? mock.answers[command] : null;
    if (answer && typeof answer === 'object' && 'delayMs' in answer) {
      await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
      answer = answer.value;
    }
    if (answer && typeof answer === 'object' && 'reject' in answer) {
      return new Response(JSON.stringify({ error: answer.reject }), { status: 400 });
    }
    return new Response(JSON.stringify(answer ?? null), { status: 200 });
  };
}

export async function openPage(harness: Harness, query: string, options: MockOptions = {}): Promise<Page> {
  const context = await harness.browser.newContext();
  if (options.block) await context.route(options.block, (route) => route.abort());
  if (options.prepare) await options.prepare(context);
  const page = await context.newPage();
  await context.addInitScript(installMock, {
    label: options.label ?? 'pet',
    answers: options.answers ?? {},
    storage: options.storage ?? {},
    // The catalogue's default locale unless a test says otherwise.
    languages: options.languages ?? ['zh-CN'],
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
