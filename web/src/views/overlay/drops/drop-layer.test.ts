import { beforeEach, describe, expect, it } from 'vitest';
import type { DropProgress, FileDragPayload } from '../../../bridge-map';
import { installCatalog } from '../../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../../testing/catalogue';
import { DropLayer, FLY_LIMIT_MS, failureText, incomingCardText, sendCardText, type DropLayerDeps } from './drop-layer';
import type { Point } from './drop-fly';
import { DropTargets, type Device } from '../../../widgets/drop-targets';
import { Clock } from '../../../testing/clock';
import { settle } from '../../../testing/settle';

const zh = catalogueTexts(developmentCatalogue(), 'zh');

const device = (id: string, seen: number, name = id): Device => ({ id, name, kind: 'computer', platform: 'linux', seen });

interface Setup {
  devices?: Device[] | Error;
  nearby?: string[];
  chatOpen?: boolean;
  visible?: boolean;
  under?: string | null | ((x: number, y: number) => string | null);
  friends?: { handle: string; name: string; since: number }[] | Error;
  friendUnder?: string | null;
  sendFails?: boolean;
  // Motion wanted (the dropped files fly before they go), and where the
  // outgoing list's corner is.
  motion?: boolean;
  corner?: Point | null;
}

const friend = (handle: string, since: number) => ({ handle, name: `友${handle}`, since });

function setUp(s: Setup = {}) {
  const clock = new Clock();
  const calls: [string, unknown][] = [];
  const relayed: [string, string[]][] = [];
  const warnings: string[] = [];
  let changes = 0;
  let layer: DropLayer | null = null;
  const targets = new DropTargets(
    {
      invoke: async (command) => {
        if (command === 'nearby_devices') return s.nearby ?? [];
        if (command === 'friends') {
          if (s.friends instanceof Error) throw s.friends;
          return { friends: s.friends ?? [] };
        }
        if (s.devices instanceof Error) throw s.devices;
        return { self: 'me', devices: [device('me', 999), ...(s.devices ?? [])] };
      },
      warn: (event) => warnings.push(event),
    },
    () => layer?.probeDone(),
  );
  const deps: DropLayerDeps = {
    targets,
    invoke: async (command, ...args) => {
      calls.push([command, args[0]]);
      if ((command === 'send_drop' || command === 'send_friend_files') && s.sendFails) throw new Error('设备 ID 无效。');
      return command === 'send_drop' ? 'send-1' : null;
    },
    relay: async (type, paths) => void relayed.push([type, paths]),
    deviceAt: (x, y) => (typeof s.under === 'function' ? s.under(x, y) : (s.under ?? null)),
    friendAt: () => s.friendUnder ?? null,
    visible: () => s.visible ?? true,
    devicePixelRatio: () => 2,
    reducedMotion: () => !(s.motion ?? false),
    outgoingCorner: () => (s.corner === undefined ? { x: 8, y: 420 } : s.corner),
    now: () => clock.now,
    setTimer: clock.set,
    clearTimer: clock.clear,
    warn: (event) => warnings.push(event),
    report: (error) => warnings.push(`reported ${String(error)}`),
  };
  layer = new DropLayer(deps, () => (changes += 1));
  layer.setChatOpen(s.chatOpen ?? false);
  const drag = async (type: FileDragPayload['type'], paths: string[] = [], x = 100, y = 100) => {
    layer!.onDrag({ type, paths, position: { x, y } });
    await settle(2);
  };
  return { layer, clock, calls, relayed, warnings, drag, settle, changes: () => changes };
}

beforeEach(() => installCatalog(developmentCatalogue()));

describe('dropping files on the character', () => {
  // `sent`: a device id, or "@" and a friend's handle.
  it('decides where the files go from the reachable devices and the friends', async () => {
    const cases: { name: string; setup: Setup; sent: string | null; hint: string | null; choosing: boolean; miss: boolean }[] = [
      { name: 'one reachable device takes it at once', setup: { devices: [device('a', 5), device('b', 9)], nearby: ['a'] }, sent: 'a', hint: null, choosing: false, miss: false },
      { name: 'two reachable devices: the player chooses', setup: { devices: [device('a', 5), device('b', 9)], nearby: ['a', 'b'] }, sent: null, hint: zh['drops.choose'], choosing: true, miss: false },
      { name: 'none reachable: a miss and the away hint', setup: { devices: [device('a', 5)], nearby: [] }, sent: null, hint: zh['devices.awayHint'], choosing: false, miss: true },
      { name: 'no other device: a miss alone', setup: { devices: [] }, sent: null, hint: null, choosing: false, miss: true },
      { name: 'a failed list: a miss alone', setup: { devices: new Error('网络错误') }, sent: null, hint: null, choosing: false, miss: true },
      { name: 'over a reachable device: that one', setup: { devices: [device('a', 5), device('b', 9)], nearby: ['a', 'b'], under: 'b' }, sent: 'b', hint: null, choosing: false, miss: false },
      { name: 'over an away device: the miss', setup: { devices: [device('a', 5), device('b', 9)], nearby: ['a'], under: 'b' }, sent: null, hint: zh['devices.awayHint'], choosing: false, miss: true },
      { name: 'over a friend: that friend', setup: { devices: [device('a', 5)], nearby: ['a'], friends: [friend('f1', 1), friend('f2', 2)], friendUnder: 'f1' }, sent: '@f1', hint: null, choosing: false, miss: false },
      { name: 'one reachable device beats two friends', setup: { devices: [device('a', 5)], nearby: ['a'], friends: [friend('f1', 1), friend('f2', 2)] }, sent: 'a', hint: null, choosing: false, miss: false },
      { name: 'no device but a friend: the player chooses', setup: { devices: [], friends: [friend('f1', 1)] }, sent: null, hint: zh['drops.choose'], choosing: true, miss: false },
      { name: 'a failed list and a friend: the player chooses', setup: { devices: new Error('网络错误'), friends: [friend('f1', 1)] }, sent: null, hint: zh['drops.choose'], choosing: true, miss: false },
      { name: 'a failed friends list counts as none', setup: { devices: [], friends: new Error('网络错误') }, sent: null, hint: null, choosing: false, miss: true },
    ];
    for (const c of cases) {
      const t = setUp(c.setup);
      await t.drag('enter', ['/home/ana/a.txt']);
      await t.drag('over');
      await t.drag('drop', ['/home/ana/a.txt']);
      const view = t.layer.view();
      const sends = t.calls.filter(([command]) => command === 'send_drop' || command === 'send_friend_files');
      const files = ['/home/ana/a.txt'];
      const want =
        c.sent === null
          ? []
          : c.sent.startsWith('@')
            ? [['send_friend_files', { files, handle: c.sent.slice(1), said: '' }]]
            : [['send_drop', { files, target: c.sent }]];
      expect(sends, c.name).toEqual(want);
      expect(view.hint, c.name).toBe(c.hint);
      expect(view.choosing, c.name).toBe(c.choosing);
      expect(view.miss, c.name).toBe(c.miss);
      expect(view.dragging, c.name).toBe(false);
    }
  });

  it('lists the targets reachable first, then the most recently seen', async () => {
    const t = setUp({ devices: [device('old', 1), device('away', 50), device('new', 30)], nearby: ['old', 'new'] });
    await t.drag('enter', ['/a']);
    await t.settle();
    expect(t.layer.view().targets.map((b) => [b.device.id, b.state])).toEqual([
      ['new', 'near'],
      ['old', 'near'],
      ['away', 'away'],
    ]);
    expect(t.layer.view().choosing).toBe(false);
  });

  it('a choice goes to the pressed device, waits out an away one, and ends after 10 s', async () => {
    const t = setUp({ devices: [device('a', 5), device('b', 9), device('c', 1)], nearby: ['a', 'b'] });
    await t.drag('enter', ['/x']);
    await t.drag('drop', ['/x']);
    expect(t.layer.view().choosing).toBe(true);
    t.layer.choose('c');
    expect(t.layer.view().hint).toBe(zh['devices.awayHint']);
    t.clock.advance(4000);
    expect(t.layer.view().hint).toBe(zh['drops.choose']);
    t.layer.choose('b');
    expect(t.calls).toEqual([['send_drop', { files: ['/x'], target: 'b' }]]);
    expect(t.layer.view().targets).toEqual([]);

    await t.drag('enter', ['/y']);
    await t.drag('drop', ['/y']);
    t.clock.advance(9999);
    expect(t.layer.view().choosing).toBe(true);
    t.clock.advance(1);
    expect(t.layer.view()).toMatchObject({ choosing: false, targets: [], hint: null });
    t.layer.choose('a');
    expect(t.calls.length).toBe(1);
  });

  it('flies the dropped files to the sends first, unless motion is unwanted or the sends are not on the page', async () => {
    const files = ['/x', '/y'];
    const cases: { name: string; setup: Setup; choose?: string; flight: object | null }[] = [
      { name: 'one reachable device', setup: { motion: true }, flight: { count: 2, from: { x: 50, y: 60 }, corner: { x: 8, y: 420 } } },
      { name: 'a choice flies from the drop point', setup: { motion: true, nearby: ['a', 'b'] }, choose: 'b', flight: { count: 2, from: { x: 50, y: 60 }, corner: { x: 8, y: 420 } } },
      { name: 'reduced motion', setup: {}, flight: null },
      { name: 'no outgoing list', setup: { motion: true, corner: null }, flight: null },
    ];
    for (const c of cases) {
      const t = setUp({ devices: [device('a', 5), device('b', 9)], nearby: ['a'], ...c.setup });
      await t.drag('enter', files, 100, 120);
      await t.drag('drop', files, 100, 120);
      if (c.choose) t.layer.choose(c.choose);
      const want = [['send_drop', { files, target: c.choose ?? 'a' }]];
      const [flight] = t.layer.view().flights;
      if (c.flight === null) {
        expect(flight, c.name).toBeUndefined();
        expect(t.calls, c.name).toEqual(want);
        continue;
      }
      expect(flight, c.name).toMatchObject(c.flight);
      expect(t.calls, c.name).toEqual([]);
      // The icon goes first; the files once the view has drawn that.
      t.layer.landed(flight!.id);
      expect(t.layer.view().flights, c.name).toEqual([]);
      expect(t.calls, c.name).toEqual([]);
      t.layer.drawn();
      expect(t.calls, c.name).toEqual(want);
      // Landing twice sends once.
      t.layer.landed(flight!.id);
      t.layer.drawn();
      expect(t.calls, c.name).toEqual(want);
    }
  });

  it('sends files whose flight never lands, and those still flying when the view goes', async () => {
    const t = setUp({ devices: [device('a', 5)], nearby: ['a'], friends: [friend('f1', 1)], friendUnder: 'f1', motion: true });
    await t.drag('enter', ['/x']);
    await t.drag('drop', ['/x']);
    t.clock.advance(FLY_LIMIT_MS - 1);
    expect(t.calls).toEqual([]);
    t.clock.advance(1);
    t.layer.drawn();
    expect(t.calls).toEqual([['send_friend_files', { files: ['/x'], handle: 'f1', said: '' }]]);
    expect(t.layer.view().flights).toEqual([]);

    await t.drag('enter', ['/y']);
    await t.drag('drop', ['/y']);
    await t.drag('enter', ['/z']);
    await t.drag('drop', ['/z']);
    // One landed, the view not yet drawn again; one still flying.
    t.layer.landed(t.layer.view().flights[0]!.id);
    t.layer.dispose();
    expect(t.calls.slice(1).map(([, args]) => (args as { files: string[] }).files)).toEqual([['/y'], ['/z']]);
  });

  it('a drag whose leave never comes ends 3 s after its last event', async () => {
    const t = setUp({ devices: [device('a', 5)], nearby: ['a'] });
    await t.drag('enter', ['/x']);
    t.clock.advance(2000);
    await t.drag('over');
    t.clock.advance(2999);
    expect(t.layer.view().dragging).toBe(true);
    t.clock.advance(1);
    expect(t.layer.view()).toMatchObject({ dragging: false, targets: [] });
  });

  it('with the chat open the drag goes to the chat window, "over" at most once a second', async () => {
    const t = setUp({ devices: [device('a', 5)], nearby: ['a'], chatOpen: true });
    await t.drag('enter', ['/x']);
    expect(t.layer.view().dragging).toBe(true);
    await t.drag('over');
    t.clock.advance(500);
    await t.drag('over');
    t.clock.advance(500);
    await t.drag('over');
    await t.drag('drop', ['/x']);
    await t.drag('enter', ['/y']);
    await t.drag('leave');
    expect(t.relayed).toEqual([
      ['enter', ['/x']],
      ['over', []],
      ['over', []],
      ['drop', ['/x']],
      ['enter', ['/y']],
      ['leave', []],
    ]);
    expect(t.calls).toEqual([]);
    expect(t.layer.view().targets).toEqual([]);
  });

  it('shows at most five friends, newest friendship first, and sends a choice to the pressed one', async () => {
    const t = setUp({
      devices: [device('a', 5), device('b', 9)],
      nearby: ['a', 'b'],
      friends: [friend('f1', 1), friend('f2', 6), friend('f3', 3), friend('f4', 4), friend('f5', 5), friend('f6', 2)],
    });
    await t.drag('enter', ['/x']);
    await t.drag('drop', ['/x']);
    expect(t.layer.view().friends.map((b) => b.friend.handle)).toEqual(['f2', 'f5', 'f4', 'f3', 'f6']);
    t.layer.chooseFriend('f1');
    expect(t.calls).toEqual([]);
    t.layer.chooseFriend('f4');
    expect(t.calls).toEqual([['send_friend_files', { files: ['/x'], handle: 'f4', said: '' }]]);
    expect(t.layer.view()).toMatchObject({ choosing: false, targets: [], friends: [] });
  });

  it('a refused send to a friend shows the failure and logs it as a friend send', async () => {
    const t = setUp({ devices: [], friends: [friend('f1', 1)], friendUnder: 'f1', sendFails: true });
    await t.drag('enter', ['/x']);
    await t.drag('over');
    expect(t.layer.view().overCard).toBe(true);
    await t.drag('drop', ['/x']);
    await t.settle();
    expect(t.warnings).toEqual(['friend_files_send_failed']);
    expect(t.layer.view().hint).toBe(zh['drops.failed']);
  });

  it('a refused send shows the failure for 4 s', async () => {
    const t = setUp({ devices: [device('a', 5)], nearby: ['a'], sendFails: true });
    await t.drag('enter', ['/x']);
    await t.drag('drop', ['/x']);
    await t.settle();
    expect(t.warnings).toContain('drop_send_failed');
    expect(t.layer.view().hint).toBe(zh['drops.failed']);
    t.clock.advance(4000);
    expect(t.layer.view().hint).toBe(null);
  });

  it('highlights the device under the pointer, in CSS pixels', async () => {
    const seen: [number, number][] = [];
    const under = (x: number, y: number) => {
      seen.push([x, y]);
      return 'a';
    };
    const t = setUp({ devices: [device('a', 5), device('b', 9)], nearby: ['a'], under });
    await t.drag('enter', ['/x']);
    await t.drag('over', [], 300, 140);
    expect(seen).toEqual([[150, 70]]);
    expect(t.layer.view()).toMatchObject({ overCard: true });
    expect(t.layer.view().targets.find((b) => b.over)?.device.id).toBe('a');
  });
});

describe('transfer cards', () => {
  const progress = (p: Partial<DropProgress>): DropProgress => ({
    id: 's1', state: 'uploading', target: 'a', names: ['a.txt'], count: 1, sent: 0, total: 0, ...p,
  });

  it('words a send card by its state', () => {
    const cases: [Partial<DropProgress>, { title: string; line: string; offset: number }][] = [
      [{ state: 'preparing' }, { title: 'a.txt', line: zh['drops.preparing'], offset: 100 }],
      [{ state: 'uploading', sent: 250, total: 1000 }, { title: 'a.txt', line: '250 B / 1 KB', offset: 75 }],
      [{ state: 'uploading', sent: 2000, total: 1000 }, { title: 'a.txt', line: '2 KB / 1 KB', offset: 0 }],
      [{ state: 'done', count: 3, names: ['a', 'b', 'c'], total: 1500 }, { title: '3 个文件，共 1.5 KB', line: '已送到书房', offset: 0 }],
      [{ state: 'failed', count: 2, names: ['a', 'b'], reason: 'peer_denied' }, { title: '2 个文件', line: zh['drops.peerDenied'], offset: 100 }],
    ];
    for (const [p, want] of cases) expect(sendCardText(progress(p), '书房')).toMatchObject(want);
  });

  it('words a failure by its reason', () => {
    const cases: [string | null, string][] = [
      ['offline', zh['devices.awayHint']],
      ['peer_waiting', zh['drops.peerWaiting']],
      ['peer_denied', zh['drops.peerDenied']],
      ['local_network', zh['drops.localNetwork']],
      ['unreadable: /x', zh['drops.unreadable']],
      ['upload_http_500', zh['drops.failed']],
      [null, zh['drops.failed']],
    ];
    for (const [reason, want] of cases) expect(failureText(reason), String(reason)).toBe(want);
  });

  it('words an incoming card', () => {
    expect(incomingCardText({ id: 'i', state: 'receiving', from: '', count: 2, sent: 500, total: 1000 })).toEqual({
      state: 'uploading', title: '正在接收来自电脑的文件', line: '2 个文件 · 500 B / 1 KB', offset: 50,
    });
    expect(incomingCardText({ id: 'i', state: 'failed', from: '书房', count: 1, sent: 0, total: 0 })).toMatchObject({
      state: 'failed', title: zh['drops.receiveFailed'], line: '', offset: 100,
    });
  });

  it('keeps a sent card 4 s, removes a cancelled one, cancels or dismisses by state', async () => {
    const t = setUp({ devices: [device('a', 5)] });
    t.layer.onProgress(progress({ id: 's1', state: 'uploading', total: 10 }));
    t.layer.onProgress(progress({ id: 's2', state: 'failed' }));
    t.layer.closeSend('s1');
    t.layer.closeSend('s2');
    await t.settle();
    expect(t.calls).toEqual([['cancel_drop', { id: 's1' }]]);
    t.layer.onProgress(progress({ id: 's1', state: 'cancelled' }));
    t.clock.advance(200);
    expect(t.layer.view().cards.map((c) => c.id)).toEqual([]);

    t.layer.onProgress(progress({ id: 's3', state: 'done' }));
    t.clock.advance(3999);
    expect(t.layer.view().cards.map((c) => [c.id, c.leaving])).toEqual([['s3', false]]);
    t.clock.advance(1);
    expect(t.layer.view().cards.map((c) => [c.id, c.leaving])).toEqual([['s3', true]]);
    t.clock.advance(200);
    expect(t.layer.view().cards).toEqual([]);
  });

  it('retry removes the failed card and asks for the send again', async () => {
    const t = setUp();
    t.layer.onProgress(progress({ id: 's2', state: 'failed' }));
    t.layer.retrySend('s2');
    await t.settle();
    expect(t.calls).toEqual([['retry_drop', { id: 's2' }]]);
    expect(t.layer.view().cards.map((c) => c.leaving)).toEqual([true]);
  });
});

describe('received files', () => {
  const file = (n: number) => ({ id: `f${n}`, name: `${n}.png`, path: `/d/${n}.png`, image: true, from: '书房' });

  it('shows three cards, counts the rest and brings the next when one closes', () => {
    const t = setUp();
    for (let n = 1; n <= 5; n++) t.layer.onReceived(file(n));
    expect(t.layer.view().cards.map((c) => c.id)).toEqual(['f1', 'f2', 'f3']);
    expect(t.layer.view().waiting).toBe(2);
    t.layer.hoverReceived('f2', true);
    t.clock.advance(8000 + 200);
    expect(t.layer.view().cards.map((c) => c.id)).toEqual(['f2', 'f4', 'f5']);
    expect(t.layer.view().waiting).toBe(0);
    t.layer.hoverReceived('f2', false);
    t.clock.advance(7999);
    expect(t.layer.view().cards.find((c) => c.id === 'f2')?.leaving).toBe(false);
    t.clock.advance(1);
    expect(t.layer.view().cards.find((c) => c.id === 'f2')?.leaving).toBe(true);
  });

  it('becomes a notification, and no card, while the window is hidden', async () => {
    const t = setUp({ visible: false });
    t.layer.onReceived(file(1));
    await t.settle();
    expect(t.calls).toEqual([['notify_drop', { title: '1.png', body: '来自书房' }]]);
    expect(t.layer.view().cards).toEqual([]);
  });
});
