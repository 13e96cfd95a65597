/// <reference types="vitest/config" />
import preact from '@preact/preset-vite';
import { defineConfig } from 'vite';
import { chunkBudget } from './scripts/chunk-budget.ts';

// The build output is embedded into the program (cmake/web.cmake): every file
// is served from the app origin, so nothing may be inlined as a data: URL
// or an inline script, which the content security policy would refuse.
// `--mode development` builds carry the shell's diagnostics view and its
// test hooks; the default (production) builds do not.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [preact({ prefreshEnabled: false, devToolsEnabled: false }), chunkBudget(mode === 'production')],
  define: {
    __TULV_DIAGNOSTICS__: JSON.stringify(mode !== 'production'),
  },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
    emptyOutDir: true,
    // The chunks keep to the budget above; the bundler's own warning would
    // only repeat it for the libraries loaded on demand.
    chunkSizeWarningLimit: 1024,
  },
  // Unit and component tests sit beside the modules they test; the browser
  // tests (`*.browser.test.ts`) have their own run (vitest.browser.config.ts).
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    exclude: ['src/**/*.browser.test.ts'],
  },
}));
