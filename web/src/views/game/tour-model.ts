// The feature tour's acts and how it moves between them: the bar of the
// current act filling up, a click on the act or the arrow keys move on;
// with reduced motion no bar fills, so only a click or a key does.
export const ACTS = ['files', 'agent', 'sync', 'memory'] as const;
export type Act = (typeof ACTS)[number];

export interface TourKey {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

type Listener = () => void;

export class TourModel {
  // The current act's index, or null while no tour runs.
  act: number | null = null;
  // The pointer is over the scene: every animation of the tour holds still.
  paused = false;
  private listeners = new Set<Listener>();

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(act: number | null, paused = this.paused): void {
    this.act = act;
    this.paused = act !== null && paused;
    for (const l of this.listeners) l();
  }

  get touring(): boolean {
    return this.act !== null;
  }

  start(): void {
    this.set(0, false);
  }

  // The pointer entered or left the scene.
  hover(over: boolean): void {
    if (this.act !== null && over !== this.paused) this.set(this.act, over);
  }

  end(): void {
    this.set(null);
  }

  // The next act, or the end after the last.
  next(): void {
    if (this.act === null) return;
    this.set(this.act + 1 < ACTS.length ? this.act + 1 : null);
  }

  back(): void {
    if (this.act !== null && this.act > 0) this.set(this.act - 1);
  }

  // The current bar filled up; with reduced motion no bar runs and an end
  // that still arrives is not the player's.
  barEnded(reducedMotion: boolean): void {
    if (!reducedMotion) this.next();
  }

  // A key press: true when the tour took it.
  key(event: TourKey): boolean {
    if (this.act === null || event.metaKey || event.ctrlKey || event.altKey) return false;
    if (event.key === 'Escape') this.end();
    else if (event.key === 'ArrowRight') this.next();
    else if (event.key === 'ArrowLeft') this.back();
    else return false;
    return true;
  }
}
