import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Basics, Gender, IntroScript, Persona } from '../../bridge-map';
import { readCreations, splitCatalogue, type CharacterItem } from './survey';
import {
  type FinishStep,
  birthDateText,
  clampDay,
  clipName,
  clipPersonaCustom,
  countLabel,
  emptyPersonaCustom,
  firstGenderFilter,
  partnerFromFilter,
  personaToSave,
  trimPersonaCustom,
  INTRO_PAUSE_MS,
  IntroRequests,
  isOfAge,
  namesFromDisplayName,
  orderedWants,
  pickOption,
  prefillFromApps,
  runFinish,
} from './rules';

describe('the meeting gender filter', () => {
  const saved = (partnerGender: Gender | null): Basics => ({ nickname: 'Ada', birthDate: '1990-05-17', gender: 'female', partnerGender });
  it('opens at the saved partner, else opposite to the answered gender', () => {
    const rows: [Basics | null, Gender | null, Gender | null][] = [
      [saved('female'), 'female', 'female'],
      [saved('male'), 'male', 'male'],
      // Saved basics without a partner show everyone, whatever her own gender.
      [saved(null), 'female', null],
      [saved('other'), 'male', null],
      [null, 'female', 'male'],
      [null, 'male', 'female'],
      [null, 'other', null],
      [null, null, null],
    ];
    for (const [basics, own, filter] of rows) expect(firstGenderFilter(basics, own), JSON.stringify([basics, own])).toBe(filter);
  });

  it('saves only a female or male filter as the partner', () => {
    expect(['', 'female', 'male', 'other'].map(partnerFromFilter)).toEqual([null, 'female', 'male', null]);
  });
});

describe('names', () => {
  it('are cut by code points and split from the display name', () => {
    const emoji = '😀'.repeat(45);
    expect(clipName(emoji)).toBe('😀'.repeat(40));
    expect(clipName('  a'.repeat(1) + 'b'.repeat(39) + ' c  ')).toBe('a' + 'b'.repeat(39));
    expect(clipName('x'.repeat(50))).toBe('x'.repeat(40));
    expect(namesFromDisplayName(' Ana  Maria de   Souza ')).toEqual({ first: 'Ana', last: 'Maria de Souza' });
    expect(namesFromDisplayName('')).toEqual({ first: '', last: '' });
  });
});

describe('the persona', () => {
  const emoji = (n: number) => '😀'.repeat(n);

  it('is read from the service without trusting its shape, cut by code points', () => {
    const table: { from: unknown; want: Partial<ReturnType<typeof emptyPersonaCustom>> }[] = [
      { from: null, want: {} },
      { from: 'speech', want: {} },
      { from: { speech: 'x'.repeat(900), notes: 5, examples: {} }, want: { speech: 'x'.repeat(800) } },
      { from: { speech: emoji(801), nickname: '小'.repeat(25) }, want: { speech: emoji(800), nickname: '小'.repeat(20) } },
      {
        from: { examples: [...Array(8).keys()].map((i) => ({ user: `u${i}`, her: 'h'.repeat(250) })) },
        want: { examples: [...Array(6).keys()].map((i) => ({ user: `u${i}`, her: 'h'.repeat(200) })) },
      },
      { from: { examples: ['hi', { user: 3, her: 'ok' }] }, want: { examples: [{ user: '', her: '' }, { user: '', her: 'ok' }] } },
      { from: { personality: 'p'.repeat(1501), background: 'b', relationship: [] }, want: { personality: 'p'.repeat(1500), background: 'b' } },
      // What the page does not edit stays as it came, in the part and in its pairs.
      {
        from: { speech: 'hi', tone: { warmth: 3 }, examples: [{ user: 'u', her: 'h', weight: 2 }] },
        want: { speech: 'hi', tone: { warmth: 3 }, examples: [{ user: 'u', her: 'h', weight: 2 }] } as object,
      },
    ];
    for (const row of table) expect(clipPersonaCustom(row.from)).toEqual({ ...emptyPersonaCustom(), ...row.want });
    // The counter counts what the player sees, not UTF-16 units.
    expect(countLabel(emoji(800), 800)).toBe('800/800');
  });

  it('is trimmed for saving, blank pairs dropped and unknown members kept', () => {
    const custom = {
      ...emptyPersonaCustom(),
      speech: '  softly\n',
      nickname: ' 阿满 ',
      examples: [
        { user: ' 早 ', her: '' },
        { user: ' ', her: '\t' },
        { user: '', her: ' 晚安 ' },
      ],
      mood: ' kept ',
    };
    expect(trimPersonaCustom(custom)).toEqual({
      ...emptyPersonaCustom(),
      speech: 'softly',
      nickname: '阿满',
      examples: [
        { user: '早', her: '' },
        { user: '', her: '晚安' },
      ],
      mood: ' kept ',
    });
  });

  it('is not saved while its own talk style has a blank speech', () => {
    const draft: Persona = {
      talkStyle: 'custom',
      bond: 'friend',
      role: '',
      voice: '',
      custom: { ...emptyPersonaCustom(), speech: ' \n ', examples: [{ user: 'a', her: ' ' }] },
    };
    expect(personaToSave(draft)).toBeNull();
    expect(personaToSave({ ...draft, talkStyle: 'gentle' })?.custom).toEqual({
      ...emptyPersonaCustom(),
      examples: [{ user: 'a', her: '' }],
    });
    expect(personaToSave({ ...draft, custom: { ...draft.custom, speech: ' hm ' } })?.custom.speech).toBe('hm');
  });
});

describe('birth dates', () => {
  it('are of age from the eighteenth birthday on', () => {
    const today = { year: 2026, month: 12, day: 14 };
    const table = [
      { birth: { year: 2008, month: 12, day: 14 }, ok: true },
      { birth: { year: 2008, month: 12, day: 15 }, ok: false },
      { birth: { year: 1920, month: 1, day: 1 }, ok: true },
    ];
    for (const row of table) expect(isOfAge(row.birth, today), birthDateText(row.birth)).toBe(row.ok);
  });

  it('keep the day within the month', () => {
    expect(clampDay({ year: 2024, month: 2, day: 31 })).toEqual({ year: 2024, month: 2, day: 29 });
    expect(clampDay({ year: 2025, month: 2, day: 31 })).toEqual({ year: 2025, month: 2, day: 28 });
    expect(clampDay({ year: 2025, month: 4, day: 30 })).toEqual({ year: 2025, month: 4, day: 30 });
    expect(birthDateText({ year: 2001, month: 9, day: 3 })).toBe('2001-09-03');
  });
});

describe('picks', () => {
  it('follow the question’s max', () => {
    const table = [
      { chosen: ['a', 'b'], pick: 'c', max: 2, want: ['a', 'b'] },
      { chosen: ['a', 'b'], pick: 'a', max: 2, want: ['b'] },
      { chosen: ['a'], pick: 'b', max: 1, want: ['b'] },
      { chosen: ['a', 'b', 'c'], pick: 'd', max: 0, want: ['a', 'b', 'c', 'd'] },
    ];
    for (const row of table) expect(pickOption(row.chosen, row.pick, row.max)).toEqual(row.want);
    expect(orderedWants(['curious', 'company', 'curious'])).toEqual(['company', 'curious']);
  });
});

describe('the intro', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A service whose clips are ready from its readyAt-th answer on, counting
  // the requests for each character; the scripts the sheet was shown.
  function service(readyAt: number) {
    const asked: string[] = [];
    const shown: string[] = [];
    const requests = new IntroRequests({
      ask: async (characterId) => {
        asked.push(characterId);
        return { lines: [{ step: asked.length, text: characterId, reply: '', audioPath: null }], ready: asked.length >= readyAt };
      },
      show: (script: IntroScript) => shown.push(script.lines[0]!.text),
      failed: () => {},
    });
    return { asked, shown, requests };
  }

  it('is asked again until ready, fifteen times at most, 2 s apart', async () => {
    for (const readyAt of [1, 3, 99]) {
      const { asked, requests } = service(readyAt);
      requests.request('c1');
      await vi.advanceTimersByTimeAsync(0);
      expect(asked).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(INTRO_PAUSE_MS - 1);
      expect(asked).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(60 * INTRO_PAUSE_MS);
      expect(asked).toHaveLength(Math.min(readyAt, 15));
    }
  });

  it('stops asking for a choice the player left', async () => {
    const rows: [string, (requests: IntroRequests) => void, string[], string[]][] = [
      ['a newer choice', (r) => r.request('c2'), ['c1', 'c2', 'c2'], ['c1', 'c2', 'c2']],
      ['finishing', (r) => r.cancel(), ['c1'], ['c1']],
      ['closing', (r) => r.dispose(), ['c1'], ['c1']],
    ];
    for (const [what, leave, asked, shown] of rows) {
      const s = service(3);
      s.requests.request('c1');
      await vi.advanceTimersByTimeAsync(INTRO_PAUSE_MS / 2);
      leave(s.requests);
      await vi.advanceTimersByTimeAsync(60 * INTRO_PAUSE_MS);
      expect([what, s.asked, s.shown]).toEqual([what, asked, shown]);
    }
  });

  it('drops the answer of a series the player left', async () => {
    let answer: (script: IntroScript) => void = () => {};
    const shown: string[] = [];
    const requests = new IntroRequests({
      ask: () => new Promise((resolve) => (answer = resolve)),
      show: (script) => shown.push(script.lines[0]!.text),
      failed: () => {},
    });
    requests.request('c1');
    const late = answer;
    requests.dispose();
    late({ lines: [{ step: 0, text: 'c1', reply: '', audioPath: null }], ready: false });
    await vi.advanceTimersByTimeAsync(60 * INTRO_PAUSE_MS);
    expect(shown).toEqual([]);
  });
});

describe('finishing', () => {
  it('saves in order and runs it all again after a failed name save', async () => {
    const ran: FinishStep[] = [];
    let nameFails = true;
    const run = async (step: FinishStep) => {
      ran.push(step);
      if (step === 'name' && nameFails) throw new Error('名字不符合要求：1–40 个字。');
    };
    const choice = { chosen: 'rain', selected: null };
    await expect(runFinish(run, choice)).rejects.toThrow('名字不符合要求');
    expect(ran).toEqual(['basics', 'choice', 'name']);
    nameFails = false;
    await runFinish(run, choice);
    expect(ran).toEqual(['basics', 'choice', 'name', 'basics', 'choice', 'name', 'persona', 'finish']);
    // The account's own character is not chosen again.
    ran.length = 0;
    await runFinish(run, { chosen: 'rain', selected: 'rain' });
    expect(ran).toEqual(['basics', 'name', 'persona', 'finish']);
  });
});

describe('the apps prefill', () => {
  it('fills only unanswered questions of the survey with their own options, in order, cut to max', () => {
    const questions = [
      { id: 'games', options: ['rpg', 'fps', 'moba'], max: 2 },
      { id: 'music', options: ['pop', 'rock'], max: 0 },
      { id: 'work', options: ['code', 'art'], max: 1 },
    ];
    const table: { name: string; answers: Record<string, string[]>; profile: unknown; filled: Record<string, string[]> | null }[] = [
      {
        name: 'listed order, unknown options dropped, cut to max',
        answers: {},
        profile: { picks: { games: ['moba', 'chess', 'rpg', 'fps'], music: ['rock', 'pop'] } },
        filled: { games: ['moba', 'rpg'], music: ['rock', 'pop'] },
      },
      { name: 'an answer kept', answers: { work: ['art'] }, profile: { picks: { work: ['code'] } }, filled: null },
      { name: 'an empty answer is no answer', answers: { work: [] }, profile: { picks: { work: ['code'] } }, filled: { work: ['code'] } },
      { name: 'a question not in the survey', answers: {}, profile: { picks: { pets: ['cat'] } }, filled: null },
      { name: 'nothing of its options', answers: {}, profile: { picks: { games: ['chess'] } }, filled: null },
      { name: 'no picks', answers: {}, profile: {}, filled: null },
      { name: 'picks that are not lists', answers: {}, profile: { picks: { games: 'rpg' } }, filled: null },
      { name: 'not an object', answers: {}, profile: null, filled: null },
    ];
    for (const row of table) expect(prefillFromApps(questions, row.answers, row.profile), row.name).toEqual(row.filled);
  });
});

describe('the catalogue split', () => {
  it("shows the catalogue's characters, then the player's published creations marked mine", () => {
    const item = (id: string): CharacterItem => ({ id, name: id, gender: 'female', description: '', pictureUrl: null, idle: null });
    const creations = readCreations([{ id: 'own', published: true }, { id: 'draft', published: false }, { id: 'gone' }, { name: 'x' }, 7]);
    expect(creations).toEqual([
      { id: 'own', published: true },
      { id: 'draft', published: false },
      { id: 'gone', published: false },
    ]);
    const shown = splitCatalogue([item('own'), item('rain'), item('draft'), item('ash')], creations);
    expect(shown.map((c) => [c.id, c.mine ?? false])).toEqual([
      ['rain', false],
      ['ash', false],
      ['own', true],
    ]);
    expect(() => readCreations({})).toThrow('creations: not a list');
  });
});
