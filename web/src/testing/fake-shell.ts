// A fake of the shell's page globals and invoke channel for unit and
// component tests: the globals are the shell's own (shell-globals.js), the
// commands answer from a table of handlers, events are dispatched by hand.
// In a DOM environment the globals go on its window (once per file, the
// listeners emptied for each test); elsewhere on a stand-in window.
import { vi } from 'vitest';
import type { ShellGlobals } from '../bridge';
import { installShellGlobals } from '../shell-globals.js';

export type Handler = (args: any) => unknown;

export interface FakeShell {
  globals: ShellGlobals;
  calls: { command: string; args: any }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
}

const hasDom = () => typeof document !== 'undefined';

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const target: any = hasDom() ? window : ((globalThis as any).window = { location: { protocol: 'tulv:' }, console });
  if (!target.__TULV__) {
    installShellGlobals(target, {
      protocol: target.location.protocol,
      label: 'pet',
      mediaOrigin: 'http://127.0.0.1:4242',
      mediaToken: 'token',
    });
  }
  const globals: ShellGlobals = target.__TULV__;
  globals.listeners.clear();
  const fake: FakeShell = {
    globals,
    calls: [],
    handlers: { 'plugin:event|listen': () => null, 'plugin:event|ready': () => null, ...handlers },
    emit: (event, payload) => globals.dispatch(event, payload),
  };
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
  if (!hasDom()) delete (globalThis as any).window;
}

// An answer a test gives by hand.
export interface HeldAnswer {
  resolve(value: unknown): void;
  reject(error: string): void;
}

// Makes `command` wait: each call queues its answer in the list returned,
// for the test to settle when it chooses.
export function holdCommand(shell: FakeShell, command: string): HeldAnswer[] {
  const queue: HeldAnswer[] = [];
  shell.handlers[command] = () => new Promise((resolve, reject) => queue.push({ resolve, reject }));
  return queue;
}
