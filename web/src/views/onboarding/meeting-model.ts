// The meeting sheet's decisions, apart from its drawing: the naming steps
// and where next and back lead, the catalogue's lists under the gender
// filter, when the square loads its first page, what the grid's body shows,
// which primary button is enabled, what a bond or a role pressed makes of
// the draft, and when the intro moves on or plays a line. Plain functions
// over the sheet's state, so that each rule is tested as a table.
import type { Bond, IntroLine, Persona, Want } from '../../bridge-map';
import type { CatalogueKey } from '../../i18n';
import type { GenderFilter, PlazaFilter, PlazaState } from '../game/community-plaza';
import { clipName, emptyPersonaCustom, speechMissing } from './rules';
import { serviceCopy, type CharacterItem } from './survey';

export type NamingStep = 'name_her' | 'talk_style' | 'bond' | 'role' | 'intro';
export type MeetingView = 'grid' | 'detail' | NamingStep;
export type MeetingTab = 'featured' | 'plaza' | 'mine';
export const MEETING_TABS: readonly MeetingTab[] = ['featured', 'plaza', 'mine'];
export type Catalog = 'loading' | 'failed' | CharacterItem[];

// A card of the sheet: a catalogue character, or one of the square's, which
// carries its creator and how many chat with it.
export type MeetingItem = CharacterItem & { creator?: string | null; chatting?: number | null };

const FALLBACK_LINES = 5;

export function namingSteps(bond: Bond): NamingStep[] {
  return bond === 'friend' ? ['name_her', 'talk_style', 'bond', 'intro'] : ['name_her', 'talk_style', 'bond', 'role', 'intro'];
}

// The screen a view counts as in the logs: the grid and the detail are one.
export function screenOf(view: MeetingView): string {
  return view === 'grid' || view === 'detail' ? 'plaza' : view;
}

export function initialDraft(): Persona {
  return { talkStyle: 'thoughtful', bond: 'romance', role: '', voice: '', custom: emptyPersonaCustom() };
}

// The lines shown until the service's script is in.
export function fallbackScript(): IntroLine[] {
  return Array.from({ length: FALLBACK_LINES }, (_, i) => ({
    step: i,
    text: serviceCopy(`intro.${i}.line`, '…'),
    reply: serviceCopy(`intro.${i}.reply`, '…'),
    audioPath: null,
  }));
}

// The catalogue's two lists under the gender filter (none shows all).
export function catalogueLists(characters: readonly MeetingItem[], gender: GenderFilter): { featured: MeetingItem[]; mine: MeetingItem[] } {
  const shown = characters.filter((c) => gender === '' || c.gender === gender);
  return { featured: shown.filter((c) => !c.mine), mine: shown.filter((c) => c.mine) };
}

// An open or chosen character takes its record from a catalogue refresh; one
// of the square, not in the catalogue, stays as it was.
export function freshItem(item: MeetingItem | null, characters: readonly MeetingItem[]): MeetingItem | undefined {
  return item ? { ...item, ...characters.find((c) => c.id === item.id) } : undefined;
}

// The name field after a catalogue refresh renamed the chosen character:
// her new name while the field still holds her old one, else what the
// player typed.
export function nameAfterRefresh(name: string, before: MeetingItem, after: MeetingItem): string {
  return name === before.name ? after.name : name;
}

export function plazaKeyOf(filter: PlazaFilter): string {
  return `${filter.sort}|${filter.gender}|${filter.query}`;
}

// Showing a tab loads the square's first page when it is the square's, none
// loads, and it was never loaded or for another filter than the one shown.
export function tabLoadsPlaza(tab: MeetingTab, plaza: PlazaState, askedKey: string | null, filter: PlazaFilter): boolean {
  return tab === 'plaza' && !plaza.loading && (!plaza.loaded || askedKey !== plazaKeyOf(filter));
}

// With nothing featured for the filter, the sheet opens on the square.
export function openingTab(featured: number): MeetingTab {
  return featured === 0 ? 'plaza' : 'featured';
}

// What the grid's body shows under its head. On the square with cards: the
// cards (stale while a first page reloads), the retry of the failed load
// (a next page while a cursor is kept, else the first), and the more chip
// (while a next page loads, or when one can be asked for).
export type GridBody =
  | { kind: 'waiting' }
  | { kind: 'retry'; retry: 'catalog' | 'first' }
  | { kind: 'cards'; list: MeetingItem[] }
  | { kind: 'note'; note: CatalogueKey }
  | { kind: 'plaza'; list: MeetingItem[]; stale: boolean; retry: 'next' | 'first' | null; more: boolean };

export function gridBody(tab: MeetingTab, catalog: Catalog, gender: GenderFilter, plaza: PlazaState, query: string): GridBody {
  if (tab !== 'plaza') {
    if (catalog === 'loading') return { kind: 'waiting' };
    const characters = Array.isArray(catalog) ? catalog : [];
    const { featured, mine } = catalogueLists(characters, gender);
    if (catalog === 'failed' && featured.length === 0 && mine.length === 0) return { kind: 'retry', retry: 'catalog' };
    const list = tab === 'featured' ? featured : mine;
    if (list.length > 0) return { kind: 'cards', list };
    return { kind: 'note', note: tab === 'mine' && !characters.some((c) => c.mine) ? 'onboarding.mineEmpty' : 'community.empty' };
  }
  if (plaza.items.length > 0) {
    return {
      kind: 'plaza',
      list: plaza.items,
      stale: plaza.loading && !plaza.more,
      retry: plaza.failed ? (plaza.cursor !== null ? 'next' : 'first') : null,
      more: (plaza.loading && plaza.more) || (!plaza.loading && !plaza.failed && plaza.cursor !== null),
    };
  }
  if (plaza.failed && !plaza.loading) return { kind: 'retry', retry: 'first' };
  if (plaza.loading || !plaza.loaded) return { kind: 'waiting' };
  return { kind: 'note', note: query ? 'community.emptySearch' : 'community.empty' };
}

// The step after a naming step.
export function stepAfter(view: MeetingView, bond: Bond): MeetingView {
  const steps = namingSteps(bond);
  return steps[steps.indexOf(view as NamingStep) + 1] ?? 'intro';
}

// Where back (its button or Escape) leads: nowhere while a choice or the
// finish runs, on the grid or on the intro; the detail closes to the grid,
// the first naming step goes back to the detail.
export function backTo(view: MeetingView, bond: Bond, held: boolean): MeetingView | null {
  if (held || view === 'intro' || view === 'grid') return null;
  if (view === 'detail') return 'grid';
  const steps = namingSteps(bond);
  const at = steps.indexOf(view);
  return at <= 0 ? 'detail' : steps[at - 1]!;
}

// Why next or the finish is refused: a name that is blank once clipped.
export function nameRefusal(name: string): 'nameRequired' | null {
  return clipName(name) === '' ? 'nameRequired' : null;
}

export interface PrimaryState {
  name: string;
  draft: Persona;
  bondPicked: boolean;
  choosing: boolean;
  finishing: boolean;
}

// Whether the side panel's primary button takes a press; never while the
// finish runs.
export function primaryEnabled(view: MeetingView, s: PrimaryState): boolean {
  if (s.finishing) return false;
  switch (view) {
    case 'detail':
      return !s.choosing;
    case 'name_her':
      return s.name.trim() !== '';
    case 'talk_style':
      return !speechMissing(s.draft);
    case 'bond':
      return s.bondPicked;
    case 'role':
      return s.draft.role !== '';
    default:
      return true;
  }
}

// A step dot: done before the current one, now on it.
export function dotMark(i: number, now: number): string {
  return i < now ? 'is-done' : i === now ? 'is-now' : '';
}

// A bond card pressed: a friend has no role.
export function withBond(draft: Persona, bond: Bond): Persona {
  return { ...draft, bond, role: bond === 'friend' ? '' : draft.role };
}

// A role chip pressed: the role, or none when it was the role already.
export function withRole(draft: Persona, role: string): Persona {
  return { ...draft, role: draft.role === role ? '' : role };
}

// The gender a role's text is written for.
export function roleGender(chosen: MeetingItem | undefined): 'female' | 'male' | 'other' {
  return chosen?.gender === 'female' || chosen?.gender === 'male' ? chosen.gender : 'other';
}

// The name field after a choice: a character chosen anew offers her own
// name; choosing the same one again keeps what was typed.
export function nameAfterChoice(name: string, chosenBefore: string | null, character: MeetingItem): string {
  return chosenBefore === character.id ? name : character.name;
}

// What the finish saves as the player's wants.
export function finishWants(bond: Bond): Want[] {
  return [bond === 'romance' ? 'romance' : 'company'];
}

// The intro's primary: the next line, or the finish after the last one.
export function lineAfter(index: number, count: number): number | 'finish' {
  return index >= count - 1 ? 'finish' : index + 1;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  // The focus is on a button, which takes Enter and Space itself.
  onButton: boolean;
}

// Enter or Space on the intro moves on, without a modifier and not on a
// button.
export function keyMovesOn(view: MeetingView, press: KeyPress): boolean {
  return (
    view === 'intro' &&
    (press.key === 'Enter' || press.key === ' ') &&
    !press.ctrlKey &&
    !press.altKey &&
    !press.metaKey &&
    !press.onButton
  );
}

// Lines that arrive while the intro shows: the current one plays unless it
// did already.
export function arrivalPlays(view: MeetingView, line: IntroLine | undefined, played: ReadonlySet<string>): boolean {
  return view === 'intro' && !!line?.audioPath && !played.has(line.audioPath);
}
