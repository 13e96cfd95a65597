// The voice recording's two pure parts: the silence rule that ends a
// recording (speech probabilities from the core's detector, one per 32 ms)
// and the WAV file the transcriber reads (16 kHz mono 16-bit PCM).

export type SilenceDecision = 'send' | 'cancel' | null;

const WINDOW_MS = 32;
const SPEECH = 0.5;
const QUIET = 0.35;
const SPEECH_RUN = 3;

// Speech begins after three probabilities of at least 0.5 in a row (96 ms),
// lasts while they stay at or above 0.35; once `silenceSeconds` of audio
// passed without speech, a recording that heard speech is sent and one
// that never did is dropped.
export class SilenceDetector {
  private elapsed = 0;
  private lastSpeech = 0;
  private consecutive = 0;
  private speaking = false;
  private heard = false;

  constructor(private readonly silenceSeconds: number) {}

  accept(probabilities: readonly number[]): SilenceDecision {
    for (const p of probabilities) {
      this.elapsed += WINDOW_MS;
      this.consecutive = p >= SPEECH ? this.consecutive + 1 : 0;
      if (this.consecutive >= SPEECH_RUN) {
        this.speaking = true;
        this.heard = true;
      }
      if (p < QUIET) this.speaking = false;
      if (this.speaking) this.lastSpeech = this.elapsed;
    }
    if (this.elapsed - this.lastSpeech >= this.silenceSeconds * 1000 && this.consecutive === 0) {
      return this.heard ? 'send' : 'cancel';
    }
    return null;
  }
}

const HEADER_BYTES = 44;

// The blocks that wait for voice detection, oldest first: each call takes
// one, and detection is behind when more than `most` wait (about a second
// of audio), which ends the recording.
export class DetectionBacklog {
  private blocks: Float32Array[] = [];

  constructor(private readonly most = 8) {}

  get length(): number {
    return this.blocks.length;
  }

  // Adds a block; false when detection is behind.
  push(samples: Float32Array): boolean {
    this.blocks.push(samples);
    return this.blocks.length <= this.most;
  }

  // The oldest block, for one detection.
  take(): Float32Array | undefined {
    return this.blocks.shift();
  }

  clear(): void {
    this.blocks = [];
  }
}

// One channel of samples in -1..1 as a WAV file: negative samples scale by
// 32,768, the rest by 32,767, rounded; out-of-range samples are clamped.
export function wavBytes(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(HEADER_BYTES + samples.length * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, value: string) => {
    for (let i = 0; i < value.length; i += 1) bytes[at + i] = value.charCodeAt(i);
  };
  text(0, 'RIFF');
  view.setUint32(4, bytes.length - 8, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 16000, true);
  view.setUint32(28, 32000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i += 1) {
    const x = Math.max(-1, Math.min(1, samples[i] ?? 0));
    view.setInt16(HEADER_BYTES + i * 2, Math.round(x < 0 ? x * 32768 : x * 32767), true);
  }
  return bytes;
}
