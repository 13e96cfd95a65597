// The chat's message list as data: the budget walk, history pages and
// their failures, reveal steps, merging pushed records, live lines with
// reading marks, and the trim on hide.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { budgetWalk, ChatList, formatDuration, readTurn, turnWeight, type ChatTurn } from './chat-list';

const turn = (n: number, fields: Partial<ChatTurn> = {}): Record<string, unknown> => ({
  id: `t${n}`,
  at: n,
  said: `said ${n}`,
  reply: `reply ${n}`,
  ...fields,
});

// Pages answered in order; a string rejects with it.
function setUp(pages: (unknown | string)[]) {
  const calls: { character: string; before: number | null }[] = [];
  const logs: string[] = [];
  const changes = { count: 0 };
  const list = new ChatList({
    history: (character, before) => {
      calls.push({ character, before });
      const page = pages.shift();
      return typeof page === 'string' ? Promise.reject(new Error(page)) : Promise.resolve(page);
    },
    now: () => Date.now(),
    changed: () => {
      changes.count += 1;
    },
    log: (event) => logs.push(event),
  });
  return { list, calls, logs, changes };
}

const newestFirst = (from: number, to: number, fields: Partial<ChatTurn> = {}) =>
  Array.from({ length: from - to + 1 }, (_, i) => turn(from - i, fields));
const shownIds = (list: ChatList) => list.turns().map((e) => e.id);
const hersText = (list: ChatList, id: string) =>
  list.turns().find((e) => e.id === id)?.hers.map((b) => b.text) ?? [];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('budgetWalk', () => {
  it.each([
    ['five 2-bubble turns show three', [2, 2, 2, 2, 2], 3],
    ['a 12-line reply stands alone', [13, 2, 2], 1],
    ['light turns stop at four', [1, 1, 1, 1, 1, 1], 4],
    ['a heavy second turn after a light first', [1, 8], 2],
    ['nothing to walk', [], 0],
  ])('%s', (_name, weights, taken) => {
    expect(budgetWalk(weights, (w) => w)).toBe(taken);
  });

  it('weighs cards as two and counts reply lines', () => {
    const t = (fields: Record<string, unknown>) => turnWeight(readTurn({ id: 'x', at: 1, ...fields })!);
    expect(t({ said: 'hi', reply: 'a\n\n b \nc' })).toBe(4);
    expect(t({ said: 'hi', reply: 'a\nb', film: { id: 'f', seconds: 3, summary: 's' } })).toBe(3);
    expect(t({ media: { id: 'm', status: 'pending', kind: 'photo' } })).toBe(2);
    expect(t({})).toBe(1);
  });

  it('reads durations to whole seconds', () => {
    expect(formatDuration(59.6)).toBe('1:00');
    expect(formatDuration(0)).toBe('0:00');
    expect(formatDuration(125.2)).toBe('2:05');
  });
});

describe('ChatList history', () => {
  it('shows what fits at open and reveals older turns four at a time', async () => {
    const { list, calls } = setUp([{ turns: newestFirst(30, 21), more: true }, { turns: newestFirst(20, 11), more: true }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    expect(shownIds(list)).toEqual(['t28', 't29', 't30']);
    expect(list.backlog).toHaveLength(7);
    expect(list.cursor).toBe(21);

    const step = list.revealOlder(false);
    await vi.advanceTimersByTimeAsync(240);
    await step;
    expect(shownIds(list)).toEqual(['t24', 't25', 't26', 't27', 't28', 't29', 't30']);
    expect(list.turns()[0]!.said[0]!.mark).toBe('revealed');
    expect(calls).toHaveLength(1);

    // Within 450 ms a second scroll does nothing; the button goes at once.
    await list.revealOlder(false);
    expect(list.shownCount()).toBe(7);
    const forced = list.revealOlder(true);
    await vi.advanceTimersByTimeAsync(240);
    await forced;
    // Three left in the backlog: the next page is fetched with the cursor.
    expect(calls).toEqual([
      { character: 'c1', before: null },
      { character: 'c1', before: 21 },
    ]);
    expect(list.shownCount()).toBe(11);
    expect(list.backlog.map((t) => t.id)).toEqual(['t19', 't18', 't17', 't16', 't15', 't14', 't13', 't12', 't11']);
  });

  it('waits three seconds after a failed fetch and retries when shown again', async () => {
    const { list, calls, logs } = setUp(['offline', { turns: newestFirst(2, 1), more: false }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    expect(logs).toEqual(['history_failed']);
    expect(list.shownCount()).toBe(0);

    list.retryIfEmpty();
    const early = list.revealOlder(true);
    await vi.advanceTimersByTimeAsync(240);
    await early;
    expect(calls).toHaveLength(1);

    vi.advanceTimersByTime(3000);
    list.retryIfEmpty();
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(2);
    expect(shownIds(list)).toEqual(['t1', 't2']);
    expect(list.headShown()).toBe(true);
  });

  it('drops a page that comes back after a change of character', async () => {
    let answer: (page: unknown) => void = () => {};
    const list = new ChatList({
      history: () => new Promise((resolve) => (answer = resolve)),
      now: () => Date.now(),
      changed: () => {},
      log: () => {},
    });
    list.resetForCharacter('c1');
    const first = answer;
    list.resetForCharacter('c2');
    first({ turns: newestFirst(3, 1), more: false });
    await vi.runAllTimersAsync();
    expect(list.shownCount()).toBe(0);
    expect(list.character).toBe('c2');
  });

  it('trims on hide to what fits, keeping pending turns, and cuts the backlog to 60', async () => {
    const { list } = setUp([{ turns: newestFirst(65, 62), more: true }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    // Everything in view: 64 turns of history and a live one waiting.
    list.backlog = newestFirst(61, 1).map((t) => readTurn(t)!);
    // Her reply to t66 is still coming: the walk, full after t67, keeps it.
    list.mergeTurn('c1', turn(66, { reply: '', pending: true }));
    for (let n = 67; n <= 69; n += 1) list.mergeTurn('c1', turn(n));
    list.trim();
    expect(shownIds(list)).toEqual(['t66', 't67', 't68', 't69']);
    // 3 trimmed + 61 = 64 turns: the newest 60 stay, the rest is fetched again.
    expect(list.backlog).toHaveLength(60);
    expect(list.backlog[0]!.id).toBe('t65');
    expect(list.cursor).toBe(5);
    expect(list.more).toBe(true);
  });
});

describe('ChatList live turns and records', () => {
  async function opened() {
    const { list } = setUp([{ turns: [], more: false }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    return list;
  }

  it('ties the echoed line to its turn and drops it when the record came first', async () => {
    const list = await opened();
    list.userEcho('hello');
    expect(list.pendingMine).toHaveLength(1);
    list.turnOpened('c1', 'live');
    expect(list.pendingMine).toHaveLength(0);
    expect(list.turns()[0]!.said.map((b) => b.text)).toEqual(['hello']);

    // The record before `turn-opened`: one player bubble, not two.
    list.userEcho('again');
    list.mergeTurn('c1', turn(2, { said: 'again', reply: '', pending: true }));
    expect(list.typing()).toBe(true);
    list.turnOpened('c1', 't2');
    expect(list.pendingMine).toHaveLength(0);
    expect(list.turns().find((e) => e.id === 't2')!.said).toHaveLength(1);
    expect(list.typing()).toBe(false);
  });

  it('merges records: backlog copy, replies, media rebuilt, removal', async () => {
    const { list } = setUp([{ turns: newestFirst(6, 1), more: false }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    const before = shownIds(list);
    list.mergeTurn('c1', turn(1, { reply: 'changed' }));
    expect(shownIds(list)).toEqual(before);
    expect(list.backlog.find((t) => t.id === 't1')!.reply).toBe('changed');

    expect(list.mergeTurn('c1', turn(6, { reply: 'one\ntwo' }))).toBe(true);
    expect(hersText(list, 't6')).toEqual(['one', 'two']);
    list.mergeTurn('c1', turn(6, { reply: 'one\ntwo', media: { id: 'm', status: 'pending', kind: 'video' } as never }));
    const pending = list.turns().find((e) => e.id === 't6')!;
    expect(pending.mediaKey).toBe('m:pending:video');
    list.mergeTurn('c1', turn(6, { reply: 'one\ntwo', media: { id: 'm', status: 'ready', kind: 'video' } as never }));
    expect(list.turns().find((e) => e.id === 't6')!.mediaKey).toBe('m:ready:video');

    list.mergeTurn('c1', turn(6, { removed: true }));
    expect(shownIds(list)).not.toContain('t6');
    list.mergeTurn('c2', turn(9));
    list.mergeTurn('c1', { at: 3 });
    expect(shownIds(list)).not.toContain('t9');
  });

  it('keeps live reply lines against the record and stops typing on removal', async () => {
    const list = await opened();
    list.turnOpened('c1', 'live');
    list.replyLine('live', 'first\nsecond', false);
    expect(list.mergeTurn('c1', { id: 'live', at: 7, said: 's', reply: 'stored' })).toBe(false);
    expect(hersText(list, 'live')).toEqual(['first', 'second']);
    expect(list.turns()[0]!.at).toBe(7);

    list.mergeTurn('c1', turn(8, { reply: '', pending: true }));
    expect(list.typing()).toBe(true);
    list.mergeTurn('c1', turn(8, { removed: true }));
    expect(list.typing()).toBe(false);
  });

  it('marks the words of a voiced line as she speaks them', async () => {
    const list = await opened();
    list.replyLine('v', 'one two\nthree', true);
    const bubbles = list.turns()[0]!.hers;
    expect(bubbles).toHaveLength(2);
    const marks = () =>
      bubbles.flatMap((b) => (b.words ?? []).map((w) => `${w.text}:${list.wordMark(b, w) ?? '-'}`));
    expect(marks()).toEqual(['one:unsaid', 'two:unsaid', 'three:unsaid']);
    list.heard('v', 1);
    expect(marks()).toEqual(['one:reading', 'two:unsaid', 'three:unsaid']);
    list.heard('other', 5);
    list.heard('v', 5);
    expect(marks()).toEqual(['one:-', 'two:reading', 'three:unsaid']);
    list.heard('v', 13);
    expect(marks()).toEqual(['one:-', 'two:-', 'three:-']);
  });

  it('redraws a watched turn alone for its own lines, the list for anything more', async () => {
    const { list, changes } = setUp([{ turns: [], more: false }]);
    list.resetForCharacter('c1');
    await vi.runAllTimersAsync();
    const redrawn: string[] = [];
    const watch = (id: string) => list.watchTurn(id, () => redrawn.push(id));
    // Each step: what it does, then whether the list redrew and which turns alone.
    const steps: [string, () => void, boolean, string[]][] = [
      ['a new turn is the list\'s', () => list.replyLine('a', 'first', false), true, []],
      ['another', () => (list.replyLine('b', 'x', false), watch('a'), watch('b')), true, []],
      ['a line into a watched turn is its own', () => list.replyLine('a', 'second', false), false, ['a']],
      ['a voiced line into it too', () => list.replyLine('a', 'said aloud', true), false, ['a']],
      ['its reading marks too', () => list.heard('a', 2), false, ['a']],
      ['a line in another turn ends its marks: the list', () => list.replyLine('b', 'y', false), true, []],
      ['then lines there are its own', () => list.replyLine('b', 'z', false), false, ['b']],
      ['an unwatched turn is the list\'s', () => (list.replyLine('c', 'y', false), list.replyLine('c', 'w', false)), true, []],
      [
        'a line ending a typing mark is the list\'s',
        () => (list.mergeTurn('c1', turn(9, { reply: '', pending: true })), watch('t9'), list.replyLine('t9', 'z', false)),
        true,
        [],
      ],
    ];
    for (const [name, act, listRedrew, alone] of steps) {
      changes.count = 0;
      redrawn.length = 0;
      act();
      expect([name, changes.count > 0, redrawn]).toEqual([name, listRedrew, alone]);
    }
    expect(hersText(list, 'a')).toEqual(['first', 'second', 'said aloud']);
    expect(list.typing()).toBe(false);
    // A stopped watcher no longer takes the turn's lines.
    watch('a')();
    changes.count = 0;
    list.replyLine('a', 'again', false);
    expect(changes.count).toBeGreaterThan(0);
  });

  it('ends the typing indicator of a silent turn after two minutes', async () => {
    const list = await opened();
    list.mergeTurn('c1', turn(3, { reply: '', pending: true }));
    expect(list.typing()).toBe(true);
    vi.advanceTimersByTime(120_000);
    expect(list.typing()).toBe(false);
  });
});
