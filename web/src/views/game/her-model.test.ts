// The `her` page's state on a fake bridge: edits shown at once and rolled
// back when their save fails, answers for a character no longer shown
// dropped, the voice sample's toggle and its late answer, the persona
// editor's import and save, and the devices: the removal that asks twice,
// the send states and the words of a row.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameSnapshot, Persona } from '../../bridge-map';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { resetLoggerForTests } from '../../logging';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell, type Handler } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import { emptyPersonaCustom } from '../onboarding/rules';
import {
  closenessLine,
  deviceRow,
  HerModel,
  initialHer,
  orderedDevices,
  SEND_STATE_MS,
  type Device,
  type HerState,
  type SampleEvents,
} from './her-model';

const C1 = '0190a1b2c3d4e5f60718293a4b5c6d7e';
const C2 = '0190a1b2c3d4e5f60718293a4b5c6d7f';

interface Deferred {
  resolve(value: unknown): void;
  reject(error: string): void;
}

let shell: FakeShell;
let notices: [string, string][];
let plays: { address: string; events: SampleEvents; stopped: boolean }[];
let her: HerModel;
// Handlers answered by hand: each call waits in its command's queue.
let held: Record<string, Deferred[]>;

const snapshot = (characterId: string, intimacy: Record<string, unknown> = {}): GameSnapshot => ({
  accountId: 'a',
  characterId,
  assetsRevision: 1,
  companion: { version: 1, intimacy },
});

const persona = (change: Partial<Persona> = {}): Persona => ({
  talkStyle: 'gentle',
  bond: 'friend',
  role: '',
  voice: '',
  custom: emptyPersonaCustom(),
  ...change,
});

function hold(command: string): void {
  held[command] = [];
  shell.handlers[command] = () =>
    new Promise((resolve, reject) => {
      held[command]!.push({ resolve, reject });
    });
}

const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const logged = () => called('log_client_event').map((r) => [r.event, r.requestId]);

function start(handlers: Record<string, Handler> = {}): void {
  shell = installFakeShell({
    log_client_event: () => null,
    character: () => ({ name: 'Rain', pictureUrl: '', idle: null }),
    survey: () => ({ questions: [], persona: { talkStyles: ['gentle', 'calm', 'custom'] } }),
    persona: () => persona(),
    voices: () => ({ voices: ['soft', 'bright'] }),
    save_persona: () => null,
    rename_character: () => null,
    devices: () => ({ self: 'me', devices: [] }),
    ...handlers,
  });
  her = new HerModel(
    { changed: () => {}, notify: (text, kind) => notices.push([text, kind]) },
    {
      play: (address, events) => {
        const play = { address, events, stopped: false };
        plays.push(play);
        return { stop: () => (play.stopped = true) };
      },
    },
  );
}

async function shown(characterId = C1): Promise<HerState> {
  her.update(snapshot(characterId));
  her.opened('her');
  await settle(3);
  return her.state;
}

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 15, 12) });
  installCatalog(developmentCatalogue());
  setLocale('en');
  resetLoggerForTests();
  notices = [];
  plays = [];
  held = {};
});

afterEach(() => {
  her.dispose();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('edits shown at once', () => {
  it('renames in place and rolls back a failed rename', async () => {
    const rows: { name: string; typed: string; answer: 'ok' | 'fail' | null; shown: string; sent: string[]; notice: string | null }[] = [
      { name: 'trimmed and saved', typed: '  Dew  ', answer: 'ok', shown: 'Dew', sent: ['Dew'], notice: null },
      { name: 'refused: the old name again', typed: 'Dew', answer: 'fail', shown: 'Rain', sent: ['Dew'], notice: playerCopy('saveFailed') },
      { name: 'the same name after trimming', typed: ' Rain ', answer: null, shown: 'Rain', sent: [], notice: null },
      { name: 'blanks', typed: '   ', answer: null, shown: 'Rain', sent: [], notice: playerCopy('nameRequired') },
    ];
    for (const row of rows) {
      notices = [];
      start();
      hold('rename_character');
      await shown();
      her.startRename();
      expect(her.state.renameText, row.name).toBe('Rain');
      const done = her.submitRename(row.typed);
      if (row.answer) {
        // Shown before the service answered.
        expect(her.state.info?.name, row.name).toBe('Dew');
        const call = held.rename_character![0]!;
        if (row.answer === 'ok') call.resolve(null);
        else call.reject('这个人物已经不在了，请重新选择。');
      }
      await done;
      expect(her.state.info?.name, row.name).toBe(row.shown);
      expect(called('rename_character').map((a) => a.name), row.name).toEqual(row.sent);
      expect(her.state.renaming, row.name).toBe(row.typed.trim() === '');
      expect(notices, row.name).toEqual(row.notice ? [[row.notice, 'error']] : []);
      if (row.answer === 'fail') expect(logged(), row.name).toContainEqual(['rename_failed', C1]);
      her.dispose();
      removeFakeShell();
    }
  });

  it('saves back the persona fields it does not edit as they came', async () => {
    const kept = { ...persona(), mood: 'sunny', custom: { ...persona().custom, tone: 'warm' } };
    start({ persona: () => kept });
    await shown();
    her.chooseTalkStyle('calm');
    expect(called('save_persona')).toEqual([{ character: C1, persona: { ...kept, talkStyle: 'calm' } }]);
  });

  it('shows a chosen talk style at once and the previous one again when its save fails', async () => {
    start();
    hold('save_persona');
    await shown();
    her.chooseTalkStyle('calm');
    expect(her.state.persona?.talkStyle).toBe('calm');
    expect(called('save_persona')).toEqual([{ character: C1, persona: persona({ talkStyle: 'calm' }) }]);
    held.save_persona![0]!.reject('HTTP 500');
    await settle(2);
    expect(her.state.persona?.talkStyle).toBe('gentle');
    expect(notices).toEqual([[playerCopy('saveFailed'), 'error']]);
    expect(logged()).toContainEqual(['persona_save_failed', C1]);
    // The own style opens the editor instead of saving.
    her.chooseTalkStyle('custom');
    expect(her.state.editor?.style).toBe('custom');
    expect(called('save_persona')).toHaveLength(1);
  });
});

describe('answers for a character no longer shown', () => {
  it('are dropped: loads, a failed save and a voice sample of the one before', async () => {
    start();
    hold('persona');
    hold('character');
    her.update(snapshot(C1));
    her.opened('her');
    await settle(1);
    her.update(snapshot(C2));
    await settle(1);
    // C1's answers come after C2's.
    held.character![1]!.resolve({ name: 'Mist' });
    held.persona![1]!.resolve(persona({ talkStyle: 'calm' }));
    await settle(2);
    held.character![0]!.resolve({ name: 'Rain' });
    held.persona![0]!.resolve(persona({ talkStyle: 'gentle' }));
    await settle(2);
    expect(her.state.character).toBe(C2);
    expect(her.state.info?.name).toBe('Mist');
    expect(her.state.persona?.talkStyle).toBe('calm');

    // A save for C2 that fails after C1 is back: nothing is rolled back or said.
    hold('save_persona');
    hold('voice_sample');
    her.chooseVoice('soft');
    void her.toggleSample('soft');
    her.update(snapshot(C1));
    held.persona![2]!.resolve(persona({ talkStyle: 'gentle', voice: 'bright' }));
    held.character![2]!.resolve({ name: 'Rain' });
    await settle(2);
    held.save_persona![0]!.reject('HTTP 500');
    held.voice_sample![0]!.resolve('/data/work/cache/voice-samples/x.mp3');
    await settle(2);
    expect(her.state.persona?.voice).toBe('bright');
    expect(her.state.sample).toBeNull();
    expect(plays).toEqual([]);
    expect(notices).toEqual([]);
  });
});

describe('answers of the wrong shape', () => {
  // Refused with a warning that says what was wrong, never read as no
  // character, no voices or an empty persona (which a save would write
  // back); what is well formed, empty included, still reads.
  const warnings = () =>
    called('log_client_event')
      .filter((r) => r.level === 'warn')
      .map((r) => [r.event, (r.data as { error: string }).error]);
  const loaded = (s: HerState) => ({ info: s.info?.name ?? null, persona: s.persona?.talkStyle ?? null, voices: s.voices });
  const all = { info: 'Rain', persona: 'gentle', voices: ['soft', 'bright'] };
  const rows: [string, Record<string, Handler>, string[] | null, ReturnType<typeof loaded>][] = [
    ['voices as a text', { voices: () => ({ voices: 'soft' }) }, ['persona_failed', 'voices: not a list'], { ...all, persona: null, voices: null }],
    ['a voices answer without its list', { voices: () => ({}) }, ['persona_failed', 'voices: not a list'], { ...all, persona: null, voices: null }],
    ['voices none of which is an id', { voices: () => ({ voices: [1, 2] }) }, ['persona_failed', 'voices[0]: not a readable entry'], { ...all, persona: null, voices: null }],
    ['her record without a name', { character: () => ({ pictureUrl: null }) }, ['her_failed', 'character.name: not a text'], { ...all, info: null }],
    ['her record as a list', { character: () => [] }, ['her_failed', 'character: not an object'], { ...all, info: null }],
    ['her idle clip without its address', { character: () => ({ name: 'Rain', idle: { id: 'i1' } }) }, ['her_failed', 'character.idle: not a clip'], { ...all, info: null }],
    ['a persona as a text', { persona: () => 'gentle' }, ['persona_failed', 'persona: not an object'], { ...all, persona: null, voices: null }],
    ['a persona whose talk style is a number', { persona: () => ({ ...persona(), talkStyle: 3 }) }, ['persona_failed', 'persona.talkStyle: not a text'], { ...all, persona: null, voices: null }],
    ['a persona of a bond unknown here', { persona: () => ({ ...persona(), bond: 'rival' }) }, ['persona_failed', 'persona.bond: neither friend nor romance'], { ...all, persona: null, voices: null }],
    ['a persona whose custom part is a text', { persona: () => ({ ...persona(), custom: 'shy' }) }, ['persona_failed', 'persona.custom: not an object'], { ...all, persona: null, voices: null }],
    ['no character chosen', { character: () => null }, null, { ...all, info: null }],
    ['no persona saved yet', { persona: () => null }, null, { ...all, persona: '' }],
    ['a character without voices', { voices: () => ({ voices: [] }) }, null, { ...all, voices: [] }],
    ['her record with no pictures and no clip', { character: () => ({ name: 'Rain', pictureUrl: null, avatarUrl: null, idle: null }) }, null, all],
  ];
  it.each(rows)('%s', async (_name, handlers, warning, want) => {
    start(handlers);
    expect(loaded(await shown())).toEqual(want);
    expect(warnings()).toEqual(warning ? [warning] : []);
  });

  it('loads again on the next opening what a wrongly shaped answer failed', async () => {
    start({ voices: () => ({ voices: 'soft' }) });
    await shown();
    shell.handlers.voices = () => ({ voices: ['soft'] });
    her.opened(null);
    her.opened('her');
    await settle(3);
    expect(loaded(her.state)).toEqual({ info: 'Rain', persona: 'gentle', voices: ['soft'] });
  });
});

describe('voice samples', () => {
  it('plays from the asset address with the time, and stops on a second press or leaving the page', async () => {
    start({ voice_sample: () => '/home/p/.local/share/tulv/work/cache/voice-samples/a-soft-en.mp3' });
    await shown();
    void her.toggleSample('soft');
    expect(her.state.sample).toEqual({ voice: 'soft', loading: true });
    await settle(2);
    expect(called('voice_sample')).toEqual([{ character: C1, voice: 'soft' }]);
    expect(plays[0]?.address).toBe(
      `http://127.0.0.1:4242/token/asset/${encodeURIComponent('/home/p/.local/share/tulv/work/cache/voice-samples/a-soft-en.mp3')}?${Date.now()}`,
    );
    // Loading until the media element reports that it plays.
    expect(her.state.sample?.loading).toBe(true);
    plays[0]!.events.playing();
    expect(her.state.sample).toEqual({ voice: 'soft', loading: false });
    plays[0]!.events.ended();
    expect(her.state.sample).toBeNull();
    expect(plays[0]!.stopped).toBe(true);

    // Her own voice is asked for as null; leaving the page stops it.
    void her.toggleSample('');
    await settle(2);
    expect(called('voice_sample').at(-1)).toEqual({ character: C1, voice: null });
    her.opened('memory');
    expect(plays[1]!.stopped).toBe(true);
    expect(her.state.sample).toBeNull();
  });

  it('drops the answer of a sample stopped while it loaded, and words a failure', async () => {
    start();
    hold('voice_sample');
    await shown();
    void her.toggleSample('soft');
    void her.toggleSample('soft');
    expect(her.state.sample).toBeNull();
    held.voice_sample![0]!.resolve('/tmp/a.mp3');
    await settle(2);
    expect(plays).toEqual([]);

    void her.toggleSample('bright');
    held.voice_sample![1]!.reject('voice_sample_unavailable');
    await settle(2);
    expect(her.state.sample).toBeNull();
    expect(notices).toEqual([[playerCopy('game.operationFailed'), 'error']]);
    const record = called('log_client_event').find((r) => r.event === 'voice_sample_failed');
    expect(record).toMatchObject({ requestId: C1, data: { voice: 'bright', error: 'voice_sample_unavailable' } });
  });
});

describe('the persona editor', () => {
  it('fills from an imported card, its speech from the first paragraph when it has none', async () => {
    start();
    hold('import_persona_card');
    await shown();
    her.openEditor();
    void her.importCard();
    expect(her.state.editor?.busy).toBe('import');
    held.import_persona_card![0]!.resolve({
      custom: { speech: '  ', personality: 'Quiet and kind.\nLikes rain.\n  \nSecond part.', examples: [{ user: 'hi', her: 'hello' }] },
      truncated: ['personality', 'examples.0.her', 7],
    });
    await settle(2);
    const editor = her.state.editor!;
    expect(editor.style).toBe('custom');
    expect(editor.custom.speech).toBe('Quiet and kind.\nLikes rain.');
    expect(editor.custom.examples).toEqual([{ user: 'hi', her: 'hello' }]);
    expect(editor.truncated).toEqual(['personality', 'examples.0.her']);
    expect(editor.busy).toBeNull();

    // A cancelled dialog changes nothing; an unknown card says so.
    void her.importCard();
    held.import_persona_card![1]!.resolve(null);
    await settle(2);
    expect(her.state.editor?.custom.speech).toBe('Quiet and kind.\nLikes rain.');
    void her.importCard();
    held.import_persona_card![2]!.reject('unknown_card');
    await settle(2);
    expect(notices).toEqual([[playerCopy('persona.custom.import.unknown'), 'error']]);
    expect(her.state.editor?.busy).toBeNull();
    // A file that cannot be read says so; any other refusal, that the card
    // did not come in.
    void her.importCard();
    held.import_persona_card![3]!.reject('无法读取所选文件。');
    await settle(2);
    void her.importCard();
    held.import_persona_card![4]!.reject('persona_card_failed');
    await settle(2);
    expect(notices.slice(1)).toEqual([
      ['无法读取所选文件。', 'error'],
      [playerCopy('persona.custom.import.failed'), 'error'],
    ]);
    expect(logged()).toContainEqual(['persona_import_failed', C1]);
  });

  it('saves the trimmed draft and closes; blank speech of her own style saves nothing', async () => {
    start();
    hold('save_persona');
    await shown();
    her.openEditor('custom');
    her.editText('speech', '   ');
    await her.saveEditor();
    expect(called('save_persona')).toEqual([]);
    her.editText('speech', '  Soft and slow.  ');
    her.addExample();
    her.addExample();
    her.editExample(1, 'user', ' how are you ');
    const saving = her.saveEditor();
    expect(her.state.editor?.busy).toBe('save');
    held.save_persona![0]!.resolve(null);
    await saving;
    const custom = { ...emptyPersonaCustom(), speech: 'Soft and slow.', examples: [{ user: 'how are you', her: '' }] };
    expect(called('save_persona')).toEqual([{ character: C1, persona: persona({ talkStyle: 'custom', custom }) }]);
    expect(her.state.persona).toEqual(persona({ talkStyle: 'custom', custom }));
    expect(her.state.editor).toBeNull();

    // A failed save keeps the draft open.
    her.openEditor();
    her.editText('notes', 'x');
    const again = her.saveEditor();
    held.save_persona![1]!.reject('HTTP 500');
    await again;
    expect(her.state.editor).toMatchObject({ busy: null, custom: { notes: 'x' } });
    expect(notices).toEqual([[playerCopy('saveFailed'), 'error']]);
  });

  it('clears to the first plain style and drops the block mark with a pair', async () => {
    start();
    await shown();
    her.openEditor('custom');
    her.state = { ...her.state, editor: { ...her.state.editor!, truncated: ['examples', 'examples.1.user', 'notes'] } };
    her.addExample();
    her.addExample();
    her.removeExample(0);
    expect(her.state.editor?.truncated).toEqual(['examples.1.user', 'notes']);
    expect(her.state.editor?.custom.examples).toHaveLength(1);
    her.clearEditor();
    expect(her.state.editor).toMatchObject({ style: 'gentle', truncated: [], custom: emptyPersonaCustom() });
  });
});

const device = (id: string, change: Partial<Device> = {}): Device => ({
  id,
  name: '',
  kind: 'computer',
  platform: 'linux',
  seen: Math.floor(Date.now() / 1000),
  ...change,
});

describe('devices', () => {
  it('removes a device on the second press on it, and puts it back when the removal fails', async () => {
    const list = [device('me', { name: 'Desk' }), device('a', { name: 'Laptop' }), device('b', { name: 'Tower' })];
    start({ devices: () => ({ self: 'me', devices: list }) });
    hold('remove_device');
    await shown();
    const ids = () => her.state.devices?.list.map((d) => d.id);
    await her.removeDevice('a');
    expect(her.state.pendingRemoval).toBe('a');
    // Another device takes the question over; only a second press on it removes.
    await her.removeDevice('b');
    expect(her.state.pendingRemoval).toBe('b');
    expect(called('remove_device')).toEqual([]);
    const removing = her.removeDevice('b');
    expect(ids()).toEqual(['me', 'a']);
    expect(called('remove_device')).toEqual([{ device: 'b' }]);
    held.remove_device![0]!.reject('HTTP 500');
    await removing;
    expect(ids()).toEqual(['me', 'a', 'b']);
    expect(notices).toEqual([[playerCopy('game.operationFailed'), 'error']]);
    // Opening the page again forgets the question.
    await her.removeDevice('a');
    her.opened('memory');
    her.opened('her');
    expect(her.state.pendingRemoval).toBeNull();
  });

  it('keeps the list when a later load fails and reloads it every minute while the page is open', async () => {
    let answer: () => unknown = () => ({ self: 'me', devices: [device('me')] });
    start({ devices: () => answer() });
    await shown();
    expect(her.state.devices?.list).toHaveLength(1);
    answer = () => {
      throw new Error('offline');
    };
    await settle(1, 60_000);
    expect(called('devices')).toHaveLength(2);
    expect(her.state).toMatchObject({ devicesFailed: false, devices: { self: 'me' } });
    her.opened('tasks');
    await settle(1, 120_000);
    expect(called('devices')).toHaveLength(2);
  });

  it('shows a send outcome until 4 s after its last word', async () => {
    start();
    await shown();
    her.onDropProgress({ target: 'a', state: 'uploading' });
    expect(her.state.sends).toEqual({ a: 'sending' });
    her.onDropProgress({ target: 'a', state: 'failed' });
    await settle(1, 3_000);
    her.onDropProgress({ target: 'a', state: 'failed' });
    await settle(1, SEND_STATE_MS - 1);
    expect(her.state.sends).toEqual({ a: 'failed' });
    await settle(1, 1);
    expect(her.state.sends).toEqual({});
    her.onDropProgress({ target: 'b', state: 'done' });
    her.onDropProgress({ target: 'c', state: 'preparing' });
    her.onDropProgress({ target: 'c', state: 'cancelled' });
    expect(her.state.sends).toEqual({ b: 'sent' });
  });

  it('words each row: this computer first, the dot, and which buttons it has', () => {
    start();
    const now = Date.now();
    const ago = (minutes: number) => Math.floor((now - minutes * 60_000) / 1000);
    const list = [
      device('p', { kind: 'phone', platform: 'ios', seen: ago(9) }),
      device('me', { name: 'Desk' }),
      device('w', { name: 'Work', platform: 'windows', seen: ago(11) }),
      device('x', { kind: 'phone', platform: 'sailfish', seen: ago(30) }),
    ];
    const state = { ...initialHer, devices: { self: 'me', list }, pendingRemoval: 'w', sends: { p: 'sending' as const } };
    const rows = orderedDevices(state.devices).map((d) => deviceRow(d, state, now));
    expect(rows).toEqual([
      { title: 'This computer', subtitle: 'Desk · Linux · just now', online: true, phone: false, send: null, remove: null },
      { title: 'iPhone', subtitle: 'iOS · 9 min. ago', online: true, phone: true, send: { label: 'Sending…', disabled: true }, remove: null },
      {
        title: 'Work',
        subtitle: 'Windows · 11 min. ago',
        online: false,
        phone: false,
        send: { label: 'Send a file', disabled: false },
        remove: 'Click again to remove',
      },
      { title: 'Phone', subtitle: 'sailfish · 30 min. ago', online: false, phone: true, send: { label: 'Send a file', disabled: false }, remove: null },
    ]);
  });

  it('sends the picked files to the device, and nothing when none were picked', async () => {
    let picked: unknown = [];
    start({ pick_drop_files: () => picked, send_drop: () => 'drop-1' });
    await shown();
    await her.sendFiles('a');
    expect(called('send_drop')).toEqual([]);
    picked = ['/home/p/a.txt', '/home/p/b.png'];
    await her.sendFiles('a');
    expect(called('send_drop')).toEqual([{ files: ['/home/p/a.txt', '/home/p/b.png'], target: 'a' }]);
    shell.handlers.send_drop = () => {
      throw new Error('未找到设备');
    };
    await her.sendFiles('a');
    expect(notices).toEqual([[playerCopy('game.operationFailed'), 'error']]);
    expect(logged()).toContainEqual(['device_send_file_failed', null]);
  });

  it('says why the website did not open when there is no browser to open it in', async () => {
    let refusal = '无法打开系统默认浏览器。';
    start({ open_website: () => Promise.reject(refusal) });
    await shown();
    await her.getApp();
    refusal = 'website_unknown';
    await her.getApp();
    expect(notices).toEqual([
      ['无法打开系统默认浏览器。', 'error'],
      [playerCopy('game.operationFailed'), 'error'],
    ]);
    expect(logged()).toContainEqual(['open_website_failed', null]);
  });
});

describe('the closeness line', () => {
  it('names the level and the time together', () => {
    start();
    const day = 86_400;
    const now = Date.now();
    const yearAgo = Math.floor(new Date(2025, 5, 15, 12).getTime() / 1000);
    const rows: { name: string; intimacy: Record<string, unknown>; want: string }[] = [
      { name: 'not met yet', intimacy: { level: 3, metAt: null }, want: 'Closeness Lv.3' },
      {
        name: 'met a year ago today, days slept',
        intimacy: { level: 5, metAt: yearAgo, sleptDays: 2 },
        want: `Closeness Lv.5 · Day 364 together · Birthday ${new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', timeZone: 'UTC' }).format(new Date(Date.UTC(2025, 5, 17)))} · Your anniversary is today`,
      },
      { name: 'met a year ago, no day slept', intimacy: { level: 5, metAt: yearAgo, sleptDays: 0 }, want: 'Closeness Lv.5 · Together for 1 years · Her birthday is today' },
      {
        name: 'met ten days ago, slept',
        intimacy: { level: 1, metAt: Math.floor(now / 1000) - 9 * day, sleptDays: 1 },
        want: `Closeness Lv.1 · Day 9 together · Birthday ${new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', timeZone: 'UTC' }).format(new Date(Date.UTC(2026, 5, 7)))} · Known for 10 days`,
      },
    ];
    for (const row of rows) expect(closenessLine(snapshot(C1, row.intimacy), now), row.name).toBe(row.want);
  });
});
