// The menu's closeness from a companion record: the level the `her` page
// shows is shown whenever it is there, the ring only with its points.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../../i18n';
import { developmentCatalogue } from '../../../testing/catalogue';
import { closenessStatus, readCloseness } from './closeness';

beforeEach(() => {
  installCatalog(developmentCatalogue());
  setLocale('zh');
});
afterEach(() => resetCatalogForTests());

describe('the closeness of the menu', () => {
  it('shows the level with or without the points, and a dash without a level', () => {
    const rows: [string, unknown, { percent: number; level: string; title: () => string }][] = [
      // What a companion carries before any points were earned.
      ['a level alone', { intimacy: { level: 1 } }, { percent: 0, level: 'Lv.1', title: () => `${playerCopy('intimacy')} Lv.1` }],
      [
        'a level with its points',
        { intimacy: { level: 2, value: 150, floor: 100, next: 200 } },
        { percent: 50, level: 'Lv.2', title: () => playerCopy('intimacyNext', { value: 150, remaining: 50 }) },
      ],
      [
        'the highest level',
        { intimacy: { level: 9, value: 900, floor: 800, next: null } },
        { percent: 100, level: 'Lv.9', title: () => playerCopy('intimacyMax', { value: 900 }) },
      ],
      ['points without a level', { intimacy: { value: 5, floor: 0, next: 10 } }, { percent: 0, level: 'Lv. —', title: () => playerCopy('intimacyUnavailable') }],
      ['no intimacy', { version: 1 }, { percent: 0, level: 'Lv. —', title: () => playerCopy('intimacyUnavailable') }],
      ['nothing remembered', null, { percent: 0, level: 'Lv. —', title: () => playerCopy('intimacyUnavailable') }],
    ];
    for (const [name, companion, want] of rows) {
      expect(closenessStatus(readCloseness(companion)), name).toEqual({ percent: want.percent, level: want.level, title: want.title() });
    }
  });
});
