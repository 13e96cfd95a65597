// The page's side of the shell: commands to the core over the invoke
// channel, events from the core and from other windows, addresses of the
// loopback media server, and the readiness announcement.
//
// The shell installs `window.__TULV__` at document start (the window's
// label, the media server's origin and token, the listener table and the
// dispatcher it calls). Events for this window wait in the shell until the
// page announces readiness, so listeners registered while the modules run
// see every event in order.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

type Listener = (event: ShellEvent<any>) => void;

export interface ShellGlobals {
  label: string;
  mediaOrigin: string;
  mediaToken: string;
  listeners: Map<string, Set<Listener>>;
  dispatch(event: string, payload: unknown): void;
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

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | undefined;

// Sends one command; resolves with its value, rejects with its one error text.
export async function invoke<T = unknown>(command: string, args?: InvokeArgs): Promise<T> {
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
  } catch (error) {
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
  return value as T;
}

// Subscribes to an event for this window; resolves with the function that
// ends the subscription.
export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<() => void> {
  await invoke('plugin:event|listen', { event });
  const table = globals().listeners;
  let set = table.get(event);
  if (!set) {
    set = new Set();
    table.set(event, set);
  }
  const entry: Listener = (e) => handler(e as ShellEvent<T>);
  set.add(entry);
  return () => {
    set!.delete(entry);
  };
}

export async function once<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  let stop: (() => void) | undefined;
  let fired = false;
  stop = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    stop?.();
    handler(e);
  });
  return stop;
}

// Sends an event to another window's page without passing through the core.
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });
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

let announced = false;

// Tells the shell that this page's modules ran and its listeners are in
// place; the events queued for this window follow.
export async function announceReady(): Promise<void> {
  if (announced) return;
  announced = true;
  await invoke('plugin:event|ready');
}
