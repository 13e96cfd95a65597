// The browser suite's one-time set-up: the front end is built once (a
// development build, with the test pages beside the real one) into a
// temporary folder, served on a loopback port, and one headless Chromium
// is started as a server that every test file connects to, so that the
// files run in parallel workers without building or launching anything of
// their own. It is Debian's headless shell, not the full browser in its
// headless mode: the suite's pages cost the shell under two fifths of the
// processor time, which is what bounds the suite.
import { createServer, type Server } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wav': 'audio/wav',
};

export interface BrowserHarness {
  origin: string;
  wsEndpoint: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    browserHarness: BrowserHarness;
  }
}

function serve(dist: string): Server {
  return createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    // The built files carry their content's hash in their names: a page the
    // suite hands on to the next flow takes them from the browser's cache.
    const cache = path.startsWith('/assets/') ? { 'Cache-Control': 'max-age=86400, immutable' } : {};
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', ...cache });
    res.end(readFileSync(file));
  });
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const dist = mkdtempSync(join(tmpdir(), 'tulv-web-'));
  await build({
    root: process.cwd(),
    mode: 'development',
    logLevel: 'error',
    build: {
      outDir: dist,
      emptyOutDir: true,
      // The test pages of the widgets, the login view, the capture drawing and the creation studio are built beside the
      // real one, never shipped (their chunks are outside the size budget).
      rollupOptions: {
        input: {
          index: 'index.html',
          'test-widgets': 'src/widgets/test-page.html',
          'test-login': 'src/views/login/test-page.html',
          'test-capture': 'src/views/capture/test-page.html',
          'test-studio': 'src/views/game/studio-test-page.html',
        },
      },
    },
  });
  const server = serve(dist);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  const browser = await chromium.launchServer({
    executablePath: '/usr/lib/chromium/chromium-headless-shell',
    headless: true,
    // The chat's voice input records Chromium's own test tone, asking nobody.
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
    ],
  });
  project.provide('browserHarness', { origin: `http://127.0.0.1:${port}`, wsEndpoint: browser.wsEndpoint() });
  return async () => {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
    rmSync(dist, { recursive: true, force: true });
  };
}
