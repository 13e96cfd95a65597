// The word splitter of the pet's bubbles.
import { describe, expect, it } from 'vitest';
import { splitWords } from './words';

describe('splitWords', () => {
  it('keeps punctuation with the word before it', () => {
    expect(splitWords('hello, world')).toEqual([
      { text: 'hello,', start: 0, points: 6, spaced: true },
      { text: 'world', start: 7, points: 12, spaced: false },
    ]);
  });
  it('gives an opening quotation mark a word of its own', () => {
    expect(splitWords('“hi” there').map((w) => w.text)).toEqual(['“', 'hi”', 'there']);
  });
  it('counts code points, not UTF-16 units', () => {
    const words = splitWords('😀 ok');
    expect(words.map((w) => [w.text, w.start, w.points])).toEqual([
      ['😀', 0, 1],
      ['ok', 3, 4],
    ]);
  });
  it('gives nothing for blank text', () => {
    expect(splitWords('  \n ')).toEqual([]);
  });
  it('splits Chinese into its words', () => {
    const words = splitWords('你好，世界');
    expect(words.map((w) => w.text).join('')).toBe('你好，世界');
    expect(words.length).toBeGreaterThan(1);
    expect(words.at(-1)?.points).toBe(5);
  });
});
