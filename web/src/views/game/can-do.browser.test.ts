// The `her` page's permissions card in headless Chromium with the page's own
// styles: its lock icon stands at a line's height beside the title, which
// keeps the card's width.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { readabilityFaults, unsizedIcons } from '../../testing/contrast';
import { openPage, release, harnessForFile, waitReady } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

async function open(): Promise<Page> {
  const page = await openPage(harness(), '?view=game&page=her', {
    label: 'game',
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      get_snapshot: { revision: 1, characterId: 'c1' },
      game_connect: null,
      update_ready: null,
      permission_status: [{ kind: 'screen', state: 'denied' }],
      computer_work: false,
      get_player_settings: { computerAgents: ['tulv'], appsEnabled: true, activityEnabled: true },
      computer_agents: [],
      component_status: { kind: 'vuravirode', stage: 'idle', percent: 0, error: null },
      connected_accounts: {},
    },
  });
  await waitReady(page);
  await page.evaluate(() =>
    (window as any).__TULV__.dispatch('game-state', {
      session: 1,
      snapshot: { accountId: 'a', characterId: 'c1', assetsRevision: 1, companion: { version: 1 } },
    }),
  );
  return page;
}

describe('her page permissions card', () => {
  it('draws the lock at a line height beside a title on one line', async () => {
    const page = await open();
    const card = page.locator('[data-key="card-permissions"]');
    await card.waitFor();
    const icon = await card.locator('.g-card-head > svg').boundingBox();
    const title = card.locator('.g-card-head h3');
    expect(await title.textContent()).toBe(zh['permissions.title']);
    const titleBox = await title.boundingBox();
    expect(icon!.height).toBeLessThanOrEqual(24);
    expect(icon!.width).toBeLessThanOrEqual(24);
    // One line: the title's height is that of its text, not a column.
    expect(titleBox!.height).toBeLessThan(40);
    // Her page's cards, switches and linked accounts read against what is behind them.
    await page.locator('[data-key="card-accounts"]').waitFor();
    expect(await readabilityFaults(page)).toEqual([]);
    expect(await unsizedIcons(page)).toEqual([]);
    const shot = process.env.TULV_CAN_DO_SHOT;
    if (shot) {
      await card.scrollIntoViewIfNeeded();
      await page.screenshot({ path: shot });
    }
    await release(page);
  });
});
