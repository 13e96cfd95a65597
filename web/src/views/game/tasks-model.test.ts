import { describe, expect, it } from 'vitest';

import {
  type Line,
  type Said,
  type Task,
  type TasksPorts,
  TasksModel,
  grouped,
  ideaRows,
  pickSelection,
  readEntries,
  runText,
  scheduleText,
} from './tasks-model';

interface Pending {
  command: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// Ports whose every call waits until the test answers it.
function setUp(options: { narrow?: boolean } = {}) {
  const pending: Pending[] = [];
  const warned: string[] = [];
  const toasts: string[] = [];
  let clock = 1_700_000_000;
  let narrow = options.narrow ?? false;
  let visible = true;
  const call =
    (command: string) =>
    (...args: unknown[]): Promise<never> =>
      new Promise((resolve, reject) => pending.push({ command, args, resolve, reject }));
  const ports: TasksPorts = {
    list: call('tasks_list'),
    thread: call('tasks_thread'),
    seen: call('tasks_seen'),
    say: call('tasks_say') as (c: string, t: string, x: string) => Promise<Said>,
    presented: call('tasks_presented'),
    stop: call('tasks_stop'),
    warn: (event, error) => warned.push(`${event} ${error}`),
    sendFailed: () => toasts.push('sendFailed'),
    now: () => (clock += 1),
    narrow: () => narrow,
    visible: () => visible,
  };
  const model = new TasksModel(ports);
  const take = (command: string): Pending => {
    const i = pending.findIndex((p) => p.command === command);
    if (i < 0) throw new Error(`no ${command} pending; pending: ${pending.map((p) => p.command).join(', ')}`);
    return pending.splice(i, 1)[0] as Pending;
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const answer = async (command: string, value: unknown) => {
    take(command).resolve(value);
    await settle();
  };
  const refuse = async (command: string, error: string) => {
    take(command).reject(error);
    await settle();
  };
  return {
    model,
    pending,
    warned,
    toasts,
    take,
    answer,
    refuse,
    settle,
    setNarrow: (v: boolean) => (narrow = v),
    setVisible: (v: boolean) => (visible = v),
  };
}

const task = (id: string, extra: Partial<Task> = {}) => ({ id, title: id, group: 'waiting', unread: false, ...extra });
const CHARACTER = 'c1';

describe('TasksModel selection', () => {
  it.each([
    { name: 'no tasks opens a new thread', tasks: [], narrow: false, want: 'new' },
    { name: 'no tasks in a narrow window too', tasks: [], narrow: true, want: 'new' },
    { name: 'the first unread', tasks: [task('a'), task('b', { unread: true })], narrow: false, want: 'b' },
    { name: 'else the first working', tasks: [task('a'), task('w', { group: 'working' })], narrow: false, want: 'w' },
    { name: 'else a new thread', tasks: [task('a')], narrow: false, want: 'new' },
    { name: 'a narrow window picks nothing', tasks: [task('b', { unread: true })], narrow: true, want: '' },
  ])('$name', ({ tasks, narrow, want }) => {
    expect(pickSelection(tasks as Task[], narrow)).toBe(want);
  });

  it('opens on the list in a narrow window and picks a thread once it widens', async () => {
    const t = setUp({ narrow: true });
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a', { unread: true })] });
    expect(t.model.state.selected).toBe('');
    expect(t.model.state.pane).toBe('list');
    t.setNarrow(false);
    t.model.widened();
    expect(t.model.state.selected).toBe('a');
    expect(t.take('tasks_thread').args).toEqual(['a', null]);
  });

  it('drops a thread answer that comes after another task was selected', async () => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a', { unread: true }), task('b')] });
    const late = t.take('tasks_thread');
    t.model.select('b');
    await t.answer('tasks_thread', { task: task('b'), entries: [{ kind: 'said', at: 5, text: 'for b' }], more: false });
    late.resolve({ task: task('a'), entries: [{ kind: 'said', at: 9, text: 'for a' }], more: false });
    await t.settle();
    expect(t.model.state.selected).toBe('b');
    expect(t.model.shownEntries().map((e) => e.text)).toEqual(['for b']);
    // A list answer for a page that closed is dropped as well.
    t.model.refresh();
    t.model.closed();
    await t.answer('tasks_list', { tasks: [] });
    expect(t.model.state.tasks.map((x) => x.id)).toEqual(['a', 'b']);
  });
});

describe('TasksModel failures', () => {
  // A refused load and an answer of the wrong shape show the failed state
  // (not an empty list) and the log names what was wrong; an empty list is
  // the only empty list.
  it.each([
    { name: 'a refused list', reply: null, error: 'HTTP 502', state: 'unreachable' },
    { name: 'no object', reply: ['a'], error: 'tasks answer: not an object', state: 'unreachable' },
    { name: 'tasks as text', reply: { tasks: 'a' }, error: 'tasks: not a list', state: 'unreachable' },
    { name: 'tasks without ids', reply: { tasks: [{ title: 'x' }, 4] }, error: 'tasks[0]: not a readable entry', state: 'unreachable' },
    { name: 'an empty list', reply: { tasks: [] }, error: null, state: 'shown' },
  ])('the list: $name', async ({ reply, error, state }) => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    if (reply === null) await t.refuse('tasks_list', 'HTTP 502');
    else await t.answer('tasks_list', reply);
    expect(t.model.state.listState).toBe(state);
    expect(t.model.state.selected).toBe(error === null ? 'new' : '');
    expect(t.warned).toEqual(error === null ? [] : [`tasks_list_failed ${error}`]);
    // The retry asks again, not quietly.
    if (error === null) return;
    void t.model.loadList(false);
    await t.answer('tasks_list', { tasks: [task('a')] });
    expect(t.model.state.listState).toBe('shown');
  });

  it.each([
    { name: 'a refused thread', reply: null, error: 'HTTP 502' },
    { name: 'no object', reply: 'a', error: 'thread answer: not an object' },
    { name: 'entries as an object', reply: { task: task('a'), entries: {}, more: false }, error: 'entries: not a list' },
  ])('the thread: $name', async ({ reply, error }) => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a', { unread: true })] });
    if (reply === null) await t.refuse('tasks_thread', 'HTTP 502');
    else await t.answer('tasks_thread', reply);
    expect(t.model.state.threadState).toBe('unreachable');
    expect(t.warned).toEqual([`tasks_thread_failed ${error}`]);
    expect(t.pending.map((p) => p.command)).toEqual([]);
  });

  it('an older page of the wrong shape keeps what is shown', async () => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a')] });
    t.model.select('a');
    await t.answer('tasks_thread', { task: task('a'), entries: [{ kind: 'said', at: 5, text: 'hi' }], more: true });
    void t.model.loadOlder();
    await t.answer('tasks_thread', { entries: null });
    expect(t.model.shownEntries().map((e) => e.text)).toEqual(['hi']);
    expect(t.model.state.loadingOlder).toBe(false);
    expect(t.warned).toEqual(['tasks_older_failed entries: not a list']);
  });
});

describe('TasksModel the selected task', () => {
  const working = (extra: Partial<Task> = {}) =>
    task('w', { group: 'working', kind: 'work', run: { id: 'r1', status: 'running', step: '' }, ...extra });

  // The thread may name its task by id alone: the list's record then
  // decides the read mark and the stop.
  it.each([
    { name: 'the thread gives the record', threadTask: working({ unread: true }) },
    { name: 'the thread gives only the id', threadTask: 'w' },
    { name: 'the thread gives nothing', threadTask: null },
  ])('$name', async ({ threadTask }) => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [working({ unread: true })] });
    expect(t.model.state.selected).toBe('w');
    await t.answer('tasks_thread', { task: threadTask, entries: [], more: false });
    const seen = t.take('tasks_seen');
    expect(seen.args).toEqual(['w']);
    seen.resolve(null);
    await t.settle();
    expect(t.model.current()?.unread).toBe(false);
    await t.answer('tasks_list', { tasks: [working()] });
    expect(t.model.canStop()).toBe(true);
    void t.model.stop();
    expect(t.model.canStop()).toBe(false);
    void t.model.stop();
    const stop = t.take('tasks_stop');
    expect(stop.args).toEqual(['r1']);
    expect(t.pending.filter((p) => p.command === 'tasks_stop')).toEqual([]);
    stop.resolve(null);
    await t.settle();
    expect(t.model.state.stopping).toBe(false);
    // Afterwards the list and the thread are read again.
    expect(t.pending.map((p) => p.command).sort()).toEqual(['tasks_list', 'tasks_thread']);
  });

  it('a refused stop shows the failed text, logs the reason and lets the player try again', async () => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [working()] });
    await t.answer('tasks_thread', { task: working(), entries: [], more: false });
    void t.model.stop();
    await t.refuse('tasks_stop', 'unknown_run');
    expect(t.toasts).toEqual(['sendFailed']);
    expect(t.warned).toEqual(['tasks_stop_failed unknown_run']);
    expect(t.model.canStop()).toBe(true);
  });
});

describe('TasksModel paging', () => {
  it('loads older lines before the oldest held and keeps them over a quiet reload', async () => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a', { unread: true })] });
    const said = (at: number) => ({ kind: 'said', at, text: String(at) });
    await t.answer('tasks_thread', { task: task('a', { unread: true }), entries: [said(30), said(20)], more: true });
    expect(t.take('tasks_seen').args).toEqual(['a']);
    void t.model.loadOlder();
    void t.model.loadOlder();
    const older = t.take('tasks_thread');
    expect(older.args).toEqual(['a', 20]);
    expect(t.pending.filter((p) => p.command === 'tasks_thread')).toEqual([]);
    older.resolve({ entries: [said(10)], more: false });
    await t.settle();
    expect(t.model.shownEntries().map((e) => e.at)).toEqual([10, 20, 30]);
    // A newer version of her state reloads the newest page quietly.
    t.model.sync(CHARACTER, 2);
    await t.answer('tasks_thread', { task: task('a'), entries: [said(40), said(30), said(20)], more: true });
    expect(t.model.shownEntries().map((e) => e.at)).toEqual([10, 20, 30, 40]);
    expect(t.model.state.more).toBe(false);
    // A quiet reload that fails keeps what is shown.
    t.model.refresh();
    await t.refuse('tasks_thread', 'down');
    expect(t.model.state.threadState).toBe('shown');
    expect(t.warned).toEqual(['tasks_thread_failed down']);
  });
});

describe('TasksModel sending', () => {
  async function onNew() {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [] });
    expect(t.model.state.selected).toBe('new');
    return t;
  }

  it('shows the line at once and moves the new thread to its task without a reload', async () => {
    const t = await onNew();
    void t.model.send('  整理照片 ');
    expect(t.model.shownEntries()).toMatchObject([{ kind: 'said', text: '整理照片' }]);
    expect(t.model.awaiting()).toBe(1);
    expect(t.model.canSend('再说一句')).toBe(false);
    const say = t.take('tasks_say');
    expect(say.args).toEqual([CHARACTER, 'new', '整理照片']);
    say.resolve({ task: 't9', reply: { turn: 'turn1', text: '好的' } });
    await t.settle();
    expect(t.model.state.selected).toBe('t9');
    expect(t.model.awaiting('t9')).toBe(0);
    expect(t.model.shownEntries().map((e) => e.text)).toEqual(['整理照片', '好的']);
    expect(t.take('tasks_presented').args).toEqual([CHARACTER, 'turn1']);
    expect(t.take('tasks_seen').args).toEqual(['t9']);
    await t.answer('tasks_list', { tasks: [task('t9')] });
    // The thread is shown in place; its quiet reload follows.
    expect(t.model.state.threadState).toBe('shown');
    expect(t.take('tasks_thread').args).toEqual(['t9', null]);
  });

  it('the service lines replace the settled ones once the thread reloads', async () => {
    const t = await onNew();
    void t.model.send('hi');
    await t.answer('tasks_say', { task: 't9', reply: null });
    await t.answer('tasks_list', { tasks: [task('t9')] });
    await t.answer('tasks_thread', {
      task: task('t9'),
      entries: [{ kind: 'said', at: 100, text: 'hi' }, { kind: 'note', at: 101, text: 'skipped' }],
      more: false,
    });
    expect(t.model.shownEntries().map((e) => e.text)).toEqual(['hi']);
    expect(t.pending.map((p) => p.command)).not.toContain('tasks_presented');
  });

  it('a failed message leaves nothing behind and gives its text back', async () => {
    const t = await onNew();
    const sent = t.model.send('hi');
    await t.refuse('tasks_say', '这一轮没回应上（busy）。');
    expect(await sent).toBe('hi');
    expect(t.model.shownEntries()).toEqual([]);
    expect(t.model.awaiting()).toBe(0);
    // The toast is the page's own text; the core's goes to the log.
    expect(t.toasts).toEqual(['sendFailed']);
    expect(t.warned).toEqual(['tasks_say_failed 这一轮没回应上（busy）。']);
  });

  it('a reply that comes after the page closed is reported shown but not shown', async () => {
    const t = await onNew();
    void t.model.send('hi');
    t.model.closed();
    await t.answer('tasks_say', { task: 't9', reply: { turn: 'turn1', text: '好' } });
    expect(t.model.shownEntries()).toEqual([]);
    expect(t.take('tasks_presented').args).toEqual([CHARACTER, 'turn1']);
    expect(t.pending).toEqual([]);
  });
});

describe('task texts', () => {
  const format = { locale: 'en-US', timeZone: 'UTC', everyDay: 'Every day' };
  // Tuesday 14 November 2023, 22:13:20 UTC.
  const now = 1_700_000_000;
  const line = (l: Partial<Line>): Line => ({ rule: null, due: null, next: '', ...l });
  it.each([
    { name: 'days of a rule', line: line({ rule: { at: '08:30', days: [1, 3] } }), want: 'Mon, Wed 8:30 AM' },
    { name: 'every day', line: line({ rule: { at: '21:05', days: [] } }), want: 'Every day 9:05 PM' },
    { name: 'due later today', line: line({ due: now + 3_600 }), want: 'Tue 11:13 PM' },
    { name: 'due in six days', line: line({ due: now + 6 * 86_400 }), want: 'Mon 10:13 PM' },
    { name: 'due a week away', line: line({ due: now + 7 * 86_400 }), want: '11/21 10:13 PM' },
    { name: 'due yesterday', line: line({ due: now - 86_400 }), want: '11/13 10:13 PM' },
    { name: 'nothing', line: line({ next: 'soon' }), want: '' },
  ])('$name', ({ line: l, want }) => {
    expect(scheduleText(l, now, format)).toBe(want);
  });

  it('reads a run by its status, its step first while it goes on', () => {
    const copy = (key: string) => key;
    expect(runText({ id: 'r', status: 'running', step: '在写' }, copy)).toBe('在写');
    expect(runText({ id: 'r', status: 'queued', step: '' }, copy)).toBe('work.queued');
    expect(runText({ id: 'r', status: 'succeeded', step: 'x' }, copy)).toBe('work.succeeded');
    expect(runText({ id: 'r', status: 'broken', step: 'x' }, copy)).toBe('work.failed');
  });

  it('groups in their order without empty ones and keeps only said and reply lines', () => {
    const tasks = [task('d', { group: 'done' }), task('w', { group: 'waiting' })] as Task[];
    expect(grouped(tasks).map((g) => g.group)).toEqual(['waiting', 'done']);
    expect(
      readEntries({
        entries: [
          { kind: 'reply', at: 2, text: 'b' },
          { kind: 'said', at: 1, text: 'a' },
          { kind: 'tool', at: 3, text: 'c' },
          { kind: 'said', text: 'no time' },
        ],
      }).map((e) => e.text),
    ).toEqual(['a', 'b']);
  });
});

describe('TasksModel coming back', () => {
  it('reloads the list and the thread quietly when shown again, only while the page is active and visible', async () => {
    const t = setUp();
    t.model.sync(CHARACTER, 1);
    t.model.opened();
    await t.answer('tasks_list', { tasks: [task('a', { unread: true })] });
    await t.answer('tasks_thread', { task: task('a'), entries: [{ kind: 'said', at: 5, text: 'hi' }], more: false });
    expect(t.pending.map((p) => p.command)).toEqual([]);

    t.setVisible(false);
    t.model.shownAgain();
    expect(t.pending.map((p) => p.command)).toEqual([]);

    t.setVisible(true);
    t.model.shownAgain();
    expect(t.pending.map((p) => [p.command, p.args])).toEqual([
      ['tasks_list', [CHARACTER]],
      ['tasks_thread', ['a', null]],
    ]);
    // Quiet: failures keep what is shown.
    await t.refuse('tasks_list', 'offline');
    await t.refuse('tasks_thread', 'offline');
    expect([t.model.state.listState, t.model.state.threadState]).toEqual(['shown', 'shown']);
    expect(t.model.state.entries.map((e) => e.text)).toEqual(['hi']);

    t.model.closed();
    t.model.shownAgain();
    expect(t.pending).toEqual([]);
  });
});

describe('suggestions', () => {
  it.each([
    { name: 'nothing', text: ' \n\n', rows: [] },
    { name: 'five in one row, trimmed, blanks dropped', text: ' a \n\nb\nc\n d\ne\n', rows: [['a', 'b', 'c', 'd', 'e']] },
    { name: 'six in two rows of the even and the odd', text: 'a\nb\nc\nd\ne\nf', rows: [['a', 'c', 'e'], ['b', 'd', 'f']] },
    { name: 'seven: the first row takes the odd one out', text: '1\n2\n3\n4\n5\n6\n7', rows: [['1', '3', '5', '7'], ['2', '4', '6']] },
  ])('$name', ({ text, rows }) => {
    expect(ideaRows(text)).toEqual(rows);
  });
});
