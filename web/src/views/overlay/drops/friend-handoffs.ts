// The pet's friend-file cards as data: deliveries going out to a friend
// (their steps link → verify → seal → delivered, the route they took, a
// failure with its retry) and deliveries a friend offered that the character
// told the player about (an arrival, then accept or decline, then the copy
// coming down from storage). The view draws `view()`; every change calls
// `changed`. Timers come from the caller, so the tests drive time themselves.
import type { FriendFileProgress, InvokeArgsFor } from '../../../bridge-map';
import { formatNumber, playerCopy } from '../../../i18n';
import { deliverySize, expiryText, filesLabel, formatBytes, friendFileError, isLimitError, type FileLimits } from '../../../widgets/files';
import { friendHue, monogram } from '../../../widgets/friend-color';

export const DELIVERED_CLOSE_MS = 1000;
export const LEAVE_MS = 380;
export const ARRIVAL_STEP_MS = 520;
export const ARRIVAL_SETTLE_MS = 240;
export const OFFER_CLOSE_MS = 30_000;
export const ACCEPTED_CLOSE_MS = 3000;
export const RECEIVE_FAILED_CLOSE_MS = 4000;
export const ARRIVAL_STEPS = 3;

const STEPS = ['link', 'verify', 'seal', 'delivered'] as const;

export type HandoffCommand =
  | 'cancel_friend_files'
  | 'retry_friend_files'
  | 'friend_files'
  | 'accept_friend_file'
  | 'decline_friend_file'
  | 'character';

export interface HandoffDeps {
  invoke<C extends HandoffCommand>(command: C, ...args: InvokeArgsFor<C>): Promise<unknown>;
  // The current character's id, if any.
  character(): string | null;
  visible(): boolean;
  reducedMotion(): boolean;
  setTimer(work: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  warn(event: string, error: unknown): void;
  report(error: unknown): void;
}

// One side of a card: a character, its owner below, the avatar's colour.
export interface Person {
  name: string;
  picture: string;
  // The text in the avatar when there is no picture.
  mark: string;
  // The avatar's hue; null for the player's own side.
  hue: number | null;
  owner: string;
}

export type StepState = 'pending' | 'active' | 'done' | 'failed';

export interface DeliveryView {
  kind: 'delivery';
  id: string;
  state: FriendFileProgress['state'];
  me: Person;
  friend: Person | null;
  steps: { label: string; state: StepState }[];
  fileText: string;
  via: string | null;
  viaText: string;
  progress: number;
  closeHidden: boolean;
  closeLabel: string;
  failure: string | null;
  leaving: boolean;
}

export interface OfferView {
  kind: 'offer';
  id: string;
  // The arrival's steps until it turns into the offer.
  arriving: boolean;
  arrivalStep: number;
  me: Person;
  friend: Person;
  steps: { label: string; state: StepState }[];
  title: string;
  from: string;
  // The last line: when the offer expires, or the copy coming down.
  status: string;
  buttons: 'shown' | 'disabled' | 'gone';
  leaving: boolean;
}

export type HandoffView = DeliveryView | OfferView;

interface FriendInfo {
  name: string;
  handle: string;
  characterName: string;
  portrait: string;
}

interface Offered {
  id: string;
  status: string;
  friend: FriendInfo;
  files: { name: string; size: number }[];
  expires: number;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);
const record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};

function readFriend(value: unknown): FriendInfo | null {
  if (value === null || typeof value !== 'object') return null;
  const v = record(value);
  const character = record(v.character);
  return { name: text(v.name), handle: text(v.handle), characterName: text(character.name), portrait: text(character.portrait) };
}

// The offered deliveries of a `friend_files` answer.
export function readOffered(answer: unknown): Offered[] {
  const incoming = record(answer).incoming;
  if (!Array.isArray(incoming)) return [];
  const out: Offered[] = [];
  for (const item of incoming) {
    const v = record(item);
    if (typeof v.id !== 'string' || v.id === '') continue;
    const files = (Array.isArray(v.files) ? v.files : []).map((f) => ({ name: text(record(f).name), size: count(record(f).size) }));
    out.push({
      id: v.id,
      status: text(v.status),
      friend: readFriend({ name: v.name, handle: v.handle, character: v.character }) as FriendInfo,
      files,
      expires: typeof v.expires === 'number' ? v.expires : 0,
    });
  }
  return out;
}

export function readLimits(answer: unknown): FileLimits | null {
  const limits = record(answer).limits;
  if (limits === null || typeof limits !== 'object') return null;
  const l = record(limits);
  const out: FileLimits = {};
  if (typeof l.maxBytes === 'number') out.maxBytes = l.maxBytes;
  if (typeof l.maxCount === 'number') out.maxCount = l.maxCount;
  return out;
}

function friendPerson(friend: FriendInfo): Person {
  const name = friend.characterName || friend.name;
  return {
    name,
    picture: friend.portrait,
    mark: monogram(name),
    hue: friendHue(friend.handle),
    owner: friend.name ? playerCopy('friendFiles.owner', { name: friend.name }) : '',
  };
}

// The step a delivery reached: the highest of its states so far; a failure
// keeps it.
export function stepReached(previous: number, state: FriendFileProgress['state']): number {
  if (state === 'delivered') return STEPS.length;
  const index = (STEPS as readonly string[]).indexOf(state);
  return index < 0 ? previous : Math.max(previous, index);
}

export function stepStates(reached: number, total: number, failed: boolean): StepState[] {
  return Array.from({ length: total }, (_, i) =>
    i < reached ? 'done' : i === reached ? (failed ? 'failed' : 'active') : 'pending',
  );
}

// How far the packet has travelled along the beam.
export function deliveryProgress(p: Pick<FriendFileProgress, 'state' | 'sent' | 'total'>): number {
  if (p.state === 'delivered') return 1;
  if (p.state === 'seal' && p.total > 0) return Math.min(1, p.sent / p.total);
  return 0;
}

export function deliveryFileText(p: Pick<FriendFileProgress, 'names' | 'total'>): string {
  const [only] = p.names;
  if (p.names.length === 1 && only !== undefined) return only;
  if (p.names.length > 1) return playerCopy('drops.files', { count: formatNumber(p.names.length), size: formatBytes(p.total) });
  return '';
}

interface Outgoing {
  progress: FriendFileProgress;
  step: number;
  friend: FriendInfo | null;
  finished: boolean;
  limits: FileLimits | null;
  leaving: boolean;
  timer: unknown;
}

interface Offer {
  offered: Offered;
  arrivalStep: number;
  arriving: boolean;
  buttons: OfferView['buttons'];
  status: string | null;
  // Accepted into storage's copy: the card follows the download.
  receiving: boolean;
  hovered: boolean;
  leaving: boolean;
  timer: unknown;
}

export class FriendHandoffs {
  private outgoing = new Map<string, Outgoing>();
  private offers = new Map<string, Offer>();
  // Arrivals wait for the one before them.
  private arrivals: Offered[] = [];
  private arriving: string | null = null;
  private characters = new Map<string, { name: string; picture: string }>();
  private asked = new Set<string>();
  private me = { name: '', picture: '' };
  private timers = new Set<unknown>();
  private disposed = false;

  constructor(
    private readonly deps: HandoffDeps,
    private readonly changed: () => void,
  ) {}

  // The current character changed (or is known for the first time).
  characterChanged(): void {
    const id = this.deps.character();
    if (id === null) {
      this.me = { name: '', picture: '' };
      return this.changed();
    }
    const cached = this.characters.get(id);
    if (cached) {
      this.me = cached;
      return this.changed();
    }
    if (this.asked.has(id)) return;
    this.asked.add(id);
    this.deps.invoke('character').then(
      (answer) => {
        this.asked.delete(id);
        const v = record(answer);
        // The command describes whoever is on the desktop when it runs: an
        // answer about someone else is not hers to keep.
        if (text(v.id) !== id) return;
        const found = { name: text(v.name), picture: text(v.avatarUrl) };
        this.characters.set(id, found);
        if (!this.disposed && this.deps.character() === id) {
          this.me = found;
          this.changed();
        }
      },
      (error: unknown) => {
        // Not kept: the next card asks again.
        this.asked.delete(id);
        this.deps.warn('handoff_character_failed', error);
        if (!this.disposed && this.deps.character() === id) {
          this.me = { name: '', picture: '' };
          this.changed();
        }
      },
    );
  }

  onProgress(p: FriendFileProgress): void {
    if (this.disposed) return;
    if (p.state === 'cancelled') return this.removeDelivery(p.id);
    let entry = this.outgoing.get(p.id);
    if (!entry) {
      entry = { progress: p, step: 0, friend: null, finished: false, limits: null, leaving: false, timer: null };
      this.outgoing.set(p.id, entry);
      if (!this.characters.has(this.deps.character() ?? '')) this.characterChanged();
    }
    if (entry.leaving) return;
    entry.progress = p;
    entry.step = stepReached(entry.step, p.state);
    entry.friend ??= readFriend(p.friend);
    if (p.state === 'failed' && isLimitError(p.reason)) this.askLimits(p.id);
    if (p.state === 'delivered' && !entry.finished) {
      entry.finished = true;
      entry.timer = this.later(() => this.removeDelivery(p.id), DELIVERED_CLOSE_MS);
    }
    this.changed();
  }

  // The close button: a failed delivery's card goes, a running one is
  // cancelled (its card goes with the "cancelled" progress).
  closeDelivery(id: string): void {
    const entry = this.outgoing.get(id);
    if (!entry) return;
    if (entry.progress.state === 'failed') return this.removeDelivery(id);
    this.deps.invoke('cancel_friend_files', { id }).catch((error: unknown) => this.deps.report(error));
  }

  retryDelivery(id: string): void {
    this.removeDelivery(id);
    this.deps.invoke('retry_friend_files', { id }).catch((error: unknown) => this.deps.report(error));
  }

  async onTold(ids: unknown): Promise<void> {
    if (this.disposed || !this.deps.visible() || !Array.isArray(ids)) return;
    let offered: Offered[];
    try {
      offered = readOffered(await this.deps.invoke('friend_files'));
    } catch (error) {
      this.deps.warn('friend_files_told_failed', error);
      return;
    }
    if (this.disposed) return;
    for (const id of ids) {
      const found = offered.find((o) => o.id === id && o.status === 'ready');
      if (!found || this.offers.has(found.id) || this.arrivals.some((a) => a.id === found.id)) continue;
      this.arrivals.push(found);
    }
    this.nextArrival();
  }

  onChanged(change: { id: string; status: string }): void {
    if (change.status !== 'ready') this.removeOffer(change.id);
  }

  onReceive(r: { id: string; state: string; sent: number; total: number }): void {
    const offer = this.offers.get(r.id);
    if (!offer || offer.leaving) return;
    if (r.state === 'receiving') {
      offer.status = `${formatBytes(count(r.sent))} / ${formatBytes(count(r.total))}`;
    } else if (r.state === 'failed') {
      offer.status = playerCopy('drops.receiveFailed');
      this.restartOfferTimer(offer, RECEIVE_FAILED_CLOSE_MS);
    } else {
      return this.removeOffer(r.id);
    }
    this.changed();
  }

  hoverOffer(id: string, hovered: boolean): void {
    const offer = this.offers.get(id);
    if (!offer || offer.leaving || offer.arriving || offer.receiving) return;
    offer.hovered = hovered;
    this.cancelTimer(offer.timer);
    offer.timer = hovered ? null : this.later(() => this.removeOffer(id), OFFER_CLOSE_MS);
  }

  accept(id: string): void {
    const offer = this.offers.get(id);
    if (!offer || offer.buttons !== 'shown') return;
    offer.buttons = 'disabled';
    this.changed();
    this.deps.invoke('accept_friend_file', { id, from: offer.offered.friend.name }).then(
      (where) => {
        if (this.disposed || offer.leaving) return;
        if (where === 'cloud') {
          offer.buttons = 'gone';
          offer.receiving = true;
          offer.status = `0 / ${formatBytes(deliverySize(offer.offered))}`;
          // The card follows the download now, however long it takes.
          this.deps.clearTimer(offer.timer);
          offer.timer = null;
        } else if (where === 'elsewhere') {
          offer.buttons = 'gone';
          offer.status = playerCopy('friendFiles.accepted');
          this.restartOfferTimer(offer, ACCEPTED_CLOSE_MS);
        } else {
          return this.removeOffer(id);
        }
        this.changed();
      },
      (error: unknown) => {
        this.deps.report(error);
        if (this.disposed || offer.leaving) return;
        offer.buttons = 'shown';
        this.changed();
      },
    );
  }

  decline(id: string): void {
    const offer = this.offers.get(id);
    if (!offer || offer.buttons !== 'shown') return;
    this.deps.invoke('decline_friend_file', { id }).then(
      () => this.removeOffer(id),
      (error: unknown) => this.deps.report(error),
    );
  }

  view(): HandoffView[] {
    const me: Person = { name: this.me.name, picture: this.me.picture, mark: 'me', hue: null, owner: '' };
    const deliveries = [...this.outgoing].map(([id, e]): DeliveryView => {
      const p = e.progress;
      const failed = p.state === 'failed';
      const labels = [
        playerCopy('friendFiles.stepLink'),
        playerCopy('friendFiles.stepVerify'),
        playerCopy('friendFiles.stepSeal'),
        playerCopy('friendFiles.stepDeliver'),
      ];
      const states = stepStates(e.step, labels.length, failed);
      const via = p.via ?? null;
      return {
        kind: 'delivery',
        id,
        state: p.state,
        me: { ...me, owner: p.owner ? playerCopy('friendFiles.owner', { name: p.owner }) : '' },
        friend: e.friend ? friendPerson(e.friend) : null,
        steps: labels.map((label, i) => ({ label, state: states[i] ?? 'pending' })),
        fileText: deliveryFileText(p),
        via,
        viaText: via === null ? '' : playerCopy(via === 'lan' ? 'friendFiles.direct' : 'friendFiles.relayed'),
        progress: deliveryProgress(p),
        closeHidden: p.state === 'delivered',
        closeLabel: playerCopy(failed ? 'drops.dismiss' : 'drops.cancel'),
        failure: failed ? friendFileError(p.reason, e.limits) : null,
        leaving: e.leaving,
      };
    });
    const offers = [...this.offers].map(([id, o]): OfferView => {
      const files = o.offered.files;
      const from = playerCopy('friendFiles.from', { name: o.offered.friend.name, character: o.offered.friend.characterName });
      const labels = [
        playerCopy('friendFiles.stepReceive'),
        playerCopy('friendFiles.stepVerify'),
        playerCopy('friendFiles.stepHand'),
      ];
      const states = stepStates(o.arrivalStep, labels.length, false);
      return {
        kind: 'offer',
        id,
        arriving: o.arriving,
        arrivalStep: o.arrivalStep,
        me,
        friend: friendPerson(o.offered.friend),
        steps: labels.map((label, i) => ({ label, state: states[i] ?? 'pending' })),
        title: filesLabel(files),
        from: files.length === 1 ? `${formatBytes(deliverySize(o.offered))} · ${from}` : from,
        status: o.status ?? expiryText(o.offered.expires),
        buttons: o.buttons,
        leaving: o.leaving,
      };
    });
    return [...deliveries, ...offers];
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of this.timers) this.deps.clearTimer(timer);
    this.timers.clear();
  }

  private later(work: () => void, ms: number): unknown {
    const timer = this.deps.setTimer(() => {
      this.timers.delete(timer);
      if (!this.disposed) work();
    }, ms);
    this.timers.add(timer);
    return timer;
  }

  private cancelTimer(timer: unknown): void {
    this.deps.clearTimer(timer);
    this.timers.delete(timer);
  }

  private askLimits(id: string): void {
    this.deps.invoke('friend_files').then(
      (answer) => {
        const entry = this.outgoing.get(id);
        if (this.disposed || !entry) return;
        entry.limits = readLimits(answer);
        this.changed();
      },
      (error: unknown) => this.deps.warn('friend_files_limits_failed', error),
    );
  }

  private removeDelivery(id: string): void {
    const entry = this.outgoing.get(id);
    if (!entry || entry.leaving) return;
    this.cancelTimer(entry.timer);
    entry.leaving = true;
    this.takeOut(() => this.outgoing.delete(id));
  }

  private removeOffer(id: string): void {
    const offer = this.offers.get(id);
    if (!offer || offer.leaving) return;
    this.cancelTimer(offer.timer);
    offer.leaving = true;
    this.takeOut(() => {
      this.offers.delete(id);
      if (this.arriving === id) {
        this.arriving = null;
        this.nextArrival();
      }
    });
  }

  // A leaving card slides away, then goes; at once with reduced motion.
  private takeOut(remove: () => void): void {
    if (this.deps.reducedMotion()) remove();
    else
      this.later(() => {
        remove();
        this.changed();
      }, LEAVE_MS);
    this.changed();
  }

  private nextArrival(): void {
    if (this.arriving !== null) return;
    const next = this.arrivals.shift();
    if (!next) return;
    const offer: Offer = {
      offered: next,
      arrivalStep: 0,
      arriving: true,
      buttons: 'shown',
      status: null,
      receiving: false,
      hovered: false,
      leaving: false,
      timer: null,
    };
    this.offers.set(next.id, offer);
    this.arriving = next.id;
    if (this.deps.reducedMotion()) {
      offer.arrivalStep = ARRIVAL_STEPS;
      this.settle(next.id, offer, 0);
    } else {
      this.advance(next.id, offer);
    }
    this.changed();
  }

  private advance(id: string, offer: Offer): void {
    offer.timer = this.later(() => {
      if (offer.leaving) return;
      offer.arrivalStep += 1;
      if (offer.arrivalStep < ARRIVAL_STEPS) this.advance(id, offer);
      else this.settle(id, offer, ARRIVAL_SETTLE_MS);
      this.changed();
    }, ARRIVAL_STEP_MS);
  }

  // The arrival turns into the offer; the next arrival may begin.
  private settle(id: string, offer: Offer, ms: number): void {
    const done = () => {
      if (offer.leaving) return;
      offer.arriving = false;
      offer.timer = this.later(() => this.removeOffer(id), OFFER_CLOSE_MS);
      this.arriving = null;
      this.nextArrival();
      this.changed();
    };
    if (ms === 0) done();
    else offer.timer = this.later(done, ms);
  }

  private restartOfferTimer(offer: Offer, ms: number): void {
    this.cancelTimer(offer.timer);
    offer.timer = this.later(() => this.removeOffer(offer.offered.id), ms);
  }
}
