// The tasks page's state: the character's task list, the selected thread
// with the lines the player sent before the service confirmed them, the
// messages awaiting her reply, and the generations that drop answers which
// arrive after the page moved on. The component only draws it; every call
// to the core goes through the ports, so the rules are tested without a page.
import { errorMessage } from '../../player-errors';
import { readList, recordOf, ShapeError } from '../../records';

export const COMPOSER_LIMIT = 2_000;
export const NARROW_WIDTH = 979;
// The days after today whose due times read as weekday and time.
export const WEEK_AHEAD_DAYS = 6;
// Each suggestion adds this much to its row's loop.
export const IDEA_LOOP_SECONDS = 7;
// From this many suggestions on, they run in two rows.
const IDEAS_IN_TWO_ROWS = 6;

// The suggestions of an empty new thread: one per non-empty line, in one
// row, or in two (the even and the odd ones) when there are many.
export function ideaRows(text: string): string[][] {
  const ideas = text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (ideas.length === 0) return [];
  if (ideas.length < IDEAS_IN_TWO_ROWS) return [ideas];
  return [ideas.filter((_, i) => i % 2 === 0), ideas.filter((_, i) => i % 2 === 1)];
}

export type Group = 'waiting' | 'working' | 'kept' | 'done';
export const GROUPS: readonly Group[] = ['waiting', 'working', 'kept', 'done'];

export interface Run {
  id: string;
  status: string;
  step: string;
}
export interface Rule {
  at: string;
  days: number[];
}
export interface Line {
  rule: Rule | null;
  due: number | null;
  next: string;
}
export interface Task {
  id: string;
  title: string;
  group: Group;
  unread: boolean;
  status: string;
  kind: string;
  run: Run | null;
  line: Line | null;
}
export interface Entry {
  kind: 'said' | 'reply';
  at: number;
  text: string;
}
export interface Said {
  task: string | null;
  reply: { turn: string; text: string } | null;
}
export type LoadState = 'loading' | 'shown' | 'unreachable';
export type Pane = 'list' | 'detail';

interface Optimistic {
  key: string;
  entry: Entry;
  settled: boolean;
}

export interface TasksState {
  tasks: Task[];
  // '' (nothing), 'new' or a task id.
  selected: string;
  task: Task | null;
  entries: Entry[];
  more: boolean;
  listState: LoadState;
  threadState: LoadState;
  typing: Record<string, number>;
  optimistic: Optimistic[];
  active: boolean;
  character: string | null;
  version: number | null;
  pane: Pane;
  loadingOlder: boolean;
  // A stop request is out.
  stopping: boolean;
}

// What the page calls; `bridgeTasksPorts` fills it with the commands.
export interface TasksPorts {
  list(character: string): Promise<unknown>;
  thread(task: string, before: number | null): Promise<unknown>;
  seen(task: string): Promise<unknown>;
  say(character: string, task: string, text: string): Promise<Said>;
  presented(character: string, turn: string): Promise<unknown>;
  stop(run: string): Promise<unknown>;
  // `app`/<event> {error} at warn.
  warn(event: string, error: string): void;
  // The send-failed toast (the core's text goes to the log).
  sendFailed(): void;
  // Unix seconds.
  now(): number;
  narrow(): boolean;
  visible(): boolean;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function readRun(v: unknown): Run | null {
  if (!isObject(v) || typeof v.id !== 'string') return null;
  return { id: v.id, status: text(v.status), step: text(v.step) };
}

function readLine(v: unknown): Line | null {
  if (!isObject(v)) return null;
  let rule: Rule | null = null;
  if (isObject(v.rule) && typeof v.rule.at === 'string') {
    const days = Array.isArray(v.rule.days)
      ? v.rule.days.filter((d): d is number => Number.isInteger(d) && d >= 1 && d <= 7)
      : [];
    rule = { at: v.rule.at, days };
  }
  const due = typeof v.due === 'number' && Number.isFinite(v.due) ? v.due : null;
  return { rule, due, next: text(v.next) };
}

// A task of the service's list; none when it has no id.
export function readTask(v: unknown): Task | null {
  if (!isObject(v) || typeof v.id !== 'string' || v.id === '') return null;
  const group = GROUPS.includes(v.group as Group) ? (v.group as Group) : 'waiting';
  return {
    id: v.id,
    title: text(v.title),
    group,
    unread: v.unread === true,
    status: text(v.status) || 'active',
    kind: text(v.kind),
    run: readRun(v.run),
    line: readLine(v.line),
  };
}

// Refuses an answer that is no task list (ShapeError).
export function readTasks(v: unknown): Task[] {
  return readList(recordOf(v, 'tasks answer').tasks, 'tasks', readTask);
}

// The thread's said and reply lines, oldest first; other kinds are skipped.
// Refuses an answer without its list of entries (ShapeError).
export function readEntries(v: unknown): Entry[] {
  const list = recordOf(v, 'thread answer').entries;
  if (!Array.isArray(list)) throw new ShapeError('entries', 'not a list');
  const entries: Entry[] = [];
  for (const e of list) {
    if (!isObject(e) || (e.kind !== 'said' && e.kind !== 'reply') || typeof e.at !== 'number') continue;
    entries.push({ kind: e.kind, at: e.at, text: text(e.text) });
  }
  return entries.sort((a, b) => a.at - b.at);
}

export function stoppable(task: Task | null): boolean {
  return task?.kind === 'work' && (task.run?.status === 'queued' || task.run?.status === 'running');
}

// The task that is picked when the list shows and nothing is selected.
export function pickSelection(tasks: Task[], narrow: boolean): string {
  if (tasks.length === 0) return 'new';
  if (narrow) return '';
  return tasks.find((t) => t.unread)?.id ?? tasks.find((t) => t.group === 'working')?.id ?? 'new';
}

// The groups in their order, empty ones left out.
export function grouped(tasks: Task[]): { group: Group; tasks: Task[] }[] {
  return GROUPS.map((group) => ({ group, tasks: tasks.filter((t) => t.group === group) })).filter(
    (g) => g.tasks.length > 0,
  );
}

export interface ScheduleFormat {
  locale: string;
  timeZone?: string;
  everyDay: string;
}

// The local calendar day of an instant, as a day number.
function dayStart(seconds: number, timeZone: string | undefined): number {
  const parts = new Intl.DateTimeFormat('en-US', { timeZone, year: 'numeric', month: 'numeric', day: 'numeric' })
    .formatToParts(new Date(seconds * 1000))
    .reduce<Record<string, number>>((out, p) => ({ ...out, [p.type]: Number(p.value) }), {});
  return Date.UTC(parts.year ?? 1970, (parts.month ?? 1) - 1, parts.day ?? 1) / 86_400_000;
}

// A rule's time as a short local time: the hours and minutes are taken as
// written, whatever the zone.
function ruleTime(at: string, locale: string): string {
  const [h, m] = at.split(':').map(Number);
  if (!Number.isInteger(h) || !Number.isInteger(m)) return at;
  return new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit', timeZone: 'UTC' }).format(
    new Date(Date.UTC(2024, 0, 1, h, m)),
  );
}

// The schedule of a task's line; empty text without rule and due time.
export function scheduleText(line: Line | null, now: number, format: ScheduleFormat): string {
  if (line?.rule) {
    const time = ruleTime(line.rule.at, format.locale);
    if (line.rule.days.length === 0) return `${format.everyDay} ${time}`;
    // Day d is the weekday of 1 January 2024 (a Monday) + d − 1.
    const weekday = new Intl.DateTimeFormat(format.locale, { weekday: 'short', timeZone: 'UTC' });
    const names = line.rule.days.map((d) => weekday.format(new Date(Date.UTC(2024, 0, d))));
    return `${names.join(', ')} ${time}`;
  }
  if (line?.due != null) {
    const due = new Date(line.due * 1000);
    const days = dayStart(line.due, format.timeZone) - dayStart(now, format.timeZone);
    const time = new Intl.DateTimeFormat(format.locale, {
      hour: 'numeric',
      minute: '2-digit',
      timeZone: format.timeZone,
    }).format(due);
    const day = new Intl.DateTimeFormat(
      format.locale,
      days < 0 || days > WEEK_AHEAD_DAYS
        ? { month: 'numeric', day: 'numeric', timeZone: format.timeZone }
        : { weekday: 'short', timeZone: format.timeZone },
    ).format(due);
    return `${day} ${time}`;
  }
  return '';
}

export type RunTextKey = 'work.succeeded' | 'work.stopped' | 'work.queued' | 'work.running' | 'work.failed';

// The run's step where it has one, else the catalogue text of its status.
export function runText(run: Run, copy: (key: RunTextKey) => string): string {
  switch (run.status) {
    case 'succeeded':
      return copy('work.succeeded');
    case 'stopped':
      return copy('work.stopped');
    case 'queued':
      return run.step || copy('work.queued');
    case 'running':
      return run.step || copy('work.running');
    default:
      return copy('work.failed');
  }
}

type Listener = () => void;

export class TasksModel {
  state: TasksState = {
    tasks: [],
    selected: '',
    task: null,
    entries: [],
    more: false,
    listState: 'loading',
    threadState: 'loading',
    typing: {},
    optimistic: [],
    active: false,
    character: null,
    version: null,
    pane: 'list',
    loadingOlder: false,
    stopping: false,
  };
  private listGeneration = 0;
  private threadGeneration = 0;
  private listeners = new Set<Listener>();

  constructor(private readonly ports: TasksPorts) {}

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<TasksState>): void {
    this.state = { ...this.state, ...change };
    for (const l of this.listeners) l();
  }

  // The thread's lines with the unconfirmed ones of this key after them.
  shownEntries(): Entry[] {
    const { selected, entries, optimistic } = this.state;
    return [...entries, ...optimistic.filter((o) => o.key === selected).map((o) => o.entry)];
  }

  // The selected task's record: the thread's, else the list's.
  current(): Task | null {
    const { task, tasks, selected } = this.state;
    return task ?? tasks.find((t) => t.id === selected) ?? null;
  }

  awaiting(key = this.state.selected): number {
    return this.state.typing[key] ?? 0;
  }

  canSend(draft: string): boolean {
    const { character, selected } = this.state;
    if (draft.trim() === '' || !character || selected === '') return false;
    return selected !== 'new' || this.awaiting('new') === 0;
  }

  opened(): void {
    this.set({ active: true });
    this.reset();
  }

  closed(): void {
    this.listGeneration += 1;
    this.threadGeneration += 1;
    this.set({ active: false });
  }

  sync(character: string | null, version: number | null): void {
    const before = this.state;
    this.set({ character, version });
    if (!before.active) return;
    if (character !== before.character) this.reset();
    else if (version !== before.version && before.listState === 'shown') this.refresh();
  }

  // The document became visible again, or the character's state moved on.
  refresh(): void {
    void this.loadList(true);
    void this.loadThread(true);
  }

  // The document became visible: a shown page catches up with what changed
  // while it was away.
  shownAgain(): void {
    if (this.state.active && this.ports.visible()) this.refresh();
  }

  // The narrow layout switched off: a wide window always shows a thread.
  widened(): void {
    if (this.state.selected === '' && this.state.listState === 'shown') {
      const key = pickSelection(this.state.tasks, false);
      if (key !== '') this.select(key);
    }
  }

  private reset(): void {
    this.listGeneration += 1;
    this.threadGeneration += 1;
    this.set({
      tasks: [],
      selected: '',
      task: null,
      entries: [],
      more: false,
      typing: {},
      optimistic: [],
      listState: 'loading',
      threadState: 'loading',
      pane: 'list',
      loadingOlder: false,
    });
    if (this.state.character) void this.loadList(false);
  }

  async loadList(quiet: boolean): Promise<void> {
    const character = this.state.character;
    if (!character) return;
    const generation = ++this.listGeneration;
    let tasks: Task[];
    try {
      tasks = readTasks(await this.ports.list(character));
    } catch (error) {
      if (generation !== this.listGeneration) return;
      this.ports.warn('tasks_list_failed', errorMessage(error));
      if (!quiet) this.set({ listState: 'unreachable' });
      return;
    }
    if (generation !== this.listGeneration) return;
    this.set({ tasks, listState: 'shown' });
    if (this.state.selected === '') {
      const key = pickSelection(tasks, this.ports.narrow());
      if (key !== '') this.select(key);
    }
  }

  select(key: string): void {
    this.threadGeneration += 1;
    this.set({
      selected: key,
      task: null,
      entries: [],
      more: false,
      pane: 'detail',
      loadingOlder: false,
      threadState: key === 'new' ? 'shown' : 'loading',
    });
    if (key !== 'new') void this.loadThread(false);
  }

  back(): void {
    this.set({ pane: 'list' });
  }

  detail(): void {
    this.set({ pane: 'detail' });
  }

  private maySeen(): boolean {
    return this.state.active && this.ports.visible() && (!this.ports.narrow() || this.state.pane === 'detail');
  }

  async loadThread(quiet: boolean): Promise<void> {
    const key = this.state.selected;
    if (key === '' || key === 'new') return;
    const generation = ++this.threadGeneration;
    let answer: unknown;
    let fresh: Entry[];
    try {
      answer = await this.ports.thread(key, null);
      fresh = readEntries(answer);
    } catch (error) {
      if (generation !== this.threadGeneration) return;
      this.ports.warn('tasks_thread_failed', errorMessage(error));
      if (!quiet) this.set({ threadState: 'unreachable' });
      return;
    }
    if (generation !== this.threadGeneration) return;
    let entries = fresh;
    let more = isObject(answer) && answer.more === true;
    const oldest = fresh[0];
    if (this.state.threadState === 'shown' && oldest) {
      // Older pages loaded by scrolling stay above the newest page.
      const kept = this.state.entries.filter((e) => e.at < oldest.at);
      if (kept.length > 0) {
        entries = [...kept, ...fresh];
        more = this.state.more;
      }
    }
    // A thread that names its task by id alone goes by the list's record.
    const task = isObject(answer) ? readTask(answer.task) : null;
    this.set({
      entries,
      more,
      task,
      threadState: 'shown',
      optimistic: this.state.optimistic.filter((o) => !(o.key === key && o.settled)),
    });
    const current = this.current();
    if (current?.unread && this.maySeen()) void this.markSeen(current.id);
  }

  async loadOlder(): Promise<void> {
    const { more, loadingOlder, threadState, entries, selected } = this.state;
    const oldest = entries[0];
    if (!more || loadingOlder || threadState !== 'shown' || !oldest) return;
    if (selected === '' || selected === 'new') return;
    const generation = this.threadGeneration;
    this.set({ loadingOlder: true });
    try {
      const answer = await this.ports.thread(selected, oldest.at);
      if (generation !== this.threadGeneration || selected !== this.state.selected) return;
      const older = readEntries(answer);
      this.set({
        entries: [...older, ...this.state.entries],
        more: isObject(answer) && answer.more === true,
      });
    } catch (error) {
      this.ports.warn('tasks_older_failed', errorMessage(error));
    } finally {
      if (generation === this.threadGeneration) this.set({ loadingOlder: false });
    }
  }

  private async markSeen(task: string): Promise<void> {
    try {
      await this.ports.seen(task);
    } catch (error) {
      this.ports.warn('tasks_seen_failed', errorMessage(error));
      return;
    }
    const read = (t: Task): Task => (t.id === task ? { ...t, unread: false } : t);
    const shown = this.state.task;
    this.set({ tasks: this.state.tasks.map(read), task: shown ? read(shown) : null });
    void this.loadList(true);
  }

  private count(key: string, by: number): Record<string, number> {
    return { ...this.state.typing, [key]: Math.max(0, (this.state.typing[key] ?? 0) + by) };
  }

  private report(character: string, turn: string): void {
    this.ports.presented(character, turn).catch((error: unknown) => {
      this.ports.warn('tasks_presented_failed', errorMessage(error));
    });
  }

  // Sends the draft; the text to put back into an empty composer when it
  // failed, else null.
  async send(draft: string): Promise<string | null> {
    const message = draft.trim();
    const character = this.state.character;
    const key = this.state.selected;
    if (!this.canSend(message) || !character) return null;
    const said: Optimistic = { key, entry: { kind: 'said', at: this.ports.now(), text: message }, settled: false };
    this.set({ optimistic: [...this.state.optimistic, said], typing: this.count(key, 1) });
    let answer: Said;
    try {
      answer = await this.ports.say(character, key, message);
    } catch (error) {
      this.set({ optimistic: this.state.optimistic.filter((o) => o !== said) });
      if (this.state.character !== character) return null;
      this.set({ typing: this.count(key, -1) });
      this.ports.sendFailed();
      this.ports.warn('tasks_say_failed', errorMessage(error));
      return this.state.selected === key ? message : null;
    }
    if (!this.state.active || this.state.character !== character) {
      this.set({ optimistic: this.state.optimistic.filter((o) => o !== said) });
      if (answer.reply) this.report(character, answer.reply.turn);
      return null;
    }
    const reply: Optimistic | null = answer.reply
      ? { key, entry: { kind: 'reply', at: this.ports.now(), text: answer.reply.text }, settled: false }
      : null;
    const optimistic = reply ? [...this.state.optimistic, reply] : [...this.state.optimistic];
    let typing = this.count(key, -1);
    const target = answer.task ?? key;
    if (target !== key) {
      // The new thread became a task: its lines move to the task's id, and
      // the page shows it there without loading it again.
      for (const o of optimistic) if (o.key === key) o.key = target;
      typing = { ...typing, [target]: (typing[target] ?? 0) + (typing[key] ?? 0) };
      delete typing[key];
    }
    this.set({ optimistic, typing });
    if (target !== key && this.state.selected === key) {
      this.threadGeneration += 1;
      this.set({ selected: target, entries: [], more: false, task: null, threadState: 'shown' });
    }
    if (answer.reply) this.report(character, answer.reply.turn);
    said.settled = true;
    if (reply) reply.settled = true;
    if (answer.reply && target !== 'new' && this.state.selected === target && this.maySeen())
      void this.ports.seen(target).catch((error: unknown) => this.ports.warn('tasks_seen_failed', errorMessage(error)));
    void this.loadList(true);
    if (this.state.selected === target) void this.loadThread(true);
    else this.set({ optimistic: this.state.optimistic.filter((o) => o !== said && o !== reply) });
    return null;
  }

  canStop(): boolean {
    return stoppable(this.current()) && !this.state.stopping;
  }

  // One request at a time: the button stays disabled while it is out.
  async stop(): Promise<void> {
    const run = this.current()?.run;
    if (!this.canStop() || !run) return;
    this.set({ stopping: true });
    try {
      await this.ports.stop(run.id);
    } catch (error) {
      this.ports.sendFailed();
      this.ports.warn('tasks_stop_failed', errorMessage(error));
    }
    this.set({ stopping: false });
    this.refresh();
  }
}
