// The playback plan and its key as the pet view builds them from the
// companion state, and what a malformed state turns into.
import { describe, expect, it } from 'vitest';
import { planFromPlayback, playbackKey, readPetState, readPlayback, type Playback } from './plan';

const BASE = 'http://127.0.0.1:4242/token/stream/';

function playback(over: Partial<Playback> = {}): Playback {
  return {
    characterId: 'c1',
    ambient: { id: 'idle-1', kind: 'idle', url: `${BASE}clips/idle-1`, repeat: true },
    reply: null,
    replyLinger: { seconds: 3, msPerCharacter: 50 },
    ...over,
  };
}

describe('planFromPlayback and playbackKey', () => {
  const cases = [
    {
      name: 'a looping idle',
      in: playback(),
      plan: { ambient: { id: 'idle-1', url: `${BASE}clips/idle-1`, loop: true, audible: false }, reply: null },
      key: 'idle-1:true:',
    },
    {
      name: 'an action plays once and sounds',
      in: playback({ ambient: { id: 'wave', kind: 'action', url: 'u', repeat: false } }),
      plan: { ambient: { id: 'wave', url: 'u', loop: false, audible: true }, reply: null },
      key: 'wave:false:',
    },
    {
      name: 'a reply streams its playlist',
      in: playback({ reply: { requestId: 'r-9', stream: 'replies/r-9' } }),
      plan: {
        ambient: { id: 'idle-1', url: `${BASE}clips/idle-1`, loop: true, audible: false },
        reply: { id: 'r-9', url: `${BASE}replies/r-9/index.m3u8`, loop: false, audible: false },
      },
      key: 'idle-1:true:r-9',
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(planFromPlayback(c.in, BASE)).toEqual(c.plan);
      expect(playbackKey(c.in)).toBe(c.key);
    });
  }

  it('keeps the key when only the linger changes', () => {
    expect(playbackKey(playback({ replyLinger: { seconds: 9, msPerCharacter: 1 } }))).toBe(playbackKey(playback()));
  });
});

describe('reading the companion state', () => {
  it('turns malformed playback into none, and keeps a partial reply out', () => {
    const cases: [unknown, string | null][] = [
      [null, null],
      [{ characterId: 'c', ambient: { id: '', url: 'u' } }, null],
      [{ characterId: 'c', ambient: { id: 'a', url: 7 } }, null],
      [{ characterId: 'c', ambient: { id: 'a', url: 'u' }, reply: { requestId: 'r' } }, 'a:false:'],
      [{ characterId: 'c', ambient: { id: 'a', url: 'u', repeat: true }, reply: { requestId: 'r', stream: 's' } }, 'a:true:r'],
    ];
    for (const [value, key] of cases) {
      const read = readPlayback(value);
      expect(read && playbackKey(read), JSON.stringify(value)).toBe(key);
    }
  });

  it('gives defaults for missing or wrong fields', () => {
    const state = readPetState({ revision: 4, replyVolume: 250, scale: 'big', replyOptions: ['a', 3, 'b'], chat: { busy: true } });
    expect(state).toMatchObject({
      revision: 4,
      characterId: null,
      playback: null,
      overlayVisible: false,
      replyVolume: 100,
      scale: 1,
      replyOptions: ['a', 'b'],
      chatBusy: true,
      sounds: true,
    });
  });
});
