// The diary picture's line breaking, measured here by a fixed width per
// character: Chinese fills by characters, English breaks at its last space,
// a word longer than the line is cut by characters, empty lines stay.
import { describe, expect, it } from 'vitest';
import { breakLines } from './diary-page';

// Ten characters fit on a line.
const fits = (line: string) => [...line].length <= 10;

describe('diary page lines', () => {
  it.each([
    ['sixty Chinese characters fill six lines', '雨'.repeat(60), 'zh-CN', Array(6).fill('雨'.repeat(10))],
    ['English breaks at the last space', 'rain falls on the roof', 'en-US', ['rain falls', 'on the', 'roof']],
    ['Chinese ignores spaces', '下雨 了我们 一起听雨吧', 'zh-CN', ['下雨 了我们 一起听', '雨吧']],
    ['one long word is cut by characters', 'a'.repeat(23), 'en-US', ['a'.repeat(10), 'a'.repeat(10), 'aaa']],
    ['a leading space is no break', ' abcdefghijkl', 'en-US', [' abcdefghi', 'jkl']],
    ['empty lines stay', 'one\n\ntwo', 'en-US', ['one', '', 'two']],
  ])('%s', (_name, body, locale, want) => {
    expect(breakLines(body, fits, locale)).toEqual(want);
  });
});
