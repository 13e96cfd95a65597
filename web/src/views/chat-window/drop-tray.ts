// The chat's drop tray as data: files dragged onto the chat window (or onto
// the pet while the chat is open, relayed by the pet's page) collect above
// the message box, and a row of chips offers the player's other devices and
// recent friends as where they go. The composer's send button hands them
// over instead of sending a chat message. The view draws `view()`; every
// change calls `changed`. Timers come from the caller, so the tests drive
// time themselves.
import type { Device, DropTargets, Friend } from '../../widgets/drop-targets';

export const ARM_MS = 3000;

export type TrayTarget = { kind: 'device'; id: string } | { kind: 'friend'; handle: string };

export type DragType = 'enter' | 'over' | 'drop' | 'leave';

export interface TrayDeps {
  targets: DropTargets;
  // The paths that may be previewed.
  preview(paths: string[]): Promise<unknown>;
  setTimer(work: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  warn(event: string, error: unknown): void;
}

export interface TrayChip {
  target: TrayTarget;
  label: string;
  state: 'probing' | 'near' | 'away';
  selected: boolean;
  // The device's kind (for its icon); empty for a friend.
  kind: string;
}

export interface TrayView {
  armed: boolean;
  files: { path: string; name: string; preview: boolean }[];
  // Only while files are present: loading, no target at all, or the chips.
  row: 'hidden' | 'loading' | 'empty' | 'chips';
  chips: TrayChip[];
}

// The last non-empty part of a path split at slashes and back slashes.
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts.at(-1) ?? path;
}

const sameTarget = (a: TrayTarget | null, b: TrayTarget | null) =>
  a !== null &&
  b !== null &&
  (a.kind === 'device' ? b.kind === 'device' && a.id === b.id : b.kind === 'friend' && a.handle === b.handle);

export class DropTray {
  private paths: string[] = [];
  private previews = new Set<string>();
  private armed = false;
  private armTimer: unknown = null;
  private loadingTargets = false;
  // The device list has loaded once: later loads keep its chips on show,
  // even after one of them failed.
  private everListed = false;
  private chosen: TrayTarget | null = null;
  private loadGeneration = 0;
  private relayed = false;
  // Voice input idle and the permission sheet closed: drops are taken.
  private enabled = true;
  private disposed = false;

  constructor(
    private readonly deps: TrayDeps,
    private readonly changed: () => void,
  ) {}

  setEnabled(enabled: boolean): void {
    this.enabled = enabled;
  }

  active(): boolean {
    return this.armed;
  }

  files(): string[] {
    return [...this.paths];
  }

  target(): TrayTarget | null {
    return this.paths.length > 0 ? this.chosen : null;
  }

  // The chat window's own drag events.
  onOwnDrag(type: DragType, paths: string[]): void {
    if (type === 'enter') {
      this.relayed = false;
      this.arm();
    } else if (type === 'over') {
      if (this.armed) this.restartArmTimer();
    } else if (type === 'drop') {
      this.relayed = false;
      this.add(paths);
    } else {
      this.disarm();
    }
  }

  // A drag over the pet, passed on while the chat is open.
  onRelay(type: DragType, paths: string[]): void {
    if (type === 'enter') {
      this.relayed = this.arm();
      return;
    }
    if (type === 'over') {
      if (this.relayed && this.armed) this.restartArmTimer();
      return;
    }
    if (type === 'drop' && this.relayed) {
      this.relayed = false;
      this.add(paths);
    } else if (type === 'leave' && this.relayed) {
      this.disarm();
    }
    this.relayed = false;
  }

  // Escape while armed disarms; true when it did (the key goes no further).
  escape(): boolean {
    if (!this.armed) return false;
    this.disarm();
    return true;
  }

  add(paths: string[]): void {
    this.disarm();
    if (!this.enabled) return;
    const fresh = [...new Set(paths)].filter((path) => !this.paths.includes(path));
    if (fresh.length === 0) return;
    const wasEmpty = this.paths.length === 0;
    this.paths.push(...fresh);
    if (wasEmpty) void this.loadTargets();
    void this.askPreviews(fresh);
    this.changed();
  }

  remove(path: string): void {
    if (!this.paths.includes(path)) return;
    if (this.paths.length === 1) return this.clear();
    this.paths = this.paths.filter((p) => p !== path);
    this.previews.delete(path);
    this.changed();
  }

  clear(): void {
    this.paths = [];
    this.previews.clear();
    this.changed();
  }

  // A chip pressed (or Enter or Space on it): only a reachable one, and
  // only when it is not the current target.
  choose(target: TrayTarget): void {
    const chip = this.chips().find((c) => sameTarget(c.target, target));
    if (!chip || chip.state !== 'near' || sameTarget(this.chosen, target)) return;
    this.chosen = target;
    this.changed();
  }

  // A preview picture failed to load: the icon stays.
  previewFailed(path: string): void {
    if (this.previews.delete(path)) this.changed();
  }

  // The targets' probe answered.
  probeDone(): void {
    if (this.disposed) return;
    this.pick();
    this.changed();
  }

  view(): TrayView {
    const targets = this.deps.targets;
    const chips = this.chips();
    const row =
      this.paths.length === 0
        ? 'hidden'
        : this.loadingTargets
          ? 'loading'
          : targets.others.length === 0 && targets.friends.length === 0
            ? 'empty'
            : 'chips';
    return {
      armed: this.armed,
      files: this.paths.map((path) => ({ path, name: fileName(path), preview: this.previews.has(path) })),
      row,
      chips: row === 'chips' ? chips : [],
    };
  }

  dispose(): void {
    this.disposed = true;
    this.deps.clearTimer(this.armTimer);
  }

  private arm(): boolean {
    if (!this.enabled) return false;
    this.armed = true;
    this.restartArmTimer();
    void this.loadTargets();
    this.changed();
    return true;
  }

  private disarm(): void {
    const was = this.armed;
    this.armed = false;
    this.deps.clearTimer(this.armTimer);
    this.armTimer = null;
    if (was) this.changed();
  }

  private restartArmTimer(): void {
    this.deps.clearTimer(this.armTimer);
    this.armTimer = this.deps.setTimer(() => {
      this.armTimer = null;
      if (!this.disposed) this.disarm();
    }, ARM_MS);
  }

  private async loadTargets(): Promise<void> {
    const generation = (this.loadGeneration += 1);
    const targets = this.deps.targets;
    if (!this.everListed) this.loadingTargets = true;
    this.changed();
    await targets.load();
    if (targets.listed) this.everListed = true;
    if (this.disposed || generation !== this.loadGeneration) return;
    this.loadingTargets = false;
    void targets.probe();
    this.pick();
    this.changed();
  }

  // A chosen friend stays while still a friend; a chosen device while it is
  // listed and (probing or) reachable; otherwise the most recently seen
  // reachable device. Friends are never chosen for the player.
  private pick(): void {
    const targets = this.deps.targets;
    const chosen = this.chosen;
    if (chosen?.kind === 'friend' && targets.friends.some((f) => f.handle === chosen.handle)) return;
    if (chosen?.kind === 'device') {
      const device = targets.others.find((d) => d.id === chosen.id);
      if (device && targets.usable(device)) return;
    }
    this.chosen = null;
    if (targets.probing()) return;
    const newest = targets.others.find((d) => targets.usable(d));
    if (newest) this.chosen = { kind: 'device', id: newest.id };
  }

  private chips(): TrayChip[] {
    const targets = this.deps.targets;
    const state = (d: Device): TrayChip['state'] => (targets.probing() ? 'probing' : targets.usable(d) ? 'near' : 'away');
    const devices = [...targets.others]
      .sort((a, b) => Number(targets.usable(b)) - Number(targets.usable(a)) || b.seen - a.seen)
      .map(
        (d): TrayChip => ({
          target: { kind: 'device', id: d.id },
          label: targets.title(d),
          state: state(d),
          selected: this.chosen?.kind === 'device' && this.chosen.id === d.id,
          kind: d.kind,
        }),
      );
    const friends = targets.friends.map(
      (f: Friend): TrayChip => ({
        target: { kind: 'friend', handle: f.handle },
        label: f.name,
        state: 'near',
        selected: this.chosen?.kind === 'friend' && this.chosen.handle === f.handle,
        kind: '',
      }),
    );
    return [...devices, ...friends];
  }

  private async askPreviews(paths: string[]): Promise<void> {
    let answered: unknown;
    try {
      answered = await this.deps.preview(paths);
    } catch (error) {
      this.deps.warn('drop_preview_failed', error);
      return;
    }
    if (this.disposed || !Array.isArray(answered)) return;
    for (const path of answered) if (typeof path === 'string' && this.paths.includes(path)) this.previews.add(path);
    this.changed();
  }
}
