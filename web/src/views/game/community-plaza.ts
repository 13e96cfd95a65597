// The community square as the pages read and page it: the cards and
// profiles the core hands over as the service gave them (read here without
// trusting their shape) and the paging of one square (`PlazaLoader`): a
// first page replaces the list, a next page appends to it, and an answer
// for a load no longer the latest changes nothing. The game window's
// community page and the onboarding's meeting sheet both page with it.
import { invoke } from '../../bridge';
import { formatNumber, playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { readList, recordOf } from '../../records';
import { togetherDays, togetherLabel } from '../../widgets/companion';
import type { IdleClip } from '../../widgets/idle-clips';

export const PLAZA_SORTS = ['new', 'hot'] as const;
export type PlazaSort = (typeof PLAZA_SORTS)[number];
// The empty value is every gender.
export const GENDER_FILTERS = ['', 'female', 'male', 'other'] as const;
export type GenderFilter = (typeof GENDER_FILTERS)[number];
export const GENDER_KEYS = {
  '': 'community.gender.all',
  female: 'community.gender.female',
  male: 'community.gender.male',
  other: 'community.gender.other',
} as const;

export const SEARCH_LIMIT = 100;
// Cards of one arrival that enter one after another; later ones enter with the 12th.
export const STAGGERED_CARDS = 12;
export const ARRIVAL_MS = 600;
// Waiting cards while the next page loads, and for a grid loading first.
export const MORE_WAIT_CARDS = 4;
export const FIRST_WAIT_CARDS = 8;
// The error the service gives for a cursor it no longer knows.
export const INVALID_CURSOR = 'invalid_cursor';

export interface Asleep {
  metAt: number;
  sleptDays: number;
  asleepAt: number;
}

export interface CommunityCard {
  id: string;
  name: string;
  description: string;
  gender: string;
  pictureUrl: string | null;
  idle: IdleClip | null;
  creator: string | null;
  chatting: number | null;
  asleep: Asleep | null;
  // Characters met: when; null for one not met yet, absent elsewhere.
  metAt?: number | null;
}

export interface Profile extends CommunityCard {
  age: number | null;
  about: string | null;
  personality: string | null;
  firstMes: string | null;
  mine: boolean;
  listed: boolean;
}

export interface PlazaState {
  items: CommunityCard[];
  cursor: string | null;
  loading: boolean;
  // The running load appends a page.
  more: boolean;
  failed: boolean;
  // A first page has arrived.
  loaded: boolean;
  since: number;
  arrived: number;
  // Items that were already shown before the last page arrived.
  fresh: number;
}

export const initialPlaza: PlazaState = {
  items: [],
  cursor: null,
  loading: false,
  more: false,
  failed: false,
  loaded: false,
  since: 0,
  arrived: 0,
  fresh: 0,
};

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const numberOrNull = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

function readAsleep(value: unknown): Asleep | null {
  if (!isObject(value)) return null;
  const metAt = numberOrNull(value.metAt);
  const sleptDays = numberOrNull(value.sleptDays);
  const asleepAt = numberOrNull(value.asleepAt);
  return metAt === null || sleptDays === null || asleepAt === null ? null : { metAt, sleptDays, asleepAt };
}

function readIdle(value: unknown): IdleClip | null {
  return isObject(value) && typeof value.id === 'string' && typeof value.url === 'string'
    ? { id: value.id, url: value.url }
    : null;
}

// One card; none without an id.
export function readCard(value: unknown): CommunityCard | null {
  if (!isObject(value) || typeof value.id !== 'string' || value.id === '') return null;
  const card: CommunityCard = {
    id: value.id,
    name: textOf(value.name),
    description: textOf(value.description),
    gender: textOf(value.gender),
    pictureUrl: textOrNull(value.pictureUrl) || textOrNull(value.avatarUrl),
    idle: readIdle(value.idle),
    creator: textOrNull(value.creator) || null,
    chatting: numberOrNull(value.chatting),
    asleep: readAsleep(value.asleep),
  };
  if ('metAt' in value) card.metAt = numberOrNull(value.metAt);
  return card;
}

// Refuses anything but a list with a readable card, or an empty one (ShapeError).
export function readCards(value: unknown, field = 'characters'): CommunityCard[] {
  return readList(value, field, readCard);
}

export function readPlazaPage(value: unknown): { items: CommunityCard[]; nextCursor: string | null } {
  const page = recordOf(value, 'plaza page');
  return { items: readCards(page.items, 'items'), nextCursor: textOrNull(page.nextCursor) };
}

export function readProfile(value: unknown): Profile | null {
  const card = readCard(value);
  if (!card || !isObject(value)) return null;
  return {
    ...card,
    age: numberOrNull(value.age),
    about: textOrNull(value.about) || null,
    personality: textOrNull(value.personality) || null,
    firstMes: textOrNull(value.firstMes) || null,
    mine: value.mine === true,
    listed: value.listed === true,
  };
}

// The entrance of the card at `index` of a list that answered at `arrived`
// after `fresh` items were already shown: none for those, nor once it ended.
export function arrivalOf(index: number, fresh: number, arrived: number, now: number): { i: number; arrived: number } | null {
  const since = now - arrived;
  if (index < fresh || since >= ARRIVAL_MS) return null;
  return { i: Math.min(index - fresh, STAGGERED_CARDS), arrived: Math.round(since) };
}

// The age text of a sleep record.
export function asleepAge(asleep: Asleep, nowMs: number = Date.now()): string {
  return togetherLabel(togetherDays(asleep.metAt, asleep.sleptDays, asleep.asleepAt, nowMs));
}

export interface PlazaFilter {
  sort: PlazaSort;
  gender: GenderFilter;
  query: string;
}

export interface PlazaIo {
  state(): PlazaState;
  set(next: PlazaState): void;
  now(): number;
}

// One square's paging: a first page replaces the list, a next page appends
// to it; a next page asked while a load runs is ignored; a newer load wins
// over an older one's answer.
export class PlazaLoader {
  private generation = 0;

  constructor(private readonly io: PlazaIo) {}

  async load(filter: PlazaFilter, more: boolean): Promise<void> {
    const start = this.io.state();
    if (more && start.loading) return;
    this.generation += 1;
    const mine = this.generation;
    this.io.set({ ...start, loading: true, more, failed: false, since: this.io.now() });
    const cursor = more ? start.cursor : null;
    try {
      const answer = await invoke('community_plaza', {
        sort: filter.sort,
        gender: filter.gender === '' ? null : filter.gender,
        query: filter.query,
        cursor,
      });
      if (mine !== this.generation) return;
      const page = readPlazaPage(answer);
      const held = this.io.state();
      const kept = more ? held.items : [];
      this.io.set({
        ...held,
        items: [...kept, ...page.items],
        cursor: page.nextCursor,
        loading: false,
        more: false,
        loaded: true,
        arrived: this.io.now(),
        fresh: kept.length,
      });
    } catch (error) {
      if (mine !== this.generation) return;
      const text = errorMessage(error);
      logEvent('app', 'plaza_failed', null, { error: text }, 'warn');
      const held = this.io.state();
      this.io.set({
        ...held,
        items: more ? held.items : [],
        loading: false,
        more: false,
        failed: true,
        loaded: more && held.loaded,
        arrived: this.io.now(),
        // A cursor the service no longer knows can only be dropped: the list
        // starts again from the top.
        cursor: text === INVALID_CURSOR ? null : more ? held.cursor : null,
      });
    }
  }

  // Whatever answers after this changes nothing.
  drop(): void {
    this.generation += 1;
  }
}

// A card's small line: who made the character and how many chat with it,
// each only when known.
export function factsLine(card: { creator?: string | null; chatting?: number | null }): string {
  const parts: string[] = [];
  if (card.creator) parts.push(playerCopy('community.by', { name: card.creator }));
  if (typeof card.chatting === 'number') parts.push(playerCopy('community.chatting', { count: formatNumber(card.chatting) }));
  return parts.join(' · ');
}
