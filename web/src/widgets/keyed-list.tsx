// A list drawn from keyed items: an item keeps its elements across redraws
// (focus, running animations and typed text stay), and with `leaveMs` a
// removed item stays where it was, marked leaving, for that long, so that
// its exit can play; an item that comes back meanwhile simply stays.
import { Fragment, type VNode } from 'preact';
import { useEffect, useReducer, useRef } from 'preact/hooks';

export interface KeyedListProps<T> {
  items: readonly T[];
  keyOf: (item: T) => string;
  leaveMs?: number;
  children: (item: T, state: { leaving: boolean }) => VNode;
}

interface Entry<T> {
  key: string;
  item: T;
  leaving: boolean;
}

export function KeyedList<T>({ items, keyOf, leaveMs = 0, children }: KeyedListProps<T>) {
  const shown = useRef<Entry<T>[]>([]);
  const timers = useRef(new Map<string, number>());
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  const present = new Set(items.map(keyOf));
  const entries: Entry<T>[] = items.map((item) => ({ key: keyOf(item), item, leaving: false }));
  if (leaveMs > 0) {
    shown.current.forEach((entry, index) => {
      if (!present.has(entry.key)) entries.splice(Math.min(index, entries.length), 0, { ...entry, leaving: true });
    });
  }
  shown.current = entries;
  const leaving = entries.filter((entry) => entry.leaving).map((entry) => entry.key);

  // After every drawing the timers follow the items leaving in it: a timer
  // runs once per departure (a drawing that changes nothing else neither
  // restarts nor adds one), and an item that came back loses its timer.
  useEffect(() => {
    const running = timers.current;
    for (const [key, timer] of running) {
      if (leaving.includes(key)) continue;
      window.clearTimeout(timer);
      running.delete(key);
    }
    for (const key of leaving) {
      if (running.has(key)) continue;
      running.set(
        key,
        window.setTimeout(() => {
          running.delete(key);
          shown.current = shown.current.filter((entry) => entry.key !== key || !entry.leaving);
          redraw(0);
        }, leaveMs),
      );
    }
  });
  useEffect(
    () => () => {
      for (const timer of timers.current.values()) window.clearTimeout(timer);
    },
    [],
  );

  return <>{entries.map((entry) => <Fragment key={entry.key}>{children(entry.item, { leaving: entry.leaving })}</Fragment>)}</>;
}
