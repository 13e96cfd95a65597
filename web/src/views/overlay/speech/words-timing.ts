// The timing of a line's words: when each word shows, how much of a voiced
// line has been said at a moment of its audio, how long a said line
// lingers, and which bubble each word goes into.
import type { Word } from '../../../widgets/words';

export const VOICED_WORD_MS = 30;
export const UNVOICED_MS_PER_POINT = 35;
export const MARK_LEAD_S = 0.08;
export const LEAVING_MS = 400;
export const DISMISS_MS = 240;

export const codePoints = (text: string): number => [...text].length;

// The pause after a word appeared before the next one does.
export function wordDelayMs(word: Word, voiced: boolean): number {
  return voiced ? VOICED_WORD_MS : UNVOICED_MS_PER_POINT * codePoints(word.text);
}

export function lingerMs(linger: { seconds: number; msPerCharacter: number }, total: number): number {
  return linger.seconds * 1000 + linger.msPerCharacter * total;
}

// Code points said at `time` seconds of the voice: the marks reached, a
// little ahead of the audio.
export function saidAt(marks: number[] | null, time: number, total: number): number {
  if (!marks) return total;
  return Math.min(total, marks.filter((mark) => mark <= time + MARK_LEAD_S).length);
}

// The start offsets of the bubbles: one per text line that is not blank.
export function bubbleStarts(text: string): number[] {
  const starts: number[] = [];
  let offset = 0;
  for (const line of text.split('\n')) {
    if (line.trim() !== '') starts.push(offset);
    offset += line.length + 1;
  }
  return starts;
}

// The bubble of each word: the last one starting at or before it.
export function bubbleOf(words: Word[], starts: number[]): number[] {
  return words.map((word) => {
    let index = 0;
    starts.forEach((start, i) => {
      if (start <= word.start) index = i;
    });
    return index;
  });
}
