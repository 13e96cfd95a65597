import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import { BaseSequencer } from 'vitest/node';

// Real-browser tests: the built pages in headless Chromium with a mocked
// shell bridge. Each file sits beside its view or widgets as
// `*.browser.test.ts` and walks that view's flows, each flow on a page that
// the file's earlier flow handed on (src/testing/harness.ts);
// src/testing/browser-setup.ts builds the pages and starts the browser once,
// and the files run in parallel workers against it.
//
// A page of the suite takes a core for seconds while it opens and while its
// view moves (measured: 1.3-2.5 s for a fresh context and page, 25-35 % of a
// core for an open login page in headless Chromium). Three workers of three
// pages each on two cores made 40 of 53 tests run past their limits; one page
// per worker and no more workers than cores passed them all. The count
// follows the cores this process may use (taskset included).
const cores = availableParallelism();

// The pet view's files run their flows one after the other (each decodes
// video and draws WebGL in software) and are the longest chains of the
// suite: started after the others, as the default order (the last run's
// durations, or the files' sizes on a fresh checkout) may have it, one of
// them would end the suite alone. They start first; the rest keep that
// order.
const FIRST = [
  'src/views/overlay/effects/pet-effects.browser.test.ts',
  'src/views/overlay/pet.browser.test.ts',
  'src/views/overlay/speech/pet-replies.browser.test.ts',
];

// One test file as the runner's sequencer sees it.
type TestFile = Parameters<BaseSequencer['sort']>[0][number];

class LongestChainFirst extends BaseSequencer {
  override async sort(files: TestFile[]): Promise<TestFile[]> {
    const sorted = await super.sort(files);
    const rank = (file: TestFile) => FIRST.findIndex((name) => file.moduleId.endsWith(name));
    const chains = sorted.filter((file) => rank(file) >= 0).sort((a, b) => rank(a) - rank(b));
    return [...chains, ...sorted.filter((file) => rank(file) < 0)];
  }
}

export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.browser.test.ts'],
    globalSetup: ['src/testing/browser-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: true,
    maxWorkers: Math.max(1, Math.min(3, cores)),
    maxConcurrency: cores >= 6 ? 3 : 1,
    sequence: { sequencer: LongestChainFirst },
  },
});
