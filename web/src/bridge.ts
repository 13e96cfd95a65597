// The page's side of the shell: commands to the core over the invoke
// channel, events from the core and from other windows, addresses of the
// loopback media server, and the readiness announcement.
//
// The shell installs `window.__TULV__` at document start (shell-globals.js:
// the window's label, the media server's origin and token, the listener
// table and the dispatcher it calls). Events for this window wait in the
// shell until the page announces readiness; the announcement waits for
// every subscription made before it, so listeners registered while the view
// mounts see every event in order.
import type {
  CommandName,
  EventName,
  Events,
  InvokeArgsFor,
  ResultOf,
} from './bridge-map';

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

type Listener = (event: ShellEvent<unknown>) => void;
export type ListenerFailure = (event: string, error: unknown) => void;

export interface ShellGlobals {
  label: string;
  mediaOrigin: string;
  mediaToken: string;
  listeners: Map<string, Set<Listener>>;
  dispatch(event: string, payload: unknown): void;
  onListenerFailure(handler: ListenerFailure): void;
}

declare global {
  interface Window {
    __TULV__?: ShellGlobals;
  }
}

// A header that a `no-cors` request cannot carry: the shell refuses invokes
// without it, since WebKit sends custom schemes no CORS preflight.
export const INVOKE_HEADER = 'X-Tulv-Invoke';
export const INVOKE_ORIGIN = 'ipc://localhost';

// True inside the web-view shell, false in an ordinary browser: services that
// need the shell do nothing outside it.
export function inShell(): boolean {
  return globalThis.window?.__TULV__ !== undefined;
}

function globals(): ShellGlobals {
  const g = globalThis.window?.__TULV__;
  if (!g) throw new Error('Tulv shell bridge is not available');
  return g;
}

export function currentLabel(): string {
  return globals().label;
}

export type RawArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | undefined;

// Sends one command by name, unchecked: the diagnostics view's echo commands
// and the bridge's own tests only. Views use `invoke`.
export async function sendCommand(command: string, args?: RawArgs): Promise<unknown> {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  let response: Response;
  try {
    response = await fetch(`${INVOKE_ORIGIN}/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: {
        'Content-Type': raw ? 'application/octet-stream' : 'application/json',
        [INVOKE_HEADER]: '1',
      },
      body: raw ? (args as BodyInit) : JSON.stringify(args ?? {}),
    });
  } catch {
    throw `命令 ${command} 无法送达。`;
  }
  const text = await response.text();
  let value: unknown = null;
  if (text.length > 0) {
    try {
      value = JSON.parse(text);
    } catch {
      throw `命令 ${command} 的回答无法读取。`;
    }
  }
  if (!response.ok) {
    const error = (value as { error?: unknown } | null)?.error;
    throw typeof error === 'string' ? error : `命令 ${command} 失败（${response.status}）。`;
  }
  return value;
}

// Sends one command; resolves with its value, rejects with its one error text.
export function invoke<C extends CommandName>(command: C, ...args: InvokeArgsFor<C>): Promise<ResultOf<C>> {
  return sendCommand(command, args[0] as RawArgs) as Promise<ResultOf<C>>;
}

// Subscriptions whose acknowledgement is still on its way: readiness waits
// for them.
const pendingSubscriptions = new Set<Promise<unknown>>();

// Subscribes to an event for this window; resolves with the function that
// ends the subscription. The listener is in the table at once, so an event
// dispatched while the core acknowledges is not lost; a refused
// subscription takes it out again.
export async function listen<E extends EventName>(
  event: E,
  handler: (event: ShellEvent<Events[E]>) => void,
): Promise<() => void> {
  const table = globals().listeners;
  let set = table.get(event);
  if (!set) {
    set = new Set();
    table.set(event, set);
  }
  const entry: Listener = (e) => handler(e as ShellEvent<Events[E]>);
  const listeners = set;
  listeners.add(entry);
  const stop = () => {
    listeners.delete(entry);
    if (listeners.size === 0 && table.get(event) === listeners) table.delete(event);
  };
  const acknowledged = invoke('plugin:event|listen', { event });
  pendingSubscriptions.add(acknowledged);
  try {
    await acknowledged;
  } catch (error) {
    stop();
    throw error;
  } finally {
    pendingSubscriptions.delete(acknowledged);
  }
  return stop;
}

// Sends an event to another window's page without passing through the core.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
}

export type MediaProtocol = 'stream' | 'asset';

// The address of a `stream` route or of a local file admitted to the asset
// scope, on the loopback media server (WebKit plays no media from custom
// schemes).
export function convertFileSrc(path: string, protocol: MediaProtocol = 'asset'): string {
  const g = globals();
  const base = `${g.mediaOrigin}/${g.mediaToken}/${protocol}/`;
  if (protocol === 'stream') {
    return base + path.replace(/^\/+/, '').split('/').map(encodeURIComponent).join('/');
  }
  return base + encodeURIComponent(path);
}

// Where a listener's failure goes (the page's client log, once installed).
export function reportListenerFailures(handler: ListenerFailure): void {
  globalThis.window?.__TULV__?.onListenerFailure(handler);
}

let announced = false;

// Tells the shell that this page's modules ran and its listeners are in
// place; the events queued for this window follow. Subscriptions made
// before are acknowledged first (a refused one is the view's concern, not
// a reason to stay silent).
export async function announceReady(): Promise<void> {
  if (announced) return;
  announced = true;
  await Promise.allSettled([...pendingSubscriptions]);
  await invoke('plugin:event|ready');
}
