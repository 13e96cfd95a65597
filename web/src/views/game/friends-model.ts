// What the friends page reads from the core and the rules it draws by: the
// handle as typed and shown, the friends record, the friend files, the
// seats of the orbit around her, the orbit's size, the two-click removal
// and the flight of a new friend's ball to its seat. Values not of the
// expected shape are left out; the core's own check (1 to 16 characters)
// decides whether a handle exists, the page only shapes what is typed.
import { errorMessage } from '../../player-errors';
import { person, readFriends, type Friend, type FriendsRecord, type Person, type Request } from '../../widgets/friends-record';
import { Held, type HeldHost } from './held-state';

export const HANDLE_LENGTH = 8;
// A removal or block waits this long for its confirming click.
export const ARM_MS = 3_000;
export const REFRESH_MS = 45_000;
// Deliveries to one friend listed in the panel.
export const OUTGOING_SHOWN = 4;
export const MOST_FRIEND_SEATS = 12;
export const OUTER_RING = 1.45;
export const TURN_MS = 120_000;
export const LEAVE_MS = 260;
export const FLY_MS = 420;
export const FLY_BEND = 0.22;
export const SMALLEST_RADIUS = 96;

// Drops everything but ASCII letters and digits, upper-cases and cuts.
export function normaliseHandle(text: string): string {
  return text
    .replace(/[^A-Za-z0-9]/g, '')
    .toUpperCase()
    .slice(0, HANDLE_LENGTH);
}

// Two groups of four, as the cells show them.
export function displayHandle(handle: string): string {
  return handle.length > 4 ? `${handle.slice(0, 4)} ${handle.slice(4)}` : handle;
}

export type { Friend, FriendsRecord, Person, Request };
export { readFriends };
export interface Found extends Person {
  friend: boolean;
}
export interface FileEntry {
  name: string;
  size: number;
}
export interface IncomingDelivery {
  id: string;
  status: string;
  handle: string;
  name: string;
  character: string;
  files: FileEntry[];
  expires: number;
}
export interface OutgoingDelivery {
  handle: string;
  status: string;
  via: string;
  files: FileEntry[];
}
export interface FriendFiles {
  incoming: IncomingDelivery[];
  outgoing: OutgoingDelivery[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function list<T>(value: unknown, read: (item: Record<string, unknown>) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const item of value) {
    const taken = isRecord(item) ? read(item) : null;
    if (taken) out.push(taken);
  }
  return out;
}

// Null: nobody has the handle; undefined: not an answer at all.
export function readLookup(value: unknown): Found | null | undefined {
  if (value === null) return null;
  if (!isRecord(value)) return undefined;
  const who = person(value);
  return who ? { ...who, friend: value.friend === true } : undefined;
}

function files(value: unknown): FileEntry[] {
  return list(value, (item) => ({ name: text(item.name), size: Number(item.size) || 0 }));
}

export function readFriendFiles(value: unknown): FriendFiles | null {
  if (!isRecord(value)) return null;
  return {
    incoming: list(value.incoming, (item) =>
      typeof item.id === 'string'
        ? {
            id: item.id,
            status: text(item.status),
            handle: text(item.handle),
            name: text(item.name),
            character: isRecord(item.character) ? text(item.character.name) : '',
            files: files(item.files),
            expires: Number(item.expires) || 0,
          }
        : null,
    ),
    outgoing: list(value.outgoing, (item) => ({
      handle: text(item.handle),
      status: text(item.status),
      via: text(item.via),
      files: files(item.files),
    })),
  };
}

// Only deliveries that can still be taken are offered.
export function offeredFiles(record: FriendFiles): IncomingDelivery[] {
  return record.incoming.filter((delivery) => delivery.status === 'ready');
}

// The last deliveries to one friend that have an outcome or are under way;
// those still being packed or called off are not news.
export function sentTo(record: FriendFiles, handle: string): OutgoingDelivery[] {
  return record.outgoing
    .filter((delivery) => delivery.handle === handle && delivery.status !== 'sending' && delivery.status !== 'cancelled')
    .slice(0, OUTGOING_SHOWN);
}

export type SeatKind = 'friend' | 'pending' | 'more' | 'add';

export interface Seat {
  key: string;
  kind: SeatKind;
  angle: number;
  ring: number;
  person: Person | null;
  count: number;
}

// A seat is rebuilt, not moved, when what it shows changed.
export function seatSignature(seat: Seat): string {
  return [seat.kind, seat.person?.name ?? '', seat.count].join('|');
}

export function seatOrbit(record: FriendsRecord | null): Seat[] {
  if (!record) return [];
  const seats: Seat[] = [];
  const { friends } = record;
  if (friends.length === 0) {
    seats.push({ key: 'add', kind: 'add', angle: -90, ring: 1, person: null, count: 0 });
  } else {
    let seated = friends;
    if (friends.length > MOST_FRIEND_SEATS) {
      // The newest, in the record's order.
      const newest = new Set([...friends].sort((a, b) => b.since - a.since).slice(0, MOST_FRIEND_SEATS - 1));
      seated = friends.filter((friend) => newest.has(friend));
    }
    const more = friends.length - seated.length;
    const slots = seated.length + (more > 0 ? 1 : 0);
    seated.forEach((friend, k) =>
      seats.push({
        key: `f:${friend.handle}`,
        kind: 'friend',
        angle: -90 + (k * 360) / slots,
        ring: 1,
        person: { handle: friend.handle, name: friend.name },
        count: 0,
      }),
    );
    if (more > 0) {
      seats.push({ key: 'more', kind: 'more', angle: -90 + (seated.length * 360) / slots, ring: 1, person: null, count: more });
    }
  }
  const friendHandles = new Set(friends.map((friend) => friend.handle));
  const waiting = record.outgoing.filter((sent) => !friendHandles.has(sent.handle));
  waiting.forEach((sent, j) =>
    seats.push({
      key: `o:${sent.handle}`,
      kind: 'pending',
      angle: -60 + (j * 360) / waiting.length,
      ring: OUTER_RING,
      person: { handle: sent.handle, name: sent.name },
      count: 0,
    }),
  );
  return seats;
}

// The inner ring's radius for the orbit panel's size; the outer ring and
// its balls still fit inside the panel's smaller side.
export function orbitRadius(width: number, height: number): number {
  const n = Math.min(width, height);
  return Math.max(SMALLEST_RADIUS, Math.min(0.36 * n, (0.5 * n - 58) / OUTER_RING));
}

export interface Armed {
  kind: 'remove' | 'block';
  handle: string;
  at: number;
}

// A press on a remove or block button: the first arms it, a second on the
// same button within ARM_MS confirms; a late one arms it again.
export function pressArmed(
  armed: Armed | null,
  kind: Armed['kind'],
  handle: string,
  now: number,
): { armed: Armed | null; confirmed: boolean } {
  if (armed && armed.kind === kind && armed.handle === handle && now - armed.at < ARM_MS) {
    return { armed: null, confirmed: true };
  }
  return { armed: { kind, handle, at: now }, confirmed: false };
}

// Whether the button of `kind` for `handle` is the armed one: it turns red
// and reads as the confirmation.
export function isArmedOn(armed: Armed | null, kind: Armed['kind'], handle: string): boolean {
  return armed?.kind === kind && armed.handle === handle;
}

export type FriendsSheet = 'all' | 'blocked' | null;

// What a confirmed remove or block closes: the friend's panel when it is
// the one open, and the all-friends sheet when it loses its last friend.
export function closedByRemoval(
  handle: string,
  selected: string | null,
  sheet: FriendsSheet,
  friendCount: number,
): { selected: string | null; sheet: FriendsSheet } {
  return {
    selected: selected === handle ? null : selected,
    sheet: sheet === 'all' && friendCount <= 1 ? null : sheet,
  };
}

// What Escape closes on the page, the innermost first: a sheet, else the
// open friend; none leaves the key to the window.
export function escapeCloses(sheet: FriendsSheet, selected: string | null): 'sheet' | 'friend' | null {
  if (sheet) return 'sheet';
  return selected ? 'friend' : null;
}

// A finished edit of the handle field: the handle as kept, and whether it
// changed (which drops any look-up shown) and is whole (which looks it up).
export function typedHandle(before: string, text: string): { next: string; changed: boolean; lookUp: boolean } {
  const next = normaliseHandle(text);
  const changed = next !== before;
  return { next, changed, lookUp: changed && next.length === HANDLE_LENGTH };
}

// What the look-up's result offers: a friend already, a request already
// sent and waiting, or the add button.
export function foundOffer(found: Found, sent: readonly FriendsRecord['outgoing'][number][]): 'already' | 'pending' | 'add' {
  if (found.friend) return 'already';
  return sent.some((request) => request.handle === found.handle) ? 'pending' : 'add';
}

// Enter in the handle field looks a whole handle up again only when no
// look-up runs and none is shown (a not-found counts as shown).
export function enterLooksUp(typed: string, scanning: boolean, found: Found | null | undefined): boolean {
  return typed.length === HANDLE_LENGTH && !scanning && found === undefined;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The flier's three key frames from the clicked ball to the new seat's: a
// bend to one side of the straight line, growing or shrinking to the
// seat's size.
export function flightFrames(source: Box, target: Box): Keyframe[] {
  const dx = target.left + target.width / 2 - (source.left + source.width / 2);
  const dy = target.top + target.height / 2 - (source.top + source.height / 2);
  const length = Math.hypot(dx, dy) || 1;
  const bend = FLY_BEND * length;
  const scale = source.width > 0 ? target.width / source.width : 1;
  const mx = dx / 2 + (dy / length) * bend;
  const my = dy / 2 - (dx / length) * bend;
  return [
    { transform: 'translate(0px, 0px) scale(1)' },
    { transform: `translate(${mx}px, ${my}px) scale(${(1 + scale) / 2})` },
    { transform: `translate(${dx}px, ${dy}px) scale(${scale})` },
  ];
}

export interface LookupState {
  typed: string;
  // Undefined: nothing to show; null: nobody has the handle.
  found: Found | null | undefined;
  scanning: boolean;
  // The field shakes once when nobody has the handle.
  shaking: boolean;
}

const NO_LOOKUP: LookupState = { typed: '', found: undefined, scanning: false, shaking: false };

// The handle field and its look-up: a whole handle is looked up as it is
// typed; an answer to a look-up that an edit, a clearing or the page's
// closing has overtaken changes nothing.
export class HandleLookup extends Held<LookupState> {
  private asked = 0;

  constructor(
    host: HeldHost<LookupState>,
    private readonly find: (handle: string) => Promise<unknown>,
  ) {
    super(NO_LOOKUP, host);
  }

  // A finished edit of the field; answers the handle as the field keeps it.
  edit(text: string): string {
    const { next, changed, lookUp } = typedHandle(this.state.typed, text);
    if (!changed) return next;
    this.asked += 1;
    this.set({ typed: next, found: undefined, scanning: false });
    if (lookUp) this.lookUp();
    return next;
  }

  enter(): void {
    if (enterLooksUp(this.state.typed, this.state.scanning, this.state.found)) this.lookUp();
  }

  clear(): void {
    this.asked += 1;
    this.set(NO_LOOKUP);
  }

  shaken(): void {
    this.set({ shaking: false });
  }

  override dispose(): void {
    this.asked += 1;
    super.dispose();
  }

  private lookUp(): void {
    this.asked += 1;
    const asked = this.asked;
    this.set({ scanning: true, found: undefined });
    this.find(this.state.typed).then(
      (answer) => {
        if (asked !== this.asked) return;
        const found = readLookup(answer);
        this.set({ scanning: false, found, shaking: found === null });
      },
      (error: unknown) => {
        if (asked !== this.asked) return;
        this.set({ scanning: false });
        this.host.notify(errorMessage(error), 'error');
      },
    );
  }
}

// The inner ring a page is tight under: its empty note then moves below her.
export const TIGHT_RADIUS = 170;

// What the orbit's radius draws: whether the page is tight (an unmeasured
// orbit is not), the outer ring's radius and the side of its own box (the
// ring and its stroke, no more).
export function orbitShape(radius: number): { tight: boolean; outer: number; outerBox: number } {
  const outer = radius * OUTER_RING;
  return { tight: radius > 0 && radius < TIGHT_RADIUS, outer, outerBox: 2 * outer + 2 };
}

// How an answered request's card leaves before the answer is sent: an
// accepted one collapses and fades once its ball has flown off, a declined
// one slides away and fades, then collapses; null hides it at once (no
// motion asked for).
export function answerMotion(
  accept: boolean,
  height: number,
  still: boolean,
): { frames: Keyframe[]; timing: KeyframeAnimationOptions } | null {
  if (still) return null;
  const full = `${height}px`;
  if (accept) {
    return {
      frames: [
        { opacity: 1, height: full },
        { opacity: 0, height: '0px' },
      ],
      timing: { duration: 200, delay: 180, fill: 'forwards' },
    };
  }
  return {
    frames: [
      { opacity: 1, transform: 'translateX(0)', height: full },
      { opacity: 0, transform: 'translateX(-16px)', height: full, offset: 0.5 },
      { opacity: 0, transform: 'translateX(-16px)', height: '0px' },
    ],
    timing: { duration: 380, fill: 'forwards' },
  };
}

export interface BookState {
  record: FriendsRecord | null;
  // The last load of the record failed.
  failed: boolean;
  files: FriendFiles;
  // A change to the friendships is under way.
  busy: boolean;
  // The page is shown and its document visible.
  active: boolean;
}

// A changed count of friends waiting reloads the record, but not the first
// count seen, nor while the page rests, has no record yet or a change runs
// (the change reloads when it ends).
export function waitingReloads(seen: number, now: number, state: Pick<BookState, 'active' | 'record' | 'busy'>): boolean {
  return seen !== -1 && seen !== now && state.active && state.record !== null && !state.busy;
}

export type BookEvent = 'friends_failed' | 'friend_files_failed' | 'friends_change_failed';

export interface FriendsCore {
  friends(): Promise<unknown>;
  files(): Promise<unknown>;
  warn(event: BookEvent, error: unknown): void;
}

const NO_FILES: FriendFiles = { incoming: [], outgoing: [] };

// The page's record of friends and files, and the one path of every change
// to the friendships. Every load carries a generation: an answer of an
// older one, or one that comes after the page closed, changes nothing. A
// change runs only when none does, then loads again.
export class FriendsBook extends Held<BookState> {
  private generation = 0;
  private seenWaiting = -1;

  constructor(
    host: HeldHost<BookState>,
    private readonly core: FriendsCore,
    active: boolean,
  ) {
    super({ record: null, failed: false, files: NO_FILES, busy: false, active }, host);
  }

  async load(): Promise<void> {
    if (this.disposed) return;
    this.generation += 1;
    const g = this.generation;
    try {
      const taken = readFriends(await this.core.friends());
      if (g !== this.generation) return;
      this.set({ record: taken, failed: false });
    } catch (error) {
      if (g !== this.generation) return;
      this.set({ failed: true });
      this.core.warn('friends_failed', error);
    }
    await this.loadFiles(g);
  }

  // Answers whether the change ran and succeeded; a refused one (another
  // runs) runs nothing.
  async change(run: () => Promise<unknown>): Promise<boolean> {
    if (this.state.busy || this.disposed) return false;
    this.set({ busy: true });
    let ok = true;
    try {
      await run();
    } catch (error) {
      ok = false;
      this.host.notify(errorMessage(error), 'error');
      this.core.warn('friends_change_failed', error);
    }
    this.set({ busy: false });
    await this.load();
    return ok;
  }

  // The document was shown or hidden: shown again, the record may be old.
  shown(visible: boolean): void {
    this.set({ active: visible });
    if (visible) void this.load();
  }

  // The page's slow refresh; a hidden document is not refreshed.
  refresh(visible: boolean): void {
    if (visible) void this.load();
  }

  // The game state's count of friends waiting, on every change of it.
  waiting(count: number): void {
    const seen = this.seenWaiting;
    this.seenWaiting = count;
    if (waitingReloads(seen, count, this.state)) void this.load();
  }

  // A friend file changed: the files are read again while the page is active.
  filesChanged(): void {
    if (this.state.active) void this.loadFiles(this.generation);
  }

  override dispose(): void {
    this.generation += 1;
    super.dispose();
  }

  private async loadFiles(g: number): Promise<void> {
    try {
      const taken = readFriendFiles(await this.core.files());
      if (g === this.generation && taken) this.set({ files: taken });
    } catch (error) {
      if (g === this.generation) this.core.warn('friend_files_failed', error);
    }
  }
}
