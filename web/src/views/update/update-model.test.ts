import { describe, expect, it } from 'vitest';
import { initialCard, readProgress, retrying, showProgress, type UpdateCard } from './update-model';

// Feeds reports in order, each from the step the last one reached.
function walk(reports: [string, number][]): UpdateCard[] {
  const cards: UpdateCard[] = [];
  let step = 0;
  for (const [stage, percent] of reports) {
    const card = showProgress({ stage, percent }, step);
    step = card.step;
    cards.push(card);
  }
  return cards;
}

describe('update card', () => {
  it('moves through the steps as the reports arrive', () => {
    const cards = walk([
      ['checking', 0],
      ['downloading', 0],
      ['downloading', 57],
      ['installing', 100],
      ['reopening', 100],
    ]);
    const seen = cards.map((c) => [c.steps.join(' '), c.meter, c.percentText, c.waiting, c.status]);
    expect(seen).toEqual([
      ['current ahead ahead', 0, null, true, 'update.checking'],
      ['done current ahead', 0, '0%', false, 'update.downloading'],
      ['done current ahead', 57, '57%', false, 'update.downloading'],
      ['done current ahead', 100, null, false, 'update.installing'],
      ['done done current', 100, null, false, 'update.reopening'],
    ]);
    expect(cards.every((c) => !c.actionsShown && !c.meterHidden)).toBe(true);
  });

  it('marks the step reached as failed, hides the meter and offers the retry', () => {
    const cases: { before: [string, number][]; steps: string }[] = [
      { before: [['checking', 0]], steps: 'failed ahead ahead' },
      { before: [['checking', 0], ['downloading', 40]], steps: 'done failed ahead' },
      { before: [], steps: 'failed ahead ahead' },
    ];
    for (const c of cases) {
      const failed = walk([...c.before, ['failed', 0]]).at(-1)!;
      expect(failed.steps.join(' ')).toBe(c.steps);
      expect([failed.meterHidden, failed.actionsShown, failed.retryEnabled, failed.status]).toEqual([
        true,
        true,
        true,
        'update.failed',
      ]);
      expect(failed.percentText).toBeNull();
    }
  });

  it('shows checking at once on retry and enables the button with the next report', () => {
    const failed = walk([['downloading', 10], ['failed', 0]]).at(-1)!;
    const pressed = retrying(failed);
    expect([pressed.stage, pressed.retryEnabled, pressed.actionsShown]).toEqual(['checking', false, false]);
    expect(showProgress({ stage: 'failed', percent: 0 }, pressed.step).retryEnabled).toBe(true);
    expect(initialCard().stage).toBe('checking');
  });

  it('reads only progress records and keeps percents in range', () => {
    const cases: [unknown, unknown][] = [
      [{ stage: 'downloading', percent: 57 }, { stage: 'downloading', percent: 57 }],
      [{ stage: 'downloading', percent: 300 }, { stage: 'downloading', percent: 100 }],
      [{ stage: 'downloading', percent: 'x' }, { stage: 'downloading', percent: 0 }],
      [{ percent: 5 }, null],
      [null, null],
      ['checking', null],
    ];
    for (const [input, want] of cases) expect(readProgress(input)).toEqual(want);
    expect(showProgress({ stage: 'unknown', percent: 0 }, 1).status).toBe('update.checking');
  });
});
