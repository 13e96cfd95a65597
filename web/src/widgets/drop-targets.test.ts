import { beforeEach, describe, expect, it } from 'vitest';
import { installCatalog } from '../i18n';
import { catalogueTexts, developmentCatalogue } from '../testing/catalogue';
import { DropTargets } from './drop-targets';

const zh = catalogueTexts(developmentCatalogue(), 'zh');

// A command answered when the test says so.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const LIST = {
  self: 'me',
  secret: undefined,
  devices: [
    { id: 'me', name: '这台', kind: 'computer', seen: 100 },
    { id: 'old', name: '', kind: 'phone', platform: 'android', seen: 10 },
    { id: 'new', name: '书房', kind: 'computer', platform: 'linux', seen: 50 },
    { id: 'ios', name: '', kind: 'phone', platform: 'ios', seen: 20 },
    { id: 'pc', name: '', kind: 'tablet', seen: 30 },
    { name: 'no id' },
  ],
};

beforeEach(() => installCatalog(developmentCatalogue()));

describe('drop targets', () => {
  it('reads the other devices, newest first, and names them', async () => {
    const warnings: string[] = [];
    const t = new DropTargets({ invoke: async () => LIST, warn: (e) => warnings.push(e) }, () => {});
    await t.load();
    expect(t.listed).toBe(true);
    expect(t.others.map((d) => [d.id, t.title(d)])).toEqual([
      ['new', '书房'],
      ['pc', zh['devices.computer']],
      ['ios', zh['devices.iphone']],
      ['old', zh['devices.androidPhone']],
    ]);
    expect([t.name('me'), t.name('new'), t.name('gone')]).toEqual(['这台', '书房', zh['devices.computer']]);
    expect([t.knows('me'), t.knows('gone')]).toEqual([true, false]);
    expect(warnings).toEqual([]);
  });

  it('a failed list keeps the earlier devices but is no longer listed', async () => {
    let fail = false;
    const warnings: string[] = [];
    const t = new DropTargets(
      { invoke: async (command) => { if (fail && command === 'devices') throw new Error('网络错误'); return LIST; }, warn: (e) => warnings.push(e) },
      () => {},
    );
    await t.load();
    fail = true;
    await t.load();
    expect(t.listed).toBe(false);
    expect(t.others.length).toBe(4);
    expect(warnings).toEqual(['drop_devices_failed']);
  });

  it('every device is usable while a probe runs; only the newest probe counts; a failed one leaves none', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    let done = 0;
    const warnings: string[] = [];
    const t = new DropTargets(
      {
        invoke: (command) => (command === 'nearby_devices' ? answers[call++]!.promise : Promise.resolve(LIST)),
        warn: (e) => warnings.push(e),
      },
      () => (done += 1),
    );
    await t.load();
    const [newest, pc] = t.others;
    const first = t.probe();
    const second = t.probe();
    expect(t.probing()).toBe(true);
    expect(t.usable(newest!)).toBe(true);
    answers[1]!.resolve(['pc']);
    await second;
    answers[0]!.resolve(['new']);
    await first;
    expect([t.usable(newest!), t.usable(pc!), done]).toEqual([false, true, 1]);
    const third = t.probe();
    answers[2]!.reject(new Error('网络错误'));
    await third;
    expect(t.others.map((d) => t.usable(d))).toEqual([false, false, false, false]);
    expect(warnings).toEqual(['drop_probe_failed']);
  });

  it('reads at most five friends, the most recent friendship first; a failed list leaves none', async () => {
    const friends = [
      { handle: 'a', name: '阿', since: 1 },
      { handle: 'b', name: 'Bo', since: 7 },
      { handle: '', name: 'no handle', since: 9 },
      { handle: 'c', since: 3 },
      { handle: 'd', name: 'Di', since: 5 },
      { handle: 'e', name: 'Ed', since: 2 },
      { handle: 'f', name: 'Fa', since: 4 },
      'not a friend',
    ];
    let fail = false;
    const warnings: string[] = [];
    const t = new DropTargets(
      {
        invoke: async (command) => {
          if (command !== 'friends') return LIST;
          if (fail) throw new Error('网络错误');
          return { friends };
        },
        warn: (e) => warnings.push(e),
      },
      () => {},
    );
    await t.load();
    expect(t.friends).toEqual([
      { handle: 'b', name: 'Bo' },
      { handle: 'd', name: 'Di' },
      { handle: 'f', name: 'Fa' },
      { handle: 'c', name: '' },
      { handle: 'e', name: 'Ed' },
    ]);
    fail = true;
    await t.load();
    expect([t.friends, t.listed, warnings]).toEqual([[], true, ['drop_friends_failed']]);
  });

  // The friends page's reader: an answer that is no friends record leaves
  // no friends and says so, never an empty list taken for the truth.
  it.each([
    ['a list', [{ handle: 'a' }]],
    ['friends as text', { friends: 'a' }],
    ['friends none of which can be read', { friends: [7, { name: 'no handle' }] }],
  ])('refuses %s', async (_, answer) => {
    const warnings: string[] = [];
    const t = new DropTargets({ invoke: async (command) => (command === 'friends' ? answer : LIST), warn: (e) => warnings.push(e) }, () => {});
    await t.load();
    expect([t.friends, warnings]).toEqual([[], ['drop_friends_failed']]);
  });
});
