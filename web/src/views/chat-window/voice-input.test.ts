// The voice input's state machine against a scripted core, sheet and
// recorder: the road of one session, its ends, and late answers.
import { describe, expect, it } from 'vitest';
import {
  base64Of,
  VoiceInput,
  type RecorderCallbacks,
  type Recording,
  type RecordingLimits,
  type VoiceDeps,
  type VoiceNotice,
  type VoiceState,
} from './voice-input';
import { settle } from '../../testing/settle';

const LIMITS: RecordingLimits = { maxSeconds: 30, silenceSeconds: 2, maxBytes: 968044 };
const WAV = new Uint8Array([82, 73, 70, 70]);

// A promise the test settles by hand.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, no) => {
    resolve = ok;
    reject = no;
  });
  return { promise, resolve, reject };
}

interface Script {
  answers?: Record<string, (args: Record<string, unknown>) => unknown>;
  sheet?: (signal: AbortSignal) => Promise<boolean>;
}

function harness(script: Script = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const logs: [string, Record<string, unknown>, string][] = [];
  const notices: [string, VoiceNotice][] = [];
  const states: VoiceState[] = [];
  const sent: string[] = [];
  let ids = 0;
  let callbacks: RecorderCallbacks | null = null;
  let stops = 0;
  let signal: AbortSignal | null = null;
  const wav = deferred<Uint8Array>();
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    voice_input_config: () => LIMITS,
    voice_microphone_permission: () => true,
    start_voice_detection: () => null,
    voice_activity: () => [0.1, 0.1, 0.1, 0.1],
    transcribe_voice: () => 'what is the weather like',
    cancel_voice: () => null,
    ...script.answers,
  };
  const deps: VoiceDeps = {
    invoke: async (command, args) => {
      calls.push([command, args]);
      return answers[command]!(args);
    },
    newRequestId: () => `${'0'.repeat(31)}${(ids += 1)}`,
    askMicrophone: script.sheet ?? (async () => true),
    record: async (s, _limits, given): Promise<Recording> => {
      signal = s;
      callbacks = given;
      return {
        stop: () => {
          stops += 1;
          return wav.promise;
        },
      };
    },
    log: (event, _id, data, level) => logs.push([event, data, level]),
    notice: (kind, key) => notices.push([kind, key]),
    level: () => {},
    focusMessage: () => {},
    send: async (text) => {
      sent.push(text);
      return true;
    },
    changed: (state) => states.push(state),
  };
  const voice = new VoiceInput(deps);
  return {
    voice,
    calls,
    commands: () => calls.map(([command]) => command),
    logs,
    notices,
    states,
    sent,
    wav,
    recorder: () => callbacks!,
    stops: () => stops,
    signal: () => signal,
  };
}

describe('VoiceInput', () => {
  it('records, stops by hand, transcribes, releases the job and sends the line', async () => {
    const h = harness();
    await h.voice.start();
    expect(h.voice.state).toBe('recording');
    const stopping = h.voice.stop('manual');
    expect(h.voice.state).toBe('transcribing');
    h.wav.resolve(WAV);
    await stopping;
    expect(h.commands()).toEqual([
      'voice_input_config',
      'voice_microphone_permission',
      'start_voice_detection',
      'transcribe_voice',
      'cancel_voice',
    ]);
    const id = h.calls[0]![1].requestId;
    expect(h.calls.every(([, args]) => args.requestId === id)).toBe(true);
    expect(h.calls[3]![1].audioBase64).toBe(base64Of(WAV));
    expect(h.sent).toEqual(['what is the weather like']);
    expect(h.states).toEqual(['starting', 'recording', 'transcribing', 'idle']);
    expect(h.logs.map(([event, data]) => [event, data])).toEqual([
      ['voice_capture_finished', { reason: 'manual' }],
      ['voice_send_finished', { accepted: true }],
    ]);
  });

  it('asks in the sheet only when the pages may not use the microphone yet', async () => {
    const cases = [
      { name: 'allowed', sheet: true, grants: 1, state: 'recording' },
      { name: 'cancelled', sheet: false, grants: 0, state: 'idle' },
    ];
    for (const c of cases) {
      const h = harness({
        answers: { voice_microphone_permission: (args) => args.grant === true },
        sheet: async () => c.sheet,
      });
      await h.voice.start();
      expect(h.voice.state, c.name).toBe(c.state);
      const grants = h.calls.filter(([command, args]) => command === 'voice_microphone_permission' && args.grant);
      expect(grants.length, c.name).toBe(c.grants);
      // A refused sheet ends the job without an error notice.
      if (!c.sheet) {
        expect(h.commands().at(-1)).toBe('cancel_voice');
        expect(h.notices).toEqual([]);
      }
    }
  });

  it('follows the silence decisions', async () => {
    const send = harness();
    await send.voice.start();
    send.recorder().decision('send');
    send.wav.resolve(WAV);
    await settle();
    expect(send.logs[0]).toEqual(['voice_capture_finished', { reason: 'silence' }, 'info']);
    expect(send.sent).toEqual(['what is the weather like']);

    const empty = harness();
    await empty.voice.start();
    empty.recorder().decision('cancel');
    expect(empty.voice.state).toBe('idle');
    expect(empty.commands()).not.toContain('transcribe_voice');
    expect(empty.commands().at(-1)).toBe('cancel_voice');
    expect(empty.notices).toEqual([['error', 'noSpeech']]);
    expect(empty.logs[0]).toEqual(['voice_capture_finished', { reason: 'empty' }, 'info']);
  });

  it('waits for the player once the length limit stopped the recorder', async () => {
    const h = harness();
    await h.voice.start();
    h.recorder().limit();
    expect(h.voice.state).toBe('recorded');
    expect(h.notices).toEqual([['info', 'limit']]);
    h.wav.resolve(WAV);
    await settle();
    expect(h.logs[0]).toEqual(['voice_capture_finished', { reason: 'limit' }, 'info']);
    // Silence no longer decides; only the stop button sends the file made.
    h.recorder().decision('send');
    expect(h.voice.state).toBe('recorded');
    await h.voice.stop('manual');
    expect(h.stops()).toBe(1);
    expect(h.sent).toEqual(['what is the weather like']);
  });

  it.each([
    { name: 'refused microphone', error: new DOMException('no', 'NotAllowedError'), notice: 'microphoneDenied' },
    { name: 'no microphone', error: new DOMException('none', 'NotFoundError'), notice: 'microphoneMissing' },
    { name: 'busy microphone', error: new DOMException('busy', 'NotReadableError'), notice: 'microphoneBusy' },
    { name: 'core text', error: new Error('没有听清，请再说一次。'), notice: 'voiceFailed' },
  ])('a failure ($name) ends the session with its notice and logs the text', async ({ error, notice }) => {
    const h = harness();
    await h.voice.start();
    h.recorder().failure(error);
    expect(h.voice.state).toBe('idle');
    expect(h.signal()!.aborted).toBe(true);
    expect(h.notices).toEqual([['error', notice]]);
    expect(h.logs).toEqual([['voice_input_failed', { error: error.message }, 'warn']]);
    expect(h.commands().at(-1)).toBe('cancel_voice');
  });

  it('drops a late answer after a cancel, and the next session has a new id', async () => {
    const config = deferred<unknown>();
    const h = harness({ answers: { voice_input_config: () => config.promise } });
    const starting = h.voice.start();
    h.voice.cancel();
    config.resolve(LIMITS);
    await starting;
    expect(h.voice.state).toBe('idle');
    expect(h.commands()).toEqual(['voice_input_config', 'cancel_voice']);
    await h.voice.start();
    expect(h.voice.state).toBe('recording');
    expect(h.calls.at(-1)![1].requestId).not.toBe(h.calls[0]![1].requestId);
  });

  it('tells the player when the core could not release the job', async () => {
    const h = harness({
      answers: {
        cancel_voice: () => {
          throw new Error('无法取消语音输入。');
        },
      },
    });
    await h.voice.start();
    h.voice.cancel();
    await settle();
    expect(h.notices).toEqual([['error', 'voiceCancelFailed']]);
    expect(h.logs).toEqual([['voice_cancel_failed', { error: '无法取消语音输入。' }, 'warn']]);
  });
});
