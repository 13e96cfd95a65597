// The community page's state on a fake bridge: the square's paging with
// late answers dropped and the cursor kept, dropped or refused, the
// featured list, profiles that answer late, and the choose sheet with and
// without a first meeting, its name rules and its failure.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameSnapshot } from '../../bridge-map';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { resetLoggerForTests } from '../../logging';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell, type Handler } from '../../testing/fake-shell';
import { settle } from '../../testing/settle';
import { arrivalOf, CommunityModel, featuredOf, readPlazaPage, type CommunityCard } from './community-model';
import { studioCopy } from './studio-copy';

const RAIN = '0193c0de0a0170008000000000000001';
const ASH = '0193c0de0a0170008000000000000002';
const STAR = '0193c0de0a0170008000000000000003';

interface Deferred {
  resolve(value: unknown): void;
  reject(error: string): void;
}

let shell: FakeShell;
let notices: [string, string][];
let memories: number;
let studioRefreshes: number;
let model: CommunityModel;
let held: Record<string, Deferred[]>;

const card = (id: string, name = id.slice(-4)): CommunityCard => ({
  id,
  name,
  description: '',
  gender: 'female',
  pictureUrl: null,
  idle: null,
  creator: null,
  chatting: null,
  asleep: null,
});
const page = (ids: string[], nextCursor: string | null) => ({ items: ids.map((id) => card(id)), nextCursor });

function hold(command: string): void {
  held[command] = [];
  shell.handlers[command] = () =>
    new Promise((resolve, reject) => {
      held[command]!.push({ resolve, reject });
    });
}
const answer = (command: string) => held[command]!.shift()!;
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const logged = () => called('log_client_event').map((r) => [r.event, r.requestId, r.data.error]);

function start(handlers: Record<string, Handler> = {}): void {
  shell = installFakeShell({
    log_client_event: () => null,
    community_plaza: () => page(['a1', 'a2'], null),
    community_profile: ({ character }: { character: string }) => ({ ...card(character, 'Profiled'), firstMes: 'hi', mine: false, listed: true }),
    owned_characters: () => [],
    account_names: () => ({ nickname: '  Little Moon of the Long Summer Nights ', familyName: '' }),
    persona: () => ({ bond: 'friend' }),
    character: () => ({ name: 'Rain' }),
    select_character: () => null,
    set_overlay: () => null,
    ...handlers,
  });
  model = new CommunityModel(
    { changed: () => {}, notify: (text, kind) => notices.push([text, kind]) },
    { memory: () => (memories += 1), studio: { refresh: () => (studioRefreshes += 1) }, now: () => Date.now() },
  );
}

const snapshot = (characterId: string, intimacy: Record<string, unknown> | null): GameSnapshot => ({
  accountId: 'a',
  characterId,
  assetsRevision: 1,
  companion: intimacy ? { version: 1, intimacy } : { version: 1 },
});

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 15, 12) });
  installCatalog(developmentCatalogue());
  setLocale('en');
  resetLoggerForTests();
  notices = [];
  memories = 0;
  studioRefreshes = 0;
  held = {};
});

afterEach(() => {
  model.dispose();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('the square', () => {
  it('drops a first page that answers after a newer load started', async () => {
    start();
    hold('community_plaza');
    void model.loadPlaza(false);
    model.setSort('hot');
    await settle();
    expect(called('community_plaza')).toEqual([
      { sort: 'new', gender: null, query: '', cursor: null },
      { sort: 'hot', gender: null, query: '', cursor: null },
    ]);
    const older = answer('community_plaza');
    answer('community_plaza').resolve(page(['hot1'], 'c1'));
    await settle();
    older.resolve(page(['new1', 'new2'], 'stale'));
    await settle();
    expect(model.state.plaza.items.map((c) => c.id)).toEqual(['hot1']);
    expect(model.state.plaza.cursor).toBe('c1');
    expect(model.state.plaza.loading).toBe(false);
  });

  it('pages on with the held cursor, ignoring a next page asked while one loads', async () => {
    start();
    hold('community_plaza');
    model.setGender('female');
    model.typeSearch('  rain day ');
    model.applySearch();
    await settle();
    answer('community_plaza').reject('gone');
    answer('community_plaza').resolve(page(['p1', 'p2'], 'after-2'));
    await settle();
    void model.loadPlaza(true);
    void model.loadPlaza(true);
    await settle();
    answer('community_plaza').resolve(page(['p3'], null));
    await settle();
    expect(called('community_plaza').slice(1)).toEqual([
      { sort: 'new', gender: 'female', query: 'rain day', cursor: null },
      { sort: 'new', gender: 'female', query: 'rain day', cursor: 'after-2' },
    ]);
    expect(model.state.plaza).toMatchObject({ cursor: null, fresh: 2, loaded: true, failed: false });
    expect(model.state.plaza.items.map((c) => c.id)).toEqual(['p1', 'p2', 'p3']);
  });

  it('keeps, drops or refuses the cursor by how a load fails', async () => {
    const rows = [
      { name: 'next page fails', more: true, error: 'timeout', items: ['p1', 'p2'], cursor: 'after-2', loaded: true, retry: 'after-2' },
      { name: 'next page: cursor unknown', more: true, error: 'invalid_cursor', items: ['p1', 'p2'], cursor: null, loaded: true, retry: null },
      { name: 'first page fails', more: false, error: 'timeout', items: [], cursor: null, loaded: false, retry: null },
      { name: 'first page: cursor unknown', more: false, error: 'invalid_cursor', items: [], cursor: null, loaded: false, retry: null },
    ];
    for (const row of rows) {
      start({ community_plaza: () => page(['p1', 'p2'], 'after-2') });
      await model.loadPlaza(false);
      shell.handlers.community_plaza = () => Promise.reject(row.error);
      await model.loadPlaza(row.more);
      expect(model.state.plaza, row.name).toMatchObject({ cursor: row.cursor, failed: true, loaded: row.loaded, loading: false });
      expect(model.state.plaza.items.map((c) => c.id), row.name).toEqual(row.items);
      expect(logged().at(-1), row.name).toEqual(['plaza_failed', null, row.error]);
      // The retry goes on from the cursor only when items show and one is held.
      model.retryPlaza();
      await settle();
      expect(called('community_plaza').at(-1)!.cursor, row.name).toBe(row.retry);
      model.dispose();
      removeFakeShell();
    }
  });

  // Each list of the page shows its failed state for a refused load and for
  // an answer of the wrong shape, the log naming the field; an empty answer
  // is the only empty list.
  it.each([
    ['square', 'community_plaza', () => Promise.reject('HTTP 502'), 'plaza_failed', 'HTTP 502'],
    ['square', 'community_plaza', () => ['a1'], 'plaza_failed', 'plaza page: not an object'],
    ['square', 'community_plaza', () => ({ items: 'a1', nextCursor: null }), 'plaza_failed', 'items: not a list'],
    ['square', 'community_plaza', () => ({ items: [1, 2], nextCursor: null }), 'plaza_failed', 'items[0]: not a readable entry'],
    ['square', 'community_plaza', () => ({ items: [], nextCursor: null }), null, null],
    ['featured', 'list_characters', () => Promise.reject('HTTP 502'), 'featured_failed', 'HTTP 502'],
    ['featured', 'list_characters', () => ({ characters: [] }), 'featured_failed', 'characters: not a list'],
    ['featured', 'list_characters', () => [], null, null],
    ['owned', 'owned_characters', () => Promise.reject('HTTP 502'), 'owned_failed', 'HTTP 502'],
    ['owned', 'owned_characters', () => ({ items: [] }), 'owned_failed', 'owned characters: not a list'],
    ['owned', 'owned_characters', () => [{ name: 'no id' }], 'owned_failed', 'owned characters[0]: not a readable entry'],
    ['owned', 'owned_characters', () => [], null, null],
  ] as const)('the %s answering %s with %s', async (list, command, reply, event, error) => {
    start({ [command]: reply, creations: () => [] });
    if (list === 'square') await model.loadPlaza(false);
    else if (list === 'featured') await model.loadFeatured();
    else await model.loadOwned();
    await settle();
    const state = list === 'square' ? model.state.plaza : model.state[list];
    expect(state.items).toEqual([]);
    expect(state.failed).toBe(event !== null);
    expect(logged().filter(([e]) => e === event)).toEqual(event === null ? [] : [[event, null, error]]);
  });

  it('reads the square again for a changed listing only while its tab is shown', async () => {
    start();
    for (const [tab, loads] of [['mine', 0], ['owned', 0], ['featured', 0], ['plaza', 1]] as const) {
      model.switchTab(tab);
      await settle();
      const before = called('community_plaza').length;
      model.listingChanged();
      await settle();
      expect(called('community_plaza').length - before, tab).toBe(loads);
    }
  });

  it('reads pages without trusting their shape', () => {
    expect(() => readPlazaPage(null)).toThrow('plaza page: not an object');
    const read = readPlazaPage({ items: [{ id: '' }, 7, { id: 'x', name: 3, chatting: 12, creator: 'Kai', asleep: { metAt: 1 } }], nextCursor: 5 });
    expect(read.nextCursor).toBeNull();
    expect(read.items).toEqual([
      { id: 'x', name: '', description: '', gender: '', pictureUrl: null, idle: null, creator: 'Kai', chatting: 12, asleep: null },
    ]);
  });

  it('lets at most 12 new cards of an arrival enter one after another, for 600 ms', () => {
    expect(arrivalOf(1, 2, 1000, 1100)).toBeNull();
    expect(arrivalOf(2, 2, 1000, 1100)).toEqual({ i: 0, arrived: 100 });
    expect(arrivalOf(30, 2, 1000, 1599)).toEqual({ i: 12, arrived: 599 });
    expect(arrivalOf(3, 2, 1000, 1600)).toBeNull();
  });
});

describe('featured and met', () => {
  it('keeps ready catalogue characters that are not the player’s creations', async () => {
    expect(
      featuredOf(
        [
          { ...card(RAIN), ready: true },
          { ...card(ASH), ready: false },
          { ...card(STAR), ready: true },
        ],
        [{ id: STAR }],
      ).map((c) => c.id),
    ).toEqual([RAIN]);
    // A failing or unreadable list of creations counts as empty, an entry
    // without an id is passed over; a failing catalogue fails.
    start({ list_characters: () => [{ ...card(STAR), ready: true }], creations: () => Promise.reject('down') });
    model.switchTab('featured');
    await settle(2);
    expect(model.state.featured.items.map((c) => c.id)).toEqual([STAR]);
    for (const creations of [{ creations: [] }, [{ name: 'no id' }, 7]]) {
      shell.handlers.creations = () => creations;
      await model.loadFeatured();
      expect(model.state.featured).toMatchObject({ failed: false, items: [expect.objectContaining({ id: STAR })] });
    }
    shell.handlers.list_characters = () => Promise.reject('down');
    await model.loadFeatured();
    expect(model.state.featured).toMatchObject({ failed: true, loaded: true, loading: false });
    expect(logged().at(-1)).toEqual(['featured_failed', null, 'down']);
  });

  it('reloads the open tab and closes the profile when the companion loses her character', async () => {
    start({ owned_characters: () => [{ ...card(RAIN), metAt: 1_700_000_000 }] });
    model.setCurrent(RAIN);
    model.switchTab('owned');
    await settle(2);
    void model.openProfile(RAIN, null);
    model.setCurrent(null);
    await settle(2);
    expect(called('owned_characters')).toHaveLength(2);
    expect(model.state.profile).toBeNull();
    expect(model.state.owned.items[0]!.metAt).toBe(1_700_000_000);
  });
});

describe('profiles', () => {
  it('drops the answer of a profile no longer open and toasts a failure', async () => {
    start();
    hold('community_profile');
    void model.openProfile(RAIN, card(RAIN, 'Preview'), true);
    expect(model.state.profile?.preview?.creator).toBe('');
    void model.openProfile(ASH, null);
    answer('community_profile').resolve({ ...card(RAIN, 'Late') });
    await settle();
    expect(model.state.profile).toMatchObject({ id: ASH, profile: null });
    answer('community_profile').reject('character_not_found');
    await settle();
    expect(model.state.profile).toMatchObject({ id: ASH, failed: true });
    expect(notices).toEqual([[playerCopy('game.operationFailed'), 'error']]);
    expect(logged().at(-1)).toEqual(['community_profile_failed', ASH, 'character_not_found']);
  });
});

describe('the choose sheet', () => {
  it('offers a first meeting its nickname and bond and sends them with the entrance', async () => {
    start();
    model.setCurrent(RAIN);
    model.update(snapshot(RAIN, { metAt: 1_700_000_000, sleptDays: 0 }));
    await model.openChoose(STAR, null);
    const sheet = model.state.sheet!;
    expect(sheet).toMatchObject({ id: STAR, currentName: 'Profiled', name: 'Profiled', meeting: { nickname: 'Little Moon of the L', bond: 'friend' } });
    expect(sheet.leaving?.name).toBe('Rain');
    model.pickBond('friend');
    expect(model.state.sheet!.meeting!.bond).toBeNull();
    model.pickBond('romance');
    model.typeSheet({ name: `  ${'Long'.repeat(11)}  `, nickname: ' Moon ' });
    await model.confirmChoose();
    expect(called('select_character')).toEqual([
      { characterId: STAR, entrance: { bond: 'romance' }, name: 'Long'.repeat(10), nickname: 'Moon', bond: 'romance' },
    ]);
    expect(called('set_overlay')).toEqual([{ visible: true }]);
    expect(model.state.sheet).toBeNull();
    expect(notices).toEqual([[playerCopy('community.chosen', { name: 'Long'.repeat(10) }), 'info']]);
    expect(studioRefreshes).toBe(1);
  });

  it('opens without a meeting for a character already met and sends no entrance', async () => {
    start({ owned_characters: () => [{ ...card(ASH), metAt: 1_700_000_000 }] });
    await model.openChoose(ASH, card(ASH, 'Ash'), 'memory');
    expect(model.state.sheet).toMatchObject({ meeting: null, leaving: null, currentName: 'Ash' });
    expect(called('community_profile')).toEqual([]);
    model.typeSheet({ name: ' Ash ' });
    await model.confirmChoose();
    expect(called('select_character')).toEqual([{ characterId: ASH, entrance: null }]);
    expect(memories).toBe(1);
  });

  it('refuses a blank name, and keeps the sheet open when the choice fails', async () => {
    start({ select_character: () => Promise.reject('character_not_found') });
    await model.openChoose(ASH, card(ASH, 'Ash'));
    model.typeSheet({ name: '   ' });
    await model.confirmChoose();
    expect(notices).toEqual([[playerCopy('nameRequired'), 'error']]);
    expect(called('select_character')).toEqual([]);
    model.typeSheet({ name: 'Ash' });
    await model.confirmChoose();
    expect(model.state.sheet).toMatchObject({ id: ASH, busy: false });
    expect(notices.at(-1)).toEqual([playerCopy('community.chooseFailed'), 'error']);
    expect(logged().at(-1)).toEqual(['choose_failed', ASH, 'character_not_found']);
    expect(called('set_overlay')).toEqual([]);
    expect(studioRefreshes).toBe(0);
  });

  it('opens nothing when the profile cannot be had, and takes no meeting when the met list fails', async () => {
    start({ community_profile: () => Promise.reject('character_not_found'), owned_characters: () => Promise.reject('down') });
    await model.openChoose(STAR, null);
    expect(model.state.sheet).toBeNull();
    expect(notices).toEqual([[playerCopy('game.operationFailed'), 'error']]);
    await model.openChoose(STAR, card(STAR, 'Star'));
    expect(model.state.sheet).toMatchObject({ meeting: null });
    expect(logged()).toContainEqual(['owned_failed', STAR, 'down']);
  });
});

describe('failure texts', () => {
  // What the service or the transport says is never shown as it came: a
  // code of the studio's table has its text, anything else the general one.
  const failures: [string, string][] = [
    ['unknown_character', 'community.err.gone'],
    ['community_delisted', 'community.err.delisted'],
    ['character_not_found', 'game.operationFailed'],
    ['Operation timed out after 15000 milliseconds with 0 bytes received', 'game.operationFailed'],
    ['网络请求失败：连接在应答前关闭，请求未重发。', 'game.operationFailed'],
  ];
  const places: [string, (error: string) => Promise<void>][] = [
    [
      'a profile',
      async (error) => {
        start({ community_profile: () => Promise.reject(error) });
        await model.openProfile(ASH, null);
      },
    ],
    [
      'a listing',
      async (error) => {
        start({ community_profile: () => ({ ...card(ASH), mine: true, listed: false }), creation_listing: () => Promise.reject(error) });
        await model.openProfile(ASH, null);
        await model.setListed(true);
      },
    ],
    [
      'the choose sheet',
      async (error) => {
        start({ community_profile: () => Promise.reject(error) });
        await model.openChoose(STAR, null);
      },
    ],
  ];
  for (const [place, fail] of places) {
    for (const [error, shown] of failures) {
      it(`${place} refused with ${error}`, async () => {
        await fail(error);
        expect(notices).toEqual([[studioCopy(shown), 'error']]);
      });
    }
  }
});
