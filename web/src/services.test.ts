import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { followAppState, type AppSnapshot } from './app';
import { newRequestId } from './identifiers';
import { logEvent, resetLoggerForTests } from './logging';
import {
  flushSample,
  perfCounters,
  recordFrame,
  resetPerfForTests,
  setExpectedTickForTests,
  stallTick,
} from './perf';
import { errorMessage } from './player-errors';
import { installFakeShell, removeFakeShell, type FakeShell } from './testing/fake-shell';
import { settle } from './testing/settle';

describe('newRequestId', () => {
  it('is time-ordered v7 hex with the random part of a v4 uuid', () => {
    const id = newRequestId(1_700_000_000_000, () => '01234567-89ab-4cde-9f01-23456789abcd');
    expect(id).toBe('018bcfe56800' + '7' + 'cde9f0123456789abcd');
    expect(id).toHaveLength(32);
    expect(newRequestId()).toMatch(/^[0-9a-f]{12}7[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
  });
});

describe('errorMessage', () => {
  it('takes the message of an error object, else the text', () => {
    expect(errorMessage(new Error('boom'))).toBe('boom');
    expect(errorMessage('不支持所选语言。')).toBe('不支持所选语言。');
    expect(errorMessage(42)).toBe('42');
  });
});

describe('logEvent', () => {
  let shell: FakeShell;
  let answers: ((ok: boolean) => void)[];
  beforeEach(() => {
    resetLoggerForTests();
    answers = [];
    shell = installFakeShell({
      log_client_event: () =>
        new Promise((resolve, reject) => answers.push((ok) => (ok ? resolve(null) : reject('失败')))),
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    removeFakeShell();
    vi.restoreAllMocks();
  });

  const sent = () => shell.calls.filter((c) => c.command === 'log_client_event').map((c) => c.args);

  it('sends the record with client fields that win over the caller', async () => {
    logEvent('app', 'mount_failed', null, { message: 'x', clientSequence: 99 }, 'error');
    await settle();
    const [record] = sent();
    expect(record).toMatchObject({ module: 'app', level: 'error', event: 'mount_failed', requestId: null });
    expect(record.data.message).toBe('x');
    expect(record.data.clientSequence).toBe(1);
    expect(typeof record.data.clientTimestampMs).toBe('number');
    expect(typeof record.data.clientMonotonicMs).toBe('number');
    expect(record.data).not.toHaveProperty('droppedEvents');
  });

  it('drops the 33rd event while 32 are unanswered and reports the count with the next', async () => {
    for (let i = 0; i < 33; i += 1) logEvent('app', `e${i}`);
    await settle();
    expect(sent()).toHaveLength(32);
    answers[0]?.(true);
    await settle();
    logEvent('app', 'next');
    await settle();
    const last = sent().at(-1)!;
    expect(last.event).toBe('next');
    expect(last.data.droppedEvents).toBe(1);
    expect(last.data.clientSequence).toBe(33);
  });

  it('counts a failed call with the events it carried', async () => {
    for (let i = 0; i < 35; i += 1) logEvent('app', `e${i}`);
    await settle();
    answers[0]?.(true);
    await settle();
    logEvent('app', 'carrier');
    await settle();
    expect(sent().at(-1)!.data.droppedEvents).toBe(3);
    answers.at(-1)!(false);
    await settle();
    answers[1]?.(true);
    await settle();
    logEvent('app', 'after');
    await settle();
    expect(sent().at(-1)!.data.droppedEvents).toBe(4);
    expect(console.error).toHaveBeenCalledWith('Tulv: 日志 IPC 写入失败。');
  });

  it('does nothing outside the shell', async () => {
    removeFakeShell();
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    logEvent('app', 'x');
    expect(fetchSpy).not.toHaveBeenCalled();
    shell = installFakeShell({ log_client_event: () => null });
    logEvent('app', 'y');
    await settle();
    expect(shell.calls[0]!.args.data.clientSequence).toBe(1);
  });
});

describe('followAppState', () => {
  afterEach(removeFakeShell);

  it('subscribes before fetching and ignores older revisions', async () => {
    const shell: FakeShell = installFakeShell({
      get_snapshot: () => {
        // An event that overtakes the fetch.
        shell.emit('app-state', { revision: 5 });
        return { revision: 4 };
      },
    });
    const seen: number[] = [];
    const stop = await followAppState((s: AppSnapshot) => seen.push(s.revision));
    expect(shell.calls.map((c) => c.command)).toEqual(['plugin:event|listen', 'get_snapshot']);
    shell.emit('app-state', JSON.stringify({ revision: 5 }));
    shell.emit('app-state', { revision: 3 });
    shell.emit('app-state', { revision: 6 });
    stop();
    shell.emit('app-state', { revision: 7 });
    expect(seen).toEqual([5, 5, 6]);
  });

  it('unsubscribes and fails when the fetch fails', async () => {
    const shell = installFakeShell({
      get_snapshot: () => {
        throw '读取状态失败。';
      },
    });
    await expect(followAppState(() => {})).rejects.toBe('读取状态失败。');
    expect(shell.globals.listeners.get('app-state')?.size ?? 0).toBe(0);
  });
});

describe('performance monitor', () => {
  let shell: FakeShell;
  beforeEach(() => {
    resetPerfForTests();
    shell = installFakeShell({ perf_sample: () => null, perf_hang: () => null });
  });
  afterEach(removeFakeShell);

  it('counts frames by their thresholds and ignores non-frames', () => {
    for (const ms of [16, 67, 68, 701, 0, -3, Number.NaN, Number.POSITIVE_INFINITY]) recordFrame(ms);
    expect(perfCounters()).toEqual({
      framesTotal: 4,
      slowFrames: 2,
      frozenFrames: 1,
      maxFrameMs: 701,
      longTasks: 0,
      maxLongTaskMs: 0,
    });
  });

  it('flushes a sample once and nothing when empty', async () => {
    flushSample();
    recordFrame(20);
    flushSample();
    flushSample();
    await settle();
    const samples = shell.calls.filter((c) => c.command === 'perf_sample');
    expect(samples).toHaveLength(1);
    expect(samples[0]!.args.sample.framesTotal).toBe(1);
  });

  it('reports stalls between 250 ms and 15 s at most every 5 s', async () => {
    const hangs = () => shell.calls.filter((c) => c.command === 'perf_hang').map((c) => c.args.durationMs);
    setExpectedTickForTests(10_000);
    stallTick(10_200, true); // 200 ms late: no report
    stallTick(14_200, true); // 3 s late
    await settle();
    expect(hangs()).toEqual([3000]);
    stallTick(16_700, true); // a second block 2.5 s after the first report
    await settle();
    expect(hangs()).toEqual([3000]);
    stallTick(37_700, true); // 20 s: a sleeping computer
    await settle();
    expect(hangs()).toEqual([3000]);
    stallTick(41_700, false); // hidden
    await settle();
    expect(hangs()).toEqual([3000]);
    stallTick(45_700, true);
    await settle();
    expect(hangs()).toEqual([3000, 3000]);
  });
});
