// A fake of the shell's page globals and invoke channel for unit tests: the
// commands answer from a table of handlers, events are dispatched by hand.
import { vi } from 'vitest';
import type { ShellGlobals } from '../bridge';

export type Handler = (args: any) => unknown;

export interface FakeShell {
  globals: ShellGlobals;
  calls: { command: string; args: any }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
}

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const listeners = new Map();
  const globals: ShellGlobals = {
    label: 'pet',
    mediaOrigin: 'http://127.0.0.1:4242',
    mediaToken: 'token',
    listeners,
    dispatch(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb({ event, payload });
    },
  };
  const fake: FakeShell = {
    globals,
    calls: [],
    handlers: { 'plugin:event|listen': () => null, ...handlers },
    emit: (event, payload) => globals.dispatch(event, payload),
  };
  (globalThis as any).window = { __TULV__: globals };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.replace('ipc://localhost/', ''));
      const args = JSON.parse(String(init.body));
      fake.calls.push({ command, args });
      const handler = fake.handlers[command];
      if (!handler) return new Response(JSON.stringify({ error: `no handler: ${command}` }), { status: 400 });
      try {
        return new Response(JSON.stringify((await handler(args)) ?? null), { status: 200 });
      } catch (error) {
        return new Response(JSON.stringify({ error: String(error) }), { status: 400 });
      }
    }),
  );
  return fake;
}

export function removeFakeShell(): void {
  vi.unstubAllGlobals();
  delete (globalThis as any).window;
}

// Lets pending promise callbacks run.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
