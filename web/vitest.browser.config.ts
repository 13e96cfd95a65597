import { defineConfig } from 'vitest/config';

// Real-browser tests: the built pages in headless Chromium with a mocked
// shell bridge. Each file sits beside its view or widgets as
// `*.browser.test.ts` and walks that view's flows, one page per flow;
// src/testing/browser-setup.ts builds the pages and starts the browser once,
// and the files run in parallel workers against it.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.browser.test.ts'],
    globalSetup: ['src/testing/browser-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: true,
    maxWorkers: 3,
    maxConcurrency: 3,
  },
});
