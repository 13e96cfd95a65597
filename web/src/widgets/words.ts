// Splits a line into the words that the pet's bubbles reveal one by one:
// punctuation and spaces stay with the word before them, so a word appears
// with its comma, and an opening mark at the start stands on its own.

export interface Word {
  text: string;
  // Offset in the text, in UTF-16 units.
  start: number;
  // Code points from the beginning of the text to the end of the word.
  points: number;
  // White space follows the word.
  spaced: boolean;
}

const codePoints = (text: string) => [...text].length;

export function splitWords(text: string): Word[] {
  const groups: { start: number; text: string }[] = [];
  for (const segment of new Intl.Segmenter(undefined, { granularity: 'word' }).segment(text)) {
    const last = groups[groups.length - 1];
    if (!last || segment.isWordLike) groups.push({ start: segment.index, text: segment.segment });
    else last.text += segment.segment;
  }
  const words: Word[] = [];
  for (const group of groups) {
    const trimmed = group.text.trim();
    if (trimmed === '') continue;
    const start = group.start + group.text.indexOf(trimmed);
    const end = start + trimmed.length;
    words.push({ text: trimmed, start, points: codePoints(text.slice(0, end)), spaced: /\s/.test(group.text.slice(end - group.start)) });
  }
  return words;
}
