import { beforeEach, describe, expect, it } from 'vitest';
import type { FriendFileProgress } from '../../../bridge-map';
import { installCatalog } from '../../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../../testing/catalogue';
import { formatBytes } from '../../../widgets/files';
import { FriendHandoffs, type DeliveryView, type HandoffDeps, type OfferView } from './friend-handoffs';
import { Clock } from '../../../testing/clock';
import { settle } from '../../../testing/settle';

const zh = catalogueTexts(developmentCatalogue(), 'zh');

const BOB = { name: 'Bob', handle: 'bob12345', character: { name: '小雨', portrait: '' } };

const offered = (id: string, status = 'ready', files = [{ name: 'a.pdf', size: 2500 }]) => ({
  id,
  status,
  name: 'Bob',
  handle: 'bob12345',
  character: { name: '小雨', portrait: '' },
  files,
  expires: Math.floor(Date.now() / 1000) + 2 * 86_400 + 60,
});

interface Setup {
  visible?: boolean;
  reducedMotion?: boolean;
  friendFiles?: unknown;
  accept?: unknown;
  characterFails?: boolean;
}

function setUp(s: Setup = {}) {
  const clock = new Clock();
  const calls: [string, unknown][] = [];
  const warnings: string[] = [];
  const reported: string[] = [];
  let character: string | null = 'rain';
  const deps: HandoffDeps = {
    invoke: async (command, ...args) => {
      calls.push([command, args[0]]);
      if (command === 'character') {
        if (s.characterFails) throw new Error('网络错误');
        return { id: character, name: '雨', avatarUrl: 'stream://rain.png' };
      }
      if (command === 'friend_files') return s.friendFiles ?? { incoming: [], outgoing: [] };
      if (command === 'accept_friend_file') {
        if (s.accept instanceof Error) throw s.accept;
        return s.accept ?? 'here';
      }
      return null;
    },
    character: () => character,
    visible: () => s.visible ?? true,
    reducedMotion: () => s.reducedMotion ?? false,
    setTimer: clock.set,
    clearTimer: clock.clear,
    warn: (event) => warnings.push(event),
    report: (error) => reported.push(String(error)),
  };
  const model = new FriendHandoffs(deps, () => {});
  return {
    model,
    clock,
    calls,
    warnings,
    reported,
    setCharacter: (id: string | null) => (character = id),
    cards: () => model.view(),
    delivery: (id = 'd1') => model.view().find((c): c is DeliveryView => c.kind === 'delivery' && c.id === id),
    offer: (id = 'o1') => model.view().find((c): c is OfferView => c.kind === 'offer' && c.id === id),
  };
}

const progress = (p: Partial<FriendFileProgress>): FriendFileProgress => ({
  id: 'd1',
  state: 'link',
  names: ['a.pdf'],
  total: 0,
  sent: 0,
  via: null,
  owner: 'Ana',
  reason: null,
  ...p,
});

beforeEach(() => installCatalog(developmentCatalogue()));

describe('a delivery to a friend', () => {
  it('shows the steps reached, the route, the progress and the close button by state', () => {
    // Each row follows the events before it on the same card.
    const rows: {
      event: Partial<FriendFileProgress>;
      steps: string;
      via: [string | null, string];
      progress: number;
      close: [boolean, string];
    }[] = [
      { event: { state: 'link' }, steps: 'active pending pending pending', via: [null, ''], progress: 0, close: [false, zh['drops.cancel']] },
      { event: { state: 'verify', friend: BOB, via: 'lan' }, steps: 'done active pending pending', via: ['lan', zh['friendFiles.direct']], progress: 0, close: [false, zh['drops.cancel']] },
      { event: { state: 'seal', via: 'lan', sent: 250, total: 1000 }, steps: 'done done active pending', via: ['lan', zh['friendFiles.direct']], progress: 0.25, close: [false, zh['drops.cancel']] },
      // A late "verify" does not take the card back.
      { event: { state: 'verify', via: 'cloud', sent: 0, total: 1000 }, steps: 'done done active pending', via: ['cloud', zh['friendFiles.relayed']], progress: 0, close: [false, zh['drops.cancel']] },
      { event: { state: 'failed', via: 'cloud', reason: 'network' }, steps: 'done done failed pending', via: ['cloud', zh['friendFiles.relayed']], progress: 0, close: [false, zh['drops.dismiss']] },
    ];
    const t = setUp();
    for (const row of rows) {
      t.model.onProgress(progress(row.event));
      const card = t.delivery()!;
      const name = JSON.stringify(row.event);
      expect(card.steps.map((s) => s.state).join(' '), name).toBe(row.steps);
      expect([card.via, card.viaText], name).toEqual(row.via);
      expect(card.progress, name).toBe(row.progress);
      expect([card.closeHidden, card.closeLabel], name).toEqual(row.close);
    }
    const card = t.delivery()!;
    expect(card.failure).toBe(zh['friendFiles.failed']);
    expect(card.friend).toMatchObject({ name: '小雨', owner: zh['friendFiles.owner'].replace('{name}', 'Bob') });
    expect(card.me.owner).toBe(zh['friendFiles.owner'].replace('{name}', 'Ana'));
    expect(card.steps.map((s) => s.label)).toEqual([
      zh['friendFiles.stepLink'],
      zh['friendFiles.stepVerify'],
      zh['friendFiles.stepSeal'],
      zh['friendFiles.stepDeliver'],
    ]);
  });

  it('a delivered card is all done, without its close button, and goes 1 s later', () => {
    const t = setUp();
    t.model.onProgress(progress({ state: 'link', names: ['a.pdf', 'b.png'], total: 3_000_000 }));
    expect(t.delivery()!.fileText).toBe(zh['drops.files'].replace('{count}', '2').replace('{size}', formatBytes(3_000_000)));
    t.model.onProgress(progress({ state: 'delivered', names: ['a.pdf', 'b.png'], total: 3_000_000 }));
    expect(t.delivery()).toMatchObject({ progress: 1, closeHidden: true, leaving: false });
    expect(t.delivery()!.steps.every((s) => s.state === 'done')).toBe(true);
    t.clock.advance(999);
    expect(t.delivery()!.leaving).toBe(false);
    t.clock.advance(1);
    expect(t.delivery()!.leaving).toBe(true);
    t.clock.advance(380);
    expect(t.delivery()).toBeUndefined();
  });

  it('words a size limit with the limits that friend_files gives', async () => {
    const t = setUp({ friendFiles: { incoming: [], outgoing: [], limits: { maxBytes: 50_000_000, maxCount: 20 } } });
    t.model.onProgress(progress({ state: 'failed', reason: 'too_large' }));
    expect(t.delivery()!.failure).toBe(zh['friendFiles.failed']);
    await settle();
    expect(t.delivery()!.failure).toBe(zh['friendFiles.tooLarge'].replace('{size}', formatBytes(50_000_000)));
    t.model.onProgress(progress({ id: 'd2', state: 'failed', reason: 'too_many' }));
    await settle();
    expect(t.delivery('d2')!.failure).toBe(zh['friendFiles.tooMany'].replace('{count}', '20'));
    expect(t.calls.filter(([c]) => c === 'friend_files').length).toBe(2);
  });

  it('close cancels a running delivery and dismisses a failed one; retry starts it again', () => {
    const t = setUp({ reducedMotion: true });
    t.model.onProgress(progress({ state: 'seal' }));
    t.model.closeDelivery('d1');
    expect(t.calls.at(-1)).toEqual(['cancel_friend_files', { id: 'd1' }]);
    t.model.onProgress(progress({ state: 'cancelled' }));
    expect(t.delivery()).toBeUndefined();

    t.model.onProgress(progress({ id: 'd2', state: 'failed', reason: 'network' }));
    t.model.closeDelivery('d2');
    expect(t.delivery('d2')).toBeUndefined();
    expect(t.calls.filter(([c]) => c === 'cancel_friend_files').length).toBe(1);

    t.model.onProgress(progress({ id: 'd3', state: 'failed', reason: 'network' }));
    t.model.retryDelivery('d3');
    expect(t.delivery('d3')).toBeUndefined();
    expect(t.calls.at(-1)).toEqual(['retry_friend_files', { id: 'd3' }]);
  });

  it("shows the current character on the player's side, asking once; a failed look-up is not kept", async () => {
    const t = setUp({ characterFails: true });
    t.model.onProgress(progress({}));
    await settle();
    expect(t.warnings).toEqual(['handoff_character_failed']);
    expect(t.delivery()!.me).toMatchObject({ name: '', picture: '', mark: 'me' });

    const u = setUp();
    u.model.onProgress(progress({}));
    await settle();
    u.model.onProgress(progress({ id: 'd2' }));
    u.model.characterChanged();
    await settle();
    expect(u.delivery('d2')!.me).toMatchObject({ name: '雨', picture: 'stream://rain.png' });
    expect(u.calls.filter(([c]) => c === 'character')).toEqual([['character', undefined]]);
    u.setCharacter(null);
    u.model.characterChanged();
    expect(u.delivery()!.me.name).toBe('');
  });
});

describe('a delivery a friend offered', () => {
  it('arrives step by step, one after another, only for ready ids and only while the window shows', async () => {
    const answer = { incoming: [offered('o1'), offered('o2'), offered('o3', 'accepted')], outgoing: [] };
    const hidden = setUp({ visible: false, friendFiles: answer });
    await hidden.model.onTold(['o1']);
    expect([hidden.cards(), hidden.calls]).toEqual([[], []]);

    const t = setUp({ friendFiles: answer });
    await t.model.onTold(['o1', 'o2', 'o3', 'unknown']);
    expect(t.cards().map((c) => c.id)).toEqual(['o1']);
    expect(t.offer()).toMatchObject({ arriving: true, arrivalStep: 0 });
    t.clock.advance(520 * 3);
    expect(t.offer()).toMatchObject({ arriving: true, arrivalStep: 3 });
    expect(t.offer()!.steps.map((s) => s.state)).toEqual(['done', 'done', 'done']);
    t.clock.advance(240);
    expect(t.offer()).toMatchObject({ arriving: false, buttons: 'shown', title: 'a.pdf' });
    expect(t.offer()!.from).toBe(
      `${formatBytes(2500)} · 来自 Bob 的小雨`,
    );
    expect(t.offer()!.status).toBe(zh['friendFiles.expires'].replace('{days}', '3'));
    expect(t.offer('o2')).toMatchObject({ arriving: true, arrivalStep: 0 });
    // Told again: each offer arrives once.
    await t.model.onTold(['o1']);
    expect(t.cards().map((c) => c.id)).toEqual(['o1', 'o2']);
  });

  it('closes 30 s after it shows unless the pointer is over it', async () => {
    const t = setUp({ reducedMotion: true, friendFiles: { incoming: [offered('o1')] } });
    await t.model.onTold(['o1']);
    expect(t.offer()!.arriving).toBe(false);
    t.model.hoverOffer('o1', true);
    t.clock.advance(60_000);
    expect(t.offer()).toBeDefined();
    t.model.hoverOffer('o1', false);
    t.clock.advance(29_999);
    expect(t.offer()).toBeDefined();
    t.clock.advance(1);
    expect(t.offer()).toBeUndefined();
  });

  it('answers the accept by where the files land', async () => {
    const rows: { answer: unknown; buttons: string; status: string; closesAfter: number | null }[] = [
      { answer: 'cloud', buttons: 'gone', status: `0 / ${formatBytes(2500)}`, closesAfter: null },
      { answer: 'elsewhere', buttons: 'gone', status: zh['friendFiles.accepted'], closesAfter: 3000 },
      { answer: 'here', buttons: '', status: '', closesAfter: 0 },
      { answer: new Error('网络错误'), buttons: 'shown', status: zh['friendFiles.expires'].replace('{days}', '3'), closesAfter: 30_000 },
    ];
    for (const row of rows) {
      const name = String(row.answer);
      const t = setUp({ reducedMotion: true, accept: row.answer, friendFiles: { incoming: [offered('o1')] } });
      await t.model.onTold(['o1']);
      t.model.accept('o1');
      expect(t.offer()!.buttons, name).toBe('disabled');
      await settle();
      expect(t.calls.at(-1), name).toEqual(['accept_friend_file', { id: 'o1', from: 'Bob' }]);
      if (row.closesAfter === 0) {
        expect(t.offer(), name).toBeUndefined();
        continue;
      }
      expect([t.offer()!.buttons, t.offer()!.status], name).toEqual([row.buttons, row.status]);
      t.clock.advance(row.closesAfter === null ? 120_000 : row.closesAfter - 1);
      expect(t.offer(), name).toBeDefined();
      if (row.closesAfter !== null) {
        t.clock.advance(1);
        expect(t.offer(), name).toBeUndefined();
      }
      expect(t.reported, name).toEqual(row.answer instanceof Error ? ['Error: 网络错误'] : []);
    }
  });

  it('follows the copy coming down from storage until it lands or fails', async () => {
    const t = setUp({ reducedMotion: true, accept: 'cloud', friendFiles: { incoming: [offered('o1'), offered('o2')] } });
    await t.model.onTold(['o1', 'o2']);
    t.model.accept('o1');
    t.model.accept('o2');
    await settle();
    t.model.onReceive({ id: 'o1', state: 'receiving', sent: 1000, total: 2500 });
    expect(t.offer()!.status).toBe(`${formatBytes(1000)} / ${formatBytes(2500)}`);
    t.model.onReceive({ id: 'o1', state: 'done', sent: 2500, total: 2500 });
    expect(t.offer()).toBeUndefined();
    t.model.onReceive({ id: 'o2', state: 'failed', sent: 0, total: 2500 });
    expect(t.offer('o2')!.status).toBe(zh['drops.receiveFailed']);
    t.clock.advance(4000);
    expect(t.offer('o2')).toBeUndefined();
  });

  it('a decline or a change elsewhere closes the offer', async () => {
    const t = setUp({ reducedMotion: true, friendFiles: { incoming: [offered('o1'), offered('o2'), offered('o3')] } });
    await t.model.onTold(['o1', 'o2', 'o3']);
    t.model.decline('o1');
    await settle();
    expect(t.calls.at(-1)).toEqual(['decline_friend_file', { id: 'o1' }]);
    t.model.onChanged({ id: 'o2', status: 'ready' });
    t.model.onChanged({ id: 'o3', status: 'declined' });
    expect(t.cards().map((c) => c.id)).toEqual(['o2']);
  });
});
