// The timing of a line's words, its voice and its linger.
import { describe, expect, it } from 'vitest';
import { splitWords } from '../../../widgets/words';
import { bubbleOf, bubbleStarts, lingerMs, saidAt, wordDelayMs } from './words-timing';

describe('word timings', () => {
  it('waits 35 ms per character of an unvoiced word, 30 ms for a voiced one', () => {
    const [first, second] = splitWords('ab cdefg');
    expect([wordDelayMs(first!, false), wordDelayMs(second!, false), wordDelayMs(second!, true)]).toEqual([70, 175, 30]);
  });
  it('lingers 3 s and 50 ms a character: 4,000 ms for 20 characters', () => {
    expect(lingerMs({ seconds: 3, msPerCharacter: 50 }, 20)).toBe(4000);
  });
  it('counts what the voice said from its marks, a little ahead', () => {
    const marks = [0.1, 0.2, 0.3];
    expect([0, 0.019, 0.02, 0.12, 0.22, 5].map((t) => saidAt(marks, t, 3))).toEqual([0, 0, 1, 2, 3, 3]);
    expect(saidAt(null, 0, 7)).toBe(7);
  });
  it('makes one bubble per line that is not blank', () => {
    const text = 'one\n \ntwo three';
    const starts = bubbleStarts(text);
    expect(starts).toEqual([0, 6]);
    expect(bubbleOf(splitWords(text), starts)).toEqual([0, 1, 1]);
  });
});
