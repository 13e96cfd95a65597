// The recorder's audio-thread half: averages the microphone's channels,
// clamps to -1..1 and posts blocks of 2,048 samples (128 ms at 16 kHz),
// handing each block's memory over without a copy. On "stop" it posts what
// it holds, then "stopped", and asks to be ended.

// The worklet scope's names; the DOM library does not declare them.
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: typeof AudioWorkletProcessor): void;

const BLOCK = 2048;

class VoiceCapture extends AudioWorkletProcessor {
  private block = new Float32Array(BLOCK);
  private filled = 0;
  private finished = false;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data !== 'stop' || this.finished) return;
      this.finished = true;
      if (this.filled > 0) this.post(this.block.slice(0, this.filled));
      this.port.postMessage('stopped');
    };
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.finished) return false;
    const channels = inputs[0] ?? [];
    const first = channels[0];
    if (!first) return true;
    for (let i = 0; i < first.length; i += 1) {
      let sum = 0;
      for (const channel of channels) sum += channel[i] ?? 0;
      this.block[this.filled] = Math.max(-1, Math.min(1, sum / channels.length));
      this.filled += 1;
      if (this.filled === BLOCK) {
        this.post(this.block);
        this.block = new Float32Array(BLOCK);
        this.filled = 0;
      }
    }
    return true;
  }

  private post(samples: Float32Array): void {
    this.port.postMessage(samples, [samples.buffer]);
  }
}

registerProcessor('tulv-voice-capture', VoiceCapture);
