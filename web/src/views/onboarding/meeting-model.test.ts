import { describe, expect, it } from 'vitest';
import type { Persona } from '../../bridge-map';
import { initialPlaza, type PlazaState } from '../game/community-plaza';
import {
  arrivalPlays,
  backTo,
  catalogueLists,
  freshItem,
  gridBody,
  initialDraft,
  keyMovesOn,
  lineAfter,
  nameAfterChoice,
  nameAfterRefresh,
  nameRefusal,
  namingSteps,
  openingTab,
  primaryEnabled,
  roleGender,
  stepAfter,
  tabLoadsPlaza,
  withBond,
  withRole,
  type MeetingItem,
} from './meeting-model';
import { CUSTOM_TALK_STYLE, emptyPersonaCustom } from './rules';

const item = (id: string, gender: string, mine = false): MeetingItem => ({
  id,
  name: `N-${id}`,
  gender,
  description: '',
  pictureUrl: null,
  idle: null,
  ...(mine ? { mine } : {}),
});
const CATALOG = [item('f1', 'female'), item('m1', 'male'), item('f2', 'female', true)];
const plaza = (change: Partial<PlazaState>): PlazaState => ({ ...initialPlaza, ...change });
const ids = (list: MeetingItem[]) => list.map((c) => c.id);

describe('the naming steps', () => {
  it.each([
    ['romance', ['name_her', 'talk_style', 'bond', 'role', 'intro']],
    ['friend', ['name_her', 'talk_style', 'bond', 'intro']],
  ] as const)('a %s walks %j', (bond, steps) => {
    expect(namingSteps(bond)).toEqual(steps);
  });

  it.each([
    ['the bond goes to the role of a romance', 'bond', 'romance', 'role'],
    ['the bond of a friend skips the role', 'bond', 'friend', 'intro'],
    ['the name goes on to the talk style', 'name_her', 'romance', 'talk_style'],
    ['the role goes on to the intro', 'role', 'romance', 'intro'],
  ] as const)('next: %s', (_, view, bond, want) => {
    expect(stepAfter(view, bond)).toBe(want);
  });

  it.each([
    ['the detail closes to the grid', 'detail', 'romance', false, 'grid'],
    ['the first step goes back to the detail', 'name_her', 'romance', false, 'detail'],
    ['the role goes back to the bond', 'role', 'romance', false, 'bond'],
    ['the intro of a friend is not left backwards', 'intro', 'friend', false, null],
    ['the grid has nothing behind it', 'grid', 'romance', false, null],
    ['nothing while a choice or the finish runs', 'talk_style', 'romance', true, null],
  ] as const)('back: %s', (_, view, bond, held, want) => {
    expect(backTo(view, bond, held)).toBe(want);
  });

  it.each([
    ['a blank name', '   ', 'nameRequired'],
    ['an empty name', '', 'nameRequired'],
    ['a name', ' Mia ', null],
  ])('refuses to go on with %s', (_, name, want) => {
    expect(nameRefusal(name)).toBe(want);
  });
});

describe('the catalogue and the square', () => {
  it.each([
    ['all genders', '', ['f1', 'm1'], ['f2']],
    ['one gender', 'female', ['f1'], ['f2']],
    ['a gender nobody has', 'other', [], []],
  ] as const)('splits the catalogue for %s', (_, gender, featured, mine) => {
    const lists = catalogueLists(CATALOG, gender);
    expect([ids(lists.featured), ids(lists.mine)]).toEqual([featured, mine]);
  });

  it.each([
    ['featured characters for the filter', 'female', 'featured'],
    ['none for the filter', 'other', 'plaza'],
  ] as const)('opens on its tab with %s', (_, gender, want) => {
    expect(openingTab(catalogueLists(CATALOG, gender).featured.length)).toBe(want);
  });

  it('gives an open character her refreshed record, and keeps one of the square', () => {
    const refreshed = [{ ...item('f1', 'female'), name: 'Mia' }];
    expect(freshItem(item('f1', 'female'), refreshed)?.name).toBe('Mia');
    expect(freshItem({ ...item('p1', 'male'), chatting: 3 }, refreshed)).toMatchObject({ name: 'N-p1', chatting: 3 });
    expect(freshItem(null, refreshed)).toBeUndefined();
  });

  it.each([
    ['still holding her old name takes the new one', 'N-f1', 'Mia'],
    ['holding a name the player typed keeps it', 'Lin', 'Lin'],
    ['holding her old name with blanks around it is the player\'s', ' N-f1', ' N-f1'],
    ['emptied by the player stays empty', '', ''],
  ])('the name field of a renamed chosen character %s', (_, name, want) => {
    const before = item('f1', 'female');
    const after = freshItem(before, [{ ...before, name: 'Mia' }])!;
    expect(nameAfterRefresh(name, before, after)).toBe(want);
  });

  const filter = { sort: 'new', gender: '', query: '' } as const;
  it.each([
    ['the square never loaded', 'plaza', plaza({}), null, true],
    ['the square loaded for this filter', 'plaza', plaza({ loaded: true }), 'new||', false],
    ['the square loaded for another filter', 'plaza', plaza({ loaded: true }), 'hot||', true],
    ['the square while it loads', 'plaza', plaza({ loading: true }), null, false],
    ['a catalogue tab', 'featured', plaza({}), null, false],
  ] as const)('showing %s loads its first page: %s', (_, tab, state, asked, want) => {
    expect(tabLoadsPlaza(tab, state, asked, filter)).toBe(want);
  });
});

describe('the grid\'s body', () => {
  const cards = [item('p1', 'female'), item('p2', 'male')];
  it.each([
    ['a loading catalogue waits', 'featured', 'loading', plaza({}), '', { kind: 'waiting' }],
    ['a failed catalogue offers its retry', 'mine', 'failed', plaza({}), '', { kind: 'retry', retry: 'catalog' }],
    ['the featured cards for the filter', 'featured', CATALOG, plaza({}), '', { kind: 'cards', list: [CATALOG[0]] }],
    ['no creation of the player\'s own', 'mine', [item('f1', 'female')], plaza({}), '', { kind: 'note', note: 'onboarding.mineEmpty' }],
    ['own creations, none of the filter', 'mine', [item('m2', 'male', true)], plaza({}), '', { kind: 'note', note: 'community.empty' }],
    ['a square never loaded waits', 'plaza', CATALOG, plaza({}), '', { kind: 'waiting' }],
    ['a failed first page offers it again', 'plaza', CATALOG, plaza({ failed: true }), '', { kind: 'retry', retry: 'first' }],
    ['an empty search says so', 'plaza', CATALOG, plaza({ loaded: true }), 'x', { kind: 'note', note: 'community.emptySearch' }],
    ['an empty square says so', 'plaza', CATALOG, plaza({ loaded: true }), '', { kind: 'note', note: 'community.empty' }],
  ] as const)('%s', (_, tab, catalog, state, query, want) => {
    // Under the filter female.
    expect(gridBody(tab, catalog as MeetingItem[] | 'loading' | 'failed', 'female', state, query)).toEqual(want);
  });

  it.each([
    ['a next page can be asked for', { cursor: 'c2' }, { stale: false, retry: null, more: true }],
    ['the last page has no more', { cursor: null }, { stale: false, retry: null, more: false }],
    ['a first page reloading dims the cards', { loading: true, cursor: 'c2' }, { stale: true, retry: null, more: false }],
    ['a next page loading keeps its chip', { loading: true, more: true, cursor: 'c2' }, { stale: false, retry: null, more: true }],
    ['a failed next page retries it', { failed: true, cursor: 'c2' }, { stale: false, retry: 'next', more: false }],
    ['a cursor the service forgot retries from the top', { failed: true, cursor: null }, { stale: false, retry: 'first', more: false }],
  ] as const)('the square\'s cards: %s', (_, change, want) => {
    expect(gridBody('plaza', 'loading', '', plaza({ items: cards as never, loaded: true, ...change }), '')).toEqual({
      kind: 'plaza',
      list: cards,
      ...want,
    });
  });
});

describe('the side panel\'s presses', () => {
  const draft = (change: Partial<Persona> = {}): Persona => ({ ...initialDraft(), ...change });
  const state = { name: 'Mia', draft: draft({ role: 'mentor' }), bondPicked: true, choosing: false, finishing: false };
  it.each([
    ['choose while a choice runs', 'detail', { choosing: true }, false],
    ['choose', 'detail', {}, true],
    ['the name step with a blank name', 'name_her', { name: '  ' }, false],
    ['the talk style of her own without a speech', 'talk_style', { draft: draft({ talkStyle: CUSTOM_TALK_STYLE }) }, false],
    ['the talk style of her own with a speech', 'talk_style', { draft: draft({ talkStyle: CUSTOM_TALK_STYLE, custom: { ...emptyPersonaCustom(), speech: '轻声' } }) }, true],
    ['the bond before one is picked', 'bond', { bondPicked: false }, false],
    ['the role without one', 'role', { draft: draft() }, false],
    ['the intro\'s line', 'intro', {}, true],
    ['the intro\'s line while the finish runs', 'intro', { finishing: true }, false],
  ] as const)('the primary of %s is enabled: %s', (_, view, change, want) => {
    expect(primaryEnabled(view, { ...state, ...change })).toBe(want);
  });

  it.each([
    ['a friend drops the role', draft({ role: 'mentor' }), 'friend', { bond: 'friend', role: '' }],
    ['a romance keeps it', draft({ role: 'mentor', bond: 'friend' }), 'romance', { bond: 'romance', role: 'mentor' }],
  ] as const)('a bond pressed: %s', (_, before, bond, want) => {
    expect(withBond(before, bond)).toMatchObject(want);
  });

  it.each([
    ['takes a role', '', 'mentor', 'mentor'],
    ['swaps a role', 'sister', 'mentor', 'mentor'],
    ['lets the role go when pressed again', 'mentor', 'mentor', ''],
  ])('a role chip %s', (_, role, pressed, want) => {
    expect(withRole(draft({ role }), pressed).role).toBe(want);
  });

  it.each([
    ['female', 'female'],
    ['male', 'male'],
    ['robot', 'other'],
  ])('a role is written for a %s character as %s', (gender, want) => {
    expect(roleGender(item('c', gender))).toBe(want);
    expect(roleGender(undefined)).toBe('other');
  });

  it.each([
    ['a character chosen first offers her name', '', null, 'N-c1'],
    ['another character offers hers', 'Mia', 'c2', 'N-c1'],
    ['the same one again keeps what was typed', 'Mia', 'c1', 'Mia'],
  ])('the name field after a choice: %s', (_, name, before, want) => {
    expect(nameAfterChoice(name, before, item('c1', 'female'))).toBe(want);
  });
});

describe('the intro', () => {
  it.each([
    [0, 5, 1],
    [3, 5, 4],
    [4, 5, 'finish'],
    [0, 1, 'finish'],
  ])('after line %i of %i comes %s', (index, count, want) => {
    expect(lineAfter(index, count)).toBe(want);
  });

  const press = { key: 'Enter', ctrlKey: false, altKey: false, metaKey: false, onButton: false };
  it.each([
    ['Enter on the intro', 'intro', press, true],
    ['Space on the intro', 'intro', { ...press, key: ' ' }, true],
    ['Enter with Ctrl', 'intro', { ...press, ctrlKey: true }, false],
    ['Enter on a button, which takes it', 'intro', { ...press, onButton: true }, false],
    ['Enter on another step', 'bond', press, false],
    ['another key', 'intro', { ...press, key: 'a' }, false],
  ] as const)('%s moves on: %s', (_, view, key, want) => {
    expect(keyMovesOn(view, key)).toBe(want);
  });

  const line = (audioPath: string | null) => ({ step: 0, text: 't', reply: 'r', audioPath });
  it.each([
    ['a voiced line not played yet', 'intro', line('/a.ogg'), [], true],
    ['a line that played already', 'intro', line('/a.ogg'), ['/a.ogg'], false],
    ['a line without a voice', 'intro', line(null), [], false],
    ['a line beyond the script', 'intro', undefined, [], false],
    ['while another step shows', 'name_her', line('/a.ogg'), [], false],
  ] as const)('arriving lines play %s: %s', (_, view, arrived, played, want) => {
    expect(arrivalPlays(view, arrived, new Set(played))).toBe(want);
  });
});
