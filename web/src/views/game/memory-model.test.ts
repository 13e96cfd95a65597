// @vitest-environment happy-dom
// The memory page's state on a fake bridge: the calendar's arithmetic and
// lenses, the diary's opening on the service's day, late answers for an
// earlier selection dropped, the seen mark kept per character, memories
// forgotten at once and put back when the service refuses, notes added to
// the arc they were written for, the sentences of the banner, and the page
// kept by the view: opened again it shows what it had while it refreshes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { resetLoggerForTests } from '../../logging';
import { developmentCatalogue } from '../../testing/catalogue';
import { holdCommand, installFakeShell, removeFakeShell, type FakeShell, type Handler, type HeldAnswer } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import type { GameSnapshot } from '../../bridge-map';
import {
  addDays,
  activityOf,
  entryDraws,
  addMonths,
  arcOf,
  dayClasses,
  formatDuration,
  DiaryModel,
  markSeen,
  MemoryModel,
  MemoryPageModel,
  monthGrid,
  observationItem,
  questionnairePortrait,
  readMemories,
  SEEN_PREFIX,
  seenDay,
  stripDays,
  stripEndFor,
  type DaySummary,
  type Entry,
  type Lens,
} from './memory-model';

const C1 = '0190a1b2c3d4e5f60718293a4b5c6d7e';
const C2 = '0190a1b2c3d4e5f60718293a4b5c6d7f';

let shell: FakeShell;
let notices: [string, string][];
let held: Record<string, HeldAnswer[]>;

const hold = (command: string): void => {
  held[command] = holdCommand(shell, command);
};
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const host = () => ({ changed: () => {}, notify: (text: string, kind: string) => notices.push([text, kind]) });

function start(handlers: Record<string, Handler> = {}): void {
  shell = installFakeShell({ log_client_event: () => null, ...handlers });
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 5, 15, 12).getTime() });
  installCatalog(developmentCatalogue());
  setLocale('en');
  resetLoggerForTests();
  localStorage.clear();
  notices = [];
  held = {};
});

afterEach(() => {
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('calendar arithmetic', () => {
  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-02-29', 1, '2024-03-01'],
    ['2023-12-31', 1, '2024-01-01'],
    ['2024-01-01', -1, '2023-12-31'],
    ['2024-03-31', 1, '2024-04-01'],
    ['2024-03-01', -30, '2024-01-31'],
  ])('%s plus %i days is %s', (day, days, want) => {
    expect(addDays(day, days)).toBe(want);
  });

  it('moves months across years both ways', () => {
    expect([addMonths('2024-12', 1), addMonths('2024-01', -1), addMonths('2024-05', -17)]).toEqual(['2025-01', '2023-12', '2022-12']);
  });

  it('shows eleven days across a year boundary, oldest first', () => {
    expect(stripDays('2024-01-03')).toEqual([
      '2023-12-24', '2023-12-25', '2023-12-26', '2023-12-27', '2023-12-28', '2023-12-29',
      '2023-12-30', '2023-12-31', '2024-01-01', '2024-01-02', '2024-01-03',
    ]);
  });

  it.each([
    ['a day on the strip keeps it', '2024-05-20', '2024-05-15', '2024-05-20'],
    ['its first day keeps it', '2024-05-20', '2024-05-10', '2024-05-20'],
    ['thirty days back ends five after', '2024-05-20', '2024-04-20', '2024-04-25'],
    ['never past today', '2024-05-20', '2024-05-28', '2024-05-30'],
    ['a later day ends five after', '2024-04-01', '2024-04-20', '2024-04-25'],
  ])('%s', (_name, last, day, want) => {
    expect(stripEndFor(last, day, '2024-05-30')).toBe(want);
  });

  it.each([
    ['2024-09', 1, 6, 30],
    ['2024-09', 7, 0, 30],
    ['2024-02', 1, 3, 29],
    ['2023-02', 7, 3, 28],
  ])('%s with week start %i has %i blanks and %i days', (month, first, blanks, days) => {
    const grid = monthGrid(month, first);
    expect([grid.blanks, grid.days.length, grid.days[0]]).toEqual([blanks, days, `${month}-01`]);
  });
});

describe('the day on the computer', () => {
  const entry = (payload: Record<string, unknown>): Entry => ({
    id: 'a', kind: 'activity', status: 'ready', title: '', body: '', created: null,
    media: { videoUrl: '', coverUrl: '', imageUrl: '' }, payload,
  });
  it('keeps apps of a minute or more and sums them when the total is missing', () => {
    const apps = [{ app: 'Code', minutes: 50 }, { app: 'Chat', minutes: 0.5 }, { app: 7, minutes: 9 }, { app: 'Web', minutes: 25 }];
    expect(activityOf(entry({ apps }))).toEqual({ apps: [{ app: 'Code', minutes: 50 }, { app: 'Web', minutes: 25 }], total: 75 });
    expect(activityOf(entry({ apps, activeMinutes: 0 })).total).toBe(0);
    expect(activityOf(entry({ activeMinutes: 0 }))).toEqual({ apps: [], total: 0 });
  });
  it.each([
    [75, 'en-US', '1h 15m'],
    [75, 'zh-CN', '1小时15分钟'],
    [60, 'en-US', '1h'],
    [45, 'en-US', '45m'],
  ])('%i minutes in %s read %s', (minutes, tag, want) => {
    expect(formatDuration(minutes, tag)).toBe(want);
  });
});

describe('entries that draw', () => {
  const FILM = '/api/films/0123456789abcdef0123456789abcdef';
  const MEDIA = '/api/chat-media/0123456789abcdef0123456789abcdef/image';
  const entry = (kind: string, change: Partial<Entry> = {}): Entry => ({
    id: 'e', kind, status: 'ready', title: '', body: '', created: null,
    media: { videoUrl: '', coverUrl: '', imageUrl: '' }, payload: {}, ...change,
  });
  it('skips an entry with nothing to show', () => {
    const rows: [string, Entry, boolean][] = [
      ['a film being made', entry('film', { status: 'running' }), true],
      ['a ready film without its film', entry('film'), false],
      ['a ready film', entry('film', { media: { videoUrl: FILM, coverUrl: '', imageUrl: '' } }), true],
      ['a photo by its image alone', entry('chat_media', { media: { videoUrl: '', coverUrl: '', imageUrl: MEDIA } }), true],
      ['a chat photo without a picture', entry('chat_media'), false],
      ['a gift', entry('milestone', { payload: { event: 'gift', gift: 'rose' } }), true],
      ['a closeness without its level or title', entry('milestone', { payload: { event: 'closer' } }), false],
      ['a birthday of zero years', entry('milestone', { payload: { event: 'birthday', years: 0 } }), true],
      ['an unknown milestone with a title', entry('milestone', { title: 'First snow', payload: { event: 'snow' } }), true],
      ['an empty diary page', entry('diary', { title: 'Diary' }), false],
      ['a fact without its text', entry('fact_log', { title: 'x' }), false],
      ['an episode with a title', entry('episode', { title: 'Rain' }), true],
      ['a day without time on the computer', entry('activity', { payload: { activeMinutes: 0 } }), false],
      ['another kind with a body', entry('walk', { body: 'By the sea' }), true],
      ['another kind with nothing', entry('walk'), false],
    ];
    for (const [name, given, draws] of rows) expect(entryDraws(given), name).toBe(draws);
  });
});

describe('lenses', () => {
  const film: DaySummary = { day: '2024-05-02', mood: 'calm', lenses: ['film', 'milestone'] };
  const fact: DaySummary = { day: '2024-05-03', mood: null, lenses: ['fact'] };
  it.each<[Lens, DaySummary, string[]]>([
    ['all', film, ['has-record', 'has-film']],
    ['film', fact, ['has-record', 'is-dim']],
    ['memory', fact, ['has-record']],
    ['mood', film, ['has-record', 'is-mood']],
    ['mood', fact, ['has-record', 'is-dim']],
    ['milestone', film, ['has-record', 'has-film']],
  ])('under %s', (lens, day, want) => {
    expect(dayClasses(day.day, day, lens, '2024-05-30', null)).toEqual(want);
  });
  it('marks today and the selection on days without a record', () => {
    expect(dayClasses('2024-05-30', undefined, 'all', '2024-05-30', '2024-05-30')).toEqual(['is-today', 'is-selected']);
  });
});

describe('the diary', () => {
  const month = (today: string, days: unknown[] = []) => ({ today, total: days.length, streak: 0, onThisDay: [], days });

  it('opens the service month when its today is in the next one, on its last day with a record', async () => {
    start({
      calendar: ({ month: m }: { month: string }) =>
        m === '2026-07' ? month('2026-07-01', [{ day: '2026-07-01', mood: 'warm', lenses: ['film'] }]) : month('2026-07-01'),
      calendar_days: ({ from }: { from: string }) => ({ days: [{ day: from, entries: [] }] }),
    });
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.open();
    await settle(3);
    expect(called('calendar').map((a) => a.month)).toEqual(['2026-06', '2026-07']);
    expect([diary.state.today, diary.state.selected, diary.state.stripLast]).toEqual(['2026-07-01', '2026-07-01', '2026-07-01']);
    expect(diary.fresh()).toBe(true);
  });

  it('shows today empty when the month and the days before have nothing', async () => {
    start({ calendar: () => month('2026-06-15'), calendar_days: () => ({ days: [] }) });
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.open();
    expect([diary.state.selected, diary.state.detail?.record]).toEqual(['2026-06-15', null]);
  });

  // A wrongly typed answer fails the opening with a log line and a toast,
  // never as blank days or an empty day.
  const refusals: [string, Record<string, () => unknown>, string | null, string | null][] = [
    ['a month as text', { calendar: () => 'June' }, 'calendar_failed', 'calendar: not an object'],
    ['a month with its days as an object', { calendar: () => ({ ...month('2026-06-15'), days: { '2026-06-10': {} } }) }, 'calendar_failed', 'calendar.days: not a list'],
    ['a month of unreadable days', { calendar: () => month('2026-06-15', [7, { day: 'June 10' }]) }, 'calendar_failed', 'calendar.days[0]: not a readable entry'],
    ['a day as a list', { calendar: () => month('2026-06-15'), calendar_days: () => [] }, 'calendar_failed', 'calendar_days: not an object'],
    ['a day with its days as text', { calendar: () => month('2026-06-15'), calendar_days: () => ({ days: 'none' }) }, 'calendar_failed', 'calendar_days.days: not a list'],
    ['a day with no record', { calendar: () => month('2026-06-15'), calendar_days: () => ({ days: [] }) }, null, null],
  ];
  it.each(refusals)('%s', async (_, handlers, event, error) => {
    start(handlers);
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.open();
    const lines = called('log_client_event').filter((r) => r.level === 'warn').map((r) => [r.event, r.data.error]);
    expect(lines).toEqual(event === null ? [] : [[event, error]]);
    expect(diary.state.failed).toBe(event !== null);
    expect(notices).toEqual(event === null ? [] : [[playerCopy('game.connectionFailed'), 'error']]);
  });

  it('says so when the day chosen answers in the wrong shape, and keeps the day', async () => {
    start({ calendar: () => month('2026-06-15'), calendar_days: ({ from }: { from: string }) => (from === '2026-06-12' ? { days: 'none' } : { days: [] }) });
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.open();
    await diary.select('2026-06-12');
    const lines = called('log_client_event').filter((r) => r.level === 'warn').map((r) => [r.event, r.data.error]);
    expect(lines).toEqual([['calendar_day_failed', 'calendar_days.days: not a list']]);
    expect(notices).toEqual([[playerCopy('game.connectionFailed'), 'error']]);
  });

  it('drops the answer for an earlier selection that comes late', async () => {
    start({ calendar: () => month('2026-06-15', [{ day: '2026-06-10', mood: null, lenses: [] }]) });
    hold('calendar_days');
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    void diary.open();
    await settle(3);
    void diary.select('2026-06-12');
    await settle(1);
    const [first, second] = held.calendar_days!.slice(-2);
    second!.resolve({ days: [{ day: '2026-06-12', headline: 'second', entries: [] }] });
    await settle(1);
    first!.resolve({ days: [{ day: '2026-06-10', headline: 'first', entries: [] }] });
    await settle(1);
    expect([diary.state.selected, diary.state.detail?.record?.headline]).toEqual(['2026-06-12', 'second']);
  });

  it('keeps the seen mark per character and only moves it forward', async () => {
    start({ play_moment: () => null });
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.playFilm('f'.repeat(32), '2026-06-10');
    await diary.playFilm('f'.repeat(32), '2026-06-02');
    expect([seenDay(C1), seenDay(C2), localStorage.getItem(`${SEEN_PREFIX}${C1}`)]).toEqual(['2026-06-10', null, '2026-06-10']);
    markSeen(C2, '2026-01-01');
    expect(seenDay(C1)).toBe('2026-06-10');
  });

  it('sends a forget only for its mark, keeps the mark when refused', async () => {
    start({
      calendar: () => month('2026-06-15', [{ day: '2026-06-15', mood: null, lenses: ['fact'] }]),
      calendar_days: () => ({ days: [{ day: '2026-06-15', entries: [{ id: 'e1', kind: 'fact_log', body: 'x' }] }] }),
      delete_day_entry: () => Promise.reject(new Error('HTTP 503')),
    });
    const diary = new DiaryModel(host(), { now: () => Date.now(), tag: () => 'en', met: () => null });
    diary.reset(C1);
    await diary.open();
    diary.ask({ entry: 'e1', forget: true });
    await diary.confirmed();
    expect(called('delete_day_entry')).toEqual([{ character: C1, day: '2026-06-15', entry: 'e1', forget: true }]);
    expect(diary.state.confirm).toEqual({ entry: 'e1', forget: true });
    expect(notices).toEqual([[playerCopy('diary.deleteFailed'), 'error']]);
  });
});

describe('memories', () => {
  const list = {
    memories: [
      { id: 'm1', subject: 'user', text: 'likes rain', written: 1, manual: false },
      { id: 'm2', subject: 'relationship', text: 'first walk', written: 2, manual: true },
      { id: 'm3', subject: 'user', text: 'works late', written: 3 },
      { id: 'bad', subject: 'someone', text: 'dropped' },
    ],
    portrait: { text: 'A quiet one.', written: 5 },
  };

  function memoryModel(): MemoryModel {
    const model = new MemoryModel(host(), () => 0);
    model.follow(C1);
    return model;
  }

  it('reads the list and orders an arc newest first', () => {
    const read = readMemories(list);
    expect(read.memories.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
    expect(arcOf(read.memories, 'user').map((m) => m.id)).toEqual(['m3', 'm1']);
    expect(read.portrait).toEqual({ text: 'A quiet one.', written: 5 });
  });

  // A refused load and an answer of the wrong shape both show the failed
  // notice over an empty overview, and the log names what was wrong; only
  // an empty list reads as no memories.
  const rows: [string, Handler, string | null][] = [
    ['a refused load', () => Promise.reject('HTTP 503'), 'HTTP 503'],
    ['no object', () => 'memories', 'memories answer: not an object'],
    ['memories as text', () => ({ memories: 'many' }), 'memories: not a list'],
    ['memories as an object', () => ({ memories: { m1: {} } }), 'memories: not a list'],
    ['no readable memory', () => ({ memories: [7, { id: 3, subject: 'user', text: 'x' }] }), 'memories[0]: not a readable entry'],
    ['an empty list', () => ({ memories: [], portrait: null }), null],
  ];
  it.each(rows)('%s', async (_, answer, error) => {
    start({ memories: answer, questionnaire: () => ({}), account_names: () => ({}), apps_profile: () => null });
    const model = memoryModel();
    await model.load();
    await settle();
    expect(model.state.memories).toEqual([]);
    const failed = called('log_client_event').filter((r) => r.event === 'memories_failed');
    expect(failed.map((r) => r.data.error)).toEqual(error === null ? [] : [error]);
    expect(notices).toEqual(error === null ? [] : [[playerCopy('game.connectionFailed'), 'error']]);
  });

  it('forgets at once and puts the memory back in its place when the service refuses', async () => {
    start({ memories: () => list, questionnaire: () => ({}), account_names: () => ({ nickname: 'Sam' }), apps_profile: () => Promise.reject(new Error('x')) });
    hold('forget_memory');
    const model = memoryModel();
    await model.load();
    void model.forget('m2');
    expect(model.state.memories!.map((m) => m.id)).toEqual(['m1', 'm3']);
    held.forget_memory![0]!.reject('HTTP 503');
    await settle(1);
    expect(model.state.memories!.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
    expect(notices).toEqual([[playerCopy('saveFailed'), 'error']]);
    expect(model.state.nickname).toBe('Sam');
  });

  it('adds to the arc it was written for and keeps the sheet when the save fails', async () => {
    start({
      memories: () => list,
      questionnaire: () => ({}),
      account_names: () => ({}),
      apps_profile: () => ({ lines: [] }),
      remember: ({ subject, text }: { subject: string; text: string }) => ({ id: 'm9', subject, text, written: 9, manual: true }),
      revise_memory: () => Promise.reject(new Error('memory_locked')),
    });
    const model = memoryModel();
    await model.load();
    model.openArc('character');
    model.add(null);
    // A blank note keeps the sheet and asks for a line.
    model.typed('   ');
    await model.save();
    expect(model.state.sheet).toEqual({ memory: null, subject: 'character', text: '   ', blank: true });
    expect(called('remember')).toEqual([]);
    model.typed('  she hums  ');
    await model.save();
    expect(called('remember')).toEqual([{ character: C1, subject: 'character', text: '  she hums  ' }]);
    expect([model.state.sheet, model.state.memories!.at(-1)!.id]).toEqual([null, 'm9']);
    model.toggleEditing();
    model.revise(model.state.memories![0]!);
    model.typed('likes storms');
    await model.save();
    expect(model.state.sheet).toEqual({ memory: 'm1', subject: 'user', text: 'likes storms' });
    expect(model.state.memories![0]!.text).toBe('likes rain');
  });

  it('drops the answer for a character no longer shown', async () => {
    start({ questionnaire: () => ({}), account_names: () => ({}), apps_profile: () => null });
    hold('memories');
    const model = memoryModel();
    const loading = model.load();
    model.setTab('about');
    model.follow(C2);
    held.memories![0]!.resolve(list);
    await loading;
    expect([model.state.character, model.state.memories, model.state.tab]).toEqual([C2, null, 'calendar']);
  });
});

describe('the banner', () => {
  it.each([
    ['shy before gut, never into', { interests: ['shy_but_deep_inner_world', 'trusting_my_gut', 'music'] }, 'en', 'portrait.shy portrait.gut'],
    ['into lists three', { interests: ['a', 'b', 'c', 'd'] }, 'en', 'portrait.into'],
    ['close in Chinese', { interests: ['shy_but_deep_inner_world', 'trusting_my_gut'] }, 'zh', 'portrait.shy+portrait.gut'],
  ])('%s', (_name, answers, locale, want) => {
    setLocale(locale);
    const text = (key: string, params?: Record<string, string>) => (playerCopy as (k: string, p?: Record<string, string>) => string)(key, params);
    const expected = want.includes('+')
      ? want.split('+').map((k) => text(k)).join('')
      : want === 'portrait.into'
        ? text('portrait.into', { items: ['a', 'b', 'c'].join(text('portrait.separator')) })
        : want.split(' ').map((k) => text(k)).join(' ');
    expect(questionnairePortrait(answers, locale).summary).toBe(expected);
  });

  it.each([
    ['> 作息：常常熬夜', { label: '作息', text: '常常熬夜' }],
    ['Music: lo-fi all day', { label: 'Music', text: 'lo-fi all day' }],
    ['A: one letter is no label', { label: null, text: 'A: one letter is no label' }],
    [`${'x'.repeat(27)}: too long`, { label: null, text: `${'x'.repeat(27)}: too long` }],
  ])('%s', (line, want) => {
    expect(observationItem(line)).toEqual(want);
  });
});

describe('the page kept by the game view', () => {
  const snapshot = (characterId: string) => ({ characterId, companion: { version: 1 } }) as unknown as GameSnapshot;
  const monthWith = (headline: string) => ({
    today: '2026-06-15',
    total: 1,
    streak: 1,
    onThisDay: [],
    days: [{ day: '2026-06-15', mood: 'warm', lenses: ['diary'] }],
    headline,
  });
  const dayWith = (headline: string) => ({ days: [{ day: '2026-06-15', headline, entries: [] }] });
  const memoriesWith = (text: string) => ({ memories: [{ id: 'm1', subject: 'user', text, written: 1 }], portrait: null });
  const about = { questionnaire: () => ({}), account_names: () => ({ nickname: 'Sam' }), apps_profile: () => ({ lines: [] }) };
  const shown = (page: MemoryPageModel) => [
    page.memory.state.tab,
    page.memory.state.memories?.map((m) => m.text) ?? null,
    page.diary.state.selected,
    page.diary.state.detail?.record?.headline ?? null,
    Object.keys(page.diary.state.months),
  ];

  it('opened again shows what both tabs had at once and replaces it when the new answers come', async () => {
    start({ ...about, calendar: () => monthWith('old'), calendar_days: () => dayWith('old day'), memories: () => memoriesWith('likes rain') });
    const page = new MemoryPageModel(host());
    page.update(snapshot(C1));
    page.opened('memory');
    await settle(3);
    page.memory.setTab('about');
    page.memory.openArc('user');
    page.diary.ask({ day: true });
    page.opened('her');
    expect(page.memory.state.memories).not.toBeNull();

    for (const command of ['calendar', 'calendar_days', 'memories']) hold(command);
    page.opened('memory');
    await settle(1);
    // Asked again, and until the answers come the last ones are shown, on
    // the diary, with what was left half done dropped.
    expect(called('calendar')).toHaveLength(2);
    expect(called('memories')).toHaveLength(2);
    expect(shown(page)).toEqual(['calendar', ['likes rain'], '2026-06-15', 'old day', ['2026-06']]);
    expect([page.memory.state.arc, page.diary.state.confirm]).toEqual([null, null]);

    held.memories![0]!.resolve(memoriesWith('likes storms'));
    held.calendar![0]!.resolve(monthWith('new'));
    await settle(2);
    held.calendar_days![0]!.resolve(dayWith('new day'));
    await settle(2);
    expect(shown(page)).toEqual(['calendar', ['likes storms'], '2026-06-15', 'new day', ['2026-06']]);
    expect(notices).toEqual([]);
  });

  it('drops what comes late for the character shown before and loads the new one', async () => {
    start({ ...about, calendar_days: () => dayWith('any') });
    hold('memories');
    hold('calendar');
    const page = new MemoryPageModel(host());
    page.update(snapshot(C1));
    page.opened('memory');
    await settle(1);
    page.update(snapshot(C2));
    await settle(1);
    expect(called('memories').map((a) => a.character)).toEqual([C1, C2]);
    expect(called('calendar').map((a) => a.character)).toEqual([C1, C2]);
    const [first, second] = [held.memories!, held.calendar!];
    first[0]!.resolve(memoriesWith('hers from before'));
    second[0]!.resolve(monthWith('from before'));
    await settle(3);
    expect([page.memory.state.character, page.memory.state.memories, Object.keys(page.diary.state.months)]).toEqual([C2, null, []]);
    first[1]!.resolve(memoriesWith('hers now'));
    second[1]!.resolve(monthWith('now'));
    await settle(3);
    expect([page.memory.state.memories?.map((m) => m.text), Object.keys(page.diary.state.months)]).toEqual([['hers now'], ['2026-06']]);
    // The same character given again loads nothing more.
    page.update(snapshot(C2));
    await settle(1);
    expect(called('memories')).toHaveLength(2);
  });

  it('loads nothing while closed and closes the note sheet on leaving', async () => {
    start({ ...about, calendar: () => monthWith('x'), calendar_days: () => dayWith('x'), memories: () => memoriesWith('x') });
    const page = new MemoryPageModel(host());
    page.update(snapshot(C1));
    page.update(snapshot(C2));
    expect(shell.calls.filter((c) => c.command !== 'log_client_event')).toEqual([]);
    page.opened('memory');
    await settle(3);
    page.memory.add('character');
    page.opened('friends');
    expect(page.memory.state.sheet).toBeNull();
    page.dispose();
  });
});
