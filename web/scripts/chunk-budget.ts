// The build's size budget: every script chunk a page loads has a limit in
// bytes (minified, before compression), so that a view that grows past its
// share fails the build instead of slowing every window down unnoticed. The
// libraries loaded on demand by one action (the hosted sign-in on the Google
// button, the HLS player of the diagnostics view) have limits of their own.
// A release build also fails when a chunk carries the test hooks.
import type { Plugin } from 'vite';

export interface ChunkFacts {
  fileName: string;
  // The chunk's name as the bundler gives it ("index", "login", "hls").
  name: string;
  size: number;
  code: string;
}

export interface BudgetRules {
  // Limits of chunks by name; the default limit for every other one.
  limits: Record<string, number>;
  defaultLimit: number;
  release: boolean;
}

export const BUDGET: Omit<BudgetRules, 'release'> = {
  limits: {
    index: 20_000,
    // The rendering library, shared by every view; the bundler names its
    // chunk after one of its modules, which changes with what shares it.
    jsxRuntime: 16_000,
    hooks: 16_000,
    // The sign-in card with its e-mail form, and the model both draw from.
    login: 34_000,
    // The pet, with her drop layer (the drag, the device and friend targets,
    // the transfer cards and the friend-file deliveries and offers): it
    // subscribes with the rest of the view, so that no transfer event
    // reaches the page before it listens. Her speech thread follows the word
    // being read.
    overlay: 110_000,
    // The conversation, its composer and its cards, the voice input's bar
    // and microphone sheet (its machine and recorder load on demand), and
    // the drop tray with its target list and icons: it listens from the
    // start, as a drag relayed from the pet may come at any time.
    'chat-window': 44_000,
    // The entrance: its canvas scene, silhouette with its halo, the picture's
    // fallback load and synthesised sounds.
    entrance: 21_000,
    // The game window's shell, the loaders of the pages that come in chunks
    // of their own, and the idle clips its pages play (the WebGL player, the
    // stage slots and the hover player).
    game: 18_000,
    // The `her` page, loaded when the game window starts: her card with its
    // lists of voices and talk styles, the persona editor, the devices and
    // channels, the state behind them, and the idle clips' player when no
    // other chunk shares it.
    her: 34_000,
    // The `her` page's block of what she can do, loaded when the page opens:
    // the linked accounts, the agents with the runtime's install, the
    // switches and the permissions.
    'can-do': 20_000,
    // The friends page: the card, the look-up, the requests and files, the
    // turning orbit with its seats and the friend's panel and sheets, each a
    // component of its own (1.2 kB more than one body drawing them all).
    friends: 29_500,
    // The creation studio, fetched when the community page first shows its
    // tab: the list of own creations, the new-draft form, the studio's five
    // tabs with their forms and previews, the state behind them and its texts
    // in two languages for a catalogue that lacks them.
    studio: 96_000,
    // The `memory` page, loaded when it opens: the diary's strip, month sheet
    // and day stage with its entry cards (and the rule of which entries draw
    // one, so that a day of none reads as empty), the day on the computer and
    // the page picture, the about tab with the arcs and the note sheet, and
    // the state behind both; every button of the calendar names its class of
    // the shared controls.
    memory: 49_500,
    // The community page: its tabs, the square's paging, a profile and the
    // choose sheet, and the state behind them.
    community: 28_000,
    // The tasks page: the list with its failed state, the thread that
    // pages back in its own pane, the composer with the suggestions of a new
    // task, and their model.
    tasks: 19_000,
    // The settings page with its save chain, the pointer options with their
    // drawn previews, and the tool plug-ins' panel it holds as its last
    // section.
    settings: 21_000,
    // The first run: the questions with the birthday wheel, the cloud's video
    // and region, the meeting sheet with its talk styles and the square's
    // tab, and the idle clips' player it shares with the game pages; the
    // sheet's rules stand apart from its drawing, in small blocks; a
    // language picked in place reads the catalogue and her introduction
    // again.
    onboarding: 45_000,
    // The capture and pin views: the selection, the nine tools' drawing, the
    // output's composing with the copy's sign, the toolbar, the shared
    // text area its text box is (sized to its lines as they are typed), and
    // the keyboard's pixel steps of the cursor.
    capture: 26_500,
    hls: 640_000,
    'firebase-library': 120_000,
  },
  defaultLimit: 12_000,
};

const TEST_HOOKS = '__tulvTest';
// The browser suite's own pages, built beside the real one, never shipped.
const TEST_PAGE = 'test-';

// The sentences that fail the build; none when every chunk keeps to its limit.
export function budgetFailures(chunks: readonly ChunkFacts[], rules: BudgetRules): string[] {
  const failures: string[] = [];
  for (const chunk of chunks) {
    if (chunk.name.startsWith(TEST_PAGE)) continue;
    const limit = rules.limits[chunk.name] ?? rules.defaultLimit;
    if (chunk.size > limit) {
      failures.push(`${chunk.fileName}: ${chunk.size} bytes, over its budget of ${limit} bytes`);
    }
    if (rules.release && chunk.code.includes(TEST_HOOKS)) {
      failures.push(`${chunk.fileName}: a release build carries the test hooks (${TEST_HOOKS})`);
    }
  }
  return failures;
}

export function chunkBudget(release: boolean): Plugin {
  return {
    name: 'tulv-chunk-budget',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks: ChunkFacts[] = [];
      for (const output of Object.values(bundle)) {
        if (output.type !== 'chunk') continue;
        chunks.push({ fileName: output.fileName, name: output.name, size: Buffer.byteLength(output.code), code: output.code });
      }
      const failures = budgetFailures(chunks, { ...BUDGET, release });
      if (failures.length > 0) this.error(`Size budget:\n${failures.join('\n')}`);
    },
  };
}
