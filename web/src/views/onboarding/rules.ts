// The first-run window's rules that do not touch the page: how a typed name
// is cut, when a birth date is of age, how the day follows the month, how a
// pick changes a question's answer, the intro's waiting for its clips, and
// the order in which finishing saves what the player chose.
import type { IntroScript, Want } from '../../bridge-map';
import { WANTS } from '../../bridge-map';

export const NAME_LIMIT = 40;
export const INTRO_TRIES = 15;

// Trimmed, cut to its first 40 code points (not UTF-16 units), trimmed again.
export function clipName(text: string): string {
  return Array.from(text.trim()).slice(0, NAME_LIMIT).join('').trim();
}

// The first word of the display name and the rest joined by one blank.
export function namesFromDisplayName(displayName: string): { first: string; last: string } {
  const words = displayName.trim().split(/\s+/u).filter((w) => w !== '');
  return { first: clipName(words[0] ?? ''), last: clipName(words.slice(1).join(' ')) };
}

export interface Day {
  year: number;
  month: number; // 1-12
  day: number;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

// The day lowered to the month's last when the month or year changed under it.
export function clampDay(date: Day): Day {
  return { ...date, day: Math.min(date.day, daysInMonth(date.year, date.month)) };
}

// Of age when the day 18 years after the birth (same month and day) is not
// later than today; a 29 February birth turns 18 on 1 March in other years.
export function isOfAge(birth: Day, today: Day): boolean {
  const coming = new Date(birth.year + 18, birth.month - 1, birth.day);
  return coming.getTime() <= new Date(today.year, today.month - 1, today.day).getTime();
}

export function birthDateText(date: Day): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${String(date.year).padStart(4, '0')}-${pad(date.month)}-${pad(date.day)}`;
}

// One pick on a question whose `max` is 0 (any number), 1 (exactly one) or
// n (up to n): a chosen option is removed, one over the limit is refused.
export function pickOption(chosen: readonly string[], option: string, max: number): string[] {
  if (chosen.includes(option)) return chosen.filter((o) => o !== option);
  if (max === 1) return [option];
  if (max > 0 && chosen.length >= max) return [...chosen];
  return [...chosen, option];
}

// The wants in the only order the profile save accepts.
export function orderedWants(wants: Iterable<Want>): Want[] {
  const set = new Set(wants);
  return WANTS.filter((w) => set.has(w));
}

// Asks for the intro until the service says its clips are ready, at most
// INTRO_TRIES times, pausing between asks; the last script is kept either way.
export async function introWhenReady(
  ask: () => Promise<IntroScript>,
  pause: () => Promise<void>,
): Promise<IntroScript> {
  let script = await ask();
  for (let tries = 1; !script.ready && tries < INTRO_TRIES; tries += 1) {
    await pause();
    script = await ask();
  }
  return script;
}

// Finishing, in order: basics, choice (only when the chosen character is
// not the account's already), name, persona, then the way out. A press after
// a failure runs the whole order again; the failure's text goes to the caller.
export type FinishStep = 'basics' | 'choice' | 'name' | 'persona' | 'finish';
export const FINISH_ORDER: readonly FinishStep[] = ['basics', 'choice', 'name', 'persona', 'finish'];

export interface FinishChoice {
  chosen: string;
  // The account's character; follows a choice that was saved.
  selected: string | null;
}

export async function runFinish(run: (step: FinishStep) => Promise<void>, choice: FinishChoice): Promise<void> {
  for (const step of FINISH_ORDER) {
    if (step === 'choice' && choice.selected === choice.chosen) continue;
    await run(step);
    if (step === 'choice') choice.selected = choice.chosen;
  }
}
