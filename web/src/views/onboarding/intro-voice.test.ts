// A line of her introduction lets go of its clip however it ends (heard,
// failed, refused or stopped), so that no earlier line keeps a media
// pipeline while the next one plays; each end is told once, and nothing
// after a stop, not the error that dropping the source raises.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeVideo } from '../../testing/fake-video';
import { playLine } from './intro-voice';

class FakeAudio extends FakeVideo {
  static made: FakeAudio[] = [];
  static refuse: string | null = null;
  constructor(url: string) {
    super();
    this.src = url;
    FakeAudio.made.push(this);
  }
  override play(): Promise<void> {
    if (FakeAudio.refuse) return Promise.reject(new Error(FakeAudio.refuse));
    return super.play();
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeAudio.made = [];
  FakeAudio.refuse = null;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('playLine', () => {
  it.each([
    { name: 'heard to its end', end: 'ended', told: ['heard'] },
    { name: 'a failing clip', end: 'error', told: ['failed 4'] },
    { name: 'a refused start', end: 'refused', told: ['refused not allowed'] },
    { name: 'stopped while it plays, then the drop of its source fails it', end: 'stop', told: [] },
  ])('$name: told once, its source let go', async ({ end, told }) => {
    vi.stubGlobal('Audio', FakeAudio);
    if (end === 'refused') FakeAudio.refuse = 'not allowed';
    const heard: string[] = [];
    const stop = playLine('http://127.0.0.1/t/asset/line-0.mp3', {
      heard: () => heard.push('heard'),
      failed: (code) => heard.push(`failed ${code}`),
      refused: (error) => heard.push(`refused ${error}`),
    });
    const [audio] = FakeAudio.made;
    await settle();
    if (end === 'ended') audio!.dispatchEvent(new Event('ended'));
    if (end === 'error') {
      audio!.error = { code: 4, message: 'unsupported' };
      audio!.dispatchEvent(new Event('error'));
    }
    if (end === 'stop') {
      stop();
      audio!.dispatchEvent(new Event('error'));
    }
    await settle();
    // A late event or a stop after the end tells nothing more.
    audio!.dispatchEvent(new Event('ended'));
    stop();
    expect(heard).toEqual(told);
    expect(audio!.paused).toBe(true);
    expect(audio!.src).toBe('');
    expect(audio!.readyState).toBe(0);
  });
});
