// The silence rule that ends a recording, and the WAV file it becomes.
import { describe, expect, it } from 'vitest';
import { DetectionBacklog, SilenceDetector, wavBytes, type SilenceDecision } from './voice-audio';

// Feeds each step (a list of probabilities) in turn; the decisions.
function decisions(silenceSeconds: number, steps: number[][]): SilenceDecision[] {
  const detector = new SilenceDetector(silenceSeconds);
  return steps.map((step) => detector.accept(step));
}

const repeat = (value: number, count: number) => Array.from({ length: count }, () => value);

describe('SilenceDetector', () => {
  it.each([
    // 2 s = 62.5 windows of 32 ms: the 63rd quiet window decides.
    { name: 'silence from the start is dropped', steps: [repeat(0, 62), [0]], want: [null, 'cancel'] },
    { name: 'two loud windows are not speech', steps: [[0.9, 0.9], repeat(0, 63)], want: [null, 'cancel'] },
    {
      name: 'speech then silence is sent once the silence lasts',
      steps: [repeat(0.9, 10), repeat(0, 62), [0]],
      want: [null, null, 'send'],
    },
    {
      name: 'between 0.35 and 0.5 keeps speaking',
      steps: [repeat(0.9, 3), repeat(0.4, 70), repeat(0.1, 62), [0.1]],
      want: [null, null, null, 'send'],
    },
    {
      name: 'a loud window in the last step holds the decision',
      steps: [repeat(0.9, 3), repeat(0, 70), [0.6]],
      want: [null, 'send', null],
    },
  ])('$name', ({ steps, want }) => {
    expect(decisions(2, steps)).toEqual(want);
  });
});

describe('wavBytes', () => {
  it('writes 1,000 samples as a 2,044-byte file', () => {
    const bytes = wavBytes(new Float32Array(1000));
    const view = new DataView(bytes.buffer);
    expect(bytes.length).toBe(2044);
    expect(view.getUint32(4, true)).toBe(2036);
    expect(view.getUint32(40, true)).toBe(2000);
    const tag = (at: number) => String.fromCharCode(...bytes.slice(at, at + 4));
    expect([tag(0), tag(8), tag(12), tag(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true)]).toEqual([1, 16000, 16]);
  });

  it.each([
    { sample: 1, want: 32767 },
    { sample: -1, want: -32768 },
    { sample: 2, want: 32767 },
    { sample: -3, want: -32768 },
    { sample: 0.5, want: 16384 },
    { sample: -0.5, want: -16384 },
  ])('stores $sample as $want', ({ sample, want }) => {
    const view = new DataView(wavBytes(Float32Array.of(sample)).buffer);
    expect(view.getInt16(44, true)).toBe(want);
  });
});

describe('DetectionBacklog', () => {
  const block = (n: number) => Float32Array.of(n);
  // Steps of blocks arriving and detections taking theirs; whether it was
  // ever behind, and which blocks the detections took.
  it.each([
    { name: 'each detection takes the oldest block alone', steps: [{ arrive: 3, take: 2 }], want: { behind: false, taken: [0, 1] } },
    { name: 'eight waiting blocks are not behind', steps: [{ arrive: 8, take: 0 }], want: { behind: false, taken: [] } },
    { name: 'nine are', steps: [{ arrive: 9, take: 0 }], want: { behind: true, taken: [] } },
    {
      name: 'detections slower than their blocks fall behind',
      steps: Array.from({ length: 8 }, () => ({ arrive: 2, take: 1 })),
      want: { behind: true, taken: [0, 1, 2, 3, 4, 5, 6, 7] },
    },
  ])('$name', ({ steps, want }) => {
    const backlog = new DetectionBacklog();
    let behind = false;
    let arrived = 0;
    const taken: number[] = [];
    for (const step of steps) {
      for (let i = 0; i < step.arrive; i++) behind = !backlog.push(block(arrived++)) || behind;
      for (let i = 0; i < step.take; i++) taken.push(backlog.take()![0]!);
    }
    expect({ behind, taken }).toEqual(want);
  });
});
