// The forced-update window in headless Chromium against the mocked bridge:
// it follows the core's reports through the three steps, shows the failed
// state with the retry and the website link, and the retry starts over.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const SCREENSHOTS = process.env.TULV_SCREENSHOTS;
const harness = harnessForFile();

const dispatch = (page: Page, stage: string, percent: number) =>
  page.evaluate(([s, p]) => (window as any).__TULV__.dispatch('update-progress', { stage: s, percent: p }), [
    stage,
    percent,
  ] as const);

const card = (page: Page) =>
  page.evaluate(() => {
    const shown = (selector: string) => getComputedStyle(document.querySelector(selector)!).visibility !== 'hidden';
    return {
      stage: document.querySelector('.up-card')?.getAttribute('data-stage'),
      steps: [...document.querySelectorAll('.up-step')].map((s) => s.className.replace('up-step', '').trim() || '-'),
      percent: document.querySelector('.up-percent')?.textContent,
      status: document.querySelector('.up-status')?.textContent,
      meter: shown('.up-meter'),
      actions: shown('.up-actions'),
      retryDisabled: document.querySelector<HTMLButtonElement>('.up-retry')!.disabled,
    };
  });

async function open(answers: Record<string, unknown>): Promise<Page> {
  const page = await openPage(harness(), '?view=update', {
    label: 'update',
    context: { viewport: { width: 580, height: 440 } },
    answers: { get_player_i18n: catalog, set_player_locale: null, ...answers },
  });
  await waitReady(page);
  await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'update_view'));
  return page;
}

describe('update view', () => {
  it('follows the steps, fails with retry and website, and retries', async () => {
    const page = await open({ update_view: null, update_retry: null, open_website: null });
    expect(await card(page)).toMatchObject({ stage: 'checking', steps: ['is-current', '-', '-'], meter: true, actions: false });

    await dispatch(page, 'downloading', 57);
    await page.waitForFunction(() => document.querySelector('.up-percent')?.textContent === '57%');
    expect(await card(page)).toMatchObject({ steps: ['is-done', 'is-current', '-'], status: zh['update.downloading'] });
    if (SCREENSHOTS) await page.screenshot({ path: `${SCREENSHOTS}/update-downloading.png` });

    await dispatch(page, 'failed', 0);
    await page.waitForSelector('.up-card[data-stage="failed"]');
    expect(await card(page)).toMatchObject({
      steps: ['is-done', 'is-failed', '-'],
      percent: '',
      status: zh['update.failed'],
      meter: false,
      actions: true,
      retryDisabled: false,
    });
    if (SCREENSHOTS) await page.screenshot({ path: `${SCREENSHOTS}/update-failed.png` });

    await page.click('.up-download');
    await page.click('.up-retry');
    await page.waitForSelector('.up-card[data-stage="checking"]');
    expect(await card(page)).toMatchObject({ retryDisabled: true, actions: false });
    await dispatch(page, 'reopening', 100);
    await page.waitForSelector('.up-card[data-stage="reopening"]');
    expect((await card(page)).steps).toEqual(['is-done', 'is-done', 'is-current']);

    const made = (await calls(page)).filter((c) => c.command.startsWith('update_') || c.command === 'open_website');
    // The website without a page: its home.
    expect(made.map((c) => [c.command, c.args])).toEqual([
      ['update_view', {}],
      ['open_website', {}],
      ['update_retry', {}],
    ]);
    await release(page);
  });

  it('starts from the progress the core already has, and a refused retry shows the failure', async () => {
    const page = await open({
      update_view: { stage: 'installing', percent: 100 },
      update_retry: { reject: '这个窗口不能调用。' },
    });
    await page.waitForSelector('.up-card[data-stage="installing"]');
    expect((await card(page)).steps).toEqual(['is-done', 'is-current', '-']);
    await dispatch(page, 'failed', 0);
    await page.click('.up-retry');
    await page.waitForSelector('.up-card[data-stage="failed"]');
    expect(await card(page)).toMatchObject({ steps: ['is-failed', '-', '-'], retryDisabled: false });
    await release(page);
  });
});
