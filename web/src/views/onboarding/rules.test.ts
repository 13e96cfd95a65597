import { describe, expect, it } from 'vitest';
import type { IntroScript } from '../../bridge-map';
import {
  type FinishStep,
  birthDateText,
  clampDay,
  clipName,
  introWhenReady,
  isOfAge,
  namesFromDisplayName,
  orderedWants,
  pickOption,
  runFinish,
} from './rules';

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
  it('is asked again until ready, fifteen times at most', async () => {
    for (const readyAt of [1, 3, 99]) {
      let asks = 0;
      const ask = async (): Promise<IntroScript> => {
        asks += 1;
        return { lines: [], ready: asks >= readyAt };
      };
      const script = await introWhenReady(ask, async () => {});
      expect(asks).toBe(Math.min(readyAt, 15));
      expect(script.ready).toBe(readyAt <= 15);
    }
  });
});

describe('finishing', () => {
  it('saves in order and runs again after a failed name save, without choosing twice', async () => {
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
    expect(ran).toEqual(['basics', 'choice', 'name', 'basics', 'name', 'persona', 'finish']);
  });
});
