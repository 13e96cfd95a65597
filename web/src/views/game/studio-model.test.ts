// The creation studio's state on a fake bridge: the request id a generation
// keeps across a lost answer and gives up after the service's refusal, one
// action at a time, the timer that reads a creation again only while
// something is generated, the form checks that send nothing, the action
// form's body and the action limit, and answers for a creation no longer open.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { resetLoggerForTests } from '../../logging';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell, type Handler } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import { studioCopy, creationErrorText, isServiceCode } from './studio-copy';
import { creationRecord, CREATION_ID, OTHER_CREATION_ID } from './studio-fixture';
import { atActionLimit, offeredVoices, POLL_MS, StudioModel } from './studio-model';
import { OWN_VOICE, readActions, readCreation, secondsRange, thumbnailOf, voiceInUse, type Creation } from './studio-record';

const C1 = CREATION_ID;
const C2 = OTHER_CREATION_ID;

let shell: FakeShell;
let notices: [string, string][];
let chosen: string[];
let listings: number;
let studio: StudioModel;

const raw = creationRecord;

const registered = (change: Record<string, unknown> = {}) =>
  raw({
    registered: true,
    hasHub: true,
    masterDraftId: 's1',
    sheets: [{ id: 's1', status: 'ready', fileId: 'x1', chosen: true, created: 1 }],
    profile: { persona: 'She is calm.', baseOutfit: 'white dress', revision: 7, voice: 'soft', card: { data: { scenario: 'city', first_mes: 'Hi' } } },
    idles: [{ candidateId: 'i1', seconds: 4.2 }],
    ...change,
  });

const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const logged = () => called('log_client_event').map((r) => [r.event, { action: r.data.action, error: r.data.error }]);

function start(handlers: Record<string, Handler> = {}): void {
  shell = installFakeShell({
    log_client_event: () => null,
    content_level: () => ({ level: 0, max: 2 }),
    creations: () => [raw()],
    creation: () => raw(),
    creation_reference_image: ({ file }: { file: string }) => `stream://object/${file}`,
    creation_image: ({ sheet }: { sheet: string }) => `stream://object/${sheet}`,
    creation_actions: () => ({ actions: [] }),
    creation_action_options: () => options(),
    ...handlers,
  });
  studio = new StudioModel(
    {
      changed: () => {},
      notify: (text, kind) => notices.push([text, kind]),
      choose: (id) => chosen.push(id),
      listingChanged: () => (listings += 1),
    },
    { play: () => ({ stop: () => {} }), now: () => 0 },
  );
}

async function openOn(id = C1): Promise<void> {
  studio.opened();
  await settle(2);
  studio.openCreation(id);
  await settle(2);
}

const options = (change: Record<string, unknown> = {}) => ({
  models: [
    {
      name: 'm1',
      displayName: 'Model One',
      description: '',
      limits: { minSeconds: 3, maxSeconds: 10, maxReferenceImages: 2, maxReferenceAudios: 0 },
      presets: [{ id: 'p1', name: 'Calm', description: '', default: true, options: [{ id: 'o1', name: 'Soft' }] }],
      capabilities: { referenceImage: true, referenceAudio: false },
    },
  ],
  upload: { mb: 50, seconds: 10 },
  default: null,
  maxActions: 6,
  ...change,
});

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 15, 12) });
  installCatalog(developmentCatalogue());
  setLocale('en');
  resetLoggerForTests();
  notices = [];
  chosen = [];
  listings = 0;
});

afterEach(() => {
  studio.dispose();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('texts', () => {
  it('shows the catalogue text, else its own text in the locale, else the key', () => {
    start();
    expect(studioCopy('community.retry')).toBe(playerCopy('community.retry'));
    expect(studioCopy('community.studio.refsCount', { count: 2, max: 6 })).toBe('2 / 6');
    expect(studioCopy('community.studio.refsCount', { count: 2 })).toBe('2 / ');
    setLocale('zh');
    expect(studioCopy('community.studio.refsCount', { count: 2, max: 6 })).toBe('2 / 6 张');
    expect(studioCopy('community.nothing.here')).toBe('community.nothing.here');
  });

  it('maps refusals to their texts and everything else to one text', () => {
    start();
    const rows: [string, string, boolean][] = [
      ['character_draft_in_progress', studioCopy('community.studio.err.removalBusy'), true],
      ['creation_busy', playerCopy('community.err.busy'), true],
      ['action_limit_reached', playerCopy('community.action.err.limit'), true],
      ['some_new_code', playerCopy('game.operationFailed'), true],
      ['无法连接服务，图片未上传。', playerCopy('game.operationFailed'), false],
      // The picked file's own trouble is the player's to mend: said as it is.
      ['无法读取所选文件。', '无法读取所选文件。', false],
      ['Creation_busy', playerCopy('game.operationFailed'), false],
      ['_busy', playerCopy('game.operationFailed'), false],
    ];
    for (const [error, text, code] of rows) {
      expect(creationErrorText(error), error).toBe(text);
      expect(isServiceCode(error), error).toBe(code);
    }
  });
});

describe('records', () => {
  // My creations show the failed state for a refused load and for an answer
  // of the wrong shape, the log naming the field; only an empty list reads as
  // no creations.
  it.each([
    ['a refused load', () => Promise.reject('HTTP 500'), 'HTTP 500'],
    ['an object', () => ({ creations: [] }), 'creations: not a list'],
    ['entries without ids', () => [{ name: 'x' }, 3], 'creations[0]: not a readable entry'],
    ['an empty list', () => [], null],
  ] as const)('my creations answering %s', async (_, reply, error) => {
    start({ creations: reply });
    await studio.loadList();
    await settle();
    expect(studio.state.listFailed).toBe(error !== null);
    expect(studio.state.list).toEqual(error === null ? [] : null);
    const failed = logged().filter(([event]) => event === 'creations_failed');
    expect(failed).toEqual(error === null ? [] : [['creations_failed', { action: undefined, error }]]);
  });

  it('reads parts of another type as empty and the card from its data', () => {
    const record = readCreation(
      raw({ rating: 5, style: 'oil', framing: 7, sheets: 'none', references: ['f1', 3, ''], profile: { persona: 'p', card: { data: { first_mes: 4, scenario: 'city' } } } }),
    )!;
    expect([record.rating, record.style, record.framing, record.sheets, record.references]).toEqual([0, 'realistic', 'half', [], ['f1']]);
    expect([record.profile?.firstMes, record.profile?.scenario]).toEqual(['', 'city']);
    expect(readCreation({ name: 'no id' })).toBeNull();
    expect(readActions({ actions: [{ id: 'a', name: 'Wave' }, { name: 'no id' }] })?.map((a) => [a.id, a.trigger])).toEqual([['a', 'menu']]);
  });

  it('takes a thumbnail from the picture, the chosen or first ready sheet, else the first reference', () => {
    const rows: [Record<string, unknown>, unknown][] = [
      [{ pictureUrl: 'stream://p' }, { url: 'stream://p' }],
      [{ sheets: [{ id: 'a', status: 'ready', fileId: 'x' }, { id: 'b', status: 'ready', fileId: 'y', cutoutFileId: 'z', chosen: true }] }, { cache: 'look:b:cutout' }],
      [{ sheets: [{ id: 'a', status: 'generating' }, { id: 'b', status: 'ready', fileId: 'y' }] }, { cache: 'look:b:raw' }],
      [{ sheets: [{ id: 'a', status: 'failed', fileId: 'y' }] }, { cache: `ref:${C1}:f1` }],
      [{ references: [] }, null],
    ];
    for (const [change, want] of rows) expect(thumbnailOf(readCreation(raw(change))!), JSON.stringify(change)).toEqual(want);
  });

  it('shows the chosen look instead of a creation picture the page could not load', async () => {
    start({ creation: () => raw({ pictureUrl: 'http://media.test/hub' }) });
    await openOn();
    const record = studio.state.record!;
    expect(studio.thumbnail(record)).toBe('http://media.test/hub');
    // A cached picture that fails is not the creation's address.
    studio.pictureFailed('stream://object/f1');
    expect(studio.state.brokenPictures).toEqual([]);
    studio.pictureFailed('http://media.test/hub');
    studio.pictureFailed('http://media.test/hub');
    expect(studio.state.brokenPictures).toEqual(['http://media.test/hub']);
    expect(studio.thumbnail(record)).toMatch(/^stream:\/\/object\//);
  });

  it('offers whole seconds inside a model limits', () => {
    const model = (min: number, max: number) => ({ minSeconds: min, maxSeconds: max }) as never;
    expect(secondsRange(model(2.5, 9.8))).toEqual([3, 9]);
    expect(secondsRange(model(3, 10))).toEqual([3, 10]);
    expect(secondsRange(null)).toEqual([3, 10]);
  });

  it('offers the rules voices of the creation gender once each when it has none', () => {
    const record = readCreation(raw({ gender: 'male' })) as Creation;
    const snapshot = {
      accountId: 'a',
      characterId: C2,
      assetsRevision: 1,
      companion: { version: 1, rules: { voices: [{ id: 'deep', gender: 'male' }, { id: 'soft', gender: 'female' }, { id: 'deep', gender: 'male' }, { id: 'warm', gender: 'male' }] } },
    };
    expect(offeredVoices(record, snapshot)).toEqual(['deep', 'warm']);
    expect(offeredVoices({ ...record, voices: ['own1'] }, snapshot)).toEqual(['own1']);
  });

  it('names one voice in use: the chosen one, else the cloned one', () => {
    const rows: [Record<string, unknown>, string | null][] = [
      [{ voiceChoice: null, voiceCloned: false }, null],
      [{ voiceChoice: 'soft', voiceCloned: false }, 'soft'],
      [{ voiceChoice: null, voiceCloned: true }, OWN_VOICE],
      [{ voiceChoice: 'soft', voiceCloned: true }, 'soft'],
    ];
    for (const [fields, inUse] of rows) expect(voiceInUse(readCreation(raw(fields)) as Creation), JSON.stringify(fields)).toBe(inUse);
  });
});

describe('kept request ids', () => {
  const rows: { name: string; first: string; same: boolean }[] = [
    { name: 'a transport failure keeps the id', first: '无法连接服务，这一步没有得到确认。', same: true },
    { name: 'a service code makes a new one', first: 'creation_busy', same: false },
  ];

  it('sends the same look request again after a lost answer, a new one after a refusal', async () => {
    for (const row of rows) {
      let fail = true;
      start({
        creation_sheet: () => {
          if (fail) throw row.first;
          return raw({ sheets: [{ id: 's2', status: 'generating' }] });
        },
      });
      await openOn();
      await studio.generateLook();
      fail = false;
      await studio.generateLook();
      await studio.generateLook();
      const ids = called('creation_sheet').map((a) => a.requestId as string);
      expect(ids[0], row.name).toMatch(/^[0-9a-f]{32}$/);
      expect(ids[0] === ids[1], row.name).toBe(row.same);
      // Answered: the next look is a new request.
      expect(ids[2], row.name).not.toBe(ids[1]);
      expect(called('creation_sheet')[0], row.name).toMatchObject({ creation: C1, appearance: 'silver hair', style: 'anime', framing: 'half' });
      expect(notices[0], row.name).toEqual([creationErrorText(row.first), 'error']);
      expect(logged(), row.name).toContainEqual(['creation_action_failed', { action: 'look-gen', error: row.first }]);
      studio.dispose();
      removeFakeShell();
      notices = [];
    }
  });

  it('keeps the idle id the same way and a new one once the idle was made', async () => {
    for (const row of rows) {
      let fail = true;
      start({
        creation: () => registered(),
        creation_step: () => {
          if (fail) throw row.first;
          return registered();
        },
      });
      await openOn();
      studio.setIdleMode('posed');
      await studio.addIdle();
      fail = false;
      await studio.addIdle();
      await studio.addIdle();
      const ids = called('creation_step').map((a) => a.requestId as string);
      expect(ids[0] === ids[1], row.name).toBe(row.same);
      // Made: the next idle is a new request.
      expect(ids[2], row.name).not.toBe(ids[1]);
      expect(called('creation_step')[0], row.name).toMatchObject({ step: 'idle', mode: 'posed' });
      studio.dispose();
      removeFakeShell();
    }
  });

  it('drops the action form id when a field changes', async () => {
    let fail = true;
    start({
      creation: () => registered({ voiceChoice: 'soft' }),
      creation_action_add: () => {
        if (fail) throw 'network down';
        return { actions: [{ id: 'a1', name: 'Wave', state: 'working' }] };
      },
    });
    await openOn();
    await studio.openActionForm('menu');
    studio.input('action-name', 'Wave');
    studio.input('action-intent', 'waves hello');
    await studio.addAction();
    await studio.addAction();
    studio.input('action-line', 'Hello!');
    fail = false;
    await studio.addAction();
    const ids = called('creation_action_add').map((a) => a.body.requestId as string);
    expect(ids[0]).toBe(ids[1]);
    expect(ids[2]).not.toBe(ids[1]);
    expect(called('creation_action_add')[2].body).toEqual({
      locale: 'en',
      name: 'Wave',
      intent: 'waves hello',
      line: 'Hello!',
      generate: { model: 'm1', seconds: 5, preset: 'p1' },
      requestId: ids[2],
    });
    expect(studio.state.actionForm).toBeNull();
    expect(notices.at(-1)).toEqual([playerCopy('community.action.started'), 'info']);
  });
});

describe('one action at a time', () => {
  it('ignores a second action while one runs, then takes the next', async () => {
    let answer: (value: unknown) => void = () => {};
    start({
      creation: () => registered({ profile: { persona: 'p', baseOutfit: 'o', revision: 7 } }),
      creation_organize: () => new Promise((resolve) => (answer = resolve)),
      creation_finish: () => registered({ published: true }),
    });
    await openOn();
    studio.setProfileMode('organize');
    studio.input('brief-personality', 'calm and kind');
    const organizing = studio.organize();
    await settle();
    expect(studio.state.busy).toBe('organize');
    studio.state.record!.ready = true;
    await studio.finish();
    await studio.generateLook();
    expect(called('creation_finish')).toEqual([]);
    expect(called('creation_sheet')).toEqual([]);
    answer(registered({ ready: true }));
    await organizing;
    expect(studio.state.busy).toBeNull();
    // The name equals the record's: only the organiser was asked.
    expect(called('creation_update')).toEqual([]);
    expect(studio.state.profileMode).toBe('view');
    await studio.finish();
    expect(called('creation_finish')).toEqual([{ creation: C1 }]);
    expect(notices).toEqual([[playerCopy('community.make.finished'), 'info']]);
  });

  it('reloads the open creation after a failed action', async () => {
    start({ creation_reference_remove: () => Promise.reject('unknown_character') });
    await openOn();
    const before = called('creation').length;
    await studio.removeReference('f1');
    await settle();
    expect(called('creation').length).toBe(before + 1);
    expect(notices).toEqual([[playerCopy('community.err.gone'), 'error']]);
    expect(studio.state.busy).toBeNull();
  });
});

describe('polling', () => {
  it('reads the creation again every three seconds while something is generated, and stops when closed', async () => {
    let record = raw({ sheets: [{ id: 's1', status: 'generating' }] });
    start({ creation: () => record });
    await openOn();
    const reads = () => called('creation').length;
    const first = reads();
    await settle(1, POLL_MS - 1);
    expect(reads()).toBe(first);
    await settle(1, 1);
    expect(reads()).toBe(first + 1);
    record = raw({ sheets: [{ id: 's1', status: 'ready', fileId: 'x' }] });
    await settle(1, POLL_MS);
    expect(reads()).toBe(first + 2);
    // Nothing is generated any more: no more reads.
    await settle(3, POLL_MS);
    expect(reads()).toBe(first + 2);
    record = raw({ pendingIdles: [{ kind: 'posture' }] });
    studio.refresh();
    await settle();
    const again = reads();
    studio.closed();
    await settle(3, POLL_MS);
    expect(reads()).toBe(again);
  });

  it('reads the action list while an action works and toasts the first one finished', async () => {
    let actions = [
      { id: 'a1', name: 'Wave', state: 'working' },
      { id: 'a2', name: 'Hop', state: 'working', trigger: 'listening' },
    ];
    start({ creation: () => registered(), creation_actions: () => ({ actions }) });
    await openOn();
    expect(studio.state.actions?.map((a) => a.state)).toEqual(['working', 'working']);
    actions = actions.map((a) => ({ ...a, state: 'done' }));
    await settle(1, POLL_MS);
    expect(studio.state.actions?.map((a) => a.state)).toEqual(['done', 'done']);
    expect(notices).toEqual([[playerCopy('community.action.kept'), 'info']]);
    const reads = called('creation_actions').length;
    await settle(2, POLL_MS);
    expect(called('creation_actions').length).toBe(reads);
  });
});

describe('forms', () => {
  it('refuses an age outside 18 to 120 before sending, and caps the rating', async () => {
    start({ creation_save: () => raw({ id: C2 }), creation: () => raw({ id: C2 }), content_level: () => ({ level: 0, max: 0 }) });
    await openOn();
    studio.newCreation();
    studio.setNewForm({ rating: 2 });
    for (const age of ['17', '121', '22.5', '']) {
      studio.input('create-age', age);
      await studio.saveNew();
    }
    expect(called('creation_save')).toEqual([]);
    expect(notices).toEqual(Array(4).fill([playerCopy('community.make.formInvalid'), 'error']));
    studio.input('create-age', '30');
    studio.input('create-name', `  ${'名'.repeat(45)} `);
    await studio.saveNew();
    expect(called('creation_save')[0].draft).toEqual({
      name: '名'.repeat(40),
      gender: 'female',
      style: 'realistic',
      framing: 'half',
      age: 30,
      rating: 0,
      description: '',
      appearance: '',
      personality: '',
      locale: 'en',
    });
    expect([studio.state.open, studio.state.tab, studio.state.newForm.name, studio.state.newForm.age]).toEqual([C2, 'look', '', '22']);
  });

  it('asks before replacing the look of a registered creation and switches to an incomplete profile', async () => {
    start({
      creation: () => registered({ sheets: [{ id: 's1', status: 'ready', fileId: 'x1', chosen: true }, { id: 's2', status: 'ready', fileId: 'x2' }] }),
      creation_apply_sheet: () => registered({ masterDraftId: 's2', profile: null }),
    });
    await openOn();
    await studio.applySheet('s2');
    expect(called('creation_apply_sheet')).toEqual([]);
    expect(studio.state.sheetConfirm).toBe('s2');
    await studio.applySheet('s2');
    expect(called('creation_apply_sheet')).toEqual([{ creation: C1, sheet: 's2' }]);
    expect([studio.state.sheetConfirm, studio.state.actions, studio.state.tab]).toEqual([null, null, 'profile']);
    // The current look again is applied at once.
    await studio.applySheet('s2');
    expect(called('creation_apply_sheet')).toHaveLength(2);
  });

  it('sends only the changed profile fields, and nothing when none changed', async () => {
    start({ creation: () => registered({ listed: true }), creation_update: () => registered({ listed: true, description: 'New' }) });
    await openOn();
    studio.startEdit();
    await studio.saveEdit();
    expect(called('creation_update')).toEqual([]);
    expect(studio.state.profileMode).toBe('view');
    studio.startEdit();
    studio.input('edit-description', ' New ');
    studio.input('edit-outfit', 'white dress');
    await studio.saveEdit();
    expect(called('creation_update')).toEqual([{ creation: C1, update: { expectedRevision: 7, description: 'New' } }]);
    expect(listings).toBe(1);
    studio.startEdit();
    studio.input('edit-persona', '  ');
    await studio.saveEdit();
    expect(called('creation_update')).toHaveLength(1);
    expect(notices.at(-1)).toEqual([playerCopy('community.make.formInvalid'), 'error']);
  });

  it('checks the action form: name, whole seconds in range, intent length, a voice for a line', async () => {
    start({ creation: () => registered() });
    await openOn();
    await studio.openActionForm('listening');
    const rows: { name: string; fields: Record<string, string>; refused: string | null }[] = [
      { name: 'complete', fields: {}, refused: null },
      { name: 'seconds of 7.5', fields: { 'action-seconds': '7.5' }, refused: 'community.action.invalid' },
      { name: 'ten seconds', fields: { 'action-seconds': '10' }, refused: null },
      { name: 'eleven seconds', fields: { 'action-seconds': '11' }, refused: 'community.action.invalid' },
      { name: 'intent of three', fields: { 'action-intent': '🙂🙂🙂' }, refused: 'community.action.invalid' },
      { name: 'intent of four emoji', fields: { 'action-intent': '🙂🙂🙂🙂' }, refused: null },
      { name: 'name of 25', fields: { 'action-name': 'n'.repeat(25) }, refused: 'community.action.invalid' },
      { name: 'a line without a voice', fields: { 'action-line': 'Hi' }, refused: 'community.studio.err.noVoice' },
    ];
    const base = { 'action-name': 'Nod', 'action-seconds': '5', 'action-intent': 'nods slowly', 'action-line': '' };
    const fill = (fields: Record<string, string>) => {
      for (const [field, value] of Object.entries({ ...base, ...fields })) studio.input(field as never, value);
    };
    for (const row of rows) {
      fill(row.fields);
      const made = studio.actionBody();
      expect('refused' in made ? made.refused : null, row.name).toBe(row.refused);
    }
    fill({});
    const made = studio.actionBody();
    expect('body' in made && made.body.trigger).toBe('listening');
  });

  it('keeps the form checks in the model: changing the model drops picked files, the chosen option toggles', async () => {
    start({
      creation: () => registered(),
      creation_action_options: () =>
        options({
          models: [
            options().models[0],
            { name: 'm2', displayName: 'Two', limits: { minSeconds: 2.5, maxSeconds: 4.8 }, presets: [], capabilities: {} },
          ],
          default: { model: 'm1', preset: 'p1', option: 'o1', minSeconds: 12 },
        }),
      creation_action_upload: () => ({ fileId: 'img1', filename: 'a.png' }),
    });
    await openOn();
    await studio.openActionForm('menu');
    expect(studio.state.actionForm).toMatchObject({ model: 'm1', preset: 'p1', option: 'o1', seconds: '10', source: 'generate' });
    studio.chooseOption('o1');
    expect(studio.state.actionForm?.option).toBe('');
    await studio.pickFile('image');
    expect(called('creation_action_upload')).toEqual([{ creation: C1, kind: 'image', maxMb: 10 }]);
    expect(studio.state.actionForm?.images).toEqual([{ fileId: 'img1', filename: 'a.png' }]);
    studio.chooseModel('m2');
    expect(studio.state.actionForm).toMatchObject({ model: 'm2', preset: '', images: [], seconds: '4' });
  });

  it('counts every trigger but the double click, failed ones left out, against the limit', () => {
    const of = (states: [string, string][]) => readActions({ actions: states.map(([trigger, state], i) => ({ id: `a${i}`, trigger: trigger === 'menu' ? undefined : trigger, state })) });
    const base: [string, string][] = [
      ['menu', 'done'], ['menu', 'done'], ['menu', 'done'], ['menu', 'done'],
      ['double_click', 'done'], ['menu', 'failed'],
    ];
    const opts = readOptionsFor(6);
    expect(atActionLimit({ options: opts, actions: of([...base, ['listening', 'done'], ['music_started', 'done']]) })).toBe(true);
    expect(atActionLimit({ options: opts, actions: of([...base, ['listening', 'done'], ['music_started', 'failed']]) })).toBe(false);
    expect(atActionLimit({ options: null, actions: of(base) })).toBe(false);
  });
});

function readOptionsFor(maxActions: number) {
  return { models: [], upload: null, default: null, maxActions };
}

describe('late answers and voices', () => {
  it('drops a record for a creation no longer open', async () => {
    let answer: (value: unknown) => void = () => {};
    start({ creation: ({ creation }: { creation: string }) => (creation === C1 ? new Promise((r) => (answer = r)) : raw({ id: C2 })) });
    studio.opened();
    studio.openCreation(C1);
    studio.openCreation(C2);
    await settle(2);
    answer(raw());
    await settle(2);
    expect(studio.state.record?.id).toBe(C2);
  });

  it('plays only the last voice asked for', async () => {
    const answers: Record<string, (value: unknown) => void> = {};
    const plays: string[] = [];
    start({
      creation: () => registered({ voices: ['a', 'b'] }),
      creation_voice_sample: ({ voice }: { voice: string }) => new Promise((r) => (answers[voice] = r)),
    });
    studio = new StudioModel(
      { changed: () => {}, notify: (t, k) => notices.push([t, k]), choose: () => {}, listingChanged: () => {} },
      { play: (address) => (plays.push(address), { stop: () => {} }), now: () => 0 },
    );
    await openOn();
    const a = studio.listen('a');
    const b = studio.listen('b');
    answers.a!('/tmp/a.mp3');
    answers.b!('/tmp/b.mp3');
    await Promise.all([a, b]);
    expect(plays).toHaveLength(1);
    expect(plays[0]).toMatch(/b\.mp3\?\d+$/);
    expect(studio.state.sample).toBe('b');
  });
});

describe('hooks, organizing and deletion', () => {
  it('reads the open creation again when it became the companion while nobody talked with it', async () => {
    const rows: { name: string; talked: boolean; character: string; reads: number }[] = [
      { name: 'became the companion', talked: false, character: C1, reads: 1 },
      { name: 'talked with already', talked: true, character: C1, reads: 0 },
      { name: 'another character', talked: false, character: C2, reads: 0 },
    ];
    for (const row of rows) {
      start({ creation: () => raw({ talked: row.talked }) });
      studio.update({ accountId: 'a', characterId: 'c0', assetsRevision: 1, companion: { version: 1 } });
      await openOn();
      const before = called('creation').length;
      studio.update({ accountId: 'a', characterId: row.character, assetsRevision: 1, companion: { version: 1 } });
      await settle(2);
      expect(called('creation').length - before, row.name).toBe(row.reads);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('renames before organizing, and stops when the rename is refused', async () => {
    const rows: { name: string; typed: string; renamed: boolean; rename: unknown; organized: boolean }[] = [
      { name: 'renamed', typed: ' Dew ', renamed: true, rename: null, organized: true },
      { name: 'refused', typed: ' Dew ', renamed: true, rename: 'character_changed', organized: false },
      // The name she has already: nothing to rename.
      { name: 'same name', typed: ' Rain ', renamed: false, rename: null, organized: true },
    ];
    for (const row of rows) {
      notices = [];
      start({
        creation: () => registered(),
        creation_update: () => {
          if (row.rename) throw row.rename;
          return registered({ name: 'Dew' });
        },
        creation_organize: () => registered({ name: 'Dew' }),
      });
      await openOn();
      studio.setProfileMode('organize');
      studio.input('brief-name', row.typed);
      studio.input('brief-speech', ' softly ');
      await studio.organize();
      expect(called('creation_update'), row.name).toEqual(row.renamed ? [{ creation: C1, update: { expectedRevision: 7, name: 'Dew' } }] : []);
      expect(called('creation_organize'), row.name).toEqual(
        row.organized ? [{ creation: C1, personality: 'calm', speech: 'softly', background: 'city', opening: 'Hi' }] : [],
      );
      expect(studio.state.profileMode, row.name).toBe(row.organized ? 'view' : 'organize');
      // A refused organize keeps what the player typed.
      expect(studio.state.brief.name, row.name).toBe(row.organized ? 'Dew' : row.typed);
      if (!row.organized) expect(notices, row.name).toEqual([[playerCopy('community.err.changed'), 'error']]);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('deletes the open creation and goes back to the list; a refusal keeps it open', async () => {
    const rows: { name: string; answer: Handler; open: string | null; notice: string; desktop?: boolean }[] = [
      { name: 'deleted', answer: () => null, open: null, notice: studioCopy('community.studio.deleted') },
      // She stays on the desktop: nothing is sent.
      { name: 'her on the desktop', answer: () => null, open: C1, notice: studioCopy('community.studio.deleteCurrent'), desktop: true },
      {
        name: 'a draft in progress',
        answer: () => Promise.reject('character_draft_in_progress'),
        open: C1,
        notice: studioCopy('community.studio.err.removalBusy'),
      },
    ];
    for (const row of rows) {
      notices = [];
      listings = 0;
      start({ creation_delete: row.answer });
      await openOn();
      if (row.desktop) studio.update({ accountId: 'a', characterId: C1, assetsRevision: 1, companion: { version: 1 } } as never);
      studio.askDelete(C1);
      await studio.deleteCreation(C1);
      await settle(2);
      expect(studio.state.open, row.name).toBe(row.open);
      expect(notices.at(-1)?.[0], row.name).toBe(row.notice);
      expect(listings, row.name).toBe(row.open === null ? 1 : 0);
      expect(called('creation_delete'), row.name).toEqual(row.desktop ? [] : [{ creation: C1 }]);
      studio.dispose();
      removeFakeShell();
    }
  });

  it('offers rating 0 only until the content level answers, and keeps it when that fails', async () => {
    start({ content_level: () => Promise.reject('无法读取状态。') });
    await openOn();
    expect(studio.state.maxRating).toBe(0);
    expect(logged().map(([event]) => event)).toContain('content_level_failed');
  });
});
