// The game window's `memory` page in headless Chromium with its styles and
// the mocked bridge, at one instant seen from two time zones and two
// locales: in Shanghai it is already the new year, in Los Angeles still the
// old one. The month asked for, the strip across the year boundary and the
// sheet's first weekday follow the page's own calendar and locale. Then
// the about tab with memories, a portrait and observations, texts that would
// be markup drawn as text. Screenshots of both tabs go to /tmp. Left and
// opened again, the page shows what it had while it asks again.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../testing/catalogue';
import { readabilityFaults, unsizedIcons } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';

const catalog = developmentCatalogue();
const harness = harnessForFile();

const C1 = '0190a1b2c3d4e5f60718293a4b5c6d7e';
// 2025-01-01 01:00 in Shanghai, 2024-12-31 09:00 in Los Angeles.
const INSTANT = Date.parse('2024-12-31T17:00:00Z');
const MARKUP = '<b>not bold</b>';

interface Place {
  name: string;
  timezoneId: string;
  languages: string[];
  today: string;
  month: string;
  firstWeekday: string;
  stripFirst: string;
  // The day before with a record, none for a diary that starts today.
  prev: string | null;
}

const places: Place[] = [
  { name: 'Shanghai, Chinese', timezoneId: 'Asia/Shanghai', languages: ['zh-CN'], today: '2025-01-01', month: '2025-01', firstWeekday: '一', stripFirst: '2024-12-22', prev: '2024-12-30' },
  { name: 'Los Angeles, English', timezoneId: 'America/Los_Angeles', languages: ['en-US'], today: '2024-12-31', month: '2024-12', firstWeekday: 'S', stripFirst: '2024-12-21', prev: null },
];

async function open(place: Place): Promise<Page> {
  const page = await openPage(harness(), '?view=game&page=memory', {
    label: 'game',
    languages: place.languages,
    context: { viewport: { width: 1180, height: 840 }, timezoneId: place.timezoneId },
    prepare: (context) => context.clock.setFixedTime(INSTANT),
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      get_snapshot: { revision: 1, characterId: C1 },
      game_connect: null,
      update_ready: null,
      character: { name: 'Rain', pictureUrl: null, avatarUrl: null, idle: null },
      calendar: {
        today: place.today,
        first: '2024-12-20',
        total: 3,
        streak: 2,
        onThisDay: [],
        days: [
          { day: place.today, mood: 'warm', lenses: ['diary', 'film'] },
          { day: '2024-12-30', mood: 'calm', lenses: ['fact'] },
        ],
      },
      calendar_days: {
        days: [
          {
            day: place.today,
            mood: 'warm',
            headline: MARKUP,
            entries: [
              { id: 'e1', kind: 'diary', body: `今天下雨了。\n${MARKUP}`, created: INSTANT / 1000 },
              { id: 'e2', kind: 'fact_log', body: '你喜欢雨天', payload: { action: 'revise' }, created: INSTANT / 1000 },
              { id: 'e3', kind: 'milestone', payload: { event: 'anniversary', years: 1 } },
              {
                id: 'e4',
                kind: 'chat_media',
                status: 'ready',
                title: '海边',
                media: { videoUrl: '/api/chat-media/0123456789abcdef0123456789abcdef' },
                payload: { kind: 'video', seconds: 65 },
                created: INSTANT / 1000,
              },
              { id: 'e5', kind: 'walk', title: '散步', body: '在河边', created: INSTANT / 1000 },
            ],
          },
        ],
        ...(place.prev ? { prevActiveDay: place.prev } : {}),
      },
      memories: {
        memories: [
          { id: 'm1', subject: 'user', text: '喜欢雨天', written: INSTANT / 1000 - 86_400, manual: false },
          { id: 'm2', subject: 'user', text: MARKUP, written: INSTANT / 1000, manual: true },
          { id: 'm3', subject: 'relationship', text: '第一次一起散步', written: INSTANT / 1000, manual: false },
        ],
        portrait: { text: '一个安静、细心的人。', written: INSTANT / 1000 },
      },
      questionnaire: { interests: ['shy_but_deep_inner_world'] },
      account_names: { nickname: 'sam', familyName: '' },
      apps_profile: { lines: ['> 作息：常常熬夜', '写代码到很晚'] },
    },
  });
  await waitReady(page);
  await page.evaluate(
    ([character]) =>
      (window as any).__TULV__.dispatch('game-state', {
        session: 1,
        snapshot: { accountId: 'a', characterId: character, assetsRevision: 1, companion: { version: 1, intimacy: { level: 2 } } },
      }),
    [C1] as const,
  );
  await page.locator('.dc-entries [data-entry="e1"]').waitFor();
  return page;
}

// Whether an element's background carries a colour rather than a grey.
function tinted(target: Locator): Promise<boolean> {
  return target.evaluate((e) => {
    const probe = document.createElement('canvas').getContext('2d')!;
    probe.fillStyle = getComputedStyle(e).backgroundColor;
    probe.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = probe.getImageData(0, 0, 1, 1).data;
    return a! > 0 && !(r === g && g === b);
  });
}

// A chip's edge colour and how strongly it is filled, its eases finished.
function chipLook(chip: Locator): Promise<{ edge: string; fill: number }> {
  return chip.evaluate((e) => {
    for (const change of document.getAnimations()) if (change instanceof CSSTransition) change.finish();
    const style = getComputedStyle(e);
    const alpha = /^rgba\(.*,\s*([\d.]+)\)$/.exec(style.backgroundColor);
    return { edge: style.borderTopColor, fill: alpha ? Number(alpha[1]) : style.backgroundColor.startsWith('rgb(') ? 1 : 0 };
  });
}

describe('the diary calendar', () => {
  it.each(places)('follows the page calendar and locale in $name', async (place) => {
    const page = await open(place);
    try {
      const months = (await calls(page)).filter((c) => c.command === 'calendar').map((c) => c.args);
      expect(months[0]).toEqual({ character: C1, month: place.month });
      const strip = await page.locator('.dc-strip [data-day]').evaluateAll((days) => days.map((d) => d.getAttribute('data-day')));
      expect([strip.length, strip[0], strip[10]]).toEqual([11, place.stripFirst, place.today]);
      // Today is selected, carries its star, and nothing after it can be.
      const today = page.locator(`.dc-strip [data-day="${place.today}"]`);
      expect(await today.getAttribute('class')).toContain('is-selected');
      expect(await page.locator('.dc-strip .dc-arrow').last().isDisabled()).toBe(true);
      // The day's canvas keeps its column whether or not a peek stands beside it.
      expect(await page.locator('.dc-canvas').evaluate((e) => e.getBoundingClientRect().width)).toBeGreaterThan(600);
      expect(await page.locator('.dc-peek-prev').evaluate((e) => getComputedStyle(e).visibility)).toBe(place.prev ? 'visible' : 'hidden');
      // The peek carries its day's mood dot; the selected day keeps its mood's colour.
      expect(await page.locator('.dc-peek-prev .dc-peek-dot').count()).toBe(place.prev ? 1 : 0);
      expect(await today.evaluate((e) => getComputedStyle(e).backgroundColor)).not.toBe('rgba(255, 255, 255, 0.2)');
      expect(await tinted(today)).toBe(true);
      // Every button of the calendar wears the shared controls, the days in their moods.
      expect(await formControlFaults(page, 'section[data-page="memory"]')).toEqual([]);
      // The current tab, a pressed chip, stays pressed under the pointer:
      // its edge as at rest, its fill no lighter, unlike a chip at rest
      // that is hovered.
      const [current, other] = [page.locator('[data-action="tab-calendar"]'), page.locator('[data-action="tab-about"]')];
      const atRest = await chipLook(current);
      await current.hover();
      const hovered = await chipLook(current);
      await other.hover();
      const otherHovered = await chipLook(other);
      expect(hovered.edge).toBe(atRest.edge);
      expect(hovered.fill).toBeGreaterThanOrEqual(atRest.fill);
      expect(otherHovered.fill).toBeLessThan(atRest.fill);
      await page.mouse.move(0, 0);
      // A chat video shows its length; its kicker and time stand apart; a
      // card of another kind shows its title.
      expect(await page.locator('[data-entry="e4"] .dc-length').textContent()).toBe('1:05');
      const [kicker, time] = await page.evaluate(() =>
        ['.dc-kicker', '.dc-time'].map((s) => document.querySelector(`[data-entry="e4"] ${s}`)!.getBoundingClientRect().toJSON()),
      );
      expect(time.left - kicker.right).toBeGreaterThanOrEqual(6);
      expect(await page.locator('[data-entry="e5"] .dc-kicker').textContent()).toBe('散步');
      // Texts from the service are text.
      expect(await page.locator('.dc-headline').textContent()).toBe(MARKUP);
      expect(await page.locator('.dc-canvas b').count()).toBe(0);
      if (place.languages[0] === 'zh-CN') await page.screenshot({ path: '/tmp/memory-diary.png' });
      // The day, its mood pill and the erase confirmation read against what is behind them.
      await page.locator('[data-action="cal-erase"]').click();
      await page.locator('.dc-confirm').waitFor();
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, 'section[data-page="memory"]')).toEqual([]);
      expect(await readabilityFaults(page)).toEqual([]);
      expect(await unsizedIcons(page)).toEqual([]);
      await page.locator('[data-action="cal-confirm-no"]').click();

      await page.locator('[data-action="cal-sheet-toggle"]').first().click();
      const sheet = page.locator('.dc-sheet');
      await sheet.waitFor();
      expect(await sheet.locator('.dc-weekday').first().textContent()).toBe(place.firstWeekday);
      // The film lens dims the day of facts and keeps the day of films.
      await sheet.locator('[data-lens="film"]').click();
      if (place.month === '2024-12') {
        expect(await sheet.locator('[data-day="2024-12-30"]').getAttribute('class')).toContain('is-dim');
      }
      expect(await sheet.locator(`[data-day="${place.today}"]`).getAttribute('class')).toContain('has-film');
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, '.dc-sheet')).toEqual([]);
      // Under the mood lens a day is filled with its mood.
      await sheet.locator('[data-lens="mood"]').click();
      const moodDay = sheet.locator(`[data-day="${place.today}"]`);
      expect(await moodDay.getAttribute('class')).toContain('is-mood');
      expect(await tinted(moodDay)).toBe(true);
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, '.dc-sheet')).toEqual([]);
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
    } finally {
      await release(page);
    }
  });
});

describe('the about tab', () => {
  it('shows the banner, the portrait, the arcs and the observations as text', async () => {
    const page = await open(places[0]!);
    try {
      await page.locator('[data-action="tab-about"]').first().click();
      await page.locator('[data-key="memory-overview"]').waitFor();
      expect(await page.locator('.mm-monogram').textContent()).toBe('SA');
      expect(await page.locator('.mm-summary').textContent()).toBe(catalog.messages.zh!['portrait.shy']);
      const user = page.locator('.mm-drawer[data-subject="user"] p');
      expect(await user.allTextContents()).toEqual([MARKUP, '喜欢雨天']);
      expect(await page.locator('.mm-apps strong').allTextContents()).toEqual(['作息']);
      await page.screenshot({ path: '/tmp/memory-about.png' });
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, 'section[data-page="memory"]')).toEqual([]);

      // Adding from the relationship drawer's arc sends its subject.
      await page.locator('.mm-drawer[data-subject="relationship"]').click();
      await page.locator('[data-key="memory-arc-relationship"]').waitFor();
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, 'section[data-page="memory"]')).toEqual([]);
      // Its cards while they are edited: the text to revise and the forget button.
      await page.locator('[data-key="memory-arc-relationship"] [data-action="edit"]').click();
      await page.locator('.mm-card.is-editing [data-action="forget"]').first().waitFor();
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, 'section[data-page="memory"]')).toEqual([]);
      await page.locator('[data-key="memory-arc-relationship"] [data-action="edit"]').click();
      await page.locator('.mm-card.is-editing').first().waitFor({ state: 'detached' });
      await page.locator('[data-key="memory-arc-relationship"] [data-action="add"]').first().click();
      // Saved while blank, the sheet stays, says why and hands the box the keyboard.
      await page.locator('.mm-note button[type="submit"]').click();
      await page.locator('.mm-note-blank:not([hidden])').waitFor();
      expect(await page.locator('.mm-note-blank').textContent()).toBe(catalog.messages.zh!['memory.addSomething']);
      await page.mouse.move(0, 0);
      expect(await formControlFaults(page, '.mm-note')).toEqual([]);
      await page.keyboard.type('一起看海');
      expect(await page.locator('.mm-note textarea').inputValue()).toBe('一起看海');
      await page.locator('.mm-note button[type="submit"]').click();
      // The sheet closes once the service answered.
      await page.locator('.mm-note').waitFor({ state: 'detached' });
      const sent = (await calls(page)).filter((c) => c.command === 'remember').map((c) => c.args);
      expect(sent).toEqual([{ character: C1, subject: 'relationship', text: '一起看海' }]);
    } finally {
      await release(page);
    }
  });
});

describe('the page opened again', () => {
  it('shows the last diary and memories at once and the new ones when they come', async () => {
    const page = await open(places[0]!);
    try {
      await page.locator('[data-action="tab-about"]').first().click();
      await page.locator('.mm-drawer[data-subject="relationship"] p', { hasText: '第一次一起散步' }).waitFor();
      await page.locator('.g-nav-item[data-page="her"]').click();
      await page.locator('section[data-page="memory"]').waitFor({ state: 'detached' });
      // The next answers wait until the test lets them go.
      await page.evaluate(() => {
        const answers = (window as any).__mock.answers;
        const later = (value: unknown) => ({ afterCall: 'test_release', value });
        answers.memories = later({ memories: [{ id: 'm4', subject: 'relationship', text: '一起看海', written: 1, manual: true }], portrait: null });
        answers.calendar = later(answers.calendar);
        answers.calendar_days = later(answers.calendar_days);
      });
      const asked = (command: string) => page.evaluate((c) => (window as any).__mock.calls.filter((call: any) => call.command === c).length, command);
      const before = { memories: await asked('memories'), calendar: await asked('calendar') };

      await page.locator('.g-nav-item[data-page="memory"]').click();
      await page.waitForFunction(
        ([m, c]) => {
          const calls = (window as any).__mock.calls as { command: string }[];
          return calls.filter((x) => x.command === 'memories').length > m && calls.filter((x) => x.command === 'calendar').length > c;
        },
        [before.memories, before.calendar] as const,
      );
      // Back on the diary, with the day it had while the service is asked.
      expect(await page.locator('.dc-entries [data-entry="e1"]').count()).toBe(1);
      expect(await page.locator('.dc-headline').textContent()).toBe(MARKUP);
      await page.screenshot({ path: '/tmp/memory-diary-again.png' });
      await page.locator('[data-action="tab-about"]').first().click();
      expect(await page.locator('.mm-drawer[data-subject="relationship"] p').allTextContents()).toEqual(['第一次一起散步']);
      await page.screenshot({ path: '/tmp/memory-about-again.png' });

      await page.evaluate(() => fetch('ipc://localhost/test_release', { method: 'POST', body: 'null' }));
      await page.locator('.mm-drawer[data-subject="relationship"] p', { hasText: '一起看海' }).waitFor();
      expect(await page.locator('.mm-drawer[data-subject="user"]').getAttribute('class')).toContain('is-empty');
    } finally {
      await release(page);
    }
  });
});
