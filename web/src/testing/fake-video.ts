// Fakes for the pet player's unit tests. A video element whose media time,
// duration, end and error are the test's to set: a clip with an address
// loads at once, and play and pause only move `paused`; `videosMade` hands
// the player these in place of real elements. A compositor that draws
// nothing (a test mocks './compositor' with it), and callbacks that record
// what the player reports.
import { vi } from 'vitest';
import type { DiagnosticLevel, PlayerCallbacks } from '../views/overlay/stage/player';

export class FakeVideo extends EventTarget {
  src = '';
  loop = false;
  muted = true;
  defaultMuted = true;
  playsInline = true;
  preload = '';
  crossOrigin: string | null = null;
  volume = 1;
  paused = true;
  ended = false;
  seeking = false;
  currentTime = 0;
  duration = 2;
  readyState = 0;
  networkState = 2;
  videoWidth = 320;
  videoHeight = 240;
  error: { code: number; message: string } | null = null;
  buffered = { length: 0, start: () => 0, end: () => 0 };
  load(): void {
    if (!this.src) {
      this.readyState = 0;
      return;
    }
    this.readyState = 4;
    queueMicrotask(() => this.dispatchEvent(new Event('loadeddata')));
  }
  play(): Promise<void> {
    this.paused = false;
    this.ended = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }
}

type FrameCallback = (now: number, metadata: { mediaTime: number }) => void;

// A FakeVideo that tells of each frame it presents, as WebKit's elements do
// with `requestVideoFrameCallback`: the test presents them.
export class FramedVideo extends FakeVideo {
  private waiting = new Map<number, FrameCallback>();
  private nextId = 1;
  requestVideoFrameCallback(callback: FrameCallback): number {
    const id = this.nextId++;
    this.waiting.set(id, callback);
    return id;
  }
  cancelVideoFrameCallback(id: number): void {
    this.waiting.delete(id);
  }
  // A new frame at media time `time`: the callbacks asked for so far run.
  present(time: number): void {
    this.currentTime = time;
    const callbacks = [...this.waiting.values()];
    this.waiting.clear();
    for (const callback of callbacks) callback(performance.now(), { mediaTime: time });
  }
}

// Every video element the page makes from now on is a FakeVideo (a
// FramedVideo with `framed`), listed in the answer in the order made (the spy
// is undone by `vi.restoreAllMocks`).
export function videosMade(framed = false): FakeVideo[] {
  const videos: FakeVideo[] = [];
  const create = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation(((tag: string) => {
    if (tag !== 'video') return create(tag);
    const video = framed ? new FramedVideo() : new FakeVideo();
    videos.push(video);
    return video as unknown as HTMLVideoElement;
  }) as typeof document.createElement);
  return videos;
}

export class FakeCompositor {
  gl = { isContextLost: () => false };
  build = () => {};
  createTexture = (): object => ({});
  upload = () => {};
  forget = () => {};
  holdsFrame = () => true;
  drawFitted = () => {};
  measureTrim = () => 0;
  dispose = () => {};
}

export interface Logged {
  event: string;
  id: string;
  data: Record<string, unknown>;
  level: DiagnosticLevel;
}

// What the player told its owner, in order; every acquisition answers 0.
export interface PlayerReports {
  logged: Logged[];
  errors: string[];
  cycled: string[];
  failed: string[];
  ambientEnded: string[];
}

export function recordingCallbacks(): { callbacks: PlayerCallbacks; reports: PlayerReports } {
  const reports: PlayerReports = { logged: [], errors: [], cycled: [], failed: [], ambientEnded: [] };
  const callbacks: PlayerCallbacks = {
    onError: (message) => void reports.errors.push(message),
    onAcquireReply: () => Promise.resolve(0),
    onReleaseReply: () => Promise.resolve(),
    onFrameDrawn: () => {},
    onClipCycle: (id) => void reports.cycled.push(id),
    onClipChanged: () => {},
    onAmbientEnded: (id) => void reports.ambientEnded.push(id),
    onClipFailed: (id) => void reports.failed.push(id),
    onDiagnostic: (event, id, data, level) => void reports.logged.push({ event, id, data, level }),
  };
  return { callbacks, reports };
}
