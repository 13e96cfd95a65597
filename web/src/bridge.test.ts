// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { announceReady, convertFileSrc, emitTo, invoke, listen, sendCommand, INVOKE_HEADER } from './bridge';
import { installErrorReporting, resetLoggerForTests } from './logging';
import { installFakeShell, removeFakeShell, type FakeShell } from './testing/fake-shell';
import { settle } from './testing/settle';

function answer(status: number, body: string) {
  return Promise.resolve(new Response(body, { status }));
}

describe('bridge', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    installFakeShell();
    fetchMock = vi.fn(() => answer(200, 'null'));
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(removeFakeShell);

  it('posts JSON arguments with the invoke header to the command address', async () => {
    fetchMock.mockImplementationOnce(() => answer(200, '{"ok":true}'));
    await expect(invoke('plugin:event|listen', { event: 'x' })).resolves.toEqual({ ok: true });
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe('ipc://localhost/plugin%3Aevent%7Clisten');
    expect(init.method).toBe('POST');
    expect(init.headers[INVOKE_HEADER]).toBe('1');
    expect(init.headers['Content-Type']).toBe('application/json');
    expect(init.body).toBe('{"event":"x"}');
  });

  it('sends raw bytes as they are', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    await sendCommand('upload', bytes);
    const [, init] = fetchMock.mock.calls[0] ?? [];
    expect(init.headers['Content-Type']).toBe('application/octet-stream');
    expect(init.body).toBe(bytes);
  });

  it('rejects with the error text of an error answer', async () => {
    fetchMock.mockImplementationOnce(() => answer(400, '{"error":"请先登录后再使用 Tulv。"}'));
    await expect(invoke('login', { token: 't', method: 'apple' })).rejects.toBe('请先登录后再使用 Tulv。');
    fetchMock.mockImplementationOnce(() => answer(500, 'not json'));
    await expect(sendCommand('x')).rejects.toBe('命令 x 的回答无法读取。');
    fetchMock.mockImplementationOnce(() => Promise.reject(new TypeError('Load failed')));
    await expect(sendCommand('x')).rejects.toBe('命令 x 无法送达。');
  });

  it('delivers dispatched events to listeners until they stop', async () => {
    const seen: unknown[] = [];
    const stop = await listen('test-event', (e) => seen.push(e.payload));
    window.__TULV__!.dispatch('test-event', 1);
    window.__TULV__!.dispatch('other', 2);
    stop();
    window.__TULV__!.dispatch('test-event', 3);
    expect(seen).toEqual([1]);
  });

  it('hears an event dispatched while the core acknowledges the subscription', async () => {
    let acknowledge!: () => void;
    fetchMock.mockImplementationOnce(() => new Promise<Response>((resolve) => (acknowledge = () => resolve(new Response('null')))));
    const seen: unknown[] = [];
    const listening = listen('test-event', (e) => seen.push(e.payload));
    window.__TULV__!.dispatch('test-event', 'early');
    acknowledge();
    await listening;
    expect(seen).toEqual(['early']);
  });

  it('does not listen when the shell refuses the subscription', async () => {
    fetchMock.mockImplementationOnce(() => answer(400, '{"error":"窗口 pin-1 无权调用 plugin:event|listen。"}'));
    await expect(listen('test-event', () => {})).rejects.toContain('无权');
    expect(window.__TULV__!.listeners.get('test-event')).toBeUndefined();
  });

  it('announces readiness only after the subscriptions made before it were acknowledged', async () => {
    let acknowledge!: () => void;
    fetchMock.mockImplementationOnce(() => new Promise<Response>((resolve) => (acknowledge = () => resolve(new Response('null')))));
    const listening = listen('test-event', () => {});
    const ready = announceReady();
    await settle();
    const sent = () => fetchMock.mock.calls.map(([url]) => decodeURIComponent(String(url).replace('ipc://localhost/', '')));
    expect(sent()).toEqual(['plugin:event|listen']);
    acknowledge();
    await Promise.all([listening, ready]);
    expect(sent()).toEqual(['plugin:event|listen', 'plugin:event|ready']);
  });

  it('emitTo names the target window', async () => {
    await emitTo('chat', 'reply-heard', { words: 2 });
    expect(JSON.parse(fetchMock.mock.calls[0]?.[1].body)).toEqual({
      target: 'chat',
      event: 'reply-heard',
      payload: { words: 2 },
    });
  });

  it('converts paths to media server addresses', () => {
    const base = 'http://127.0.0.1:4242/token';
    expect(convertFileSrc('/home/a b/clip.mp4', 'asset')).toBe(`${base}/asset/%2Fhome%2Fa%20b%2Fclip.mp4`);
    expect(convertFileSrc('object/abc', 'stream')).toBe(`${base}/stream/object/abc`);
    expect(convertFileSrc('/reply/index.m3u8', 'stream')).toBe(`${base}/stream/reply/index.m3u8`);
  });
});

describe('a listener that throws', () => {
  let shell: FakeShell;
  beforeEach(() => {
    resetLoggerForTests();
    shell = installFakeShell({ log_client_event: () => null });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installErrorReporting();
  });
  afterEach(() => {
    removeFakeShell();
    vi.restoreAllMocks();
  });

  it('is logged once as listener_failed and keeps no other listener from hearing', async () => {
    const heard: string[] = [];
    await listen('test-event', () => heard.push('first'));
    await listen('test-event', () => {
      throw new Error('kaputt');
    });
    await listen('test-event', () => heard.push('third'));
    shell.emit('test-event', 1);
    shell.emit('test-event', 2);
    await settle();
    expect(heard).toEqual(['first', 'third', 'first', 'third']);
    const failures = shell.calls
      .filter((c) => c.command === 'log_client_event' && c.args.event === 'listener_failed')
      .map((c) => [c.args.level, c.args.data.event, c.args.data.message]);
    expect(failures).toEqual([['error', 'test-event', 'kaputt']]);
  });
});
