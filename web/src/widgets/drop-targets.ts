// Where dropped files can go: the account's other devices (from `devices`)
// and which of them answered the last reachability probe
// (`nearby_devices`), and the most recent friends (from `friends`). Probes
// are numbered: only the newest one's answer counts, and while one runs
// every device counts as usable.
import { playerCopy } from '../i18n';
import { readFriends as readFriendsRecord } from './friends-record';

export interface Device {
  id: string;
  name: string;
  kind: string;
  platform: string;
  // Unix seconds of the device's last beat.
  seen: number;
}

export interface Friend {
  handle: string;
  name: string;
}

export const MAX_FRIENDS = 5;

export interface TargetDeps {
  invoke(command: 'devices' | 'nearby_devices' | 'friends'): Promise<unknown>;
  warn(event: string, error: unknown): void;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// One device of a `devices` answer; none for an entry without an id.
export function readDevice(value: unknown): Device | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== 'string' || v.id === '') return null;
  return {
    id: v.id,
    name: text(v.name),
    kind: text(v.kind),
    platform: text(v.platform),
    seen: typeof v.seen === 'number' && Number.isFinite(v.seen) ? v.seen : 0,
  };
}

// The most recent friends of a `friends` answer, the most recent
// friendship first; an answer that is no friends record is refused, as the
// friends page refuses it.
function recentFriends(answer: unknown): Friend[] {
  return [...readFriendsRecord(answer).friends]
    .sort((a, b) => b.since - a.since)
    .slice(0, MAX_FRIENDS)
    .map(({ handle, name }) => ({ handle, name }));
}

// The device's own name, else a name for its kind and platform.
export function deviceTitle(device: Device): string {
  if (device.name) return device.name;
  if (device.kind === 'phone') {
    if (device.platform === 'ios') return playerCopy('devices.iphone');
    if (device.platform === 'android') return playerCopy('devices.androidPhone');
    return playerCopy('devices.phone');
  }
  return playerCopy('devices.computer');
}

export class DropTargets {
  others: Device[] = [];
  friends: Friend[] = [];
  listed = false;
  private names = new Map<string, string>();
  // None: unknown (no answer yet, or a probe under way).
  private reachable: Set<string> | null = null;
  private probes = 0;

  constructor(
    private readonly deps: TargetDeps,
    private readonly onProbeDone: () => void,
  ) {}

  // Both lists are asked at once; the friends' answer is taken after the
  // devices'.
  async load(): Promise<void> {
    const friends = this.deps
      .invoke('friends')
      .then(recentFriends)
      .catch((error: unknown) => {
        this.deps.warn('drop_friends_failed', error);
        return [];
      });
    try {
      const answer = (await this.deps.invoke('devices')) as { devices?: unknown; self?: unknown } | null;
      const all = (Array.isArray(answer?.devices) ? answer.devices : []).map(readDevice).filter((d) => d !== null);
      const self = text(answer?.self);
      this.others = all.filter((d) => d.id !== self).sort((a, b) => b.seen - a.seen);
      this.names = new Map(all.map((d) => [d.id, d.name]));
      this.listed = true;
    } catch (error) {
      this.listed = false;
      this.deps.warn('drop_devices_failed', error);
    }
    this.friends = await friends;
  }

  async probe(): Promise<void> {
    const number = (this.probes += 1);
    this.reachable = null;
    let found: Set<string>;
    try {
      const ids = await this.deps.invoke('nearby_devices');
      found = new Set(Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : []);
    } catch (error) {
      this.deps.warn('drop_probe_failed', error);
      found = new Set();
    }
    if (number !== this.probes) return;
    this.reachable = found;
    this.onProbeDone();
  }

  probing(): boolean {
    return this.reachable === null;
  }

  usable(device: Device): boolean {
    return this.reachable === null || this.reachable.has(device.id);
  }

  knows(id: string): boolean {
    return this.names.has(id);
  }

  title(device: Device): string {
    return deviceTitle(device);
  }

  name(id: string): string {
    const other = this.others.find((d) => d.id === id);
    if (other) return deviceTitle(other);
    return this.names.get(id) || playerCopy('devices.computer');
  }
}
