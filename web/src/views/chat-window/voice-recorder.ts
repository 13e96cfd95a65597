// The microphone recorder of a voice input: 16 kHz mono through an audio
// worklet, each 2,048-sample block kept for the WAV file and sent, one at a
// time and in order, to the core's detector; the silence rule decides when
// the player stopped, and the length limit ends the recording once the
// detection has caught up with it. The recorder guards itself: more than 8
// blocks waiting for detection (`DetectionBacklog`), a file past `maxBytes`,
// a lost microphone, a worklet error or a worklet that does not confirm the
// stop within 2 s each end it with their own text.
import captureUrl from './voice-capture.worklet.ts?worker&url';
import { DetectionBacklog, SilenceDetector, wavBytes } from './voice-audio';
import type { RecorderCallbacks, Recording, RecordingLimits } from './voice-input';

const RATE = 16000;
const STOP_WATCHDOG_MS = 2000;

function failure(text: string): Error {
  return new Error(text);
}

function joined(blocks: readonly Float32Array[]): Float32Array {
  if (blocks.length === 1) return blocks[0]!;
  const out = new Float32Array(blocks.reduce((sum, block) => sum + block.length, 0));
  let at = 0;
  for (const block of blocks) {
    out.set(block, at);
    at += block.length;
  }
  return out;
}

export async function recordVoice(
  signal: AbortSignal,
  limits: RecordingLimits,
  callbacks: RecorderCallbacks,
): Promise<Recording> {
  if (!navigator.mediaDevices?.getUserMedia || typeof AudioWorkletNode === 'undefined') {
    throw failure('当前环境不支持麦克风录音。');
  }
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    video: false,
  });
  const tracks = stream.getAudioTracks();
  if (signal.aborted) {
    for (const track of tracks) track.stop();
    throw signal.reason;
  }
  const context = new AudioContext({ sampleRate: RATE });
  let node: AudioWorkletNode;
  try {
    await context.audioWorklet.addModule(captureUrl);
    node = new AudioWorkletNode(context, 'tulv-voice-capture');
    context.createMediaStreamSource(stream).connect(node);
    node.connect(context.destination);
    await context.resume();
  } catch (error) {
    for (const track of tracks) track.stop();
    void context.close().catch(() => {});
    throw error;
  }

  const silence = new SilenceDetector(limits.silenceSeconds);
  let chunks: Float32Array[] = [];
  const queue = new DetectionBacklog();
  let total = 0;
  let stopping = false;
  let disposed = false;
  let draining = false;
  let watchdog: ReturnType<typeof setTimeout> | undefined;
  let settle: { resolve(wav: Uint8Array): void; reject(error: unknown): void } | null = null;
  const wav = new Promise<Uint8Array>((resolve, reject) => {
    settle = { resolve, reject };
  });
  // A rejection nobody asked for (the recording failed before a stop) is
  // reported through the failure callback already.
  wav.catch(() => {});

  const dispose = () => {
    if (disposed) return;
    disposed = true;
    clearTimeout(watchdog);
    node.port.onmessage = null;
    node.onprocessorerror = null;
    signal.removeEventListener('abort', cancelled);
    for (const track of tracks) track.onended = null;
    node.port.close();
    node.disconnect();
    for (const track of tracks) track.stop();
    queue.clear();
    if (context.state !== 'closed') {
      context.close().catch((error: unknown) => console.error('Tulv: 麦克风音频上下文关闭失败。', error));
    }
  };

  const fail = (error: unknown) => {
    if (disposed) return;
    dispose();
    chunks = [];
    settle?.reject(error);
    callbacks.failure(error);
  };

  const cancelled = () => {
    if (disposed) return;
    dispose();
    chunks = [];
    settle?.reject(signal.reason);
  };

  const drain = async () => {
    if (draining) return;
    draining = true;
    try {
      while (!disposed && !stopping && queue.length > 0) {
        const probabilities = await callbacks.detect(queue.take()!);
        if (disposed || stopping) return;
        const decision = silence.accept(probabilities);
        // A decision stands once every block that came is judged.
        if (decision && queue.length === 0) {
          callbacks.decision(decision);
          return;
        }
        if (total >= limits.maxSeconds * RATE && queue.length === 0) {
          callbacks.limit();
          return;
        }
      }
    } catch (error) {
      if (!disposed && !stopping) fail(error);
    } finally {
      draining = false;
    }
  };

  const received = (samples: Float32Array) => {
    total += samples.length;
    if (44 + 2 * total > limits.maxBytes) return fail(failure('这段语音太长了，请分成几句说。'));
    chunks.push(samples);
    if (stopping) return;
    let sum = 0;
    for (const x of samples) sum += x * x;
    callbacks.level(Math.min(1, 7 * Math.sqrt(sum / Math.max(1, samples.length))));
    if (!queue.push(samples)) return fail(failure('人声检测未能跟上录音，请稍后重试。'));
    void drain();
  };

  const finish = () => {
    dispose();
    const samples = joined(chunks);
    chunks = [];
    settle?.resolve(wavBytes(samples));
  };

  node.port.onmessage = (event: MessageEvent) => {
    if (event.data === 'stopped') finish();
    else if (event.data instanceof Float32Array) received(event.data);
  };
  node.onprocessorerror = () => fail(failure('录音中断了，请重新录音。'));
  for (const track of tracks) {
    track.onended = () => {
      if (!stopping) fail(failure('麦克风已断开，请重新录音。'));
    };
  }
  signal.addEventListener('abort', cancelled, { once: true });

  return {
    stop: () => {
      if (!stopping && !disposed) {
        stopping = true;
        queue.clear();
        for (const track of tracks) track.stop();
        node.port.postMessage('stop');
        watchdog = setTimeout(() => fail(failure('录音结束未响应，请重新录音。')), STOP_WATCHDOG_MS);
      }
      return wav;
    },
  };
}
