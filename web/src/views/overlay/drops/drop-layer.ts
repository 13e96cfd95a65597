// The pet's file drops as data: a drag over the window (from the shell's
// `file-drag` events), where dropped files go (dropped on a device or a
// friend: there; elsewhere, one reachable device at once, several or
// friends: the player chooses), the hint line, and the cards of sends going
// out, transfers coming in and files received. While the chat window is
// open a drag is passed on to it instead. The view draws `view()`; every
// change calls `changed`. Timers and the clock come from the caller, so the
// tests drive time themselves. A send waits for the dropped files' flight
// to the outgoing cards (drawn by the view) unless motion is unwanted.
import type { DropIncoming, DropProgress, DropReceived, FileDragPayload, InvokeArgsFor } from '../../../bridge-map';
import { playerCopy, type CatalogueKey } from '../../../i18n';
import { formatBytes } from '../../../widgets/files';
import type { Device, DropTargets, Friend } from '../../../widgets/drop-targets';
import type { Point } from './drop-fly';

export const WATCHDOG_MS = 3000;
export const CHOICE_MS = 10_000;
export const HINT_MS = 4000;
export const RELAY_OVER_MS = 1000;
export const SENT_CLOSE_MS = 4000;
export const FAILED_INCOMING_CLOSE_MS = 4000;
export const RECEIVED_CLOSE_MS = 8000;
export const MISS_MS = 500;
export const LEAVE_MS = 200;
export const MAX_RECEIVED_CARDS = 3;
// A flight the page never finishes (a hidden page's animations stand
// still) sends its files anyway after this.
export const FLY_LIMIT_MS = 1500;

export type LayerCommand =
  | 'send_drop'
  | 'cancel_drop'
  | 'retry_drop'
  | 'open_drop'
  | 'reveal_drop'
  | 'notify_drop'
  | 'send_friend_files';

export interface DropLayerDeps {
  targets: DropTargets;
  invoke<C extends LayerCommand>(command: C, ...args: InvokeArgsFor<C>): Promise<unknown>;
  relay(type: FileDragPayload['type'], paths: string[]): Promise<void>;
  // The device button under a page point (CSS pixels), if any.
  deviceAt(x: number, y: number): string | null;
  // The handle of the friend button under a page point, if any.
  friendAt(x: number, y: number): string | null;
  // Whether the pet window is visible now.
  visible(): boolean;
  devicePixelRatio(): number;
  reducedMotion(): boolean;
  // The bottom-left corner of the outgoing cards' list (page pixels), where
  // dropped files fly; none when it is not on the page.
  outgoingCorner(): Point | null;
  now(): number;
  setTimer(work: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  warn(event: string, error: unknown): void;
  report(error: unknown): void;
}

export interface SendCard {
  kind: 'send';
  progress: DropProgress;
}

export interface IncomingCard {
  kind: 'incoming';
  progress: DropIncoming;
}

export interface ReceivedCard {
  kind: 'received';
  file: DropReceived;
}

export type DropCard = SendCard | IncomingCard | ReceivedCard;

export interface TargetButton {
  device: Device;
  state: 'probing' | 'near' | 'away';
  over: boolean;
}

export interface FriendButton {
  friend: Friend;
  over: boolean;
}

// Where dropped files go.
export type DropTarget = { device: string } | { friend: string };

// Dropped files on their way from the drop point to the outgoing cards.
export interface Flight {
  id: number;
  count: number;
  from: Point;
  corner: Point;
}

export interface DropView {
  dragging: boolean;
  // The point is over a friend or a device that can take the files.
  overCard: boolean;
  miss: boolean;
  hint: string | null;
  choosing: boolean;
  // Shown device targets (empty: the list is hidden).
  targets: TargetButton[];
  // Shown friend targets (empty: the list is hidden).
  friends: FriendButton[];
  cards: { id: string; card: DropCard; leaving: boolean }[];
  // Received files waiting for a place.
  waiting: number;
  flights: Flight[];
}

// The reason of a failed send, in the player's words.
export function failureText(reason: string | null | undefined): string {
  const r = reason ?? '';
  const known: Record<string, CatalogueKey> = {
    offline: 'devices.awayHint',
    peer_waiting: 'drops.peerWaiting',
    peer_denied: 'drops.peerDenied',
    local_network: 'drops.localNetwork',
  };
  const key = known[r];
  if (key) return playerCopy(key);
  if (r.startsWith('unreadable')) return playerCopy('drops.unreadable');
  return playerCopy('drops.failed');
}

const bytesOf = (sent: number, total: number) => `${formatBytes(sent)} / ${formatBytes(total)}`;

// The ring's value circle: path length 100, the offset what is left.
export const ringOffset = (sent: number, total: number) =>
  total > 0 ? 100 - Math.min(100, (sent / total) * 100) : 100;

export interface CardText {
  state: string;
  title: string;
  line: string;
  offset: number;
}

export function sendCardText(p: DropProgress, deviceName: string): CardText {
  const title =
    p.count === 1 && p.names[0] !== undefined
      ? p.names[0]
      : p.total > 0
        ? playerCopy('drops.files', { count: String(p.count), size: formatBytes(p.total) })
        : playerCopy('drops.filesCount', { count: String(p.count) });
  const lines: Record<DropProgress['state'], string> = {
    preparing: playerCopy('drops.preparing'),
    uploading: bytesOf(p.sent, p.total),
    done: playerCopy('drops.sent', { device: deviceName }),
    failed: failureText(p.reason),
    cancelled: '',
  };
  const offset = p.state === 'done' ? 0 : p.state === 'uploading' && p.total > 0 ? ringOffset(p.sent, p.total) : 100;
  return { state: p.state, title, line: lines[p.state], offset };
}

export function incomingCardText(p: DropIncoming): CardText {
  const failed = p.state === 'failed';
  const device = p.from || playerCopy('devices.computer');
  const count = p.count > 1 ? `${playerCopy('drops.filesCount', { count: String(p.count) })} · ` : '';
  return {
    state: failed ? 'failed' : 'uploading',
    title: failed ? playerCopy('drops.receiveFailed') : playerCopy('drops.receiving', { device }),
    line: failed ? '' : count + bytesOf(p.sent, p.total),
    offset: ringOffset(p.sent, p.total),
  };
}

export class DropLayer {
  private dragging = false;
  private relaying = false;
  private lastRelayedOver = -Infinity;
  private lastDragEvent = 0;
  private watchdog: unknown = null;
  private pending: { files: string[]; point: Point } | null = null;
  private choiceTimer: unknown = null;
  private awayTimer: unknown = null;
  private hintTimer: unknown = null;
  private missTimer: unknown = null;
  private hint: string | null = null;
  private miss = false;
  private showing = false;
  private choosing = false;
  private over: string | null = null;
  private overFriend: string | null = null;
  private chatOpen = false;
  private cards = new Map<string, { card: DropCard; leaving: boolean; timer: unknown; hovered: boolean }>();
  private queue: DropReceived[] = [];
  private flights = new Map<number, { flight: Flight; timer: unknown; send: () => void }>();
  private nextFlight = 1;
  private landing: (() => void)[] = [];
  private disposed = false;

  constructor(
    private readonly deps: DropLayerDeps,
    private readonly changed: () => void,
  ) {}

  setChatOpen(open: boolean): void {
    this.chatOpen = open;
  }

  // The targets' probe answered: redraw their states.
  probeDone(): void {
    if (this.showing) this.changed();
  }

  onDrag(e: FileDragPayload): void {
    if (this.disposed) return;
    const ratio = this.deps.devicePixelRatio() || 1;
    const point = { x: e.position.x / ratio, y: e.position.y / ratio };
    if (e.type !== 'leave') this.noteDragEvent();
    switch (e.type) {
      case 'enter':
        this.dropChoice();
        this.dragging = true;
        this.relaying = this.chatOpen;
        if (this.relaying) this.relay('enter', e.paths);
        else void this.offerTargets();
        break;
      case 'over':
        if (this.relaying) {
          const now = this.deps.now();
          if (now - this.lastRelayedOver >= RELAY_OVER_MS) {
            this.lastRelayedOver = now;
            this.relay('over', []);
          }
        } else {
          this.over = this.deps.deviceAt(point.x, point.y);
          this.overFriend = this.deps.friendAt(point.x, point.y);
        }
        break;
      case 'drop':
        if (this.relaying) {
          this.relay('drop', e.paths);
          this.relaying = false;
          this.endDrag();
        } else {
          this.decide(e.paths, point);
        }
        break;
      case 'leave':
        this.endDrag();
        break;
    }
    this.changed();
  }

  // A press on a device button while dropped files wait for a choice.
  choose(id: string): void {
    if (!this.pending) return;
    const device = this.deps.targets.others.find((d) => d.id === id);
    if (!device) return;
    if (!this.deps.targets.usable(device)) {
      this.setHint(playerCopy('devices.awayHint'), 0);
      this.deps.clearTimer(this.awayTimer);
      this.awayTimer = this.deps.setTimer(() => {
        if (!this.disposed && this.pending) this.setHint(playerCopy('drops.choose'), 0);
      }, HINT_MS);
      this.changed();
      return;
    }
    this.send(this.pending.files, { device: id }, this.pending.point);
  }

  // A press on a friend button while dropped files wait for a choice.
  chooseFriend(handle: string): void {
    if (!this.pending || !this.deps.targets.friends.some((f) => f.handle === handle)) return;
    this.send(this.pending.files, { friend: handle }, this.pending.point);
  }

  escape(): void {
    if (!this.pending) return;
    this.dropChoice();
    this.changed();
  }

  onProgress(p: DropProgress): void {
    if (this.disposed) return;
    if (p.state === 'cancelled') return this.removeCard(p.id);
    if (!this.deps.targets.knows(p.target)) {
      void this.deps.targets.load().then(() => this.disposed || this.changed());
    }
    const entry = this.putCard(p.id, { kind: 'send', progress: p });
    if (p.state === 'done' && entry.timer === null) {
      entry.timer = this.deps.setTimer(() => this.removeCard(p.id), SENT_CLOSE_MS);
    }
    this.changed();
  }

  onIncoming(p: DropIncoming): void {
    if (this.disposed) return;
    if (p.state === 'done' || p.state === 'cancelled') return this.removeCard(p.id);
    const entry = this.putCard(p.id, { kind: 'incoming', progress: p });
    if (p.state === 'failed' && entry.timer === null) {
      entry.timer = this.deps.setTimer(() => this.removeCard(p.id), FAILED_INCOMING_CLOSE_MS);
    }
    this.changed();
  }

  onReceived(file: DropReceived): void {
    if (this.disposed) return;
    if (!this.deps.visible()) {
      const body = playerCopy('drops.received', { device: file.from || playerCopy('devices.computer') });
      this.deps
        .invoke('notify_drop', { title: file.name, body })
        .catch((error: unknown) => this.deps.warn('drop_notify_failed', error));
      return;
    }
    if (this.shownReceived() >= MAX_RECEIVED_CARDS) this.queue.push(file);
    else this.showReceived(file);
    this.changed();
  }

  // The pointer entered or left a received card: it stays while hovered.
  hoverReceived(id: string, hovered: boolean): void {
    const entry = this.cards.get(id);
    if (!entry || entry.card.kind !== 'received' || entry.leaving) return;
    entry.hovered = hovered;
    this.deps.clearTimer(entry.timer);
    entry.timer = hovered ? null : this.deps.setTimer(() => this.removeCard(id), RECEIVED_CLOSE_MS);
  }

  // The close button of a send card: a failed one goes, a running one is
  // cancelled (its card goes with the "cancelled" progress).
  closeSend(id: string): void {
    const entry = this.cards.get(id);
    if (!entry || entry.card.kind !== 'send') return;
    if (entry.card.progress.state === 'failed') return this.removeCard(id);
    this.deps.invoke('cancel_drop', { id }).catch((error: unknown) => this.deps.report(error));
  }

  retrySend(id: string): void {
    this.removeCard(id);
    this.deps.invoke('retry_drop', { id }).catch((error: unknown) => this.deps.report(error));
  }

  open(path: string, reveal: boolean): void {
    this.deps
      .invoke(reveal ? 'reveal_drop' : 'open_drop', { path })
      .catch((error: unknown) => this.deps.report(error));
  }

  // A flight reached the outgoing cards (or could not be drawn): its icon
  // goes, and its files go once the view has drawn that (`drawn`).
  landed(id: number): void {
    const entry = this.flights.get(id);
    if (!entry) return;
    this.flights.delete(id);
    this.deps.clearTimer(entry.timer);
    this.landing.push(entry.send);
    if (this.disposed) return this.drawn();
    this.changed();
  }

  // The view has drawn the latest change.
  drawn(): void {
    const sends = this.landing;
    this.landing = [];
    for (const send of sends) send();
  }

  deviceName(id: string): string {
    return this.deps.targets.name(id);
  }

  view(): DropView {
    const targets = this.deps.targets;
    const overDevice = targets.others.find((d) => d.id === this.over);
    const buttons: TargetButton[] = this.showing
      ? [...targets.others]
          .sort((a, b) => Number(targets.usable(b)) - Number(targets.usable(a)) || b.seen - a.seen)
          .map((device) => ({
            device,
            state: targets.probing() ? 'probing' : targets.usable(device) ? 'near' : 'away',
            over: device.id === this.over,
          }))
      : [];
    const friends = this.showing
      ? targets.friends.map((friend) => ({ friend, over: friend.handle === this.overFriend }))
      : [];
    const overFriend = friends.some((f) => f.over);
    return {
      dragging: this.dragging,
      overCard: this.dragging && (overFriend || (overDevice !== undefined && targets.usable(overDevice))),
      miss: this.miss,
      hint: this.hint,
      choosing: this.choosing,
      targets: buttons,
      friends,
      cards: [...this.cards].map(([id, e]) => ({ id, card: e.card, leaving: e.leaving })),
      waiting: this.queue.length,
      flights: [...this.flights.values()].map((e) => e.flight),
    };
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of [this.watchdog, this.choiceTimer, this.awayTimer, this.hintTimer, this.missTimer])
      this.deps.clearTimer(timer);
    for (const entry of this.cards.values()) this.deps.clearTimer(entry.timer);
    // Files in flight were dropped by the player: they still go.
    for (const id of [...this.flights.keys()]) this.landed(id);
    this.drawn();
  }

  private noteDragEvent(): void {
    this.lastDragEvent = this.deps.now();
    this.deps.clearTimer(this.watchdog);
    this.watchdog = this.deps.setTimer(() => this.watchdogFired(), WATCHDOG_MS);
  }

  private watchdogFired(): void {
    this.watchdog = null;
    if (this.disposed || !this.dragging) return;
    if (this.deps.now() - this.lastDragEvent < WATCHDOG_MS) return;
    this.endDrag();
    this.changed();
  }

  private relay(type: FileDragPayload['type'], paths: string[]): void {
    this.deps.relay(type, paths).catch((error: unknown) => this.deps.warn('drop_relay_failed', error));
  }

  private async offerTargets(): Promise<void> {
    await this.deps.targets.load();
    if (this.disposed || !this.dragging || this.relaying) return;
    this.showing = true;
    this.choosing = false;
    this.setHint(null, 0);
    this.changed();
    void this.deps.targets.probe();
  }

  private endDrag(): void {
    if (this.relaying) {
      this.relaying = false;
      this.relay('leave', []);
    }
    this.dragging = false;
    this.over = this.overFriend = null;
    this.deps.clearTimer(this.watchdog);
    this.watchdog = null;
    if (!this.pending) this.clearTargets();
  }

  private decide(files: string[], point: { x: number; y: number }): void {
    const targets = this.deps.targets;
    const underId = this.deps.deviceAt(point.x, point.y);
    const friendUnder = this.deps.friendAt(point.x, point.y);
    this.endDrag();
    const friend = targets.friends.find((f) => f.handle === friendUnder);
    if (friend) return this.send(files, { friend: friend.handle }, point);
    const under = targets.others.find((d) => d.id === underId);
    if (under) {
      if (targets.usable(under)) this.send(files, { device: under.id }, point);
      else this.missWith(playerCopy('devices.awayHint'));
      return;
    }
    const noFriends = targets.friends.length === 0;
    if (noFriends && (!targets.listed || targets.others.length === 0)) return this.missWith(null);
    const usable = targets.listed ? targets.others.filter((d) => targets.usable(d)) : [];
    const [only] = usable;
    if (!only && noFriends) return this.missWith(playerCopy('devices.awayHint'));
    // One reachable device takes the files without offering the friends.
    if (only && usable.length === 1) return this.send(files, { device: only.id }, point);
    this.pending = { files, point };
    this.showing = true;
    this.choosing = true;
    this.setHint(playerCopy('drops.choose'), 0);
    this.choiceTimer = this.deps.setTimer(() => {
      if (this.disposed) return;
      this.dropChoice();
      this.changed();
    }, CHOICE_MS);
  }

  // Unless motion is unwanted, the files fly to the outgoing cards first.
  private send(files: string[], target: DropTarget, point: Point): void {
    this.dropChoice();
    const corner = this.deps.reducedMotion() ? null : this.deps.outgoingCorner();
    if (corner) {
      const id = this.nextFlight++;
      const timer = this.deps.setTimer(() => this.landed(id), FLY_LIMIT_MS);
      this.flights.set(id, {
        flight: { id, count: files.length, from: point, corner },
        timer,
        send: () => this.dispatch(files, target),
      });
      this.changed();
      return;
    }
    this.changed();
    this.dispatch(files, target);
  }

  private dispatch(files: string[], target: DropTarget): void {
    const [sent, failure] =
      'device' in target
        ? [this.deps.invoke('send_drop', { files, target: target.device }), 'drop_send_failed']
        : [this.deps.invoke('send_friend_files', { files, handle: target.friend, said: '' }), 'friend_files_send_failed'];
    sent.catch((error: unknown) => {
      this.deps.warn(failure, error);
      if (this.disposed) return;
      this.setHint(playerCopy('drops.failed'), HINT_MS);
      this.changed();
    });
  }

  private missWith(hint: string | null): void {
    this.miss = true;
    this.deps.clearTimer(this.missTimer);
    this.missTimer = this.deps.setTimer(() => {
      this.miss = false;
      if (!this.disposed) this.changed();
    }, MISS_MS);
    if (hint !== null) this.setHint(hint, HINT_MS);
  }

  private dropChoice(): void {
    this.pending = null;
    this.deps.clearTimer(this.choiceTimer);
    this.deps.clearTimer(this.awayTimer);
    this.choiceTimer = this.awayTimer = null;
    this.clearTargets();
  }

  private clearTargets(): void {
    this.showing = false;
    this.choosing = false;
    this.setHint(null, 0);
  }

  // A positive duration hides the hint after it; a new hint replaces the old.
  private setHint(text: string | null, ms: number): void {
    this.hint = text;
    this.deps.clearTimer(this.hintTimer);
    this.hintTimer = null;
    if (text !== null && ms > 0) {
      this.hintTimer = this.deps.setTimer(() => {
        this.hint = null;
        if (!this.disposed) this.changed();
      }, ms);
    }
  }

  private putCard(id: string, card: DropCard) {
    const entry = this.cards.get(id);
    if (entry) {
      entry.card = card;
      return entry;
    }
    const fresh = { card, leaving: false, timer: null as unknown, hovered: false };
    this.cards.set(id, fresh);
    return fresh;
  }

  private shownReceived(): number {
    return [...this.cards.values()].filter((e) => e.card.kind === 'received' && !e.leaving).length;
  }

  private showReceived(file: DropReceived): void {
    const entry = this.putCard(file.id, { kind: 'received', file });
    entry.timer = this.deps.setTimer(() => this.removeCard(file.id), RECEIVED_CLOSE_MS);
  }

  // The card fades out, then goes; a received card's place goes to the
  // next waiting file.
  private removeCard(id: string): void {
    const entry = this.cards.get(id);
    if (!entry || entry.leaving) return;
    this.deps.clearTimer(entry.timer);
    entry.leaving = true;
    entry.timer = this.deps.setTimer(() => {
      this.cards.delete(id);
      if (this.disposed) return;
      if (entry.card.kind === 'received') {
        const next = this.queue.shift();
        if (next) this.showReceived(next);
      }
      this.changed();
    }, LEAVE_MS);
    this.changed();
  }
}
