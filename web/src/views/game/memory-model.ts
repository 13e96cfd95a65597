// The `memory` page's state: the diary (a month sheet with lenses, a strip
// of eleven days, one day's entries on a stage) and the "about" tab (what
// she knows of the player, her memories in three arcs and their editing).
// Days are local calendar dates written "YYYY-MM-DD" and compare as text;
// day arithmetic runs on the player's calendar, so a strip across a month,
// a year or a clock change counts whole days. The service's `today` wins
// over the local date once a month has arrived (the player's clock may be
// off). Answers for an earlier selection or an earlier character are
// dropped: a generation and a day sequence stand for cancellation. Edits
// show at once and roll back when the service refuses them. Answers are
// read here without trusting their shape.
import { invoke } from '../../bridge';
import type { GameSnapshot } from '../../bridge-map';
import { togetherDays } from '../../widgets/companion';
import type { GamePage } from '../../widgets/game-pages';
import { hasPlayerCopy, localeTag, playerCopy, primaryLanguage } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { readList, recordOf } from '../../records';
import { Held, type HeldHost } from './held-state';
import type { ViewHost } from './kept-page';

export const STRIP_DAYS = 11;
export const SEEN_PREFIX = 'tulv.moment.seen.';
export const LENSES = ['all', 'film', 'milestone', 'mood', 'memory', 'activity'] as const;
export type Lens = (typeof LENSES)[number];
export const MOODS = ['warm', 'happy', 'tender', 'calm', 'deep', 'tense', 'low'] as const;
export type Mood = (typeof MOODS)[number];
export const SUBJECTS = ['user', 'relationship', 'character'] as const;
export type Subject = (typeof SUBJECTS)[number];

const LENS_KINDS: Readonly<Record<Exclude<Lens, 'all' | 'mood'>, readonly string[]>> = {
  film: ['film', 'chat_media'],
  milestone: ['milestone', 'gift', 'closer', 'birthday', 'anniversary', 'wake'],
  memory: ['fact', 'episode'],
  activity: ['activity', 'task', 'errand', 'friend'],
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

// --- The calendar's arithmetic -------------------------------------------

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

// The local date of an instant, in the page's time zone.
export function localDay(ms: number): string {
  const at = new Date(ms);
  return `${pad(at.getFullYear(), 4)}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

// Noon, so that a clock change at midnight never moves a date.
function dateOf(day: string): Date {
  return new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
}

export function addDays(day: string, days: number): string {
  const at = dateOf(day);
  at.setDate(at.getDate() + days);
  return localDay(at.getTime());
}

export const monthOf = (day: string): string => day.slice(0, 7);

export function addMonths(month: string, months: number): string {
  const index = Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - 1 + months;
  return `${pad(Math.floor(index / 12), 4)}-${pad((index % 12) + 1)}`;
}

// The eleven days ending at `last`, oldest first.
export function stripDays(last: string): string[] {
  return Array.from({ length: STRIP_DAYS }, (_, i) => addDays(last, i - (STRIP_DAYS - 1)));
}

// Where the strip ends once `day` is selected: unchanged while the day is
// on it, else five days after it, never past today.
export function stripEndFor(last: string, day: string, today: string): string {
  if (day >= addDays(last, -(STRIP_DAYS - 1)) && day <= last) return last;
  const after = addDays(day, 5);
  return after < today ? after : today;
}

interface WeekLocale {
  weekInfo?: { firstDay?: number };
  getWeekInfo?: () => { firstDay?: number };
}

// The locale's first day of the week, 1 (Monday) to 7 (Sunday); Monday when
// the locale says nothing.
export function weekStart(tag: string): number {
  try {
    const locale = new Intl.Locale(tag) as Intl.Locale & WeekLocale;
    const first = (locale.getWeekInfo?.() ?? locale.weekInfo)?.firstDay;
    return typeof first === 'number' && first >= 1 && first <= 7 ? first : 1;
  } catch {
    return 1;
  }
}

// The month sheet: blank cells before the first day, then every day.
export function monthGrid(month: string, firstDay: number): { blanks: number; days: string[] } {
  const first = `${month}-01`;
  const weekday = dateOf(first).getDay() || 7;
  const days: string[] = [];
  for (let day = first; monthOf(day) === month; day = addDays(day, 1)) days.push(day);
  return { blanks: (weekday - firstDay + 7) % 7, days };
}

// Seven narrow weekday names starting at `firstDay`.
export function weekdayNames(tag: string, firstDay: number): string[] {
  const format = new Intl.DateTimeFormat(tag, { weekday: 'narrow' });
  // 2024-01-01 was a Monday.
  return Array.from({ length: 7 }, (_, i) => format.format(dateOf(`2024-01-${pad(((firstDay - 1 + i) % 7) + 1)}`)));
}

export function formatDay(tag: string, day: string, style: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(tag, style).format(dateOf(day));
}

// --- What the service sends -------------------------------------------------

export interface DaySummary {
  day: string;
  mood: Mood | null;
  lenses: string[];
}
export interface MonthSummary {
  today: string | null;
  first: string | null;
  total: number | null;
  streak: number | null;
  onThisDay: string[];
  days: DaySummary[];
}
export interface Entry {
  id: string;
  kind: string;
  status: string;
  title: string;
  body: string;
  created: unknown;
  media: { videoUrl: string; coverUrl: string; imageUrl: string };
  payload: Record<string, unknown>;
}
export interface DayRecord {
  day: string;
  mood: Mood | null;
  headline: string;
  entries: Entry[];
}
export interface DayDetail {
  day: string;
  record: DayRecord | null;
  prev: string | null;
  next: string | null;
}

export const readMood = (value: unknown): Mood | null =>
  (MOODS as readonly unknown[]).includes(value) ? (value as Mood) : null;
const numberOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const dayOrNull = (value: unknown): string | null => (typeof value === 'string' && DAY_SHAPE.test(value) ? value : null);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === 'string') : []);

// A month's summary; an answer that is no object or has no list of days is
// refused (ShapeError), so the calendar says it failed rather than showing
// a month of blank days.
export function readMonth(value: unknown): MonthSummary {
  const v = recordOf(value, 'calendar');
  const days = readList(v.days, 'calendar.days', (d): DaySummary | null => {
    const day = isRecord(d) ? dayOrNull(d.day) : null;
    return day && isRecord(d) ? { day, mood: readMood(d.mood), lenses: texts(d.lenses) } : null;
  });
  return {
    today: dayOrNull(v.today),
    first: dayOrNull(v.first),
    total: numberOrNull(v.total),
    streak: numberOrNull(v.streak),
    onThisDay: texts(v.onThisDay).filter((d) => DAY_SHAPE.test(d)),
    days,
  };
}

function readEntry(value: unknown): Entry | null {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.kind !== 'string') return null;
  const media = isRecord(value.media) ? value.media : {};
  return {
    id: value.id,
    kind: value.kind,
    status: text(value.status) || 'ready',
    title: text(value.title),
    body: text(value.body),
    created: value.created,
    media: { videoUrl: text(media.videoUrl), coverUrl: text(media.coverUrl), imageUrl: text(media.imageUrl) },
    payload: isRecord(value.payload) ? value.payload : {},
  };
}

// One day's detail; refused like a month's summary (a day with no record
// is an empty list of days, not an answer of the wrong shape).
export function readDetail(day: string, value: unknown): DayDetail {
  const v = recordOf(value, 'calendar_days');
  const found = readList(v.days, 'calendar_days.days', (d) => (isRecord(d) ? d : null)).find((d) => d.day === day);
  const record: DayRecord | null = isRecord(found)
    ? {
        day,
        mood: readMood(found.mood),
        headline: text(found.headline),
        entries: (Array.isArray(found.entries) ? found.entries : []).flatMap((e) => readEntry(e) ?? []),
      }
    : null;
  return { day, record, prev: dayOrNull(v.prevActiveDay), next: dayOrNull(v.nextActiveDay) };
}

// The 32 hex digits after `/api/films/` (or `/api/chat-media/`).
export function mediaId(address: string, kind: 'films' | 'chat-media'): string | null {
  const found = new RegExp(`/api/${kind}/([0-9a-f]{32})(?:/|$)`).exec(address);
  return found?.[1] ?? null;
}

// Whether an entry draws a card. One with nothing to show is skipped, and a
// day whose entries are all skipped reads as empty: no erase, no talk.
export function entryDraws(entry: Entry): boolean {
  const { payload: p, media } = entry;
  const number = (key: string) => typeof p[key] === 'number';
  switch (entry.kind) {
    case 'film':
      return entry.status !== 'ready' || mediaId(media.videoUrl, 'films') !== null;
    case 'chat_media':
      return entry.status !== 'ready' || [media.videoUrl, media.imageUrl, media.coverUrl].some((a) => mediaId(a, 'chat-media') !== null);
    case 'milestone':
      return (
        p.event === 'gift' ||
        (p.event === 'closer' && number('level')) ||
        ((p.event === 'birthday' || p.event === 'anniversary') && number('years')) ||
        (p.event === 'wake' && number('days')) ||
        entry.title !== ''
      );
    case 'diary':
    case 'fact_log':
      return entry.body !== '';
    case 'activity': {
      const { apps, total } = activityOf(entry);
      return total > 0 || apps.length > 0;
    }
    default:
      return entry.title !== '' || entry.body !== '';
  }
}

// --- The day's computer activity ---------------------------------------------

export interface AppTime {
  app: string;
  minutes: number;
}
export interface Span {
  start: number;
  end: number;
  app: string;
  title: string;
}

// The apps used at least a minute and the day's active minutes (their sum
// when the entry does not say).
export function activityOf(entry: Entry): { apps: AppTime[]; total: number } {
  const apps = (Array.isArray(entry.payload.apps) ? entry.payload.apps : []).flatMap((a): AppTime[] =>
    isRecord(a) && typeof a.app === 'string' && typeof a.minutes === 'number' && a.minutes >= 1 ? [{ app: a.app, minutes: a.minutes }] : [],
  );
  const total = numberOrNull(entry.payload.activeMinutes) ?? apps.reduce((sum, a) => sum + a.minutes, 0);
  return { apps, total };
}

export function readSpans(value: unknown): Span[] {
  const spans = isRecord(value) && Array.isArray(value.spans) ? value.spans : [];
  return spans.flatMap((s): Span[] =>
    isRecord(s) && typeof s.start === 'number' && typeof s.end === 'number'
      ? [{ start: s.start, end: s.end, app: text(s.app), title: text(s.title) }]
      : [],
  );
}

// Minutes in the locale's narrow units: minutes alone under an hour, hours
// alone on the hour, else both, joined without a space in Chinese and
// Japanese.
export function formatDuration(minutes: number, tag: string): string {
  const unit = (value: number, name: 'hour' | 'minute') =>
    new Intl.NumberFormat(tag, { style: 'unit', unit: name, unitDisplay: 'narrow' }).format(value);
  const hours = Math.floor(minutes / 60);
  const rest = Math.round(minutes % 60);
  if (hours === 0) return unit(rest, 'minute');
  if (rest === 0) return unit(hours, 'hour');
  return [unit(hours, 'hour'), unit(rest, 'minute')].join(['zh', 'ja'].includes(primaryLanguage(tag)) ? '' : ' ');
}

// --- Lenses and the look of a day -----------------------------------------

export function visibleUnder(lens: Lens, day: DaySummary): boolean {
  if (lens === 'all') return true;
  if (lens === 'mood') return day.mood !== null;
  return LENS_KINDS[lens].some((kind) => day.lenses.includes(kind));
}

export function dayClasses(day: string, summary: DaySummary | undefined, lens: Lens, today: string, selected: string | null): string[] {
  const classes: string[] = [];
  if (summary) {
    classes.push('has-record');
    const visible = visibleUnder(lens, summary);
    if (!visible) classes.push('is-dim');
    if (visible && lens !== 'mood' && summary.lenses.includes('film')) classes.push('has-film');
    if (visible && lens === 'mood') classes.push('is-mood');
  }
  if (day === today) classes.push('is-today');
  if (day === selected) classes.push('is-selected');
  return classes;
}

export const isMilestoneDay = (summary: DaySummary | undefined, lens: Lens): boolean =>
  !!summary && lens !== 'mood' && visibleUnder(lens, summary) && LENS_KINDS.milestone.some((k) => summary.lenses.includes(k));

// When she and the player met (Unix seconds) and the days since, from the
// game state; none before they met.
export function metOf(snapshot: GameSnapshot | null | undefined, nowMs: number = Date.now()): { metAt: number | null; metDays: number | null } {
  const intimacy = isRecord(snapshot?.companion.intimacy) ? snapshot.companion.intimacy : {};
  const metAt = numberOrNull(intimacy.metAt);
  if (metAt === null) return { metAt: null, metDays: null };
  return { metAt, metDays: togetherDays(metAt, numberOrNull(intimacy.sleptDays) ?? 0, null, nowMs).metDays };
}

// --- The seen mark ------------------------------------------------------------

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function seenDay(character: string): string | null {
  return dayOrNull(storage()?.getItem(SEEN_PREFIX + character) ?? null);
}

// Only ever moves forward: playing an older film keeps the later mark.
export function markSeen(character: string, day: string): void {
  const seen = seenDay(character);
  if (seen !== null && seen >= day) return;
  try {
    storage()?.setItem(SEEN_PREFIX + character, day);
  } catch {
    // A full or closed storage only costs the news mark.
  }
}

// --- The diary ----------------------------------------------------------------

export type Confirm = { entry: string; forget: boolean } | { day: true };

export interface DiaryState {
  character: string | null;
  months: Readonly<Record<string, MonthSummary>>;
  today: string;
  first: string | null;
  total: number | null;
  streak: number | null;
  onThisDay: string[];
  sheetMonth: string | null;
  sheetOpen: boolean;
  selected: string | null;
  stripLast: string;
  detail: DayDetail | null;
  lens: Lens;
  confirm: Confirm | null;
  busy: boolean;
  latestFilm: string | null;
  failed: boolean;
  opening: boolean;
  // The activity entry opened, and the spans of a day once read.
  expanded: boolean;
  spans: { day: string; list: Span[] } | null;
}

export interface DiaryDeps {
  now: () => number;
  tag: () => string;
  met: () => number | null;
}

function freshDiary(character: string | null, today: string): DiaryState {
  return {
    character,
    months: {},
    today,
    first: null,
    total: null,
    streak: null,
    onThisDay: [],
    sheetMonth: null,
    sheetOpen: false,
    selected: null,
    stripLast: today,
    detail: null,
    lens: 'all',
    confirm: null,
    busy: false,
    latestFilm: null,
    failed: false,
    opening: false,
    expanded: false,
    spans: null,
  };
}

function warn(event: string, requestId: string | null, error: unknown): void {
  logEvent('app', event, requestId, { error: errorMessage(error) }, 'warn');
}

export class DiaryModel extends Held<DiaryState> {
  private generation = 0;
  private daySeq = 0;

  constructor(
    host: HeldHost<DiaryState>,
    private readonly deps: DiaryDeps,
  ) {
    super(freshDiary(null, localDay(deps.now())), host);
  }

  // The earliest month the sheet goes back to.
  earliestMonth(): string {
    const met = this.deps.met();
    const months = [this.state.first, met === null ? null : localDay(met * 1000)].flatMap((d) => (d ? [monthOf(d)] : []));
    return months.length ? months.sort()[0]! : monthOf(this.state.today);
  }

  summary(day: string): DaySummary | undefined {
    return this.state.months[monthOf(day)]?.days.find((d) => d.day === day);
  }

  // Whether a day with a film came after the last one played.
  fresh(): boolean {
    const { character, latestFilm } = this.state;
    if (!character || !latestFilm) return false;
    const seen = seenDay(character);
    return seen === null || latestFilm > seen;
  }

  reset(character: string | null): void {
    this.generation += 1;
    this.daySeq += 1;
    this.set(freshDiary(character, localDay(this.deps.now())));
  }

  private store(month: string, summary: MonthSummary): void {
    const films = summary.days.filter((d) => d.lenses.includes('film')).map((d) => d.day);
    const latest = [this.state.latestFilm, ...films].filter((d): d is string => !!d).sort().pop() ?? null;
    this.set({
      months: { ...this.state.months, [month]: summary },
      today: summary.today ?? this.state.today,
      first: summary.first ?? this.state.first,
      total: summary.total ?? this.state.total,
      streak: summary.streak ?? this.state.streak,
      onThisDay: summary.onThisDay,
      latestFilm: latest,
    });
  }

  private async month(character: string, month: string): Promise<MonthSummary> {
    return readMonth(await invoke('calendar', { character, month }));
  }

  // A first opening starts empty; opening again keeps what is on screen
  // (the months, the day and its entries) until the fresh answers replace
  // it, and drops what the earlier opening still awaited.
  async open(): Promise<void> {
    const character = this.state.character;
    const again = character !== null && Object.keys(this.state.months).length > 0;
    if (again) this.again();
    else this.reset(character);
    if (!character) return;
    const generation = this.generation;
    try {
      const local = monthOf(localDay(this.deps.now()));
      let summary = await this.month(character, local);
      let month = local;
      if (generation !== this.generation) return;
      if (summary.today && monthOf(summary.today) !== local) {
        month = monthOf(summary.today);
        summary = await this.month(character, month);
        if (generation !== this.generation) return;
      }
      // Other months kept from before may be out of date: they load again
      // when the strip or the sheet shows them.
      if (again) this.set({ months: {} });
      this.store(month, summary);
      const today = this.state.today;
      this.set({ sheetMonth: month, stripLast: today });
      if (summary.days.length > 0) {
        const last = summary.days[summary.days.length - 1]!.day;
        await this.select(summary.days.some((d) => d.day === today) ? today : last);
        return;
      }
      const detail = readDetail(today, await invoke('calendar_days', { character, from: today, to: today }));
      if (generation !== this.generation) return;
      if (detail.prev) await this.select(detail.prev);
      else this.set({ selected: today, detail });
    } catch (error) {
      if (generation !== this.generation) return;
      this.set({ failed: true });
      warn('calendar_failed', character, error);
      this.host.notify(playerCopy('game.connectionFailed'), 'error');
    }
  }

  // What the last opening left half done is dropped: its answers, an open
  // sheet or confirmation, a deletion it was waiting for, the spans read.
  private again(): void {
    this.generation += 1;
    this.daySeq += 1;
    this.set({ sheetOpen: false, confirm: null, busy: false, expanded: false, spans: null, failed: false });
  }

  // Loads a month unless known, out of range or after today's month.
  async prefetch(month: string): Promise<void> {
    const character = this.state.character;
    if (!character || this.state.months[month] || month > monthOf(this.state.today) || month < this.earliestMonth()) return;
    const generation = this.generation;
    try {
      const summary = await this.month(character, month);
      if (generation === this.generation) this.store(month, summary);
    } catch (error) {
      if (generation !== this.generation) return;
      warn('calendar_failed', character, error);
      this.host.notify(playerCopy('game.connectionFailed'), 'error');
    }
  }

  async select(day: string): Promise<void> {
    const character = this.state.character;
    if (!character) return;
    const stripLast = stripEndFor(this.state.stripLast, day, this.state.today);
    const sheetMonth = monthOf(day);
    this.set({ selected: day, confirm: null, stripLast, sheetMonth, expanded: false });
    void this.prefetch(sheetMonth);
    void this.prefetch(monthOf(addDays(stripLast, -(STRIP_DAYS - 1))));
    this.daySeq += 1;
    const seq = this.daySeq;
    const generation = this.generation;
    try {
      const answer = await invoke('calendar_days', { character, from: day, to: day });
      if (seq !== this.daySeq || generation !== this.generation) return;
      this.set({ detail: readDetail(day, answer) });
    } catch (error) {
      if (seq !== this.daySeq || generation !== this.generation) return;
      warn('calendar_day_failed', character, error);
      this.host.notify(playerCopy('game.connectionFailed'), 'error');
    }
  }

  showMonth(by: number): void {
    const month = addMonths(this.state.sheetMonth ?? monthOf(this.state.today), by);
    if (month < this.earliestMonth() || month > monthOf(this.state.today)) return;
    this.set({ sheetMonth: month });
    void this.prefetch(month);
  }

  step(by: -1 | 1): void {
    const from = this.state.selected;
    if (!from) return;
    const known = by < 0 ? this.state.detail?.prev : this.state.detail?.next;
    const day = known && this.state.detail?.day === from ? known : addDays(from, by);
    if (day > this.state.today) return;
    void this.select(day);
  }

  moveStrip(by: number): void {
    const moved = addDays(this.state.stripLast, by);
    const stripLast = moved > this.state.today ? this.state.today : moved;
    this.set({ stripLast });
    void this.prefetch(monthOf(stripLast));
    void this.prefetch(monthOf(addDays(stripLast, -(STRIP_DAYS - 1))));
  }

  goToday(): void {
    this.set({ stripLast: this.state.today, sheetOpen: false, sheetMonth: monthOf(this.state.today) });
    void this.select(this.state.today);
  }

  setLens(lens: Lens): void {
    this.set({ lens });
  }
  toggleSheet(open: boolean = !this.state.sheetOpen): void {
    this.set({ sheetOpen: open });
  }
  ask(confirm: Confirm | null): void {
    this.set({ confirm });
  }

  // Deletes the marked entry or erases the marked day, then reloads.
  async confirmed(): Promise<void> {
    const { character, selected: day, confirm } = this.state;
    if (!character || !day || !confirm || this.state.busy) return;
    this.set({ busy: true });
    const generation = this.generation;
    try {
      if ('entry' in confirm) await invoke('delete_day_entry', { character, day, entry: confirm.entry, forget: confirm.forget });
      else await invoke('erase_day', { character, day });
      if (generation !== this.generation) return;
      const { [monthOf(day)]: _dropped, ...months } = this.state.months;
      this.set({ confirm: null, busy: false, months });
      void this.prefetch(monthOf(day));
      await this.select(day);
    } catch (error) {
      if (generation !== this.generation) return;
      this.set({ busy: false });
      this.host.notify(playerCopy('diary.deleteFailed'), 'error');
      warn('entry' in confirm ? 'day_entry_delete_failed' : 'day_erase_failed', character, error);
    }
  }

  async playFilm(film: string, day: string): Promise<void> {
    const character = this.state.character;
    if (!character || this.state.opening) return;
    this.set({ opening: true });
    try {
      await invoke('play_moment', { film });
      markSeen(character, day);
    } catch (error) {
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      warn('moment_play_failed', film, error);
    }
    this.set({ opening: false });
  }

  async showMedia(media: string, kind: 'video' | 'image'): Promise<void> {
    if (this.state.opening) return;
    this.set({ opening: true });
    try {
      await invoke('show_chat_media', { media, kind });
    } catch (error) {
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      warn('chat_media_open_failed', media, error);
    }
    this.set({ opening: false });
  }

  // `png` draws the page; the saved answer is true once written.
  async saveImage(name: string, png: () => Promise<string>): Promise<void> {
    const { character, selected: day } = this.state;
    if (!character || !day || this.state.busy) return;
    this.set({ busy: true });
    try {
      const saved = await invoke('save_diary_image', { name: `${name} ${day}`, png: await png() });
      if (saved === true) this.host.notify(playerCopy('diary.imageSaved'), 'info');
    } catch (error) {
      this.host.notify(playerCopy('diary.saveImageFailed'), 'error');
      warn('diary_image_failed', character, error);
    }
    this.set({ busy: false });
  }

  // Opens or closes the day's activity; its spans are read once a day.
  async expand(): Promise<void> {
    const day = this.state.selected;
    if (!day) return;
    const expanded = !this.state.expanded;
    this.set({ expanded });
    if (!expanded || this.state.spans?.day === day) return;
    const generation = this.generation;
    const answer = await invoke('activity_day', { day }).catch(() => null);
    if (generation !== this.generation || this.state.selected !== day) return;
    this.set({ spans: { day, list: readSpans(answer) } });
  }

  async talk(): Promise<void> {
    const { character, selected: day } = this.state;
    if (!character || !day) return;
    try {
      await invoke('talk_about_day', { day });
      await invoke('plugin:window|hide');
    } catch (error) {
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      warn('talk_about_day_failed', character, error);
    }
  }
}

// --- Memories -----------------------------------------------------------------

export interface Memory {
  id: string;
  subject: Subject;
  text: string;
  written: number | null;
  manual: boolean;
}
export interface Portrait {
  text: string;
  written: number | null;
}
export interface NoteSheet {
  memory: string | null;
  subject: Subject;
  text: string;
  // Saved while blank: the sheet stays and asks for a line.
  blank?: boolean;
}
export interface MemoryState {
  character: string | null;
  tab: 'calendar' | 'about';
  memories: Memory[] | null;
  portrait: Portrait | null;
  answers: Record<string, string[]>;
  nickname: string;
  observations: string[];
  waitingSince: number | null;
  arc: Subject | null;
  editing: boolean;
  sheet: NoteSheet | null;
  saving: boolean;
}

export const initialMemory: MemoryState = {
  character: null,
  tab: 'calendar',
  memories: null,
  portrait: null,
  answers: {},
  nickname: '',
  observations: [],
  waitingSince: null,
  arc: null,
  editing: false,
  sheet: null,
  saving: false,
};

export function readMemory(value: unknown): Memory | null {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.text !== 'string') return null;
  const subject = (SUBJECTS as readonly unknown[]).includes(value.subject) ? (value.subject as Subject) : null;
  if (!subject) return null;
  return { id: value.id, subject, text: value.text, written: numberOrNull(value.written), manual: value.manual === true };
}

// Refuses an answer without its list of memories (ShapeError).
export function readMemories(value: unknown): { memories: Memory[]; portrait: Portrait | null } {
  const v = recordOf(value, 'memories answer');
  const memories = readList(v.memories, 'memories', readMemory);
  const p = isRecord(v.portrait) && typeof v.portrait.text === 'string' ? v.portrait : null;
  return { memories, portrait: p ? { text: text(p.text), written: numberOrNull(p.written) } : null };
}

// An arc's memories, newest first.
export const arcOf = (memories: readonly Memory[], subject: Subject): Memory[] =>
  memories.filter((m) => m.subject === subject).reverse();

// A text whose key is made from an answer: the service's catalogue has it or
// the sentence is left out.
const anyCopy = playerCopy as (key: string, params?: Record<string, string>) => string;
const sentence = (key: string, params?: Record<string, string>): string[] =>
  hasPlayerCopy(key) ? [anyCopy(key, params)] : [];

const joinedItems = (prefix: string, options: string[]): string =>
  options
    .map((o) => (hasPlayerCopy(prefix + o) ? anyCopy(prefix + o) : o))
    .join(hasPlayerCopy('portrait.separator') ? anyCopy('portrait.separator') : '、');

// The banner's sentences from the questionnaire answers, in their order.
export function questionnairePortrait(answers: Record<string, string[]>, locale: string): { tagline: string | null; summary: string } {
  const a = (q: string) => answers[q] ?? [];
  const f = (q: string) => a(q)[0] ?? null;
  const parts: string[] = [];
  const interests = a('interests');
  if (interests.includes('shy_but_deep_inner_world')) parts.push(...sentence('portrait.shy'));
  else if (interests.length) parts.push(...sentence('portrait.into', { items: joinedItems('survey.interests.', interests.slice(0, 3)) }));
  if (f('understood') && f('hidden') === 'yes_and_i_wish_they_did') parts.push(...sentence(`portrait.understood.${f('understood')}`));
  if (interests.includes('trusting_my_gut')) parts.push(...sentence('portrait.gut'));
  if (f('proud')) parts.push(...sentence(`portrait.proud.${f('proud')}`));
  if (a('headspace').length) parts.push(...sentence('portrait.headspace', { items: joinedItems('survey.headspace.', a('headspace')) }));
  if (['all_the_time', 'more_than_id_like', 'sometimes'].includes(f('money') ?? '')) parts.push(...sentence('portrait.money'));
  for (const q of ['letIn', 'talkTo', 'afraid']) if (f(q)) parts.push(...sentence(`portrait.${q}.${f(q)}`));
  const close = ['zh', 'ja'].includes(primaryLanguage(locale));
  const love = f('love');
  const tagline = love ? (sentence(`portrait.love.${love}`)[0] ?? null) : null;
  return { tagline, summary: parts.join(close ? '' : ' ') };
}

// An apps-profile line as an item: a short label over its text, or the line.
export function observationItem(line: string): { label: string | null; text: string } {
  const trimmed = line.trim().replace(/^>\s*/, '').trim();
  const found = /^([^:：]{2,26})[:：]\s*(.+)$/u.exec(trimmed);
  if (found && [...found[1]!].length >= 2 && [...found[1]!].length <= 26) return { label: found[1]!.trim(), text: found[2]!.trim() };
  return { label: null, text: trimmed };
}

export class MemoryModel extends Held<MemoryState> {
  constructor(
    host: HeldHost<MemoryState>,
    private readonly now: () => number = () => Date.now(),
  ) {
    super(initialMemory, host);
  }

  // A character switch forgets everything of the last one, the tab she
  // was on included: the new one opens on her calendar.
  follow(character: string | null): void {
    if (character === this.state.character) return;
    this.set({ ...initialMemory, character });
  }

  opened(): void {
    this.set({ tab: 'calendar', arc: null, editing: false });
    void this.load();
  }

  async load(): Promise<void> {
    const character = this.state.character;
    if (!character) return;
    if (this.state.memories === null) this.set({ waitingSince: this.now() });
    try {
      const [list, answers, names, profile] = await Promise.all([
        invoke('memories', { character }),
        invoke('questionnaire'),
        invoke('account_names'),
        invoke('apps_profile').catch(() => null),
      ]);
      if (character !== this.state.character) return;
      const { memories, portrait } = readMemories(list);
      const lines = isRecord(profile) ? texts(profile.lines).filter((l) => l.trim() !== '') : [];
      this.set({
        memories,
        portrait,
        answers: isRecord(answers) ? (answers as Record<string, string[]>) : {},
        nickname: isRecord(names) ? text(names.nickname) : '',
        observations: lines,
      });
    } catch (error) {
      if (character !== this.state.character) return;
      warn('memories_failed', character, error);
      if (this.state.memories === null) this.set({ memories: [] });
      this.host.notify(playerCopy('game.connectionFailed'), 'error');
    }
  }

  setTab(tab: 'calendar' | 'about'): void {
    this.set(tab === 'calendar' ? { tab, arc: null, editing: false } : { tab });
  }
  openArc(arc: Subject | null): void {
    this.set({ arc, editing: false });
  }
  toggleEditing(): void {
    this.set({ editing: !this.state.editing });
  }
  add(subject: Subject | null): void {
    this.set({ sheet: { memory: null, subject: subject ?? this.state.arc ?? 'user', text: '' } });
  }
  revise(memory: Memory): void {
    if (this.state.editing) this.set({ sheet: { memory: memory.id, subject: memory.subject, text: memory.text } });
  }
  typed(value: string): void {
    const sheet = this.state.sheet;
    if (sheet) this.set({ sheet: { memory: sheet.memory, subject: sheet.subject, text: value } });
  }
  closeSheet(): void {
    this.set({ sheet: null });
  }

  async save(): Promise<void> {
    const { character, sheet } = this.state;
    if (!character || !sheet || this.state.saving) return;
    if (sheet.text.trim() === '') {
      this.set({ sheet: { ...sheet, blank: true } });
      return;
    }
    this.set({ saving: true });
    try {
      const answer = sheet.memory
        ? await invoke('revise_memory', { character, memory: sheet.memory, text: sheet.text })
        : await invoke('remember', { character, subject: sheet.subject, text: sheet.text });
      if (character !== this.state.character) return;
      const saved = readMemory(answer);
      const list = this.state.memories ?? [];
      const memories = !saved ? list : sheet.memory ? list.map((m) => (m.id === sheet.memory ? saved : m)) : [...list, saved];
      this.set({ memories, sheet: null, saving: false });
    } catch (error) {
      if (character !== this.state.character) return;
      this.set({ saving: false });
      this.host.notify(playerCopy('saveFailed'), 'error');
      warn('memory_save_failed', character, error);
    }
  }

  // Gone at once; back in its place when the service refuses.
  async forget(memory: string): Promise<void> {
    const character = this.state.character;
    if (!character) return;
    const kept = this.state.memories ?? [];
    this.set({ memories: kept.filter((m) => m.id !== memory) });
    try {
      await invoke('forget_memory', { character, memory });
    } catch (error) {
      if (character !== this.state.character) return;
      this.set({ memories: kept });
      this.host.notify(playerCopy('saveFailed'), 'error');
      warn('memory_forget_failed', character, error);
    }
  }
}

// --- The page -----------------------------------------------------------------

// The page's state for as long as the game view lives: it follows every game
// state and which page is open. Opening the page starts on the diary and
// shows at once what both tabs had, while they load again behind it. A
// character switch forgets what was loaded for the last one (an answer for
// it that comes later is dropped) and, while the page is open, loads again.
export class MemoryPageModel {
  readonly memory: MemoryModel;
  readonly diary: DiaryModel;
  private snapshot: GameSnapshot | null = null;
  private open = false;

  constructor(host: ViewHost, now: () => number = () => Date.now()) {
    this.memory = new MemoryModel(host, now);
    this.diary = new DiaryModel(host, { now, tag: () => localeTag(), met: () => this.met(now()).metAt });
  }

  met(nowMs: number = Date.now()): { metAt: number | null; metDays: number | null } {
    return metOf(this.snapshot, nowMs);
  }

  update(snapshot: GameSnapshot): void {
    this.snapshot = snapshot;
    const character = snapshot.characterId || null;
    if (character === this.memory.state.character) return;
    this.memory.follow(character);
    this.diary.reset(character);
    if (this.open) this.load();
  }

  // Leaving closes the note sheet; what was loaded stays.
  opened(page: GamePage | null): void {
    const open = page === 'memory';
    if (open === this.open) return;
    this.open = open;
    if (open) this.load();
    else this.memory.closeSheet();
  }

  private load(): void {
    this.memory.opened();
    void this.diary.open();
  }

  dispose(): void {
    this.memory.dispose();
    this.diary.dispose();
  }
}
