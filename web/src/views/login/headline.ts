// The sign-in headline's rotation as data: which line shows, numbered so
// that the view replays the entrance of each new one, a new line every few
// seconds while the rotation runs and the window is in sight, none while it
// is away (it goes on from where it was when the window comes back). The
// clock is handed in, so that a test moves it.
import type { CatalogueKey } from '../../i18n';

export const HEADLINE_KEYS = ['signIn.headline.grow', 'signIn.headline.talk', 'signIn.headline.love'] as const satisfies readonly CatalogueKey[];
export const HEADLINE_INTERVAL_MS = 4000;

export interface HeadlineTimers {
  set: (work: () => void, ms: number) => unknown;
  clear: (id: unknown) => void;
}

export interface ShownHeadline {
  key: CatalogueKey;
  // Counts the lines shown; a new number is a new entrance.
  serial: number;
}

export class HeadlineRotation {
  private shownCount = 0;
  private running = false;
  private away = false;
  private timer: unknown = null;

  constructor(
    private readonly timers: HeadlineTimers,
    private readonly show: (headline: ShownHeadline) => void,
  ) {}

  // Shows the next line at once and rotates from there; a second start
  // while it runs changes nothing.
  start(): void {
    if (this.running) return;
    this.running = true;
    this.advance();
  }

  stop(): void {
    this.running = false;
    this.disarm();
  }

  setAway(away: boolean): void {
    this.away = away;
    if (away) this.disarm();
    else if (this.running && this.timer === null) this.arm();
  }

  private advance(): void {
    const key = HEADLINE_KEYS[this.shownCount % HEADLINE_KEYS.length]!;
    this.shownCount += 1;
    this.show({ key, serial: this.shownCount });
    this.arm();
  }

  private arm(): void {
    this.disarm();
    if (!this.running || this.away) return;
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.advance();
    }, HEADLINE_INTERVAL_MS);
  }

  private disarm(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }
}
