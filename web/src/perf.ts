// The page's performance monitor: frame statistics and long tasks, sent as
// one sample at most once a minute (and when the page is hidden), and
// main-thread stalls found by a one-second tick that came late.
import { inShell, invoke } from './bridge';

export const TICK_MS = 1000;
export const MIN_STALL_MS = 250;
export const MAX_STALL_MS = 15_000;
export const STALL_GAP_MS = 5000;
export const FLUSH_MS = 60_000;
export const SLOW_FRAME_MS = 67;
export const FROZEN_FRAME_MS = 700;

export interface PerfSample {
  framesTotal: number;
  slowFrames: number;
  frozenFrames: number;
  maxFrameMs: number;
  longTasks: number;
  maxLongTaskMs: number;
}

const emptySample = (): PerfSample => ({
  framesTotal: 0,
  slowFrames: 0,
  frozenFrames: 0,
  maxFrameMs: 0,
  longTasks: 0,
  maxLongTaskMs: 0,
});

const state = {
  started: false,
  portrait: false,
  firstFrame: false,
  context: '',
  counters: emptySample(),
  lastStall: Number.NEGATIVE_INFINITY,
  expectedTick: 0,
};

export function resetPerfForTests(): void {
  state.started = false;
  state.portrait = false;
  state.firstFrame = false;
  state.context = '';
  state.counters = emptySample();
  state.lastStall = Number.NEGATIVE_INFINITY;
  state.expectedTick = 0;
}

export function perfCounters(): PerfSample {
  return { ...state.counters };
}

const quiet = () => {};

export function recordFrame(durationMs: number): void {
  if (typeof durationMs !== 'number' || !Number.isFinite(durationMs) || durationMs <= 0) return;
  const c = state.counters;
  c.framesTotal += 1;
  if (durationMs > SLOW_FRAME_MS) c.slowFrames += 1;
  if (durationMs > FROZEN_FRAME_MS) c.frozenFrames += 1;
  c.maxFrameMs = Math.max(c.maxFrameMs, Math.round(durationMs));
}

export function recordLongTask(durationMs: number): void {
  state.counters.longTasks += 1;
  state.counters.maxLongTaskMs = Math.max(state.counters.maxLongTaskMs, Math.round(durationMs));
}

export function flushSample(): void {
  if (!inShell()) return;
  const c = state.counters;
  if (c.framesTotal === 0 && c.longTasks === 0) return;
  const sample = { ...c };
  state.counters = emptySample();
  invoke('perf_sample', { sample: { ...sample } }).catch(quiet);
}

// One tick of the stall watch at time `now` with the page's visibility.
export function stallTick(now: number, visible: boolean): void {
  const lag = now - state.expectedTick;
  state.expectedTick = now + TICK_MS;
  if (!visible || lag < MIN_STALL_MS || lag > MAX_STALL_MS || now - state.lastStall < STALL_GAP_MS) return;
  state.lastStall = now;
  if (inShell()) invoke('perf_hang', { durationMs: Math.round(lag), context: state.context }).catch(quiet);
}

export function startPerf(context: string): void {
  if (!inShell() || state.started) return;
  state.started = true;
  state.context = context;
  try {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) recordLongTask(entry.duration);
    });
    observer.observe({ type: 'longtask', buffered: true });
  } catch {
    // A web view without long-task entries reports none.
  }
  state.expectedTick = performance.now() + TICK_MS;
  document.addEventListener('visibilitychange', () => {
    state.expectedTick = performance.now() + TICK_MS;
    if (document.visibilityState === 'hidden') flushSample();
  });
  window.setInterval(() => stallTick(performance.now(), document.visibilityState === 'visible'), TICK_MS);
  window.setInterval(flushSample, FLUSH_MS);
  window.addEventListener('pagehide', flushSample);
}

export function reportFirstFrame(): void {
  if (!inShell() || state.firstFrame) return;
  state.firstFrame = true;
  invoke('perf_first_frame').catch(quiet);
}

export function reportPortrait(): void {
  if (!inShell() || state.portrait) return;
  state.portrait = true;
  invoke('perf_portrait').catch(quiet);
}

// Test seam for the stall watch: the time the next tick is expected.
export function setExpectedTickForTests(at: number): void {
  state.expectedTick = at;
}
