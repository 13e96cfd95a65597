// The friends record as the core answers `friends`, read the one strict way
// for every window that shows friends: the friends page, and the drop
// targets of the pet and the chat.
import { isRecord, readList, recordOf } from '../records';

export interface Person {
  handle: string;
  name: string;
}
export interface Friend extends Person {
  since: number;
}
export interface Request extends Person {
  id: string;
}
export interface FriendsRecord {
  handle: string;
  friends: Friend[];
  incoming: Request[];
  outgoing: Person[];
  blocked: Person[];
  waiting: number;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// A person of the record: one without a handle is none.
export function person(item: Record<string, unknown>): Person | null {
  return typeof item.handle === 'string' && item.handle ? { handle: item.handle, name: text(item.name) } : null;
}

// One of the record's lists: missing or null is empty; another type, or
// entries none of which can be read, refuses the record (ShapeError).
function people<T>(value: unknown, field: string, read: (item: Record<string, unknown>) => T | null): T[] {
  return readList(value ?? [], field, (item) => (isRecord(item) ? read(item) : null));
}

// Refuses an answer that is no friends record (ShapeError).
export function readFriends(value: unknown): FriendsRecord {
  const record = recordOf(value, 'friends record');
  const waiting = Number(record.waiting ?? 0);
  return {
    handle: text(record.handle),
    friends: people(record.friends, 'friends', (item) => {
      const who = person(item);
      return who ? { ...who, since: Number(item.since) || 0 } : null;
    }),
    incoming: people(record.incoming, 'incoming', (item) => {
      const who = person(item);
      return who && typeof item.id === 'string' ? { ...who, id: item.id } : null;
    }),
    outgoing: people(record.outgoing, 'outgoing', person),
    blocked: people(record.blocked, 'blocked', person),
    waiting: Number.isInteger(waiting) && waiting > 0 ? waiting : 0,
  };
}
