// The chat's voice input in headless Chromium, recording its fake
// microphone against the mocked bridge: the sheet asks first, the recording
// runs to its length limit, and the stop button sends the transcript.
import { describe, expect, it } from 'vitest';
import { calls, release, harnessForFile, waitReady } from '../../testing/harness';
import { openChatPage } from './chat-page';

const harness = harnessForFile();

const SCREENSHOTS = process.env.TULV_SCREENSHOTS;

describe('chat voice input', () => {
  it('asks for the microphone, records to the limit and sends the transcript', async () => {
    const page = await openChatPage(harness(), {
        voice_input_config: { maxSeconds: 5, silenceSeconds: 1, maxBytes: 168044 },
        voice_microphone_permission: false,
        start_voice_detection: null,
        // Speech all along: only the length limit ends the recording.
        voice_activity: [0.9, 0.9, 0.9, 0.9],
        transcribe_voice: 'what is the weather like',
        cancel_voice: null,
        send_message: null,
    });
    await waitReady(page);
    await page.click('.chat-voice-toggle');
    await page.waitForSelector('.chat-permission[open]');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('chat-permission-cancel');
    if (SCREENSHOTS) await page.screenshot({ path: `${SCREENSHOTS}/chat-voice-sheet.png` });
    await page.click('.chat-permission-allow');

    await page.waitForSelector('.chat-voice-bar[data-state="recording"]');
    if (SCREENSHOTS) {
      await page.waitForFunction(() => (window as any).__mock.calls.filter((c: any) => c.command === 'voice_activity').length > 8);
      await page.screenshot({ path: `${SCREENSHOTS}/chat-voice-bar.png` });
    }
    await page.waitForSelector('.chat-voice-bar[data-state="recorded"]', { timeout: 15_000 });
    await page.click('.chat-voice-stop');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'send_message'));

    const made = await calls(page);
    const ids = new Set(made.filter((c) => c.args?.requestId).map((c) => c.args.requestId));
    expect(ids.size).toBe(1);
    expect(made.filter((c) => c.command === 'voice_microphone_permission').map((c) => c.args.grant)).toEqual([false, true]);
    const sent = made.filter((c) => c.command === 'voice_activity').map((c) => c.args.samples.length as number);
    expect(sent.every((n) => n === 2048)).toBe(true);
    // 5 s at 16 kHz: the limit stops the recorder once 80,000 samples came
    // and their blocks are judged.
    expect(sent.length).toBeGreaterThanOrEqual(39);
    const wav = atob(made.find((c) => c.command === 'transcribe_voice')!.args.audioBase64);
    expect(wav.slice(0, 4)).toBe('RIFF');
    const samples = (wav.length - 44) / 2;
    expect(samples).toBeGreaterThanOrEqual(80_000);
    expect(44 + 2 * samples).toBeLessThanOrEqual(168_044);
    expect(made.filter((c) => c.command === 'send_message').map((c) => c.args)).toEqual([
      { text: 'what is the weather like' },
    ]);
    expect(made.at(-1)!.command === 'cancel_voice' || made.some((c) => c.command === 'cancel_voice')).toBe(true);
    await page.waitForSelector('.chat-form:not([hidden])');
    await release(page);
  });
});
