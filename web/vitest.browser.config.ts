import { defineConfig } from 'vitest/config';

// Real-browser tests: the built pages in headless Chromium with a mocked
// shell bridge (browser/pages.test.ts builds and serves the pages itself).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
