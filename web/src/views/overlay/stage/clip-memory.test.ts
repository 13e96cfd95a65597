// Ambient clips kept in memory: each read once, refused when the server
// answers in part or the clip is too large, and released only when no
// element plays it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLIP_MEMORY_ENTRIES, CLIP_MEMORY_MAX_BYTES, ClipMemory } from './clip-memory';

interface Answer {
  status: number;
  bytes: number;
  declared?: number;
}

let answers: Map<string, Answer>;
let fetched: string[];
let made: number;
let revoked: string[];

beforeEach(() => {
  answers = new Map();
  fetched = [];
  made = 0;
  revoked = [];
  vi.stubGlobal('fetch', (url: string) => {
    fetched.push(url);
    const answer = answers.get(url) ?? { status: 200, bytes: 100 };
    const headers = new Headers({ 'Content-Length': String(answer.declared ?? answer.bytes) });
    return Promise.resolve(new Response(answer.bytes ? new Uint8Array(answer.bytes) : null, { status: answer.status, headers }));
  });
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:clip-${++made}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => void revoked.push(url));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('clip memory', () => {
  it('reads a clip once and hands out the same object URL', async () => {
    const memory = new ClipMemory(() => false);
    const [first, second] = await Promise.all([memory.objectUrl('/idle.mp4'), memory.objectUrl('/idle.mp4')]);
    expect(first).toBe('blob:clip-1');
    expect(await memory.objectUrl('/idle.mp4')).toBe(first);
    expect(second).toBe(first);
    expect(fetched).toEqual(['/idle.mp4']);
  });

  it('forgets a clip whose bytes did not play, so the next ask reads it again', async () => {
    const memory = new ClipMemory(() => false);
    const first = await memory.objectUrl('/idle.mp4');
    memory.forget('/idle.mp4');
    expect(revoked).toEqual([first]);
    expect(await memory.objectUrl('/idle.mp4')).not.toBe(first);
    expect(fetched).toEqual(['/idle.mp4', '/idle.mp4']);
  });

  it('refuses what it cannot hold whole, and tries again at the next ask', async () => {
    const cases: [string, Answer, string][] = [
      ['/part.mp4', { status: 206, bytes: 100 }, 'HTTP 206'],
      ['/gone.mp4', { status: 404, bytes: 10 }, 'HTTP 404'],
      ['/empty.mp4', { status: 200, bytes: 0 }, '视频为空。'],
      ['/large.mp4', { status: 200, bytes: 10, declared: CLIP_MEMORY_MAX_BYTES + 1 }, '视频过大'],
    ];
    const memory = new ClipMemory(() => false);
    for (const [url, answer, error] of cases) {
      answers.set(url, answer);
      await expect(memory.objectUrl(url), url).rejects.toThrow(error);
      answers.delete(url);
      expect(await memory.objectUrl(url), url).toMatch(/^blob:/);
    }
    expect(revoked).toEqual([]);
  });

  it('drops the oldest clips beyond its limit, but none an element plays', async () => {
    const playing = new Set(['blob:clip-1']);
    const memory = new ClipMemory((url) => playing.has(url));
    for (let i = 0; i <= CLIP_MEMORY_ENTRIES; ++i) await memory.objectUrl(`/clip-${i}.mp4`);
    // The first is playing: the second goes instead.
    expect(revoked).toEqual(['blob:clip-2']);
    expect(await memory.objectUrl('/clip-0.mp4')).toBe('blob:clip-1');
    await memory.objectUrl('/clip-1.mp4');
    expect(fetched.filter((url) => url === '/clip-1.mp4')).toHaveLength(2);
  });

  it('releases every clip when the player closes, and reads none after', async () => {
    const memory = new ClipMemory(() => true);
    await memory.objectUrl('/a.mp4');
    const late = memory.objectUrl('/b.mp4');
    memory.dispose();
    await expect(late).rejects.toThrow();
    await expect(memory.objectUrl('/c.mp4')).rejects.toThrow('播放器已关闭。');
    expect(revoked.sort()).toEqual(['blob:clip-1', 'blob:clip-2']);
  });
});
