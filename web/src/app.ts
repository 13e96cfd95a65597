// Small page utilities every view uses: following the companion state,
// finding the elements of the page, the application version.
import { invoke, listen } from './bridge';
import type { AppSnapshot } from './bridge-map';

export type { AppSnapshot } from './bridge-map';

// Subscribes to `app-state` first, then fetches the snapshot, so no change
// between the two is lost; hands on every snapshot whose revision is not
// below the last one handed on.
export async function followAppState(callback: (snapshot: AppSnapshot) => void): Promise<() => void> {
  let last = -1;
  const accept = (snapshot: AppSnapshot) => {
    if (typeof snapshot?.revision !== 'number' || snapshot.revision < last) return;
    last = snapshot.revision;
    callback(snapshot);
  };
  const stop = await listen('app-state', (event) => {
    const payload = typeof event.payload === 'string' ? (JSON.parse(event.payload) as AppSnapshot) : event.payload;
    accept(payload);
  });
  try {
    accept(await invoke('get_snapshot'));
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}

export function requireElement<T extends Element>(
  selector: string,
  type: { new (...args: never[]): T },
  root: ParentNode = document,
): T {
  const found = root.querySelector(selector);
  if (!(found instanceof type)) throw new Error(`界面元素不存在：${selector}`);
  return found;
}

export function appVersion(): Promise<string> {
  return invoke('plugin:app|version');
}
