import { defineConfig } from 'vitest/config';

// Real-browser tests: the built pages in headless Chromium with a mocked
// shell bridge. Each sits beside its view or widgets as `*.browser.test.ts`;
// src/testing/harness.ts builds and serves the pages for them.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.browser.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
