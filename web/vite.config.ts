/// <reference types="vitest" />
import { defineConfig } from 'vite';

// The build output is embedded into the program (cmake/web.cmake): every file
// is served from the app origin, so nothing may be inlined as a data: URL
// or an inline script, which the content security policy would refuse.
export default defineConfig({
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
    emptyOutDir: true,
    // The HLS player alone is about 500 kB; it is loaded on demand.
    chunkSizeWarningLimit: 1024,
  },
  // Unit tests sit beside the modules they test; the browser tests
  // (`*.browser.test.ts`) have their own run (vitest.browser.config.ts).
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
    exclude: ['src/**/*.browser.test.ts'],
  },
});
