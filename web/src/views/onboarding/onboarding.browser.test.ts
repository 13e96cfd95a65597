// The first-run window in headless Chromium against the mocked bridge: the
// questions from the name to the meeting sheet, with the questionnaire saved
// and the window cut to the cloud; the finish in its order, and a second
// press after a failed name save.
import type { Page } from 'playwright-core';
import type { Basics } from '../../bridge-map';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { readabilityFaults } from '../../testing/contrast';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';
import { placeIdleCanvas } from '../../testing/idle-stage';
import { emptyPersonaCustom } from './rules';
import { WHEEL_ROW_PX } from './wheel';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const SURVEY = {
  questions: [
    { id: 'hobbies', max: 0, options: ['music', 'games', 'books'] },
    { id: 'evening', max: 1, options: ['home', 'out'] },
  ],
  persona: { talkStyles: ['gentle', 'calm', 'custom'], bonds: ['friend', 'romance'], roles: ['mentor'] },
};
// Her own name has 45 code points, some beyond one UTF-16 unit.
const LONG_NAME = `Mika${'𝒜'.repeat(41)}`;
const CHARACTERS = [
  { id: 'c1', name: LONG_NAME, gender: 'female', description: 'Lives by the window.', pictureUrl: null, idle: null },
  { id: 'c2', name: 'Ren', gender: 'male', description: 'Reads a lot.', pictureUrl: null, idle: null },
];
const BASICS: Basics = { nickname: 'Ada', birthDate: '1990-05-17', gender: 'female', partnerGender: null };

async function open(basics: Basics | null, extra: Record<string, unknown> = {}): Promise<Page> {
  const page = await openPage(harness(), '?view=onboarding', {
    label: 'onboarding',
    // The cloud shows one still frame instead of playing: the flows do not
    // need its motion, and three pages decoding video at once starve them.
    context: { reducedMotion: 'reduce' },
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      onboarding_view: { basics, displayName: 'Ada Lovelace King', familyName: null, selected: null },
      questionnaire: {},
      survey: SURVEY,
      save_questionnaire: null,
      onboarding_fit_window: null,
      list_characters: CHARACTERS,
      ...extra,
    },
  });
  await waitReady(page);
  return page;
}

const commandCalls = async (page: Page, command: string) =>
  (await calls(page)).filter((c) => c.command === command).map((c) => c.args);
const onPage = (page: Page, name: string) => page.waitForSelector(`[data-page="${name}"]`);
const chosenRow = (page: Page, part: string, value: number) =>
  page.waitForSelector(`#ob-wheel-${part}-${value}[aria-selected="true"]`);
// Scrolls a column of the birthday wheel to a value's row, as a hand would,
// and waits until the column came to rest on it.
async function spinTo(page: Page, part: string, value: number): Promise<void> {
  await page.$eval(
    `.ob-wheel-column[data-part="${part}"]`,
    (column, [id, row]) => {
      const rows = [...column.querySelectorAll('[role="option"]')];
      column.scrollTop = rows.findIndex((r) => r.id === id) * row;
    },
    [`ob-wheel-${part}-${value}`, WHEEL_ROW_PX] as const,
  );
  await chosenRow(page, part, value);
}
async function toBirthday(page: Page): Promise<void> {
  await onPage(page, 'name');
  await next(page);
  await page.click('[data-action="skip"]');
  await onPage(page, 'helpful');
  await next(page);
  await onPage(page, 'birthday');
}
const next = (page: Page) => page.click('.ob-primary:not([disabled])');

describe.concurrent('onboarding view', () => {
  it('walks the questions to the meeting, saving only the questionnaire, inside a cut window', async () => {
    const page = await open(null);
    await onPage(page, 'name');
    expect(await page.inputValue('input[name="nickname"]')).toBe('Ada');
    expect(await page.inputValue('input[name="familyName"]')).toBe('Lovelace King');
    // In Chinese the family name comes first.
    expect(await page.$$eval('.ob-fields input', (inputs) => inputs.map((i) => i.getAttribute('name')))).toEqual([
      'familyName',
      'nickname',
    ]);
    // The cloud is reported as rectangles inside the window, the quit button
    // among them, once its video has come.
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'onboarding_fit_window'));
    const [fit] = await commandCalls(page, 'onboarding_fit_window');
    expect(fit.width).toBe(1280);
    expect(fit.rects.length).toBeGreaterThan(10);
    for (const [l, t, r, b] of fit.rects) {
      expect(l >= 0 && t >= 0 && r <= fit.width && b <= fit.height && r > l && b > t).toBe(true);
    }
    const widest = Math.max(...fit.rects.map((rect: number[]) => rect[2]! - rect[0]!));
    expect(widest).toBeLessThanOrEqual(720 + 32);

    await page.fill('input[name="nickname"]', '   ');
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    await page.fill('input[name="nickname"]', 'Ada');
    await next(page);
    await onPage(page, 'head_start');
    await page.click('[data-action="skip"]');
    await onPage(page, 'helpful');
    await next(page);
    await onPage(page, 'birthday');
    // This year's birth is under age: continue is off and the line shows.
    await spinTo(page, 'year', new Date().getFullYear());
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    expect(await page.textContent('.ob-warn')).toBe(zh['onboarding.tooYoung']);
    await spinTo(page, 'year', 1995);
    await next(page);
    await onPage(page, 'pronouns');
    await page.click('[data-gender="male"]');
    await onPage(page, 'quiz_0');
    expect(await page.textContent('.ob-hint')).toBe(zh['survey.pickAny']);
    for (const option of ['music', 'books', 'games', 'games']) await page.click(`[data-option="${option}"]`);
    await next(page);
    await onPage(page, 'quiz_1');
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    await page.click('[data-option="home"]');
    await page.click('[data-option="out"]');
    expect(await page.$$eval('[aria-pressed="true"]', (chips) => chips.map((c) => c.getAttribute('data-option')))).toEqual([
      'out',
    ]);
    const meeting = () => page.evaluate(() => document.documentElement.classList.contains('is-meeting'));
    expect(await meeting()).toBe(false);
    await next(page);
    await onPage(page, 'building');
    // He answered male: the sheet opens on the female characters.
    await page.waitForSelector('.mt-card[data-character="c1"]');
    expect(await page.$$eval('.mt-card', (cards) => cards.map((c) => c.getAttribute('data-character')))).toEqual(['c1']);
    expect(await page.getAttribute('[data-gender="female"]', 'aria-pressed')).toBe('true');
    // Each card tells who she is, as the catalogue describes her.
    expect(await page.textContent('.mt-card[data-character="c1"] .mt-desc')).toBe('Lives by the window.');
    // Her idle clip would fill the card's portrait, not sit in it as a tile.
    const idle = await placeIdleCanvas(page, '.mt-card[data-character="c1"] .mt-stage');
    expect(idle.canvas).toEqual(idle.stage);
    expect(idle.stage.height).toBeGreaterThan(idle.stage.width);

    expect(await commandCalls(page, 'save_questionnaire')).toEqual([{ answers: { hobbies: ['music', 'books'], evening: ['out'] } }]);
    const commands = (await calls(page)).map((c) => c.command);
    expect(commands).not.toContain('onboarding_save_basics');
    // After the hand-over the region is the sheet and the language picker, grown by 16.
    await page.waitForFunction(async () => (window as any).__mock.calls.filter((c: any) => c.command === 'onboarding_fit_window').length >= 2);
    const fits = await commandCalls(page, 'onboarding_fit_window');
    const sheet = await page.$eval('.ob-meet', (e) => e.getBoundingClientRect().toJSON());
    // The sheet stands 24 px from every edge of the window.
    const view = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
    expect([sheet.left, sheet.top, view.width - sheet.right, view.height - sheet.bottom]).toEqual([24, 24, 24, 24]);
    expect(fits.at(-1).rects).toHaveLength(2);
    expect(fits.at(-1).rects[0]).toEqual([sheet.left - 16, sheet.top - 16, sheet.right + 16, sheet.bottom + 16]);
    // The sheet has started: the root says so, and the sheet shows.
    expect(await meeting()).toBe(true);
    expect(await page.$eval('.ob-meet', (e) => getComputedStyle(e).opacity)).toBe('1');
    await release(page);
    // Every question page walked while the cloud decodes: over a minute on a
    // loaded machine (measured 60 s at a load of 60 on eight cores).
  }, 180_000);

  it('links Gmail from the head start unless it is linked, and shows its row alone on the helpful step', async () => {
    const cases = [
      { gmail: { state: 'off' }, linked: [{ toolkit: 'gmail' }], state: 'linking', status: '请在浏览器中授权 Gmail' },
      { gmail: { state: 'on', email: 'ada@example.com' }, linked: [], state: 'on', status: '已关联：ada@example.com' },
    ];
    for (const c of cases) {
      const page = await open(null, {
        connected_accounts: { gmail: c.gmail, googlecalendar: { state: 'off' } },
        connect_account: null,
      });
      await onPage(page, 'name');
      await page.waitForFunction(() => (window as any).__mock.calls.some((x: any) => x.command === 'connected_accounts'));
      await next(page);
      await onPage(page, 'head_start');
      await page.click('[data-action="connect-email"]');
      await onPage(page, 'helpful');
      expect(await commandCalls(page, 'connect_account')).toEqual(c.linked);
      const row = await page.waitForSelector(`.g-accounts.is-light [data-toolkit="gmail"][data-state="${c.state}"]`);
      expect(await row.$eval('small', (line) => line.textContent)).toBe(c.status);
      expect(await page.$$eval('.g-accounts [data-toolkit]', (rows) => rows.length)).toBe(1);
      // The row and its switch's track read on the white card.
      expect(await readabilityFaults(page, '.g-accounts.is-light'), c.state).toEqual([]);
      await release(page);
    }
  });

  it('lets the wheel keep the day within the month and hold back a birth under eighteen', async () => {
    const page = await open(null);
    await toBirthday(page);
    // From 1 January 2000: the 31st, then February of a leap year by the
    // keyboard, then a year that is not one.
    await chosenRow(page, 'year', 2000);
    await spinTo(page, 'day', 31);
    await page.focus('.ob-wheel-column[data-part="month"]');
    await page.keyboard.press('ArrowDown');
    await chosenRow(page, 'month', 2);
    await chosenRow(page, 'day', 29);
    await page.focus('.ob-wheel-column[data-part="year"]');
    await page.keyboard.press('ArrowDown');
    await chosenRow(page, 'year', 2001);
    await chosenRow(page, 'day', 28);
    expect(await page.$$eval('.ob-wheel-column[data-part="day"] [role="option"]', (rows) => rows.length)).toBe(28);
    // The rows stay where the wheel shows them: the chosen day in the band.
    expect(await page.$eval('.ob-wheel-column[data-part="day"]', (c) => c.scrollTop)).toBe(27 * WHEEL_ROW_PX);

    // Eighteen today passes; a day later does not.
    const now = new Date();
    const spinToDate = async (date: Date) => {
      await spinTo(page, 'year', date.getFullYear());
      await spinTo(page, 'month', date.getMonth() + 1);
      await spinTo(page, 'day', date.getDate());
    };
    await spinToDate(new Date(now.getFullYear() - 18, now.getMonth(), now.getDate() + 1));
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    expect(await page.textContent('.ob-warn')).toBe(zh['onboarding.tooYoung']);
    await spinToDate(new Date(now.getFullYear() - 18, now.getMonth(), now.getDate()));
    expect(await page.isDisabled('.ob-primary')).toBe(false);
    expect(await page.$('.ob-warn')).toBeNull();
    await release(page);
  });

  it('keeps the questions when the questionnaire cannot be saved', async () => {
    const page = await open(null, { survey: { ...SURVEY, questions: SURVEY.questions.slice(1) }, save_questionnaire: { reject: 'down' } });
    await toBirthday(page);
    await next(page);
    await page.click('[data-gender="other"]');
    await onPage(page, 'quiz_0');
    await page.click('[data-option="home"]');
    await next(page);
    await page.waitForSelector('.ob-notice:not(:empty)');
    expect(await page.textContent('.ob-notice')).toContain(zh.saveFailed);
    // The notice stands on the cloud's rim, above the page's top row.
    await page.setViewportSize({ width: 1000, height: 900 });
    const [notice, top] = await page.evaluate(() =>
      ['.ob-notice', '.ob-top'].map((s) => document.querySelector(s)!.getBoundingClientRect().toJSON()),
    );
    expect(notice.bottom).toBeLessThanOrEqual(top.top);
    expect(notice.top).toBeGreaterThan(0);
    if (process.env.TULV_SHOTS_DIR) await page.screenshot({ path: `${process.env.TULV_SHOTS_DIR}/onboarding-toast.png` });
    expect(await page.$eval('[data-page]', (p) => p.getAttribute('data-page'))).toBe('quiz_0');
    expect(await page.isDisabled('.ob-primary')).toBe(false);
    await release(page);
  });

  it('takes her own talk style only with a speech, cut by code points and saved trimmed', async () => {
    const script = { lines: [{ step: 0, text: 'Hello.', reply: 'Hi!', audioPath: null }], ready: true };
    const page = await open(BASICS, {
      onboarding_intro: script,
      onboarding_save_basics: null,
      select_character: null,
      onboarding_name_character: null,
      save_persona: null,
      onboarding_finish: null,
    });
    await page.click('.mt-card[data-character="c2"]');
    await page.click('.mt-detail .ob-primary');
    await onPage(page, 'name_her');
    await next(page);
    await onPage(page, 'talk_style');
    // A style of the survey shows its sample lines; back from the first wraps to her own.
    expect(await page.$$eval('.mt-samples .mt-her', (b) => b.length)).toBe(2);
    await page.click('[data-action="prev-style"]');
    await page.waitForSelector('.mt-carousel[data-style="custom"]');
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    expect(await page.textContent('.mt-custom .ob-warn')).toBe(zh['persona.custom.speech.required']);
    expect(await page.$$eval('.mt-samples .mt-her', (b) => b.length)).toBe(0);

    await page.fill('textarea[name="speech"]', '   ');
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    await page.fill('textarea[name="speech"]', ` ${'😀'.repeat(801)}`);
    expect(Array.from(await page.inputValue('textarea[name="speech"]'))).toHaveLength(800);
    expect(await page.textContent('.mt-count')).toBe('800/800');
    expect(await page.$('.mt-custom .ob-warn')).toBeNull();
    await page.fill('input[name="example-1-user"]', ' 早 ');
    await page.fill('input[name="example-1-her"]', `${'晚'.repeat(210)}`);
    expect(await page.inputValue('input[name="example-1-her"]')).toBe('晚'.repeat(200));
    // Her answers stand in for the samples.
    expect(await page.$$eval('.mt-samples .mt-her', (b) => b.map((e) => e.textContent))).toEqual(['晚'.repeat(200)]);

    await next(page);
    await onPage(page, 'bond');
    await page.click('[data-bond="friend"]');
    await next(page);
    await onPage(page, 'intro');
    await next(page);
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'onboarding_finish'));
    const [saved] = await commandCalls(page, 'save_persona');
    expect(saved.persona).toEqual({
      talkStyle: 'custom',
      bond: 'friend',
      role: '',
      voice: '',
      custom: { ...emptyPersonaCustom(), speech: '😀'.repeat(799), examples: [{ user: '早', her: '晚'.repeat(200) }] },
    });
    await release(page);
  });

  it('finishes in order, and a press after a failed name save runs it all again', async () => {
    const script = {
      lines: [
        { step: 0, text: 'Hello.', reply: 'Hi!', audioPath: null },
        { step: 1, text: 'Shall we?', reply: 'Yes.', audioPath: null },
      ],
      ready: true,
    };
    const page = await open({ ...BASICS, partnerGender: 'female' }, {
      onboarding_intro: script,
      onboarding_save_basics: null,
      select_character: null,
      onboarding_name_character: { reject: '名字保存失败' },
      save_persona: null,
      onboarding_finish: null,
    });
    // Saved basics open the meeting at once.
    await page.click('.mt-card[data-character="c1"]');
    await page.click('.mt-detail .ob-primary');
    await onPage(page, 'name_her');
    // The offered name is kept, and saved cut to 40 code points.
    expect(await page.inputValue('input[name="herName"]')).toBe(LONG_NAME);
    await next(page);
    await onPage(page, 'talk_style');
    await page.click('[data-action="next-style"]');
    await next(page);
    await onPage(page, 'bond');
    expect(await page.isDisabled('.ob-primary')).toBe(true);
    await page.click('[data-bond="friend"]');
    await next(page);
    // A friend has no role step.
    await onPage(page, 'intro');
    await page.waitForSelector('.mt-her >> text=Hello.');
    await next(page);
    await page.waitForSelector('.mt-me >> text=Hi!');
    await next(page);
    await page.waitForSelector('.ob-notice:has-text("名字保存失败")');
    const steps = async () =>
      (await calls(page))
        .map((c) => c.command)
        .filter((c) => ['onboarding_save_basics', 'select_character', 'onboarding_name_character', 'save_persona', 'onboarding_finish'].includes(c));
    // Choose saved the basics once already.
    expect(await steps()).toEqual(['onboarding_save_basics', 'onboarding_save_basics', 'select_character', 'onboarding_name_character']);

    await page.evaluate(() => ((window as any).__mock.answers.onboarding_name_character = null));
    await page.waitForSelector('.ob-primary:not([disabled])');
    await next(page);
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'onboarding_finish'));
    expect(await steps()).toEqual([
      'onboarding_save_basics',
      'onboarding_save_basics',
      'select_character',
      'onboarding_name_character',
      'onboarding_save_basics',
      'select_character',
      'onboarding_name_character',
      'save_persona',
      'onboarding_finish',
    ]);
    const [chosen, basics] = await commandCalls(page, 'onboarding_save_basics');
    expect(chosen).toEqual({ basics: { ...BASICS, partnerGender: 'female' }, familyName: 'Lovelace King', wants: null });
    expect(basics).toEqual({ basics: { ...BASICS, partnerGender: 'female' }, familyName: 'Lovelace King', wants: ['company'] });
    const names = await commandCalls(page, 'onboarding_name_character');
    expect(names.at(-1)).toEqual({ characterId: 'c1', name: `Mika${'𝒜'.repeat(36)}` });
    expect((await commandCalls(page, 'save_persona'))[0]).toEqual({
      character: 'c1',
      persona: { talkStyle: 'calm', bond: 'friend', role: '', voice: '', custom: emptyPersonaCustom() },
    });
    expect(await commandCalls(page, 'onboarding_finish')).toEqual([{ bond: 'friend' }]);
    await release(page);
  });
  it('opens at the saved partner and saves the basics at Choose with the filter; a refusal keeps the detail', async () => {
    const page = await open({ ...BASICS, partnerGender: 'male' }, { onboarding_save_basics: { reject: '保存失败了' }, onboarding_intro: { lines: [], ready: true } });
    await page.waitForSelector('[data-gender="male"][aria-pressed="true"]');
    expect(await page.$$eval('.mt-card', (cards) => cards.map((c) => c.getAttribute('data-character')))).toEqual(['c2']);
    await page.click('.mt-card[data-character="c2"]');
    expect(await page.textContent('.mt-detail .ob-primary')).toBe(zh['community.choose']);
    await page.click('.mt-detail .ob-primary');
    await page.waitForSelector('.ob-notice:has-text("保存失败了")');
    expect(await page.$eval('.ob-meet', (m) => m.getAttribute('data-view'))).toBe('detail');
    expect(await commandCalls(page, 'onboarding_intro')).toEqual([]);

    // All genders: no partner is saved.
    await page.evaluate(() => ((window as any).__mock.answers.onboarding_save_basics = null));
    await page.click('[data-action="back"]');
    await page.click('[data-gender=""]');
    await page.click('.mt-card[data-character="c1"]');
    await next(page);
    await onPage(page, 'name_her');
    expect((await commandCalls(page, 'onboarding_save_basics')).map((c) => c.basics.partnerGender)).toEqual(['male', null]);
    // Her introduction is asked for as she is chosen, so that it is being
    // voiced while the player names and shapes her.
    expect(await commandCalls(page, 'onboarding_intro')).toEqual([{ characterId: 'c1' }]);
    await release(page);
  });

  it('gives the name field her new name when a new language renames her, unless the player typed one', async () => {
    const renamed = (name: string, pictureUrl: string | null) => CHARACTERS.map((c) => (c.id === 'c2' ? { ...c, name, pictureUrl } : c));
    const page = await open(BASICS, { onboarding_intro: { lines: [], ready: true }, onboarding_save_basics: null });
    await page.click('.mt-card[data-character="c2"]');
    await page.click('.mt-detail .ob-primary');
    await onPage(page, 'name_her');
    expect(await page.inputValue('input[name="herName"]')).toBe('Ren');
    // The service names her in the language the player picks.
    await page.evaluate((list) => ((window as any).__mock.answers.list_characters = list), renamed('Рен', null));
    await page.selectOption('.language-picker select', 'en');
    await page.waitForFunction(() => (document.querySelector('input[name="herName"]') as HTMLInputElement).value === 'Рен');
    expect(await page.textContent('.mt-tag')).toBe('Рен');

    // A name of the player's own stays when she is renamed again; her new
    // portrait shows that the record came.
    await page.fill('input[name="herName"]', 'Kai');
    await page.evaluate((list) => ((window as any).__mock.answers.list_characters = list), renamed('Ren', '/ren.png'));
    await page.selectOption('.language-picker select', 'zh');
    await page.waitForSelector('.mt-figure img[src="/ren.png"]');
    expect(await page.inputValue('input[name="herName"]')).toBe('Kai');
    await next(page);
    await onPage(page, 'talk_style');
    expect(await page.textContent('.mt-panel h1')).toContain('Kai');
    // Her introduction was asked for again in each new language.
    await page.waitForFunction(() => (window as any).__mock.calls.filter((c: any) => c.command === 'onboarding_intro').length === 3);
    expect(await commandCalls(page, 'onboarding_intro')).toEqual([{ characterId: 'c2' }, { characterId: 'c2' }, { characterId: 'c2' }]);
    await release(page);
  });

  it('brings the first card of a next page of the square into view', async () => {
    const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => `p${from + i}`);
    const square = (list: string[], nextCursor: string | null) => ({
      items: list.map((id) => ({ id, name: `N-${id}`, gender: 'female', description: '', creator: 'Kai', chatting: 3, pictureUrl: null, idle: null })),
      nextCursor,
    });
    const page = await open(BASICS, { community_plaza: square(ids(1, 12), 'c12') });
    await page.setViewportSize({ width: 1080, height: 960 });
    await page.click('[data-tab="plaza"]');
    await page.waitForSelector('.mt-card[data-character="p12"]');
    // Four cards to a row, 16 px apart.
    const rows = await page.$$eval('.mt-card', (cards) =>
      cards.slice(0, 5).map((c) => {
        const r = c.getBoundingClientRect();
        return { top: Math.round(r.top), left: r.left, right: r.right };
      }),
    );
    expect(rows.slice(1, 4).map((r) => r.top)).toEqual([rows[0]!.top, rows[0]!.top, rows[0]!.top]);
    expect(rows[4]!.top).toBeGreaterThan(rows[0]!.top);
    expect(rows[4]!.left).toBeCloseTo(rows[0]!.left, 0);
    for (let i = 1; i < 4; i += 1) expect(rows[i]!.left - rows[i - 1]!.right).toBeCloseTo(16, 0);
    await page.evaluate((more) => ((window as any).__mock.answers.community_plaza = more), square(ids(13, 8), null));
    await page.click('[data-action="more"]');
    await page.waitForSelector('.mt-card[data-character="p20"]');
    // Wholly inside what its scrolling pane shows.
    await page.waitForFunction(() => {
      const card = document.querySelector('.mt-card[data-character="p13"]')!.getBoundingClientRect();
      let pane = document.querySelector('.mt-card[data-character="p13"]')!.parentElement;
      while (pane && pane.scrollHeight <= pane.clientHeight) pane = pane.parentElement;
      const shown = pane!.getBoundingClientRect();
      return card.top >= shown.top - 1 && card.bottom <= shown.bottom + 1;
    });
    await release(page);
  });

  it('pages the square on its tab; a cursor the service no longer knows leaves only a reload from the top', async () => {
    const square = (ids: string[], nextCursor: string | null) => ({
      items: ids.map((id) => ({ id, name: `N-${id}`, gender: 'female', description: '', creator: 'Kai', chatting: 3, pictureUrl: null, idle: null })),
      nextCursor,
    });
    const page = await open(BASICS, {
      community_plaza: square(['p1', 'p2'], 'after p2&more'),
      community_profile: { id: 'p1', name: 'N-p1', firstMes: '<b>hello</b>' },
    });
    await page.click('[data-tab="plaza"]');
    await page.waitForSelector('.mt-card[data-character="p2"]');
    expect(await page.textContent('.mt-card[data-character="p1"] .mt-facts')).toBe('Kai 创作 · 3 人在聊');
    await page.evaluate(() => ((window as any).__mock.answers.community_plaza = { reject: 'invalid_cursor' }));
    await page.click('[data-action="more"]');
    await page.waitForSelector('[data-action="retry"]');
    expect(await page.$('[data-action="more"]')).toBeNull();
    // The shown cards stay; the retry asks for the first page afresh.
    expect(await page.$$eval('.mt-card', (cards) => cards.map((c) => c.getAttribute('data-character')))).toEqual(['p1', 'p2']);
    await page.evaluate(() => ((window as any).__mock.answers.community_plaza = { items: [], nextCursor: null }));
    await page.click('[data-action="retry"]');
    await page.waitForSelector(`text=${zh['community.empty']}`);
    expect(await commandCalls(page, 'community_plaza')).toEqual([
      { sort: 'new', gender: null, query: '', cursor: null },
      { sort: 'new', gender: null, query: '', cursor: 'after p2&more' },
      { sort: 'new', gender: null, query: '', cursor: null },
    ]);
    await release(page);
  });

  it('opens a character of the square with her opening message as text', async () => {
    const page = await open(BASICS, {
      community_plaza: { items: [{ id: 'p1', name: 'Yu', gender: 'male', description: 'd', chatting: 1, pictureUrl: null, idle: null }], nextCursor: null },
      community_profile: { id: 'p1', name: 'Yu', firstMes: '<b>hello</b>' },
    });
    await page.click('[data-tab="plaza"]');
    await page.click('.mt-card[data-character="p1"]');
    await page.waitForSelector('.mt-first');
    expect(await page.textContent('.mt-first')).toBe('<b>hello</b>');
    expect(await commandCalls(page, 'community_profile')).toEqual([{ character: 'p1' }]);
    // Her opening message stands beside the picture, above the button.
    const [stage, heading, quote, button] = await page.evaluate(() =>
      ['.mt-detail > .mt-stage', '.mt-detail h2', '.mt-first', '.mt-detail .ob-primary'].map((s) => document.querySelector(s)!.getBoundingClientRect().toJSON()),
    );
    expect(heading.left).toBeGreaterThanOrEqual(stage.right);
    expect(quote.left).toBeGreaterThanOrEqual(stage.right);
    expect(quote.bottom).toBeLessThanOrEqual(button.top);
    await release(page);
  });
});
