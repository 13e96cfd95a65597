// The speech layer as data, on a fake clock: words at their pace, the said
// report, the voice's marks, the claim of an entrance line, the linger and
// the dismissal, a line replacing another, the quick reply and its failures,
// the messages of the conversation, and what the view is told to draw.
import { describe, expect, it } from 'vitest';
import { readPetState, type PetState } from '../stage/plan';
import { isThinking, PetSay, threadFade, type SpeechCommand, type VoiceListener } from './speech-model';

const snapshot = (fields: Record<string, unknown> = {}): PetState =>
  readPetState({
    revision: 1,
    characterId: 'c1',
    overlayVisible: true,
    sounds: true,
    replyVolume: 80,
    replyOptions: ['yes', 'no'],
    playback: {
      characterId: 'c1',
      ambient: { id: 'idle', kind: 'idle', url: 'u', repeat: true },
      reply: null,
      replyLinger: { seconds: 3, msPerCharacter: 50 },
    },
    ...fields,
  });

interface Options {
  reducedMotion?: boolean;
  // Commands that fail, with their error.
  failing?: Partial<Record<SpeechCommand, string>>;
  // Commands whose answer the test gives (`answer`).
  held?: SpeechCommand[];
}

function setUp(options: Options = {}) {
  let now = 0;
  let wakeAt: number | null = null;
  const calls: { command: SpeechCommand; args: unknown }[] = [];
  const heard: { id: string; heard: number }[] = [];
  const sounds: string[] = [];
  const logs: { event: string; id: string | null; error: unknown }[] = [];
  const voices: { url: string; volume: number; listener: VoiceListener; stopped: boolean }[] = [];
  const waiting = new Map<SpeechCommand, { resolve: () => void; reject: (e: unknown) => void }>();
  const reasons = new Set<string>();
  const box = { value: '', focused: false, composing: false };
  const layer: PetSay = new PetSay({
    now: () => now,
    changed: () => {},
    wake: (at) => (wakeAt = at),
    invoke: (command, ...args) => {
      calls.push({ command, args: args[0] });
      const failure = options.failing?.[command];
      if (failure !== undefined) return Promise.reject(new Error(failure));
      if (options.held?.includes(command))
        return new Promise<void>((resolve, reject) => waiting.set(command, { resolve, reject }));
      return Promise.resolve(null);
    },
    heard: (id, n) => {
      heard.push({ id, heard: n });
      return Promise.resolve();
    },
    sound: (sound, volume) => sounds.push(`${sound}@${volume}`),
    voice: (url, volume, listener) => {
      const voice = { url, volume, listener, stopped: false };
      voices.push(voice);
      return () => (voice.stopped = true);
    },
    focus: {
      add: (reason) => (reasons.add(reason), Promise.resolve()),
      remove: (reason) => (reasons.delete(reason), Promise.resolve()),
      holds: (reason) => reasons.has(reason),
    },
    box: {
      focus: () => {
        if (box.focused) return;
        box.focused = true;
        layer.boxFocused();
      },
      blur: () => {
        if (!box.focused) return;
        box.focused = false;
        layer.boxBlurred();
      },
      write: (text) => {
        if (!box.composing) box.value = text;
      },
      composing: () => box.composing,
    },
    reducedMotion: () => options.reducedMotion === true,
    log: (event, id, error) => logs.push({ event, id, error }),
  });
  // Runs the clock forward as the view does: `tick` only when woken.
  const advance = (ms: number) => {
    const until = now + ms;
    while (wakeAt !== null && wakeAt <= until) {
      now = Math.max(now, wakeAt);
      layer.tick();
    }
    now = until;
  };
  // A wake-up that comes late: the clock is past several deadlines at once.
  const late = (ms: number) => {
    now += ms;
    layer.tick();
  };
  // A timer that fires while the clock still reads `short` ms before the
  // deadline it was set for, as a page's coarse clock can; one-shot, as a
  // page's timer is. False when no wake-up was asked for.
  const early = (short: number) => {
    if (wakeAt === null) return false;
    now = Math.max(now, wakeAt - short);
    wakeAt = null;
    layer.tick();
    return true;
  };
  const words = () => layer.drawing().bubbles.map((b) => b.words.map((w) => w.text).join(' '));
  const sent = (command: SpeechCommand) => calls.filter((c) => c.command === command).map((c) => c.args);
  const type = (text: string) => {
    box.value = text;
    layer.edit(text);
  };
  const answer = async (command: SpeechCommand, error?: string) => {
    const pending = waiting.get(command)!;
    waiting.delete(command);
    if (error === undefined) pending.resolve();
    else pending.reject(new Error(error));
    await Promise.resolve();
    await Promise.resolve();
  };
  layer.render(snapshot());
  return { layer, advance, late, early, words, sent, calls, heard, sounds, logs, voices, reasons, box, type, answer };
}

describe('PetSay: a line', () => {
  it.each([
    {
      name: 'an unvoiced line: 35 ms a code point, said when the timer finds no word left',
      text: 'ab cdefg',
      steps: [
        [0, ['ab'], false],
        [69, ['ab'], false],
        [70, ['ab cdefg'], false],
        [244, ['ab cdefg'], false],
        [245, ['ab cdefg'], true],
      ],
    },
    {
      name: 'two text lines around a blank one make two bubbles, each hidden until its first word',
      text: 'hi\n\nyo',
      steps: [
        [0, ['hi', ''], false],
        [70, ['hi', 'yo'], false],
        [140, ['hi', 'yo'], true],
      ],
    },
    {
      name: 'an empty reply has nothing to show and counts as said at once',
      text: '',
      steps: [[0, [], true]],
    },
    {
      name: 'under reduced motion every word shows at once',
      text: 'ab cdefg',
      reduced: true,
      steps: [[0, ['ab cdefg'], true]],
    },
  ] as const)('$name', ({ text, steps, ...rest }) => {
    const t = setUp({ reducedMotion: 'reduced' in rest });
    t.layer.replyLine({ id: 'l1', text, voiced: false });
    let at = 0;
    for (const [time, shown, said] of steps) {
      t.advance(time - at);
      at = time;
      expect(t.words(), `${time} ms`).toEqual(shown);
      expect(t.sent('reply_said'), `${time} ms`).toEqual(said ? [{ id: 'l1' }] : []);
    }
    expect(t.sounds).toEqual(['received@0.8']);
  });

  it('runs each step of a late wake-up at its own time, so the next ones keep their times', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab cdefg', voiced: false });
    // Said at 245 ms, leaving 3,400 ms later, gone 400 ms after that.
    t.late(3700);
    expect(t.sent('reply_said')).toEqual([{ id: 'l1' }]);
    expect(t.layer.drawing().leaving).toBe(true);
    t.advance(344);
    expect(t.layer.drawing().speaking).toBe(true);
    t.advance(1);
    expect(t.layer.drawing().speaking).toBe(false);
  });

  it('asks to be woken again when a wake-up comes a hair early, so the line still shows and leaves', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab cdefg', voiced: false });
    for (let wakeUps = 0; t.early(0.001); wakeUps++) {
      expect(wakeUps).toBeLessThan(20);
      t.advance(0.001);
    }
    expect(t.sent('reply_said')).toEqual([{ id: 'l1' }]);
    expect(t.layer.drawing().speaking).toBe(false);
  });

  it('ignores a line without text, and keeps the one shown', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    for (const bad of [null, {}, { id: 'l2', text: 7 }]) t.layer.replyLine(bad);
    expect(t.words()).toEqual(['ab']);
    expect(t.sounds).toHaveLength(1);
  });

  it.each([
    ['claim 2 of three bubbles: once, with the first word of the second', 2, false, [[0, 0], [69, 0], [70, 1], [500, 1]]],
    ['claim 4 of three bubbles: never', 4, false, [[500, 0]]],
    ['claim 0: never', 0, false, [[500, 0]]],
    ['claim 2 under reduced motion: at once', 2, true, [[0, 1], [500, 1]]],
  ] as const)('%s', (_name, claim, reducedMotion, steps) => {
    const t = setUp({ reducedMotion });
    t.layer.replyLine({ id: 'e1', text: 'ab\ncd\nef', voiced: false, claim });
    let at = 0;
    for (const [time, count] of steps) {
      t.advance(time - at);
      at = time;
      expect(t.sent('entrance_claim'), `${time} ms`).toEqual(Array(count).fill({ id: 'e1' }));
    }
  });
});

describe('PetSay: a voice', () => {
  it('follows the marks: heard at each change, said when the voice ends', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'v1', text: 'abc', voiced: true });
    t.layer.replyVoice({ id: 'v1', audio: 'http://voice', marks: [0.1, 0.2, 0.3] });
    expect(t.voices.map((v) => [v.url, v.volume])).toEqual([['http://voice', 0.8]]);
    const voice = t.voices[0]!.listener;
    t.advance(100);
    const unsaid = () => t.layer.drawing().bubbles[0]!.words[0]!.unsaid;
    for (const [time, heard] of [[0.01, 0], [0.02, 1], [0.12, 2], [0.22, 3]] as const) {
      voice.time(time);
      expect(t.heard.at(-1)?.heard ?? 0, `${time} s`).toBe(heard);
    }
    expect(unsaid()).toBe(false);
    expect(t.heard.map((h) => h.heard)).toEqual([1, 2, 3]);
    expect(t.sent('reply_said')).toEqual([]);
    voice.ended();
    expect(t.sent('reply_said')).toEqual([{ id: 'v1' }]);
    expect(t.heard).toHaveLength(3);
  });

  it.each([
    ['without audio, once the words are shown', { id: 'v1', audio: null, marks: null }, 60],
    ['that cannot play, once the words are shown', 'fails', 60],
  ] as const)('counts a voiced line as said: a voice %s', (_name, voice, saidAt) => {
    const t = setUp();
    t.layer.replyLine({ id: 'v1', text: 'one two', voiced: true });
    if (voice === 'fails') {
      t.layer.replyVoice({ id: 'v1', audio: 'http://voice', marks: null });
      t.voices[0]!.listener.ended();
    } else t.layer.replyVoice(voice);
    expect(t.heard).toEqual([{ id: 'v1', heard: 7 }]);
    t.advance(saidAt - 1);
    expect(t.sent('reply_said')).toEqual([]);
    t.advance(1);
    expect(t.sent('reply_said')).toEqual([{ id: 'v1' }]);
  });

  it('keeps in view the first word before the voice starts, then the word being read, then the last word', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'v1', text: 'one two three', voiced: true });
    t.layer.replyVoice({ id: 'v1', audio: 'http://voice', marks: [0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.2, 0.3, 0.3, 0.3, 0.3, 0.3] });
    const voice = t.voices[0]!.listener;
    const keep = () => t.layer.drawing().keep;
    expect(keep()).toBe(0);
    t.advance(100);
    expect(keep()).toBe(0);
    voice.time(0.13);
    expect(keep()).toBe(1);
    voice.time(0.23);
    expect(keep()).toBe(2);
    voice.ended();
    expect(keep()).toBe(2);
    // Unvoiced, the newest word shown; each line counted once.
    const count = t.layer.drawing().lineCount;
    t.layer.replyLine({ id: 'u1', text: 'ab cd ef', voiced: false });
    expect([keep(), t.layer.drawing().lineCount]).toEqual([0, count + 1]);
    t.advance(70);
    expect(keep()).toBe(1);
  });

  it("ignores another line's voice, and one that arrives during a dismissal", () => {
    const t = setUp();
    t.layer.replyLine({ id: 'v1', text: 'one', voiced: true });
    t.layer.replyVoice({ id: 'other', audio: 'http://voice', marks: null });
    t.layer.dismiss();
    t.layer.replyVoice({ id: 'v1', audio: 'http://voice', marks: null });
    expect(t.voices).toEqual([]);
  });
});

describe('PetSay: how a line ends', () => {
  it('lingers a said 20-character line 4,000 ms, leaves in 400 ms; the pointer near stops the leaving', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'abcdefghijklmnopqrst', voiced: false });
    t.advance(700 + 3999);
    expect(t.layer.drawing().leaving).toBe(false);
    t.advance(1);
    expect(t.layer.drawing().leaving).toBe(true);
    t.advance(400);
    expect(t.layer.drawing().speaking).toBe(false);

    t.layer.replyLine({ id: 'l2', text: 'abcdefghijklmnopqrst', voiced: false });
    t.advance(700 + 4100);
    expect(t.layer.drawing().leaving).toBe(true);
    t.layer.setPointerNear(true);
    t.advance(10_000);
    expect(t.layer.drawing()).toMatchObject({ leaving: false, speaking: true });
    // Let go, it lingers from the start.
    t.layer.setPointerNear(false);
    t.advance(3999);
    expect(t.layer.drawing().leaving).toBe(false);
    t.advance(401);
    expect(t.layer.drawing().speaking).toBe(false);
  });

  it.each([
    ['a line with a card', { delivery: { run: 'r1', title: 'Report' } }, snapshot()],
    ['a snapshot without playback', {}, snapshot({ playback: null })],
  ])('keeps %s until something else ends it', (_name, extra, state) => {
    const t = setUp();
    t.layer.render(state);
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false, ...extra });
    t.advance(60_000);
    expect(t.layer.drawing().speaking).toBe(true);
  });

  it('ends the shown line when the next arrives: its voice stops, its card goes, the chat hears it all', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'one two three', voiced: true, delivery: { run: 'r1', title: 'T' } });
    t.layer.replyVoice({ id: 'l1', audio: 'http://voice', marks: [0.1, 0.5, 0.9] });
    t.voices[0]!.listener.time(0.2);
    t.layer.replyLine({ id: 'l2', text: 'four', voiced: false });
    expect(t.voices[0]!.stopped).toBe(true);
    expect(t.heard).toEqual([{ id: 'l1', heard: 1 }, { id: 'l1', heard: 13 }]);
    // The old voice's late report changes nothing.
    t.voices[0]!.listener.ended();
    expect(t.layer.drawing()).toMatchObject({ card: null, bubbles: [{ words: [{ text: 'four' }] }] });
    t.advance(140);
    expect(t.sent('reply_said')).toEqual([{ id: 'l2' }]);
    // The cut line is logged with why; the said one, ended by the next, is not.
    t.layer.replyLine({ id: 'l3', text: 'five', voiced: false });
    expect(t.logs).toEqual([{ event: 'reply_line_cut', id: 'l1', error: 'next_line' }]);
  });

  it.each([
    ['a line: leaves in 240 ms', false, { id: 'l1', text: 'ab cd', voiced: true }, [[0, true], [239, true], [240, false]]],
    ['a line under reduced motion: at once', true, { id: 'l1', text: 'ab cd', voiced: true }, [[0, false]]],
  ] as const)('dismisses %s', (_name, reducedMotion, line, steps) => {
    const t = setUp({ reducedMotion });
    t.layer.replyLine(line);
    t.type('draft');
    t.box.focused = true;
    t.reasons.add('reply');
    t.layer.dismiss();
    expect(t.box).toMatchObject({ value: '', focused: false });
    expect(t.reasons.size).toBe(0);
    let at = 0;
    for (const [time, speaking] of steps) {
      t.advance(time - at);
      at = time;
      expect(t.layer.drawing().speaking, `${time} ms`).toBe(speaking);
      if (speaking) expect(t.layer.drawing()).toMatchObject({ leaving: true, dismissing: true, formShows: false });
    }
    // Dismissed before it was said: the chat hears the whole line, the core no said report.
    expect(t.heard.at(-1)).toEqual({ id: 'l1', heard: 5 });
    expect(t.sent('reply_said')).toEqual([]);
  });

  it('does not dismiss when there is nothing to dismiss', () => {
    const t = setUp();
    t.layer.dismiss();
    expect(t.layer.drawing()).toMatchObject({ leaving: false, dismissing: false });
  });

  it.each([
    ['a new character', snapshot({ characterId: 'c2' }), true],
    ['a hidden pet', snapshot({ overlayVisible: false }), false],
  ])('ends the line and lets go of the focus on %s', (_name, next, clearsDraft) => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    t.type('draft');
    t.box.focused = true;
    t.reasons.add('reply');
    t.layer.render(next);
    expect(t.layer.drawing().speaking).toBe(false);
    expect(t.reasons.size).toBe(0);
    expect(t.box.focused).toBe(false);
    expect(t.box.value).toBe(clearsDraft ? '' : 'draft');
  });
});

describe('PetSay: the quick reply', () => {
  it.each([
    ['a blank text', { text: '  ' }],
    ['a text an input method still composes', { text: 'hi', composing: true }],
    ['no character', { text: 'hi', state: snapshot({ characterId: null }) }],
    ['click-through', { text: 'hi', state: snapshot({ clickThrough: true }) }],
  ])('sends nothing with %s', (_name, c: { text: string; composing?: boolean; state?: PetState }) => {
    const t = setUp();
    if (c.state) t.layer.render(c.state);
    t.type(c.text);
    t.box.composing = c.composing === true;
    t.layer.submit();
    expect(t.sent('send_message')).toEqual([]);
  });

  it('sends the trimmed text once, then empties the box and lets go of the focus', async () => {
    const t = setUp({ held: ['send_message'] });
    t.box.focused = true;
    t.reasons.add('reply');
    t.type('  hi  ');
    t.layer.submit();
    t.layer.submit();
    expect(t.sent('send_message')).toEqual([{ text: 'hi' }]);
    expect(t.layer.drawing()).toMatchObject({ sending: true, sendEnabled: false });
    await t.answer('send_message');
    expect(t.box).toMatchObject({ value: '', focused: false });
    expect(t.reasons.size).toBe(0);
    expect(t.layer.drawing()).toMatchObject({ sending: false, formShows: false });
  });

  it('keeps what was typed while the message was on its way', async () => {
    const t = setUp({ held: ['send_message'] });
    t.type('hi');
    t.layer.submit();
    t.type('hi there');
    await t.answer('send_message');
    expect(t.box.value).toBe('hi there');
    expect(t.layer.drawing().sendEnabled).toBe(true);
  });

  it('keeps the text of a refused message, shows sendFailed for 5,000 ms and puts the focus back', async () => {
    const t = setUp({ held: ['send_message'] });
    t.type('hi');
    t.layer.submit();
    await t.answer('send_message', 'too many');
    expect(t.logs).toEqual([{ event: 'reply_input_failed', id: null, error: new Error('too many') }]);
    expect(t.box).toMatchObject({ value: 'hi', focused: true });
    expect(t.layer.drawing()).toMatchObject({ notice: 'sendFailed', sendEnabled: true });
    t.advance(4999);
    expect(t.layer.drawing().notice).toBe('sendFailed');
    t.advance(1);
    expect(t.layer.drawing().notice).toBeNull();
  });

  it.each([
    ['an empty box dismisses', '', false],
    ['a box with text only lets go', 'draft', true],
  ])('Escape: %s', (_name, text, stays) => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    t.type(text);
    t.box.focused = true;
    t.reasons.add('reply');
    t.layer.escape();
    expect(t.box.focused).toBe(false);
    expect(t.reasons.size).toBe(0);
    expect(t.layer.drawing().dismissing).toBe(!stays);
    expect(t.box.value).toBe(text);
  });

  it('shows the form near her while a line or a card exists, the options once the line is said', () => {
    const t = setUp();
    const shown = () => {
      const d = t.layer.drawing();
      return [d.formShows, d.options.join()];
    };
    t.layer.setPointerNear(true);
    expect(shown()).toEqual([false, '']);
    t.layer.replyLine({ id: 'l1', text: 'ab cd', voiced: false });
    expect(shown()).toEqual([true, '']);
    t.advance(140);
    expect(shown()).toEqual([true, 'yes,no']);
    t.layer.setPointerNear(false);
    expect(shown()).toEqual([false, '']);
    t.type('x');
    expect(shown()).toEqual([true, 'yes,no']);
    t.layer.render(snapshot({ chatOpen: true }));
    expect(shown()).toEqual([false, '']);
  });

  it('takes the focus when the form is pressed, and gives it back when the chat window opens', async () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    t.layer.setPointerNear(true);
    t.layer.formPressed();
    await Promise.resolve();
    expect(t.box.focused).toBe(true);
    expect(t.reasons.has('reply')).toBe(true);
    t.layer.render(snapshot({ chatOpen: true }));
    expect(t.box.focused).toBe(false);
    expect(t.reasons.size).toBe(0);
  });
});

describe('PetSay: messages, cards and the notice', () => {
  it.each([
    ['a user message ends the line and drops an idle draft', { role: 'user', text: 'hi' }, false, '', ['received@0.8', 'sent@0.8']],
    ['a user message keeps a draft the player works on', { role: 'user', text: 'hi' }, true, 'draft', ['received@0.8', 'sent@0.8']],
    ['a video reply ends the line', { role: 'character', text: 'hey', delivery: 'video' }, false, 'draft', ['received@0.8', 'received@0.8']],
  ])('%s', (_name, message, focused, draft, sounds) => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    t.type('draft');
    if (focused) t.reasons.add('reply');
    t.layer.brainMessage(message);
    expect(t.layer.drawing().speaking).toBe(false);
    expect(t.box.value).toBe(draft);
    expect(t.sounds).toEqual(sounds);
  });

  it.each([
    ['sounds off', snapshot({ sounds: false })],
    ['volume 0', snapshot({ replyVolume: 0 })],
  ])('plays no interface sound with %s', (_name, state) => {
    const t = setUp();
    t.layer.render(state);
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false });
    t.layer.brainMessage({ role: 'user', text: 'hi' });
    expect(t.sounds).toEqual([]);
  });

  it('shows replyFailed for a failed reply until it is closed', () => {
    const t = setUp();
    t.layer.brainMessage({ role: 'system', text: 'x' });
    expect(t.layer.drawing().notice).toBe('replyFailed');
    t.layer.closeNotice();
    expect(t.layer.drawing().notice).toBeNull();
  });

  it('opens a card once at a time, and a refusal shows work.openFailed while the card stays', async () => {
    const t = setUp({ held: ['open_delivery'] });
    t.layer.replyLine({ id: 'l1', text: 'ab', voiced: false, delivery: { run: 'r1', title: 'Report' } });
    expect(t.layer.drawing().cardShows).toBe(false);
    t.advance(70);
    expect(t.layer.drawing()).toMatchObject({ cardShows: true, card: { run: 'r1', title: 'Report' } });
    t.layer.openCard();
    t.layer.openCard();
    expect(t.sent('open_delivery')).toEqual([{ run: 'r1' }]);
    expect(t.layer.drawing().opening).toBe(true);
    await t.answer('open_delivery', 'gone');
    await Promise.resolve();
    expect(t.logs.map((l) => [l.event, l.id])).toEqual([['delivery_open_failed', 'r1']]);
    expect(t.layer.drawing()).toMatchObject({ opening: false, notice: 'work.openFailed' });
    t.layer.replyCards({ delivery: null });
    expect(t.layer.drawing().card).toBeNull();
  });

  it.each([
    ['reply_said', { id: 'l1', text: 'ab', voiced: false }, 'reply_said_failed'],
    ['entrance_claim', { id: 'l1', text: 'ab', voiced: false, claim: 1 }, 'entrance_claim_failed'],
  ] as const)('logs a failed %s and goes on', (command, line, event) => {
    const t = setUp({ failing: { [command]: 'down' } });
    t.layer.replyLine(line);
    t.advance(70);
    return Promise.resolve().then(() => {
      expect(t.logs.map((l) => [l.event, l.id])).toEqual([[event, 'l1']]);
      expect(t.layer.drawing().speaking).toBe(true);
    });
  });

  it('sends nothing and asks for no wake-up once disposed', () => {
    const t = setUp();
    t.layer.replyLine({ id: 'l1', text: 'ab cd', voiced: false });
    t.layer.dispose();
    t.advance(10_000);
    t.layer.replyLine({ id: 'l2', text: 'ab', voiced: false });
    expect(t.calls).toEqual([]);
    expect(t.layer.nextDue()).toBeNull();
  });
});

describe('isThinking', () => {
  it.each([
    ['a turn runs', { chat: { busy: true } }, null, true],
    ['replies wait', { replyPending: 2 }, null, true],
    ['nothing runs', {}, null, false],
    ['her reply video began', { chat: { busy: true }, replyRequestId: 'r1' }, 'r1', false],
    ['another reply began', { chat: { busy: true }, replyRequestId: 'r1' }, 'r0', true],
    ['the pet is hidden', { chat: { busy: true }, overlayVisible: false }, null, false],
    ['the chat window is open', { chat: { busy: true }, chatOpen: true }, null, false],
  ])('%s: %s', (_name, fields, started, thinking) => {
    expect(isThinking(snapshot(fields), started)).toBe(thinking);
  });
});

describe('threadFade', () => {
  it.each([
    ['one short line, nothing to scroll', [0, 40, 300], { top: 0, bottom: 0 }],
    ['at the end of a long thread', [500, 800, 300], { top: 80, bottom: 0 }],
    ['at the start of a long thread', [0, 800, 300], { top: 0, bottom: 48 }],
    ['a little way in from both ends', [30, 360, 300], { top: 30, bottom: 30 }],
    ['overscrolled past either end', [-10, 290, 300], { top: 0, bottom: 0 }],
  ] as const)('%s', (_name, [top, height, client], fade) => {
    expect(threadFade(top, height, client)).toEqual(fade);
  });
});
