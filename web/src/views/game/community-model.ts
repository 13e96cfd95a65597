// The community page's state: its four tabs (the characters met, the
// square, the featured catalogue, the player's own creations), the square's
// paging with its sort, gender and search, a character's profile and the
// choose sheet that makes a character the companion. Every list load
// carries its own generation: an answer for an older load changes nothing.
// The square's paging (`PlazaLoader`) also serves the onboarding's meeting
// sheet. Answers come from the core as the service gave them and are read
// here without trusting their shape.
import { invoke } from '../../bridge';
import type { Bond, GameSnapshot } from '../../bridge-map';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { creationErrorText } from './studio-copy';
import { ShapeError } from '../../records';
import { togetherDays, togetherLabel } from '../../widgets/companion';
import { clipCodePoints, clipName } from '../onboarding/rules';
import { readCreations } from '../onboarding/survey';
import { Held, type HeldHost } from './held-state';
import {
  readCard,
  readCards,
  readProfile,
  PlazaLoader,
  initialPlaza,
  isObject,
  textOf,
  type CommunityCard,
  type GenderFilter,
  type PlazaFilter,
  type PlazaSort,
  type PlazaState,
  type Profile,
  type Asleep,
} from './community-plaza';

export * from './community-plaza';

export const COMMUNITY_TABS = ['owned', 'plaza', 'featured', 'mine'] as const;
export type CommunityTab = (typeof COMMUNITY_TABS)[number];
export const NICKNAME_LIMIT = 20;

export interface ListState {
  items: CommunityCard[];
  loading: boolean;
  loaded: boolean;
  failed: boolean;
  since: number;
  arrived: number;
}

const initialList: ListState = { items: [], loading: false, loaded: false, failed: false, since: 0, arrived: 0 };

export interface ProfileView {
  id: string;
  profile: Profile | null;
  preview: CommunityCard | null;
  failed: boolean;
  since: number;
  arrived: number;
}

export interface Meeting {
  nickname: string;
  bond: Bond | null;
}

export interface ChooseSheet {
  id: string;
  currentName: string;
  pictureUrl: string | null;
  busy: boolean;
  asleep: Asleep | null;
  leaving: { name: string; age: string } | null;
  then: 'memory' | null;
  meeting: Meeting | null;
  // What the player typed, as typed.
  name: string;
  nickname: string;
}

export interface CommunityState {
  tab: CommunityTab;
  sort: PlazaSort;
  gender: GenderFilter;
  // The query last applied, and what the search field holds.
  query: string;
  search: string;
  plaza: PlazaState;
  featured: ListState;
  owned: ListState;
  profile: ProfileView | null;
  sheet: ChooseSheet | null;
  current: string | null;
  // The companion state named a character (or none) at least once.
  told: boolean;
  snapshot: GameSnapshot | null;
}

export const initialCommunity: CommunityState = {
  tab: 'plaza',
  sort: 'new',
  gender: '',
  query: '',
  search: '',
  plaza: initialPlaza,
  featured: initialList,
  owned: initialList,
  profile: null,
  sheet: null,
  current: null,
  told: false,
  snapshot: null,
};

// The featured list: ready catalogue characters that are not the player's creations.
export function featuredOf(characters: unknown, creations: { id: string }[]): CommunityCard[] {
  const own = new Set(creations.map((c) => c.id));
  // Catalogue entries that are not ready are left out; an answer that is no
  // list at all is refused.
  if (!Array.isArray(characters)) throw new ShapeError('characters', 'not a list');
  return characters.flatMap((entry) => {
    const card = isObject(entry) && entry.ready === true ? readCard(entry) : null;
    return card && !own.has(card.id) ? [card] : [];
  });
}


// What the studio inside the page is told; the page works without one.
export interface StudioLink {
  refresh(): void;
}

export interface CommunityDeps {
  memory(): void;
  studio?: StudioLink;
  now?: () => number;
}

export class CommunityModel extends Held<CommunityState> {
  private readonly plazaLoader: PlazaLoader;
  private featuredGeneration = 0;
  private ownedGeneration = 0;
  private readonly now: () => number;

  constructor(
    host: HeldHost<CommunityState>,
    private readonly deps: CommunityDeps,
  ) {
    super(initialCommunity, host);
    this.now = deps.now ?? (() => performance.now());
    this.plazaLoader = new PlazaLoader({
      state: () => this.state.plaza,
      set: (plaza) => this.set({ plaza }),
      now: this.now,
    });
  }

  override dispose(): void {
    this.plazaLoader.drop();
    super.dispose();
  }

  private warn(event: string, requestId: string | null, error: unknown): void {
    logEvent('app', event, requestId, { error: errorMessage(error) }, 'warn');
  }

  // The page is shown, on its focus: the featured tab when asked for.
  opened(focus: string | null): void {
    this.switchTab(focus === 'featured' ? 'featured' : this.state.tab);
  }

  update(snapshot: GameSnapshot): void {
    this.set({ snapshot });
  }

  setCurrent(current: string | null): void {
    const lost = this.state.told && current === null && this.state.current !== null;
    this.set({ current, told: true });
    if (lost) {
      this.set({ profile: null });
      this.reloadTab();
    }
  }

  switchTab(tab: CommunityTab): void {
    this.set({ tab, profile: null });
    this.reloadTab();
  }

  private reloadTab(): void {
    const { tab } = this.state;
    if (tab === 'plaza') void this.loadPlaza(false);
    else if (tab === 'featured') void this.loadFeatured();
    else if (tab === 'owned') void this.loadOwned();
  }

  private filter(): PlazaFilter {
    return { sort: this.state.sort, gender: this.state.gender, query: this.state.query };
  }

  loadPlaza(more: boolean): Promise<void> {
    return this.plazaLoader.load(this.filter(), more);
  }

  // The studio published or withdrew a creation: the square is read again
  // only while it is the tab shown; switching to it loads it anyway.
  listingChanged(): void {
    if (this.state.tab === 'plaza') void this.loadPlaza(false);
  }

  setSort(sort: PlazaSort): void {
    this.set({ sort });
    void this.loadPlaza(false);
  }

  setGender(gender: GenderFilter): void {
    this.set({ gender });
    void this.loadPlaza(false);
  }

  typeSearch(search: string): void {
    this.set({ search });
  }

  applySearch(): void {
    this.set({ query: this.state.search.trim() });
    void this.loadPlaza(false);
  }

  // The retry under the square: the next page when items show and a cursor
  // is held, else the first page afresh.
  retryPlaza(): void {
    const { items, cursor } = this.state.plaza;
    void this.loadPlaza(items.length > 0 && cursor !== null);
  }

  async loadFeatured(): Promise<void> {
    this.featuredGeneration += 1;
    const mine = this.featuredGeneration;
    this.set({ featured: { ...this.state.featured, loading: true, since: this.now() } });
    // A list of creations that fails, or that cannot be read, counts as empty.
    const creations = invoke('creations')
      .then(readCreations)
      .catch(() => []);
    try {
      const [characters, own] = await Promise.all([invoke('list_characters'), creations]);
      if (mine !== this.featuredGeneration) return;
      const items = featuredOf(characters, own);
      this.set({ featured: { ...this.state.featured, items, loaded: true, failed: false, loading: false, arrived: this.now() } });
    } catch (error) {
      if (mine !== this.featuredGeneration) return;
      this.warn('featured_failed', null, error);
      this.set({ featured: { ...this.state.featured, failed: true, loading: false, arrived: this.now() } });
    }
  }

  async loadOwned(): Promise<void> {
    this.ownedGeneration += 1;
    const mine = this.ownedGeneration;
    this.set({ owned: { ...this.state.owned, loading: true, since: this.now() } });
    try {
      const answer = await invoke('owned_characters');
      if (mine !== this.ownedGeneration) return;
      this.set({ owned: { items: readCards(answer, 'owned characters'), loaded: true, failed: false, loading: false, since: this.state.owned.since, arrived: this.now() } });
    } catch (error) {
      if (mine !== this.ownedGeneration) return;
      this.warn('owned_failed', null, error);
      this.set({ owned: { ...this.state.owned, failed: true, loading: false, arrived: this.now() } });
    }
  }

  async openProfile(id: string, preview: CommunityCard | null, featured = false): Promise<void> {
    const shown = preview && featured ? { ...preview, creator: '' } : preview;
    this.set({ profile: { id, profile: null, preview: shown, failed: false, since: this.now(), arrived: 0 } });
    try {
      const answer = await invoke('community_profile', { character: id });
      if (this.state.profile?.id !== id) return;
      this.set({ profile: { ...this.state.profile, profile: readProfile(answer), arrived: this.now() } });
    } catch (error) {
      if (this.state.profile?.id !== id) return;
      this.set({ profile: { ...this.state.profile, failed: true, arrived: this.now() } });
      this.host.notify(creationErrorText(errorMessage(error)), 'error');
      this.warn('community_profile_failed', id, error);
    }
  }

  // The memory page of the character on the desktop.
  openMemory(): void {
    this.deps.memory();
  }

  closeProfile(): void {
    this.set({ profile: null });
  }

  // Publishes or withdraws the player's own creation shown in the profile.
  async setListed(listed: boolean): Promise<void> {
    const profile = this.state.profile?.profile;
    if (!profile?.mine) return;
    try {
      await invoke('creation_listing', { creation: profile.id, listed });
      this.host.notify(playerCopy(listed ? 'community.published' : 'community.withdrawn'), 'info');
      if (this.state.tab === 'plaza') void this.loadPlaza(false);
      void this.openProfile(profile.id, this.state.profile?.preview ?? null);
    } catch (error) {
      this.host.notify(creationErrorText(errorMessage(error)), 'error');
    }
  }

  // The character now on the desktop, when one leaves for the chosen one.
  private async leaving(chosen: string): Promise<ChooseSheet['leaving']> {
    const { current, snapshot } = this.state;
    if (current === null || current === chosen || snapshot?.characterId !== current) return null;
    const intimacy = snapshot.companion.intimacy;
    if (!isObject(intimacy) || typeof intimacy.metAt !== 'number') return null;
    const info = await invoke('character');
    const sleptDays = typeof intimacy.sleptDays === 'number' ? intimacy.sleptDays : 0;
    return {
      name: isObject(info) ? textOf(info.name) : '',
      age: togetherLabel(togetherDays(intimacy.metAt, sleptDays, null)),
    };
  }

  // A first meeting's nickname and bond; none for a character already met.
  private async meeting(chosen: string): Promise<Meeting | null> {
    let owned: CommunityCard[] = [];
    try {
      owned = readCards(await invoke('owned_characters'), 'owned characters');
    } catch (error) {
      this.warn('owned_failed', chosen, error);
      return null;
    }
    const met = owned.find((card) => card.id === chosen);
    if (met && met.metAt !== null && met.metAt !== undefined) return null;
    const current = this.state.current;
    const [names, persona] = await Promise.all([
      invoke('account_names').catch(() => null),
      current ? invoke('persona', { character: current }).catch(() => null) : Promise.resolve(null),
    ]);
    const nickname = isObject(names) ? clipCodePoints(textOf(names.nickname).trim(), NICKNAME_LIMIT) : '';
    const bond = isObject(persona) && (persona.bond === 'friend' || persona.bond === 'romance') ? persona.bond : null;
    return { nickname, bond };
  }

  async openChoose(id: string, preview: CommunityCard | null, then: 'memory' | null = null): Promise<void> {
    try {
      const [profile, leaving, meeting] = await Promise.all([
        preview ? Promise.resolve(preview) : invoke('community_profile', { character: id }).then(readProfile),
        this.leaving(id),
        this.meeting(id),
      ]);
      if (!profile) {
        this.host.notify(playerCopy('community.loadFailed'), 'error');
        return;
      }
      this.set({
        sheet: {
          id,
          currentName: profile.name,
          name: profile.name,
          nickname: meeting?.nickname ?? '',
          pictureUrl: profile.pictureUrl,
          busy: false,
          asleep: profile.asleep,
          leaving,
          then,
          meeting,
        },
      });
    } catch (error) {
      this.host.notify(creationErrorText(errorMessage(error)), 'error');
    }
  }

  typeSheet(change: Partial<Pick<ChooseSheet, 'name' | 'nickname'>>): void {
    if (this.state.sheet) this.set({ sheet: { ...this.state.sheet, ...change } });
  }

  // Sets the meeting's bond, or clears it when it already had it.
  pickBond(bond: Bond): void {
    const sheet = this.state.sheet;
    if (!sheet?.meeting) return;
    this.set({ sheet: { ...sheet, meeting: { ...sheet.meeting, bond: sheet.meeting.bond === bond ? null : bond } } });
  }

  closeSheet(): void {
    this.set({ sheet: null });
  }

  async confirmChoose(): Promise<void> {
    const sheet = this.state.sheet;
    if (!sheet || sheet.busy) return;
    const name = clipName(sheet.name);
    if (name === '') {
      this.host.notify(playerCopy('nameRequired'), 'error');
      return;
    }
    this.set({ sheet: { ...sheet, busy: true } });
    const args: Parameters<typeof invoke<'select_character'>>[1] = {
      characterId: sheet.id,
      entrance: sheet.meeting ? { bond: sheet.meeting.bond } : null,
    };
    if (name !== sheet.currentName) args.name = name;
    if (sheet.meeting) {
      args.nickname = clipCodePoints(sheet.nickname.trim(), NICKNAME_LIMIT);
      if (sheet.meeting.bond) args.bond = sheet.meeting.bond;
    }
    try {
      await invoke('select_character', args);
      await invoke('set_overlay', { visible: true });
      this.set({ sheet: null });
      this.host.notify(playerCopy('community.chosen', { name }), 'info');
      this.deps.studio?.refresh();
      if (this.state.tab === 'featured') void this.loadFeatured();
      if (this.state.tab === 'owned') void this.loadOwned();
      if (sheet.then === 'memory') this.deps.memory();
    } catch (error) {
      if (this.state.sheet) this.set({ sheet: { ...this.state.sheet, busy: false } });
      this.host.notify(playerCopy('community.chooseFailed'), 'error');
      this.warn('choose_failed', sheet.id, error);
    }
  }
}
