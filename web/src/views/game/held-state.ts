// The state of a part of a page that runs its own loads and saves: a plain
// object that replaces its state on each change and tells its host, which
// draws it, and that goes quiet once its part is gone (`dispose`): an answer
// that comes later changes nothing and tells nobody. `useHeld` keeps one for
// the life of a component and redraws the component on each change.
import { useState } from 'preact/hooks';

export type Notify = (text: string, kind: 'info' | 'error') => void;

export interface HeldHost<S> {
  changed(state: S): void;
  notify: Notify;
}

export class Held<S> {
  protected disposed = false;

  constructor(
    public state: S,
    protected readonly host: HeldHost<S>,
  ) {}

  protected set(change: Partial<S>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    this.host.changed(this.state);
  }

  dispose(): void {
    this.disposed = true;
  }
}

// The held object made once, and its current state. The host's `notify` is
// read when it is called, so a new one passed later is the one used.
export function useHeld<S, H extends Held<S>>(make: (host: HeldHost<S>) => H, notify: Notify): [S, H] {
  const [box] = useState(() => ({ notify }));
  box.notify = notify;
  const [, redraw] = useState(0);
  const [held] = useState(() => make({ changed: () => redraw((n) => n + 1), notify: (t, k) => box.notify(t, k) }));
  return [held.state, held];
}
