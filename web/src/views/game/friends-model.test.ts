import { describe, expect, it } from 'vitest';
import {
  answerMotion,
  ARM_MS,
  closedByRemoval,
  FriendsBook,
  orbitShape,
  waitingReloads,
  enterLooksUp,
  escapeCloses,
  foundOffer,
  HandleLookup,
  isArmedOn,
  typedHandle,
  flightFrames,
  normaliseHandle,
  offeredFiles,
  orbitRadius,
  pressArmed,
  readFriendFiles,
  readFriends,
  seatOrbit,
  sentTo,
  type Armed,
  type FriendsRecord,
  type FriendsSheet,
} from './friends-model';

function record(friends: number, outgoing: string[] = [], extra: Partial<FriendsRecord> = {}): FriendsRecord {
  return {
    handle: 'ME000001',
    // `since` grows with the index: the last ones are the newest.
    friends: Array.from({ length: friends }, (_, i) => ({ handle: `F${String(i).padStart(7, '0')}`, name: `f${i}`, since: i })),
    incoming: [],
    outgoing: outgoing.map((handle) => ({ handle, name: handle.toLowerCase() })),
    blocked: [],
    waiting: 0,
    ...extra,
  };
}

describe('typed handles', () => {
  it.each([
    ['abcd-efgh', 'ABCDEFGH'],
    ['ab12 cd34', 'AB12CD34'],
    ['abcd- efgh', 'ABCDEFGH'],
    ['abcdefghi', 'ABCDEFGH'],
    ['ａｂ好ç-9', '9'],
    ['  ', ''],
  ])('%j is typed as %j', (typed, kept) => {
    expect(normaliseHandle(typed)).toBe(kept);
  });
});

describe('orbit seating', () => {
  const at = (seats: ReturnType<typeof seatOrbit>, kind: string) =>
    seats.filter((seat) => seat.kind === kind).map((seat) => [seat.key, seat.angle, seat.ring]);

  it('seats nobody before the record and one fixed add seat for no friends', () => {
    expect(seatOrbit(null)).toEqual([]);
    expect(seatOrbit(record(0)).map((seat) => [seat.kind, seat.angle, seat.ring])).toEqual([['add', -90, 1]]);
  });

  it('puts 12 friends 30 degrees apart from the top, in the record order', () => {
    const seats = seatOrbit(record(12));
    expect(seats.map((seat) => seat.angle)).toEqual([-90, -60, -30, 0, 30, 60, 90, 120, 150, 180, 210, 240]);
    expect(seats.every((seat) => seat.kind === 'friend' && seat.ring === 1)).toBe(true);
    expect(seats[0]!.key).toBe('f:F0000000');
  });

  it('shows the 11 newest of 13 and a more seat counting the other 2', () => {
    const seats = seatOrbit(record(13));
    const friends = seats.filter((seat) => seat.kind === 'friend');
    expect(friends.map((seat) => seat.key)).toEqual(
      Array.from({ length: 11 }, (_, i) => `f:F${String(i + 2).padStart(7, '0')}`),
    );
    expect(friends.map((seat) => seat.angle)).toEqual([-90, -60, -30, 0, 30, 60, 90, 120, 150, 180, 210]);
    expect(seats.filter((seat) => seat.kind === 'more').map((seat) => [seat.angle, seat.count])).toEqual([[240, 2]]);
  });

  it('waits three sent requests on the outer ring, but not one already a friend', () => {
    const seats = seatOrbit(record(2, ['PEND0001', 'F0000001', 'PEND0002', 'PEND0003']));
    expect(at(seats, 'pending')).toEqual([
      ['o:PEND0001', -60, 1.45],
      ['o:PEND0002', 60, 1.45],
      ['o:PEND0003', 180, 1.45],
    ]);
    expect(at(seats, 'friend')).toEqual([
      ['f:F0000000', -90, 1],
      ['f:F0000001', 90, 1],
    ]);
    // No add seat while requests wait beside friends; with no friends the
    // add seat stays beside the waiting ones.
    expect(at(seatOrbit(record(0, ['PEND0001'])), 'add')).toEqual([['add', -90, 1]]);
  });
});

describe('orbit radius', () => {
  it.each([
    // The smaller side decides; the outer ring's balls keep inside it (at
    // every size below 0.36 of the side), and a small panel keeps 96 px.
    [1000, 700, (0.5 * 700 - 58) / 1.45],
    [700, 1000, (0.5 * 700 - 58) / 1.45],
    [2000, 2000, (0.5 * 2000 - 58) / 1.45],
    [300, 300, 96],
    [337, 400, 96],
    [560, 520, (0.5 * 520 - 58) / 1.45],
  ])('%i x %i gives %f', (width, height, radius) => {
    expect(orbitRadius(width, height)).toBeCloseTo(radius, 6);
  });
});

describe('remove and block with a second click', () => {
  // Each press: [kind, handle, ms since the start] and what it does.
  it.each([
    ['confirms within the time', [['remove', 'A', 0, false], ['remove', 'A', ARM_MS - 1, true]]],
    ['arms again once it expired', [['remove', 'A', 0, false], ['remove', 'A', ARM_MS, false], ['remove', 'A', ARM_MS + 10, true]]],
    ['another friend replaces the armed one', [['remove', 'A', 0, false], ['remove', 'B', 10, false], ['remove', 'A', 20, false]]],
    ['block does not confirm a removal', [['remove', 'A', 0, false], ['block', 'A', 10, false], ['block', 'A', 20, true]]],
  ] as const)('%s', (_, presses) => {
    let armed: Armed | null = null;
    for (const [kind, handle, now, confirms] of presses) {
      const next = pressArmed(armed, kind, handle, now);
      expect(next.confirmed).toBe(confirms);
      expect(next.armed).toEqual(confirms ? null : { kind, handle, at: now });
      armed = next.armed;
    }
  });
});

describe('what the core answers', () => {
  it('keeps the record parts of the right shape and a missing waiting as 0', () => {
    const read = readFriends({
      handle: 'ME000001',
      friends: [{ handle: 'AAAA1111', name: '<b>x</b>', since: 3 }, { name: 'no handle' }, 'junk'],
      incoming: [{ id: 'r1', handle: 'BBBB2222', name: 'b' }, { handle: 'CCCC3333' }],
      outgoing: null,
    });
    expect(read).toEqual({
      handle: 'ME000001',
      friends: [{ handle: 'AAAA1111', name: '<b>x</b>', since: 3 }],
      incoming: [{ id: 'r1', handle: 'BBBB2222', name: 'b' }],
      outgoing: [],
      blocked: [],
      waiting: 0,
    });
  });

  // A record of the wrong shape is refused with the field named, so that the
  // page shows its failed note instead of an empty orbit.
  it.each([
    [[], 'friends record: not an object'],
    ['friends', 'friends record: not an object'],
    [{ handle: 'ME000001', friends: 'AAAA1111' }, 'friends: not a list'],
    [{ handle: 'ME000001', friends: [], incoming: {} }, 'incoming: not a list'],
    [{ handle: 'ME000001', friends: [7, 'x'] }, 'friends[0]: not a readable entry'],
    [{ handle: 'ME000001', friends: [], blocked: [{ name: 'no handle' }] }, 'blocked[0]: not a readable entry'],
  ])('refuses %j', (answer, error) => {
    expect(() => readFriends(answer)).toThrow(error);
  });

  it('reads an empty record as no friends', () => {
    expect(readFriends({ handle: 'ME000001', friends: [] })).toMatchObject({ friends: [], incoming: [], blocked: [] });
  });

  it('offers only ready deliveries and lists at most 4 sent ones that are not sending or cancelled', () => {
    const status = (s: string) => ({ handle: 'AAAA1111', status: s, via: 'lan', files: [] });
    const files = readFriendFiles({
      incoming: [
        { id: 'd1', status: 'ready', handle: 'AAAA1111', name: 'a', character: { name: 'Mia' }, files: [], expires: 1 },
        { id: 'd2', status: 'sending', handle: 'AAAA1111', name: 'a', character: { name: 'Mia' }, files: [], expires: 1 },
      ],
      outgoing: [
        status('sending'),
        status('cancelled'),
        status('accepted'),
        { ...status('declined'), handle: 'OTHER000' },
        status('declined'),
        status('expired'),
        status('delivered'),
        status('accepted'),
      ],
    })!;
    expect(offeredFiles(files).map((d) => d.id)).toEqual(['d1']);
    expect(sentTo(files, 'AAAA1111').map((d) => d.status)).toEqual(['accepted', 'declined', 'expired', 'delivered']);
  });
});

describe('the flight to a new seat', () => {
  it('ends on the seat at its size and bends off the straight line halfway', () => {
    const frames = flightFrames({ left: 0, top: 0, width: 44, height: 44 }, { left: 300, top: 400, width: 64, height: 64 });
    // Centres: (22, 22) to (332, 432): d = (310, 410), L = 514.0...
    const length = Math.hypot(310, 410);
    const bend = 0.22 * length;
    expect(frames[0]!.transform).toBe('translate(0px, 0px) scale(1)');
    expect(frames[2]!.transform).toBe(`translate(310px, 410px) scale(${64 / 44})`);
    expect(frames[1]!.transform).toBe(
      `translate(${155 + (410 / length) * bend}px, ${205 - (310 / length) * bend}px) scale(${(1 + 64 / 44) / 2})`,
    );
    // Same place: no division by zero.
    expect(flightFrames({ left: 5, top: 5, width: 10, height: 10 }, { left: 5, top: 5, width: 10, height: 10 })[1]!.transform).toBe(
      'translate(0px, 0px) scale(1)',
    );
  });
});

describe('what the page\'s presses and keys do', () => {
  it.each([
    ['only the armed button', { kind: 'remove', handle: 'A', at: 0 }, 'remove', 'A', true],
    ['the other button of the armed friend', { kind: 'remove', handle: 'A', at: 0 }, 'block', 'A', false],
    ['the same button of another friend', { kind: 'block', handle: 'A', at: 0 }, 'block', 'B', false],
    ['any button while none is armed', null, 'remove', 'A', false],
  ] as const)('marks as armed %s', (_, armed, kind, handle, want) => {
    expect(isArmedOn(armed, kind, handle)).toBe(want);
  });

  it.each([
    ['the open friend closes with the removal', 'A', 'A', null, 3, { selected: null, sheet: null }],
    ['another open friend stays open', 'A', 'B', null, 3, { selected: 'B', sheet: null }],
    ['the all sheet closes with its last friend', 'A', null, 'all', 1, { selected: null, sheet: null }],
    ['the all sheet stays while friends remain', 'A', null, 'all', 2, { selected: null, sheet: 'all' }],
    ['the blocked sheet is not the removal\'s to close', 'A', null, 'blocked', 1, { selected: null, sheet: 'blocked' }],
  ] as const)('a confirmed removal: %s', (_, handle, selected, sheet, count, want) => {
    expect(closedByRemoval(handle, selected, sheet as FriendsSheet, count)).toEqual(want);
  });

  it.each([
    ['a sheet before the open friend', 'all', 'A', 'sheet'],
    ['the open friend without a sheet', null, 'A', 'friend'],
    ['nothing when nothing is open', null, null, null],
  ] as const)('Escape closes %s', (_, sheet, selected, want) => {
    expect(escapeCloses(sheet, selected)).toBe(want);
  });

  it.each([
    ['a loose whole handle looks it up', '', ' nova-0003 ', { next: 'NOVA0003', changed: true, lookUp: true }],
    ['a part of one changes without a look-up', 'NOV', 'nova', { next: 'NOVA', changed: true, lookUp: false }],
    ['the same handle written again changes nothing', 'NOVA0003', 'nova 0003', { next: 'NOVA0003', changed: false, lookUp: false }],
    ['an emptied field drops the look-up', 'NOVA0003', '', { next: '', changed: true, lookUp: false }],
  ] as const)('the handle field: %s', (_, before, text, want) => {
    expect(typedHandle(before, text)).toEqual(want);
  });

  it.each([
    ['a friend already', { handle: 'NOVA0003', name: 'Nova', friend: true }, ['NOVA0003'], 'already'],
    ['a request already sent', { handle: 'NOVA0003', name: 'Nova', friend: false }, ['SAGE0004', 'NOVA0003'], 'pending'],
    ['somebody new', { handle: 'NOVA0003', name: 'Nova', friend: false }, ['SAGE0004'], 'add'],
  ] as const)('the look-up offers for %s', (_, found, sent, want) => {
    expect(foundOffer(found, sent.map((handle) => ({ handle, name: '' })))).toBe(want);
  });

  it.each([
    ['a whole handle nobody looked up', 'NOVA0003', false, undefined, true],
    ['a part of a handle', 'NOVA', false, undefined, false],
    ['while a look-up runs', 'NOVA0003', true, undefined, false],
    ['once nobody was found', 'NOVA0003', false, null, false],
    ['once somebody was found', 'NOVA0003', false, { handle: 'NOVA0003', name: 'Nova', friend: false }, false],
  ] as const)('Enter looks up %s', (_, typed, scanning, found, want) => {
    expect(enterLooksUp(typed, scanning, found)).toBe(want);
  });
});

describe('the handle look-up', () => {
  // A look-up whose every question waits until the test answers it.
  function setUp() {
    const asked: { handle: string; answer(value: unknown): void; fail(error: unknown): void }[] = [];
    const toasts: string[] = [];
    const lookup = new HandleLookup(
      { changed: () => undefined, notify: (text) => toasts.push(text) },
      (handle) => new Promise((answer, fail) => asked.push({ handle, answer, fail })),
    );
    return { lookup, asked, toasts, settle: () => new Promise((done) => setTimeout(done, 0)) };
  }
  const nova = { handle: 'NOVA0003', name: 'Nova', friend: false };

  it.each([
    ['shows whom a whole handle names', (l: HandleLookup) => l.edit('nova-0003'), nova, { found: nova, shaking: false }],
    ['shakes when nobody has it', (l: HandleLookup) => l.edit('nova0003'), null, { found: null, shaking: true }],
    ['drops an answer an edit overtook', (l: HandleLookup) => (l.edit('nova0003'), l.edit('nova000')), nova, { found: undefined, shaking: false }],
    ['drops an answer a clearing overtook', (l: HandleLookup) => (l.edit('nova0003'), l.clear()), nova, { found: undefined, shaking: false }],
  ] as const)('%s', async (_, act, answer, want) => {
    const { lookup, asked, settle } = setUp();
    act(lookup);
    expect(asked.map((a) => a.handle)).toEqual(['NOVA0003']);
    asked[0]!.answer(answer);
    await settle();
    expect({ found: lookup.state.found, shaking: lookup.state.shaking }).toEqual(want);
    expect(lookup.state.scanning).toBe(false);
  });

  it('says why a look-up failed, and Enter asks again once nothing is shown', async () => {
    const { lookup, asked, toasts, settle } = setUp();
    lookup.edit('NOVA0003');
    lookup.enter();
    expect(asked).toHaveLength(1);
    asked[0]!.fail('没有网络。');
    await settle();
    expect(toasts).toEqual(['没有网络。']);
    expect(lookup.state).toMatchObject({ scanning: false, found: undefined });
    lookup.enter();
    expect(asked.map((a) => a.handle)).toEqual(['NOVA0003', 'NOVA0003']);
  });

  it('changes nothing once the page closed', async () => {
    const { lookup, asked, settle } = setUp();
    lookup.edit('NOVA0003');
    lookup.dispose();
    asked[0]!.answer(nova);
    await settle();
    expect(lookup.state.found).toBeUndefined();
  });
});

describe('the orbit\'s shape and the answered card\'s motion', () => {
  it.each([
    ['an orbit not measured yet is not tight', 0, { tight: false, outer: 0, outerBox: 2 }],
    ['a small ring is tight', 169, { tight: true, outer: 169 * 1.45, outerBox: 2 * 169 * 1.45 + 2 }],
    ['a ring of 170 px is not', 170, { tight: false, outer: 170 * 1.45, outerBox: 2 * 170 * 1.45 + 2 }],
  ])('%s', (_, radius, want) => {
    const shape = orbitShape(radius);
    expect(shape.tight).toBe(want.tight);
    expect(shape.outer).toBeCloseTo(want.outer, 6);
    expect(shape.outerBox).toBeCloseTo(want.outerBox, 6);
  });

  it.each([
    ['an accepted card collapses after its ball flew', true, { duration: 200, delay: 180, fill: 'forwards' }, ['58px', '0px']],
    ['a declined card slides off, then collapses', false, { duration: 380, fill: 'forwards' }, ['58px', '58px', '0px']],
  ] as const)('%s', (_, accept, timing, heights) => {
    const motion = answerMotion(accept, 58, false)!;
    expect(motion.timing).toEqual(timing);
    expect(motion.frames.map((frame) => frame.height)).toEqual(heights);
    expect(motion.frames.at(-1)!.opacity).toBe(0);
  });

  it('hides an answered card at once when no motion is asked for', () => {
    expect(answerMotion(true, 58, true)).toBeNull();
    expect(answerMotion(false, 58, true)).toBeNull();
  });
});

describe('the friends record and its changes', () => {
  const friendsAnswer = (count: number) => ({ handle: 'ME000001', friends: record(count).friends });
  // A book whose every question waits until the test answers it.
  function setUp(active = true) {
    type Asked = { what: 'friends' | 'files'; answer(value: unknown): void; fail(error: unknown): void };
    const asked: Asked[] = [];
    const toasts: string[] = [];
    const warned: string[] = [];
    const ask = (what: Asked['what']) => new Promise<unknown>((answer, fail) => asked.push({ what, answer, fail }));
    const book = new FriendsBook(
      { changed: () => undefined, notify: (text) => toasts.push(text) },
      { friends: () => ask('friends'), files: () => ask('files'), warn: (event) => warned.push(event) },
      active,
    );
    const settle = () => new Promise((done) => setTimeout(done, 0));
    const questions = () => asked.map((a) => a.what);
    return { book, asked, toasts, warned, settle, questions };
  }

  it('keeps the newest load\'s answer and drops an older one that comes later', async () => {
    const { book, asked, settle, questions } = setUp();
    void book.load();
    void book.load();
    asked[1]!.answer(friendsAnswer(2));
    await settle();
    asked[0]!.answer(friendsAnswer(5));
    await settle();
    expect(book.state.record?.friends).toHaveLength(2);
    // Only the newest load reads the files.
    expect(questions()).toEqual(['friends', 'friends', 'files']);
  });

  it.each([
    ['before any record, the failed note shows', false, { failed: true, friends: undefined }],
    ['after a record, the old lists stay', true, { failed: true, friends: 1 }],
  ])('a failed load: %s', async (_, loadedBefore, want) => {
    const { book, asked, warned, settle } = setUp();
    if (loadedBefore) {
      void book.load();
      asked[0]!.answer(friendsAnswer(1));
      await settle();
      asked[1]!.answer({ incoming: [], outgoing: [] });
      await settle();
    }
    void book.load();
    asked.at(-1)!.answer({ handle: 'ME000001', friends: 'AAAA1111' });
    await settle();
    expect({ failed: book.state.failed, friends: book.state.record?.friends.length }).toEqual(want);
    expect(warned).toEqual(['friends_failed']);
  });

  it('runs one change at a time, says why one failed, and loads again after each', async () => {
    const { book, asked, toasts, warned, settle, questions } = setUp();
    let finish: (error?: unknown) => void = () => undefined;
    const first = book.change(() => new Promise((done, fail) => (finish = (error) => (error ? fail(error) : done(null)))));
    expect(book.state.busy).toBe(true);
    let secondRan = false;
    expect(await book.change(async () => (secondRan = true))).toBe(false);
    expect(secondRan).toBe(false);
    expect(questions()).toEqual([]);
    finish('对方已经是你的好友。');
    await settle();
    expect(book.state.busy).toBe(false);
    expect(toasts).toEqual(['对方已经是你的好友。']);
    expect(warned).toEqual(['friends_change_failed']);
    expect(questions()).toEqual(['friends']);
    asked[0]!.answer(friendsAnswer(1));
    await settle();
    asked[1]!.answer({ incoming: [], outgoing: [] });
    expect(await first).toBe(false);
    const next = book.change(async () => undefined);
    await settle();
    asked[2]!.answer(friendsAnswer(2));
    await settle();
    asked[3]!.answer({ incoming: [], outgoing: [] });
    expect(await next).toBe(true);
    expect(book.state.record?.friends).toHaveLength(2);
  });

  it.each([
    ['the first count seen', -1, 2, true, true, false, false],
    ['a changed count', 1, 2, true, true, false, true],
    ['the same count', 2, 2, true, true, false, false],
    ['a resting page', 1, 2, false, true, false, false],
    ['no record yet', 1, 2, true, false, false, false],
    ['a change under way', 1, 2, true, true, true, false],
  ])('the count of friends waiting reloads on %s: %s', (_, seen, now, active, loaded, busy, want) => {
    expect(waitingReloads(seen, now, { active, record: loaded ? record(1) : null, busy })).toBe(want);
  });

  it('follows the document: hidden it rests and reads nothing, shown again it loads', async () => {
    const { book, questions } = setUp();
    book.shown(false);
    book.refresh(false);
    book.filesChanged();
    expect(book.state.active).toBe(false);
    expect(questions()).toEqual([]);
    book.shown(true);
    book.filesChanged();
    book.refresh(true);
    expect(book.state.active).toBe(true);
    expect(questions()).toEqual(['friends', 'files', 'friends']);
  });

  it('changes nothing and asks nothing once the page closed', async () => {
    const { book, asked, warned, settle, questions } = setUp();
    void book.load();
    book.dispose();
    asked[0]!.fail('没有网络。');
    await settle();
    void book.load();
    expect(await book.change(async () => undefined)).toBe(false);
    expect(book.state).toMatchObject({ record: null, failed: false, busy: false });
    expect(warned).toEqual([]);
    expect(questions()).toEqual(['friends']);
  });
});
