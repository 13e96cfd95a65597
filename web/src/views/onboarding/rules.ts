// The first-run window's rules that do not touch the page: how a typed name
// is cut, when a birth date is of age, how the day follows the month, how a
// pick changes a question's answer, the intro's waiting for its clips, the
// persona's limits and how it is read and trimmed, and the order in which
// finishing saves what the player chose.
import type { Basics, ExamplePair, Gender, IntroScript, Persona, PersonaCustom, Want } from '../../bridge-map';
import { WANTS } from '../../bridge-map';

export const NAME_LIMIT = 40;
export const INTRO_TRIES = 15;
export const INTRO_PAUSE_MS = 2000;

// Lengths count code points: a character outside the basic plane counts once
// although it is two UTF-16 units.
export function codePointLength(text: string): number {
  return Array.from(text).length;
}

export function clipCodePoints(text: string, limit: number): string {
  return codePointLength(text) <= limit ? text : Array.from(text).slice(0, limit).join('');
}

// Trimmed, cut to its first 40 code points (not UTF-16 units), trimmed again.
export function clipName(text: string): string {
  return clipCodePoints(text.trim(), NAME_LIMIT).trim();
}

// The meeting's gender filter at first: the partner the player named when
// the basics were saved; before that, the gender opposite to the player's
// own, as the questions just gave it.
export function firstGenderFilter(saved: Basics | null, own: Gender | null): Gender | null {
  if (saved) return saved.partnerGender === 'female' || saved.partnerGender === 'male' ? saved.partnerGender : null;
  return own === 'male' ? 'female' : own === 'female' ? 'male' : null;
}

// The partner saved with the basics: the filter the player browsed with,
// when it names one.
export function partnerFromFilter(filter: string): Gender | null {
  return filter === 'female' || filter === 'male' ? filter : null;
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

// The longest text of each field of a persona's custom part, in code points;
// `examples` is the number of pairs and `example` the limit of each line.
export const PERSONA_LIMITS = {
  speech: 800,
  examples: 6,
  example: 200,
  personality: 1500,
  background: 1500,
  relationship: 800,
  nickname: 20,
  notes: 800,
} as const;
type CustomText = Exclude<keyof PersonaCustom, 'examples'>;
const CUSTOM_TEXTS: readonly CustomText[] = ['speech', 'personality', 'background', 'relationship', 'nickname', 'notes'];

// "n/limit", n counted in code points.
export function countLabel(value: string, limit: number): string {
  return `${codePointLength(value)}/${limit}`;
}

export function emptyPersonaCustom(): PersonaCustom {
  return { speech: '', examples: [], personality: '', background: '', relationship: '', nickname: '', notes: '' };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const clipField = (value: unknown, limit: number): string =>
  typeof value === 'string' ? clipCodePoints(value, limit) : '';

// The custom part as the service returns it, trusting nothing of its shape:
// a part that is missing or of the wrong type reads as empty, every text is
// cut to its limit, and only the first six pairs are kept; what else it
// holds is kept untouched.
export function clipPersonaCustom(value: unknown): PersonaCustom {
  const from = isRecord(value) ? value : {};
  // Members the page does not edit go back as they came.
  const custom = { ...from, ...emptyPersonaCustom() } as PersonaCustom;
  for (const field of CUSTOM_TEXTS) custom[field] = clipField(from[field], PERSONA_LIMITS[field]);
  const examples = Array.isArray(from.examples) ? from.examples.slice(0, PERSONA_LIMITS.examples) : [];
  custom.examples = examples.map((pair): ExamplePair => {
    const p = isRecord(pair) ? pair : {};
    return { ...p, user: clipField(p.user, PERSONA_LIMITS.example), her: clipField(p.her, PERSONA_LIMITS.example) };
  });
  return custom;
}

// The custom part as it is saved: every text trimmed and the pairs blank on
// both sides dropped; members this page does not know are kept as they are.
export function trimPersonaCustom(custom: PersonaCustom): PersonaCustom {
  const trimmed: PersonaCustom = { ...custom };
  for (const field of CUSTOM_TEXTS) trimmed[field] = custom[field].trim();
  trimmed.examples = custom.examples
    .map((pair) => ({ ...pair, user: pair.user.trim(), her: pair.her.trim() }))
    .filter((pair) => pair.user !== '' || pair.her !== '');
  return trimmed;
}

// The talk style whose speech the player writes.
export const CUSTOM_TALK_STYLE = 'custom';

// The player's own talk style needs a speech that is not blank.
export function speechMissing(draft: Persona): boolean {
  return draft.talkStyle === CUSTOM_TALK_STYLE && draft.custom.speech.trim() === '';
}

// The persona that `save_persona` sends, its custom part trimmed; none while
// its speech is missing (nothing may be saved then).
export function personaToSave(draft: Persona): Persona | null {
  return speechMissing(draft) ? null : { ...draft, custom: trimPersonaCustom(draft.custom) };
}

// The wants in the only order the profile save accepts.
export function orderedWants(wants: Iterable<Want>): Want[] {
  const set = new Set(wants);
  return WANTS.filter((w) => set.has(w));
}

export interface IntroAsking {
  ask: (characterId: string) => Promise<IntroScript>;
  // A script of the latest request series that has lines.
  show: (script: IntroScript) => void;
  failed: (characterId: string, error: unknown) => void;
}

// The intro's request series, one at a time: asked again INTRO_PAUSE_MS
// after each answer that says her clips are not ready, at most INTRO_TRIES
// times. A newer series, finishing or closing cancels the wait, so nothing
// is asked for a choice the player left; an answer of an older series is
// dropped.
export class IntroRequests {
  private series = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly asking: IntroAsking) {}

  request(characterId: string): void {
    this.cancel();
    this.series += 1;
    this.attempt(characterId, this.series, 0);
  }

  // No further request; an answer already on its way is still shown.
  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  // No further request and no answer shown.
  dispose(): void {
    this.cancel();
    this.series += 1;
  }

  private attempt(characterId: string, series: number, tries: number): void {
    this.asking.ask(characterId).then(
      (script) => {
        if (series !== this.series) return;
        if (script.lines.length > 0) this.asking.show(script);
        if (script.ready || tries + 1 >= INTRO_TRIES) return;
        this.timer = setTimeout(() => {
          this.timer = null;
          this.attempt(characterId, series, tries + 1);
        }, INTRO_PAUSE_MS);
      },
      (error: unknown) => this.asking.failed(characterId, error),
    );
  }
}

// Finishing, in order: basics, choice (only when the chosen character is
// not the account's when the window opened), name, persona, then the way
// out. A press after a failure runs the whole order again, the choice
// included; the failure's text goes to the caller.
export type FinishStep = 'basics' | 'choice' | 'name' | 'persona' | 'finish';
export const FINISH_ORDER: readonly FinishStep[] = ['basics', 'choice', 'name', 'persona', 'finish'];

export interface FinishChoice {
  chosen: string;
  // The account's character when the window opened.
  selected: string | null;
}

export async function runFinish(run: (step: FinishStep) => Promise<void>, choice: FinishChoice): Promise<void> {
  for (const step of FINISH_ORDER) {
    if (step === 'choice' && choice.selected === choice.chosen) continue;
    await run(step);
  }
}

// The questionnaire pre-filled from the apps profile (`picks`: question id to
// option ids): a question of the survey that has no answer yet takes the
// listed ids that are its options, in the listed order, cut to its `max`.
// Null when nothing was set; anything that is not a list of ids is skipped.
export function prefillFromApps(
  questions: readonly { id: string; options: string[]; max: number }[],
  answers: Record<string, string[]>,
  profile: unknown,
): Record<string, string[]> | null {
  const picks = typeof profile === 'object' && profile !== null ? (profile as { picks?: unknown }).picks : undefined;
  if (typeof picks !== 'object' || picks === null || Array.isArray(picks)) return null;
  let filled: Record<string, string[]> | null = null;
  for (const [id, listed] of Object.entries(picks as Record<string, unknown>)) {
    const question = questions.find((q) => q.id === id);
    if (!question || (answers[id]?.length ?? 0) > 0 || !Array.isArray(listed)) continue;
    const kept = listed.filter((option): option is string => typeof option === 'string' && question.options.includes(option));
    const cut = question.max > 0 ? kept.slice(0, question.max) : kept;
    if (cut.length > 0) filled = { ...(filled ?? answers), [id]: cut };
  }
  return filled;
}
