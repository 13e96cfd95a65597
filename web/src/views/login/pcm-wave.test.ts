import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readPcmWave } from './pcm-wave';

// A WAVE file: its header, the given chunks after it.
function wave(...chunks: { id: string; body: number[] }[]): ArrayBuffer {
  const bytes: number[] = [...'RIFF'].map((c) => c.charCodeAt(0));
  const rest: number[] = [...'WAVE'].map((c) => c.charCodeAt(0));
  for (const { id, body } of chunks) {
    rest.push(...[...id].map((c) => c.charCodeAt(0)), ...u32(body.length), ...body);
    if (body.length % 2) rest.push(0);
  }
  return new Uint8Array([...bytes, ...u32(rest.length), ...rest]).buffer;
}
const u16 = (n: number) => [n & 0xff, (n >> 8) & 0xff];
const u32 = (n: number) => [...u16(n & 0xffff), ...u16(n >>> 16)];
const fmt = (channels: number, rate: number, bits = 16, code = 1) => ({
  id: 'fmt ',
  body: [...u16(code), ...u16(channels), ...u32(rate), ...u32((rate * channels * bits) / 8), ...u16((channels * bits) / 8), ...u16(bits)],
});
const data = (...samples: number[]) => ({ id: 'data', body: samples.flatMap((s) => u16(s & 0xffff)) });

describe('a 16-bit PCM WAVE file', () => {
  it('is read into one float channel per channel, or refused with a reason', () => {
    const cases: { name: string; file: ArrayBuffer; want: { rate: number; channels: number[][] } | string }[] = [
      { name: 'mono', file: wave(fmt(1, 16000), data(0, 16384, -32768, 32767)), want: { rate: 16000, channels: [[0, 0.5, -1, 32767 / 32768]] } },
      // Interleaved frames; a chunk of odd length before the samples is padded and skipped.
      {
        name: 'stereo after an odd chunk',
        file: wave(fmt(2, 48000), { id: 'LIST', body: [1, 2, 3] }, data(16384, -16384, 0, 8192)),
        want: { rate: 48000, channels: [[0.5, 0], [-0.5, 0.25]] },
      },
      { name: 'not a WAVE file', file: new TextEncoder().encode('RIFF....AVI ').buffer, want: 'not a WAVE file' },
      { name: 'float samples', file: wave(fmt(1, 16000, 32, 3), data(0, 0)), want: 'the WAVE file is not 16-bit PCM (format 3, 32 bits)' },
      { name: 'samples before the format', file: wave(data(0), fmt(1, 16000)), want: 'the WAVE samples come before their format' },
      { name: 'no samples', file: wave(fmt(1, 16000)), want: 'the WAVE file holds no samples' },
      { name: 'an empty data chunk', file: wave(fmt(1, 16000), data()), want: 'the WAVE file holds no samples' },
      { name: 'cut short', file: wave(fmt(1, 16000), data(1, 2, 3)).slice(0, 46), want: 'the WAVE chunk "data" is cut short' },
    ];
    for (const c of cases) {
      let got: { rate: number; channels: number[][] } | string;
      try {
        const read = readPcmWave(c.file);
        got = { rate: read.sampleRate, channels: read.channels.map((channel) => [...channel]) };
      } catch (error) {
        got = (error as Error).message;
      }
      expect(got, c.name).toEqual(c.want);
    }
  });

  it('reads the login ambience as the sound tools made it', () => {
    const file = readFileSync(resolve(import.meta.dirname, '../../assets/sounds/opening-ambience.wav'));
    const read = readPcmWave(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength));
    expect(read.sampleRate).toBe(16000);
    expect(read.channels.map((channel) => channel.length)).toEqual([8 * 16000]);
    // A quiet pad that loops without a seam: it starts and ends near silence.
    const peak = read.channels[0]!.reduce((most, sample) => Math.max(most, Math.abs(sample)), 0);
    expect(peak).toBeGreaterThan(0.01);
    expect(peak).toBeLessThan(0.5);
  });
});
