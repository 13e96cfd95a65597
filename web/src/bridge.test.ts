import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { convertFileSrc, emitTo, invoke, listen, INVOKE_HEADER, type ShellGlobals } from './bridge';

function installShell(): ShellGlobals {
  const listeners = new Map();
  const g: ShellGlobals = {
    label: 'pet',
    mediaOrigin: 'http://127.0.0.1:4242',
    mediaToken: '0123456789abcdef0123456789abcdef',
    listeners,
    dispatch(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb({ event, payload });
    },
  };
  (globalThis as any).window = { __TULV__: g };
  return g;
}

function answer(status: number, body: string) {
  return Promise.resolve(new Response(body, { status }));
}

describe('bridge', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    installShell();
    fetchMock = vi.fn(() => answer(200, 'null'));
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (globalThis as any).window;
  });

  it('posts JSON arguments with the invoke header to the command address', async () => {
    fetchMock.mockImplementationOnce(() => answer(200, '{"ok":true}'));
    await expect(invoke('plugin:event|listen', { event: 'x' })).resolves.toEqual({ ok: true });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('ipc://localhost/plugin%3Aevent%7Clisten');
    expect(init.method).toBe('POST');
    expect(init.headers[INVOKE_HEADER]).toBe('1');
    expect(init.headers['Content-Type']).toBe('application/json');
    expect(init.body).toBe('{"event":"x"}');
  });

  it('sends raw bytes as they are', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    await invoke('upload', bytes);
    const [, init] = fetchMock.mock.calls[0];
    expect(init.headers['Content-Type']).toBe('application/octet-stream');
    expect(init.body).toBe(bytes);
  });

  it('rejects with the error text of an error answer', async () => {
    fetchMock.mockImplementationOnce(() => answer(400, '{"error":"请先登录后再使用 Tulv。"}'));
    await expect(invoke('send_message', { text: 'hi' })).rejects.toBe('请先登录后再使用 Tulv。');
    fetchMock.mockImplementationOnce(() => answer(500, 'not json'));
    await expect(invoke('x')).rejects.toBe('命令 x 的回答无法读取。');
    fetchMock.mockImplementationOnce(() => Promise.reject(new TypeError('Load failed')));
    await expect(invoke('x')).rejects.toBe('命令 x 无法送达。');
  });

  it('delivers dispatched events to listeners until they stop', async () => {
    const seen: unknown[] = [];
    const stop = await listen<number>('tick', (e) => seen.push(e.payload));
    window.__TULV__!.dispatch('tick', 1);
    window.__TULV__!.dispatch('other', 2);
    stop();
    window.__TULV__!.dispatch('tick', 3);
    expect(seen).toEqual([1]);
  });

  it('does not listen when the shell refuses the subscription', async () => {
    fetchMock.mockImplementationOnce(() => answer(400, '{"error":"窗口 pin-1 无权调用 plugin:event|listen。"}'));
    await expect(listen('tick', () => {})).rejects.toContain('无权');
    expect(window.__TULV__!.listeners.get('tick')).toBeUndefined();
  });

  it('emitTo names the target window', async () => {
    await emitTo('chat', 'reply-heard', { words: 2 });
    expect(JSON.parse(fetchMock.mock.calls[0][1].body)).toEqual({
      target: 'chat',
      event: 'reply-heard',
      payload: { words: 2 },
    });
  });

  it('converts paths to media server addresses', () => {
    const base = 'http://127.0.0.1:4242/0123456789abcdef0123456789abcdef';
    expect(convertFileSrc('/home/a b/clip.mp4', 'asset')).toBe(`${base}/asset/%2Fhome%2Fa%20b%2Fclip.mp4`);
    expect(convertFileSrc('object/abc', 'stream')).toBe(`${base}/stream/object/abc`);
    expect(convertFileSrc('/reply/index.m3u8', 'stream')).toBe(`${base}/stream/reply/index.m3u8`);
  });
});
