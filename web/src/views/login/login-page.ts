// The login view's browser tests share this: the page (the real page shell
// with the hosted sign-in library replaced, test-page.ts beside it) against
// the mocked bridge, the account service's human-check page served by a
// route of the test, and what the tests read of the card.
import { afterAll, beforeAll } from 'vitest';
import type { Frame, Page, Route } from 'playwright-core';
import type { CatalogueKey } from '../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { calls, installClock, openPage, routeFlow, startHarness, stopClock, type Harness, type MockOptions } from '../../testing/harness';

export const catalog = developmentCatalogue();
export const zh = catalogueTexts(catalog, 'zh');
export const SERVICE = 'http://service.test';
export const OTHER_SERVICE = 'http://other.test';
export const FIREBASE = { apiKey: 'k', authDomain: 'tulv.example', projectId: 'p1', appId: 'a' };

export const copy = (key: CatalogueKey, params: Record<string, string | number> = {}) =>
  zh[key].replace(/\{(\w+)\}/g, (_w, name: string) => String(params[name]));

let harness: Harness | undefined;

// Connects the file to the suite's browser (one connection per file).
export function setUpBrowser(): void {
  beforeAll(async () => {
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
  });
}

export interface LoginOptions extends MockOptions {
  route?: string;
  restore?: string | null;
  // The human-check page passes at once with this token (null: it waits
  // for the test to call `pass`).
  autoToken?: string | null;
  clock?: boolean;
  reducedMotion?: boolean;
  // The page keeps the focus and its motion runs.
  motion?: boolean;
}

// The account service's human-check page: posts {turnstileToken} to its
// parent when `pass` is called, at once when the test asks for it.
export function humanCheckPage(autoToken: string | null): string {
  const auto = autoToken === null ? '' : `pass(${JSON.stringify(autoToken)});`;
  return `<!doctype html><body>check<script>
    window.pass = (t) => parent.postMessage({ turnstileToken: t }, '*');
    ${auto}
  </script></body>`;
}

export async function open(options: LoginOptions = {}): Promise<Page> {
  if (!harness) throw new Error('setUpBrowser() first');
  const humanCheck = async (route: Route) =>
    route.fulfill({ contentType: 'text/html', body: humanCheckPage(options.autoToken ?? null) });
  // The page's motion (the voice lines, the headline's entrance) and the
  // window's focus are looked at by no flow: the page starts out of focus,
  // so the view pauses its motion as the product does in a window away.
  const query = options.motion ? '?view=login' : '?view=login&still';
  const page = await openPage(harness, query, {
    ...options,
    label: 'login',
    page: 'src/views/login/test-page.html',
    // An installed clock cannot be taken back: such a flow has a context of its own.
    ...(options.clock ? { prepare: installClock } : {}),
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      login_view: { restore: options.restore ?? null, route: options.route ?? 'local', endpoint: SERVICE },
      ...options.answers,
    },
  });
  if (options.reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  // Within Playwright's own limit: a loaded machine takes well over 15 s
  // to start a page now and then.
  await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'login_ready'));
  // No check is shown before the page is ready.
  for (const origin of [SERVICE, OTHER_SERVICE]) await routeFlow(page, `${origin}/**`, humanCheck);
  // From here on the page's time moves only when the test says so.
  if (options.clock) await stopClock(page);
  return page;
}

export const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);

export const answer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c] = v), [command, value] as const);

// The methods offered, in document order (hidden ones left out).
export const offered = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.si-choices > *')]
      .filter((e) => !e.hidden)
      .map((e) => e.dataset.method ?? e.dataset.action),
  );

export const commandsOf = async (page: Page) => (await calls(page)).map((c) => c.command);

export const toastText = (page: Page) =>
  page.evaluate(() => {
    const toast = document.querySelector<HTMLElement>('.t-toast.is-card');
    return toast && !toast.hidden ? toast.textContent : null;
  });

export const statusText = (page: Page) => page.textContent('.login-status');

export const waitCall = (page: Page, command: string, count = 1) =>
  page.waitForFunction(
    ([name, n]) => (window as any).__mock.calls.filter((c: any) => c.command === name).length >= n,
    [command, count] as const,
  );

// The loaded frame whose address starts with `prefix`.
export async function frameAt(page: Page, prefix: string): Promise<Frame> {
  const ours = (frame: Frame) => frame.url().startsWith(prefix);
  // Nothing runs between the look and the wait: a frame that navigates
  // after the look is seen by the wait.
  const frame = page.frames().find(ours) ?? (await page.waitForEvent('framenavigated', { predicate: ours, timeout: 15_000 }));
  await frame.waitForFunction(() => typeof (window as any).pass === 'function');
  return frame;
}

export async function humanFrame(page: Page): Promise<Frame> {
  await page.waitForSelector('.si-human iframe');
  return frameAt(page, `${SERVICE}/human-check`);
}

export async function openEmail(page: Page) {
  await page.click('[data-action="email"]');
  await page.waitForSelector('.si-email:not([hidden])');
}

export const submitState = (page: Page) =>
  page.evaluate(() => {
    const submit = document.querySelector<HTMLButtonElement>('.si-submit')!;
    return { text: submit.textContent, disabled: submit.disabled };
  });
