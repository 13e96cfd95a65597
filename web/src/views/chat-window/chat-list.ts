// The chat's message list as data: which turns are shown and how, the
// backlog of fetched older turns, the history cursor, the live lines of the
// turn being answered, the reading marks of a voiced line, and the typing
// timers. It merges stored history (`chat_history`), live events and the
// turn records the game-progress stream pushes. The view draws `turns()`;
// a change of the list calls `changed`; a change inside one shown turn
// that a view watches (`watchTurn`) calls only that turn's watcher, so a new
// line of a long conversation redraws one turn.
//
// Each shown turn is one wrapper in the view, ordered by `at` (live turns
// without a record last, in arrival order), so the placement of a turn's
// nodes is that order plus the fixed order said, hers, media inside it.
import { splitWords } from '../../widgets/words';

export const SHOWN_AT_OPEN = 4;
export const BUDGET_SOFT = 3;
export const BUDGET_HARD = 6;
export const CARD_WEIGHT = 2;
export const BACKLOG_LIMIT = 60;
export const REVEAL_MIN_MS = 240;
export const REVEAL_SPACING_MS = 450;
export const RETRY_AFTER_MS = 3000;
export const TYPING_LIMIT_MS = 120_000;

export interface FilmRecord {
  id: string;
  seconds: number;
  summary: string;
}

export interface MediaRecord {
  id: string;
  status: string;
  kind: string;
  caption: string;
  seconds: number;
}

export interface ChatTurn {
  id: string;
  at: number;
  said: string;
  reply: string;
  film: FilmRecord | null;
  media: MediaRecord | null;
  pending: boolean;
  removed: boolean;
}

export interface HistoryPage {
  turns: ChatTurn[];
  more: boolean;
}

export type Mark = 'arriving' | 'revealed' | null;

export interface WordSpan {
  text: string;
  spaced: boolean;
  // Code points before the word in the voiced line.
  start: number;
}

export interface Bubble {
  key: number;
  text: string;
  mark: Mark;
  // A voiced line's words, with the reading they belong to.
  words?: WordSpan[];
  reading?: number;
}

export interface ChatEntry {
  id: string;
  // Grows with every change of the entry, so the view redraws only turns
  // that changed.
  version: number;
  at: number | null;
  // Arrival order: orders turns of equal `at` and live turns.
  order: number;
  said: Bubble[];
  hers: Bubble[];
  // A film card instead of the reply bubbles.
  film: { record: FilmRecord; mark: Mark } | null;
  media: { record: MediaRecord; mark: Mark } | null;
  mediaKey: string | null;
  local: boolean;
  reply: string;
  filmId: string | null;
  record: ChatTurn | null;
}

export type WordMark = 'unsaid' | 'reading' | null;

// --- Reading what the service sends -------------------------------------------------------

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const record = (value: unknown): Record<string, unknown> | null =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

function readFilm(value: unknown): FilmRecord | null {
  const r = record(value);
  if (!r || typeof r.id !== 'string' || r.id === '') return null;
  return { id: r.id, seconds: number(r.seconds), summary: text(r.summary) };
}

function readMedia(value: unknown): MediaRecord | null {
  const r = record(value);
  if (!r || typeof r.id !== 'string' || r.id === '') return null;
  return { id: r.id, status: text(r.status), kind: text(r.kind), caption: text(r.caption), seconds: number(r.seconds) };
}

// A turn record, or null for one without a text id.
export function readTurn(value: unknown): ChatTurn | null {
  const r = record(value);
  if (!r || typeof r.id !== 'string' || r.id === '') return null;
  return {
    id: r.id,
    at: number(r.at),
    said: text(r.said),
    reply: text(r.reply),
    film: readFilm(r.film),
    media: readMedia(r.media),
    pending: r.pending === true,
    removed: r.removed === true,
  };
}

export function readPage(value: unknown): HistoryPage {
  const r = record(value);
  const turns = Array.isArray(r?.turns) ? r.turns.map(readTurn).filter((t): t is ChatTurn => t !== null) : [];
  return { turns, more: r?.more === true };
}

// --- Weights and the budget walk ----------------------------------------------------------

export function textLines(value: string): string[] {
  return value
    .split(/\r?\n/u)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export function turnWeight(turn: ChatTurn): number {
  const said = turn.said !== '' ? 1 : 0;
  const media = turn.media ? CARD_WEIGHT : 0;
  const hers = turn.film ? CARD_WEIGHT : textLines(turn.reply).length;
  return Math.max(1, said + media + hers);
}

export function entryWeight(entry: ChatEntry): number {
  const hers = entry.film ? CARD_WEIGHT : entry.hers.length;
  return Math.max(1, entry.said.length + hers + (entry.media ? CARD_WEIGHT : 0));
}

// How many of the turns (newest first) fit: at most four and, past three
// bubbles, no more than six; the newest always. A turn that must stay never
// stops the walk.
export function budgetWalk<T>(newestFirst: readonly T[], weight: (t: T) => number, mustStay: (t: T) => boolean = () => false): number {
  let count = 0;
  let total = 0;
  for (const turn of newestFirst) {
    const w = weight(turn);
    const full = count >= SHOWN_AT_OPEN || (total >= BUDGET_SOFT && total + w > BUDGET_HARD);
    if (count > 0 && full && !mustStay(turn)) break;
    count += 1;
    total += w;
  }
  return count;
}

// "m:ss", rounded to whole seconds (59.6 s shows 1:00).
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// The pictures of the cards, as paths of the `stream` protocol: a moment's
// cover, a video's still, a photo. The id is one path part, so it is
// encoded whole.
export function filmPicture(film: FilmRecord): string {
  return `film-cover/${encodeURIComponent(film.id)}`;
}

export function mediaPicture(media: MediaRecord): string {
  return `${media.kind === 'video' ? 'chat-media-cover' : 'chat-media-image'}/${encodeURIComponent(media.id)}`;
}

export function mediaKey(media: MediaRecord | null): string | null {
  return media ? `${media.id}:${media.status}:${media.kind}` : null;
}

// --- The list -------------------------------------------------------------------------------

export interface ChatListHooks {
  history(character: string, before: number | null): Promise<unknown>;
  now(): number;
  changed(): void;
  log(event: 'history_failed', character: string, error: unknown): void;
}

interface Reading {
  serial: number;
  id: string;
  length: number;
  heard: number;
}

export class ChatList {
  character: string | null = null;
  backlog: ChatTurn[] = [];
  cursor: number | null = null;
  more = true;
  fetching = false;
  revealing = false;
  generation = 0;
  lastFailure = 0;
  lastReveal = 0;
  stickToBottom = true;
  disposed = false;
  pendingMine: Bubble[] = [];

  private entries = new Map<string, ChatEntry>();
  // The shown turns in order, kept until a turn comes, goes or gets its
  // time: every change of a long conversation redraws from it, and sorting
  // thousands of turns each time grew with the conversation.
  private ordered: ChatEntry[] | null = null;
  private typingTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private watchers = new Map<string, () => void>();
  private reading: Reading | null = null;
  private serial = 0;
  private order = 0;

  constructor(private readonly hooks: ChatListHooks) {}

  // --- What the view reads

  // Not to be changed by the caller: the same array until the order changes.
  turns(): readonly ChatEntry[] {
    this.ordered ??= [...this.entries.values()].sort((a, b) => {
      if (a.at === null || b.at === null) return a.at === b.at ? a.order - b.order : a.at === null ? 1 : -1;
      return a.at - b.at || a.order - b.order;
    });
    return this.ordered;
  }

  shownCount(): number {
    return this.entries.size;
  }

  typing(): boolean {
    return this.typingTimers.size > 0;
  }

  // `redraw` runs when only this turn changed; the answer stops it.
  watchTurn(id: string, redraw: () => void): () => void {
    this.watchers.set(id, redraw);
    return () => {
      if (this.watchers.get(id) === redraw) this.watchers.delete(id);
    };
  }

  olderRemain(): boolean {
    return this.backlog.length > 0 || this.more;
  }

  // The whole history is on screen.
  headShown(): boolean {
    return this.backlog.length === 0 && !this.more && !this.fetching && !this.revealing;
  }

  moreShown(): boolean {
    return this.busy() || (this.olderRemain() && this.entries.size > 0);
  }

  busy(): boolean {
    return this.fetching || this.revealing;
  }

  // Words not voiced yet are faint; the last one that started is lit.
  wordMark(bubble: Bubble, word: WordSpan): WordMark {
    const reading = this.reading;
    if (!reading || bubble.reading !== reading.serial) return null;
    if (word.start >= reading.heard) return 'unsaid';
    return this.isLastStarted(word) ? 'reading' : null;
  }

  // --- Resets and loading

  resetForCharacter(character: string | null): void {
    this.clear();
    this.character = character;
    this.hooks.changed();
    if (character) void this.firstLoad();
  }

  resync(character: string): void {
    if (character !== this.character) return;
    this.clear();
    this.hooks.changed();
    void this.firstLoad();
  }

  dispose(): void {
    this.disposed = true;
    this.clear();
  }

  async firstLoad(): Promise<void> {
    const page = await this.fetchPage();
    if (!page) return;
    const taken = budgetWalk(page, turnWeight);
    this.showHistory(page.slice(0, taken), null);
    this.backlog = page.slice(taken);
    this.stickToBottom = true;
    this.hooks.changed();
  }

  // Older turns, four at a time, from the backlog or the service.
  async revealOlder(force: boolean): Promise<void> {
    const now = this.hooks.now();
    if (!this.character || this.revealing || !this.olderRemain()) return;
    if (!force && now - this.lastReveal < REVEAL_SPACING_MS) return;
    const { character, generation } = this;
    this.revealing = true;
    this.hooks.changed();
    const least = new Promise((resolve) => setTimeout(resolve, REVEAL_MIN_MS));
    if (this.backlog.length < SHOWN_AT_OPEN && this.more) {
      const [page] = await Promise.all([this.fetchPage(), least]);
      if (this.stale(character, generation)) return;
      if (page) this.backlog.push(...page);
    } else {
      await least;
      if (this.stale(character, generation)) return;
    }
    const step = this.backlog.splice(0, SHOWN_AT_OPEN);
    if (this.showHistory(step.reverse(), 'revealed') > 0) {
      this.lastReveal = this.hooks.now();
      this.stickToBottom = false;
    }
    this.revealing = false;
    this.hooks.changed();
  }

  // A retry of a failed first load when the window shows again and nothing
  // is on screen: a network blip must not leave the conversation empty.
  retryIfEmpty(): void {
    if (!this.character || this.entries.size > 0 || this.busy() || this.lastFailure === 0) return;
    if (this.hooks.now() - this.lastFailure < RETRY_AFTER_MS) return;
    void this.firstLoad();
  }

  // --- Live lines

  userEcho(said: string): void {
    this.pendingMine.push(this.bubble(said, null));
    this.stickToBottom = true;
    this.hooks.changed();
  }

  turnOpened(character: unknown, id: unknown): void {
    if (character !== this.character || typeof id !== 'string' || id === '') return;
    const taken = this.pendingMine;
    this.pendingMine = [];
    this.stopTyping(id);
    const entry = this.entries.get(id);
    if (entry) {
      // The record came first: its own player line is shown.
      entry.local = true;
      entry.version += 1;
    } else {
      this.entries.set(id, { ...this.emptyEntry(id, null), said: taken, local: true });
      this.ordered = null;
    }
    this.hooks.changed();
  }

  replyLine(id: unknown, line: unknown, voiced: unknown): void {
    if (typeof id !== 'string' || id === '' || typeof line !== 'string') return;
    // Another turn's reading marks end with this line: that turn redraws too.
    const other = this.reading !== null && this.reading.id !== id;
    const bubbles = voiced === true ? this.readingBubbles(id, line) : this.plainBubbles(line);
    this.addLive(id, bubbles, other);
  }

  // Video replies: the words of the clip the pet plays.
  videoLines(id: string, line: string): void {
    this.addLive(id, textLines(line).map((l) => this.bubble(l, 'arriving')));
  }

  heard(id: unknown, heard: unknown): void {
    const reading = this.reading;
    if (!reading || id !== reading.id || typeof heard !== 'number') return;
    if (heard >= reading.length) {
      this.endReading();
      this.turnChanged(reading.id);
    } else {
      reading.heard = heard;
      this.touch(reading.id);
      this.turnChanged(reading.id);
    }
  }

  // --- Records of the game-progress stream

  // Answers whether the record is for a turn that is not a live one of this
  // window (the reply options then count as answered).
  mergeTurn(character: unknown, value: unknown): boolean {
    if (character !== this.character) return false;
    const turn = readTurn(value);
    if (!turn) return false;
    const shown = this.entries.get(turn.id);
    if (turn.removed) {
      this.backlog = this.backlog.filter((t) => t.id !== turn.id);
      this.stopTyping(turn.id);
      if (shown) this.entries.delete(turn.id);
      this.ordered = null;
      this.hooks.changed();
      return false;
    }
    const inBacklog = this.backlog.findIndex((t) => t.id === turn.id);
    if (inBacklog >= 0 && !shown) {
      this.backlog[inBacklog] = turn;
      return false;
    }
    const spent = !shown?.local;
    const entry = shown ?? this.emptyEntry(turn.id, turn.at);
    if (!shown) this.entries.set(turn.id, entry);
    if (!shown || entry.at === null) this.ordered = null;
    entry.version += 1;
    if (entry.at === null) entry.at = turn.at;
    entry.record = turn;
    if (turn.said !== '' && entry.said.length === 0) entry.said = [this.bubble(turn.said, 'arriving')];
    if (!entry.local && (turn.reply !== entry.reply || (turn.film?.id ?? null) !== entry.filmId))
      this.buildHers(entry, turn, 'arriving');
    if (mediaKey(turn.media) !== entry.mediaKey) this.buildMedia(entry, turn, 'arriving');
    if (turn.pending && turn.reply === '' && !turn.film && !entry.local) this.startTyping(turn.id);
    else this.stopTyping(turn.id);
    this.hooks.changed();
    return spent;
  }

  // --- Trimming on hide

  trim(): void {
    if (this.pendingMine.length > 0 || this.entries.size <= 1) return;
    const newestFirst = [...this.turns()].reverse();
    const mustStay = (e: ChatEntry) =>
      this.typingTimers.has(e.id) || this.reading?.id === e.id || !e.record || e.record.pending;
    const taken = budgetWalk(newestFirst, entryWeight, mustStay);
    const removed: ChatTurn[] = [];
    for (const entry of newestFirst.slice(taken).reverse()) {
      if (mustStay(entry)) break;
      this.entries.delete(entry.id);
      this.ordered = null;
      if (entry.record) removed.push(entry.record);
    }
    if (removed.length === 0) return;
    this.backlog = [...removed.reverse(), ...this.backlog];
    if (this.backlog.length > BACKLOG_LIMIT) {
      this.backlog = this.backlog.slice(0, BACKLOG_LIMIT);
      this.cursor = this.backlog.at(-1)?.at ?? null;
      this.more = true;
    }
    this.stickToBottom = true;
    this.hooks.changed();
  }

  // --- Inside

  private clear(): void {
    this.entries.clear();
    this.ordered = null;
    for (const timer of this.typingTimers.values()) clearTimeout(timer);
    this.typingTimers.clear();
    this.pendingMine = [];
    this.backlog = [];
    this.generation += 1;
    this.fetching = false;
    this.revealing = false;
    this.lastFailure = 0;
    this.lastReveal = 0;
    this.cursor = null;
    this.more = true;
    this.stickToBottom = true;
    this.reading = null;
  }

  private stale(character: string | null, generation: number): boolean {
    return this.disposed || character !== this.character || generation !== this.generation;
  }

  private async fetchPage(): Promise<ChatTurn[] | null> {
    const character = this.character;
    if (!character || this.fetching || !this.more) return null;
    if (this.lastFailure !== 0 && this.hooks.now() - this.lastFailure < RETRY_AFTER_MS) return null;
    const generation = this.generation;
    this.fetching = true;
    this.hooks.changed();
    let turns: ChatTurn[] | null = null;
    try {
      const page = readPage(await this.hooks.history(character, this.cursor));
      if (this.stale(character, generation)) return null;
      this.lastFailure = 0;
      const oldest = page.turns.at(-1);
      if (oldest) this.cursor = oldest.at;
      this.more = page.more;
      turns = page.turns;
    } catch (error) {
      if (this.stale(character, generation)) return null;
      this.lastFailure = this.hooks.now();
      this.hooks.log('history_failed', character, error);
    }
    this.fetching = false;
    this.hooks.changed();
    return turns;
  }

  // Shows stored turns (oldest first) not already shown; answers how many.
  private showHistory(oldestFirst: readonly ChatTurn[], mark: Mark): number {
    let shown = 0;
    for (const turn of oldestFirst) {
      if (this.entries.has(turn.id)) continue;
      const entry = this.emptyEntry(turn.id, turn.at);
      entry.record = turn;
      if (turn.said !== '') entry.said = [this.bubble(turn.said, mark)];
      this.buildHers(entry, turn, mark);
      this.buildMedia(entry, turn, mark);
      this.entries.set(turn.id, entry);
      this.ordered = null;
      if (turn.pending && turn.reply === '' && !turn.film) this.startTyping(turn.id);
      shown += 1;
    }
    return shown;
  }

  private buildHers(entry: ChatEntry, turn: ChatTurn, mark: Mark): void {
    entry.reply = turn.reply;
    entry.filmId = turn.film?.id ?? null;
    entry.film = turn.film ? { record: turn.film, mark } : null;
    entry.hers = turn.film ? [] : textLines(turn.reply).map((line) => this.bubble(line, mark));
  }

  private buildMedia(entry: ChatEntry, turn: ChatTurn, mark: Mark): void {
    entry.mediaKey = mediaKey(turn.media);
    entry.media = turn.media ? { record: turn.media, mark } : null;
  }

  private plainBubbles(line: string): Bubble[] {
    this.endReading();
    return textLines(line).map((l) => this.bubble(l, 'arriving'));
  }

  private addLive(id: string, bubbles: Bubble[], othersChanged = false): void {
    let entry = this.entries.get(id);
    const known = entry !== undefined && !this.typingTimers.has(id) && !othersChanged;
    if (!entry) {
      entry = this.emptyEntry(id, null);
      this.entries.set(id, entry);
      this.ordered = null;
    }
    entry.local = true;
    entry.version += 1;
    this.stopTyping(id);
    entry.hers = [...entry.hers, ...bubbles];
    if (known) this.turnChanged(id);
    else this.hooks.changed();
  }

  // Only this turn's content changed: its watcher redraws it alone.
  private turnChanged(id: string): void {
    const watcher = this.watchers.get(id);
    if (watcher) watcher();
    else this.hooks.changed();
  }

  private readingBubbles(id: string, line: string): Bubble[] {
    this.endReading();
    const serial = ++this.serial;
    const starts: number[] = [];
    let offset = 0;
    for (const part of line.split('\n')) {
      if (part.trim() !== '') starts.push(offset);
      offset += part.length + 1;
    }
    const bubbles = starts.map(() => this.bubble('', 'arriving'));
    for (const word of splitWords(line)) {
      let at = 0;
      while ((starts[at + 1] ?? Infinity) <= word.start) at += 1;
      const bubble = bubbles[at];
      if (!bubble) continue;
      const start = [...line.slice(0, word.start)].length;
      bubble.words = [...(bubble.words ?? []), { text: word.text, spaced: word.spaced, start }];
      bubble.reading = serial;
      bubble.text += word.text + (word.spaced ? ' ' : '');
    }
    this.reading = { serial, id, length: [...line].length, heard: 0 };
    return bubbles.filter((b) => b.words);
  }

  private isLastStarted(word: WordSpan): boolean {
    const reading = this.reading;
    if (!reading) return false;
    let last = -1;
    for (const entry of this.entries.values())
      for (const bubble of entry.hers)
        if (bubble.reading === reading.serial)
          for (const w of bubble.words ?? []) if (w.start < reading.heard) last = Math.max(last, w.start);
    return word.start === last;
  }

  private endReading(): void {
    if (this.reading) this.touch(this.reading.id);
    this.reading = null;
  }

  private touch(id: string): void {
    const entry = this.entries.get(id);
    if (entry) entry.version += 1;
  }

  private startTyping(id: string): void {
    this.stopTyping(id);
    this.typingTimers.set(
      id,
      setTimeout(() => {
        this.typingTimers.delete(id);
        this.hooks.changed();
      }, TYPING_LIMIT_MS),
    );
  }

  private stopTyping(id: string): void {
    const timer = this.typingTimers.get(id);
    if (timer === undefined) return;
    clearTimeout(timer);
    this.typingTimers.delete(id);
  }

  private bubble(value: string, mark: Mark): Bubble {
    this.serial += 1;
    return { key: this.serial, text: value, mark };
  }

  private emptyEntry(id: string, at: number | null): ChatEntry {
    this.order += 1;
    return {
      id, at, version: 0, order: this.order, said: [], hers: [], film: null, media: null, mediaKey: null,
      local: false, reply: '', filmId: null, record: null,
    };
  }
}
