// The chat's voice input: one session at a time from the voice toggle to the
// sent line. It opens the core's voice job, asks for the microphone (the
// chat's own sheet when the pages may not use it yet), starts the detector
// and the recorder, and ends by silence, by the length limit or by the
// player; the recording is transcribed by the core and sent as an ordinary
// line. Every awaited step checks that its session is still the current
// one, so a cancel or a new session makes a late answer harmless.
//
// The page's sheet, recorder, notices and composer come in through
// `VoiceDeps`, which keeps this machine testable without a microphone.
import { errorMessage } from '../../player-errors';
import type { SilenceDecision } from './voice-audio';

export type VoiceState = 'idle' | 'starting' | 'recording' | 'recorded' | 'transcribing';

export interface RecordingLimits {
  maxSeconds: number;
  silenceSeconds: number;
  maxBytes: number;
}

export type VoiceNotice =
  | 'noSpeech'
  | 'microphoneDenied'
  | 'microphoneMissing'
  | 'microphoneBusy'
  | 'voiceFailed'
  | 'voiceCancelFailed'
  | 'limit';

export interface RecorderCallbacks {
  level(value: number): void;
  // The recorder reached `maxSeconds`: it waits for the player.
  limit(): void;
  failure(error: unknown): void;
  // One 2,048-sample block's speech probabilities.
  detect(samples: Float32Array): Promise<number[]>;
  decision(decision: Exclude<SilenceDecision, null>): void;
}

// A running recorder: `stop` (once) gives the WAV file.
export interface Recording {
  stop(): Promise<Uint8Array>;
}

export interface VoiceDeps {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  newRequestId(): string;
  // Opens the permission sheet: true when the player allows; false on
  // cancel, Escape or when `signal` aborts (the sheet closes then).
  askMicrophone(signal: AbortSignal): Promise<boolean>;
  record(signal: AbortSignal, limits: RecordingLimits, callbacks: RecorderCallbacks): Promise<Recording>;
  log(event: string, requestId: string, data: Record<string, unknown>, level: 'info' | 'warn'): void;
  notice(kind: 'error' | 'info', key: VoiceNotice): void;
  level(value: number): void;
  focusMessage(): void;
  // Sends the transcript as the player's line; false when it could not
  // (the composer then keeps the text).
  send(text: string): Promise<boolean>;
  changed(state: VoiceState): void;
}

interface Session {
  id: string;
  abort: AbortController;
  limits?: RecordingLimits;
  recording?: Recording;
  audio?: Promise<Uint8Array>;
}

export function readLimits(value: unknown): RecordingLimits {
  const r = (value ?? {}) as Record<string, unknown>;
  const number = (key: string) => {
    const v = r[key];
    if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`录音上限无效：${key}`);
    return v;
  };
  return { maxSeconds: number('maxSeconds'), silenceSeconds: number('silenceSeconds'), maxBytes: number('maxBytes') };
}

// Standard base64, built in 8,192-byte slices (one call per slice keeps the
// argument list of `fromCharCode` short).
export function base64Of(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 8192) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 8192));
  }
  return btoa(binary);
}

export function noticeFor(error: unknown): VoiceNotice {
  const name = error !== null && typeof error === 'object' ? (error as { name?: unknown }).name : undefined;
  if (name === 'NotAllowedError') return 'microphoneDenied';
  if (name === 'NotFoundError') return 'microphoneMissing';
  if (name === 'NotReadableError') return 'microphoneBusy';
  return 'voiceFailed';
}

export class VoiceInput {
  state: VoiceState = 'idle';
  private session: Session | null = null;

  constructor(private readonly deps: VoiceDeps) {}

  get requestId(): string | null {
    return this.session?.id ?? null;
  }

  async start(): Promise<void> {
    if (this.session) return;
    const session: Session = { id: this.deps.newRequestId(), abort: new AbortController() };
    this.session = session;
    this.set('starting');
    const requestId = session.id;
    try {
      const limits = readLimits(await this.deps.invoke('voice_input_config', { requestId }));
      if (!this.current(session)) return;
      session.limits = limits;
      const allowed = await this.askMicrophone(session);
      if (!this.current(session)) return;
      if (!allowed) {
        this.cancel();
        return;
      }
      await this.deps.invoke('start_voice_detection', { requestId });
      if (!this.current(session)) return;
      const recording = await this.deps.record(session.abort.signal, limits, this.callbacks(session));
      if (!this.current(session)) return;
      session.recording = recording;
      this.set('recording');
    } catch (error) {
      this.fail(session, error);
    }
  }

  async stop(reason: 'manual' | 'silence'): Promise<void> {
    const session = this.session;
    if (!session?.recording || (this.state !== 'recording' && this.state !== 'recorded')) return;
    this.set('transcribing');
    try {
      const made = session.audio;
      const wav = await (made ?? session.recording.stop());
      if (!made) this.deps.log('voice_capture_finished', session.id, { reason }, 'info');
      if (!this.current(session)) return;
      const text = await this.deps.invoke('transcribe_voice', { requestId: session.id, audioBase64: base64Of(wav) });
      if (!this.current(session)) return;
      this.cancel();
      const accepted = await this.deps.send(String(text));
      this.deps.log('voice_send_finished', session.id, { accepted }, accepted ? 'info' : 'warn');
    } catch (error) {
      this.fail(session, error);
    }
  }

  // Drops the session: the recorder ends, the sheet closes, late answers
  // are ignored, and the core's job of this id goes.
  cancel(): void {
    const session = this.session;
    this.session = null;
    if (session) {
      session.abort.abort();
      this.deps.invoke('cancel_voice', { requestId: session.id }).catch((error: unknown) => {
        this.deps.log('voice_cancel_failed', session.id, { error: errorMessage(error) }, 'warn');
        this.deps.notice('error', 'voiceCancelFailed');
      });
    }
    this.set('idle');
  }

  private async askMicrophone(session: Session): Promise<boolean> {
    const requestId = session.id;
    if ((await this.deps.invoke('voice_microphone_permission', { requestId, grant: false })) === true) return true;
    if (!this.current(session)) return false;
    const allowed = await this.deps.askMicrophone(session.abort.signal);
    if (!allowed || !this.current(session)) return false;
    await this.deps.invoke('voice_microphone_permission', { requestId, grant: true });
    return true;
  }

  private callbacks(session: Session): RecorderCallbacks {
    return {
      level: (value) => {
        if (this.current(session)) this.deps.level(value);
      },
      limit: () => this.limitReached(session),
      failure: (error) => this.fail(session, error),
      detect: async (samples) =>
        (await this.deps.invoke('voice_activity', { requestId: session.id, samples: Array.from(samples) })) as number[],
      decision: (decision) => this.decided(session, decision),
    };
  }

  private decided(session: Session, decision: Exclude<SilenceDecision, null>): void {
    if (!this.current(session) || this.state !== 'recording') return;
    if (decision === 'send') {
      void this.stop('silence');
      return;
    }
    this.cancel();
    this.deps.log('voice_capture_finished', session.id, { reason: 'empty' }, 'info');
    this.deps.notice('error', 'noSpeech');
    this.deps.focusMessage();
  }

  private limitReached(session: Session): void {
    if (!this.current(session) || this.state !== 'recording' || !session.recording) return;
    const audio = session.recording.stop();
    session.audio = audio;
    this.set('recorded');
    this.deps.notice('info', 'limit');
    audio.then(
      () => {
        if (this.current(session)) this.deps.log('voice_capture_finished', session.id, { reason: 'limit' }, 'info');
      },
      (error: unknown) => this.fail(session, error),
    );
  }

  private fail(session: Session, error: unknown): void {
    if (!this.current(session)) return;
    this.cancel();
    this.deps.log('voice_input_failed', session.id, { error: errorMessage(error) }, 'warn');
    this.deps.notice('error', noticeFor(error));
    this.deps.focusMessage();
  }

  private current(session: Session): boolean {
    return this.session === session;
  }

  private set(state: VoiceState): void {
    this.state = state;
    this.deps.changed(state);
  }
}
