import { beforeEach, describe, expect, it } from 'vitest';
import { installCatalog } from '../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { Clock } from '../../testing/clock';
import { DropTargets } from '../../widgets/drop-targets';
import { DropTray, fileName, type TrayTarget } from './drop-tray';
import { settle } from '../../testing/settle';

const zh = catalogueTexts(developmentCatalogue(), 'zh');
interface World {
  devices: { id: string; name: string; kind: string; seen: number }[] | Error;
  nearby: string[];
  friends: { handle: string; name: string; since: number }[];
  previews: string[] | Error;
}

function setUp(start: Partial<World> = {}) {
  const world: World = { devices: [], nearby: [], friends: [], previews: [], ...start };
  const clock = new Clock();
  const warnings: string[] = [];
  const asked: string[] = [];
  let tray: DropTray | null = null;
  const targets = new DropTargets(
    {
      invoke: async (command) => {
        asked.push(command);
        if (command === 'nearby_devices') return world.nearby;
        if (command === 'friends') return { friends: world.friends };
        if (world.devices instanceof Error) throw world.devices;
        return { self: 'me', devices: world.devices };
      },
      warn: (event) => warnings.push(event),
    },
    () => tray?.probeDone(),
  );
  tray = new DropTray(
    {
      targets,
      preview: async () => {
        if (world.previews instanceof Error) throw world.previews;
        return world.previews;
      },
      setTimer: clock.set,
      clearTimer: clock.clear,
      warn: (event) => warnings.push(event),
    },
    () => {},
  );
  return { tray, world, clock, warnings, asked };
}

const device = (id: string, seen: number) => ({ id, name: `机${id}`, kind: id === 'phone' ? 'phone' : 'computer', seen });

beforeEach(() => installCatalog(developmentCatalogue()));

describe('the chat drop tray', () => {
  it('adds each file once, in order, and names it by the last part of its path', async () => {
    const t = setUp({ previews: ['/home/ana/b.png', '/elsewhere.png'] });
    t.tray.add(['/home/ana/a.txt', '/home/ana/a.txt', '/home/ana/b.png']);
    t.tray.add(['/home/ana/b.png', 'C:\\Users\\ana\\c.doc\\']);
    await settle(4);
    expect(t.tray.view().files).toEqual([
      { path: '/home/ana/a.txt', name: 'a.txt', preview: false },
      { path: '/home/ana/b.png', name: 'b.png', preview: true },
      { path: 'C:\\Users\\ana\\c.doc\\', name: 'c.doc', preview: false },
    ]);
    expect(fileName('plain')).toBe('plain');
    // The targets load with the first file only.
    expect(t.asked.filter((c) => c === 'devices').length).toBe(1);
    t.tray.remove('/home/ana/b.png');
    expect(t.tray.files()).toEqual(['/home/ana/a.txt', 'C:\\Users\\ana\\c.doc\\']);
  });

  it('takes no files while voice input runs, and a failed preview leaves the icon', async () => {
    const t = setUp({ previews: new Error('网络错误') });
    t.tray.setEnabled(false);
    t.tray.onOwnDrag('enter', ['/a']);
    t.tray.onOwnDrag('drop', ['/a']);
    expect([t.tray.active(), t.tray.files()]).toEqual([false, []]);
    t.tray.setEnabled(true);
    t.tray.onOwnDrag('drop', ['/a']);
    await settle(4);
    expect(t.tray.view().files[0]?.preview).toBe(false);
    expect(t.warnings).toEqual(['drop_preview_failed']);
  });

  it('lists reachable devices first, then the friends, and picks the newest reachable device', async () => {
    const t = setUp({
      devices: [device('me', 99), device('old', 1), device('away', 50), device('new', 30)],
      nearby: ['old', 'new'],
      friends: [{ handle: 'bob', name: 'Bob', since: 1 }, { handle: 'cat', name: 'Cat', since: 2 }],
    });
    t.tray.add(['/a']);
    expect(t.tray.view().row).toBe('loading');
    await settle(4);
    const view = t.tray.view();
    expect(view.row).toBe('chips');
    expect(view.chips.map((c) => [c.label, c.state, c.selected])).toEqual([
      ['机new', 'near', true],
      ['机old', 'near', false],
      ['机away', 'away', false],
      ['Cat', 'near', false],
      ['Bob', 'near', false],
    ]);
    expect(t.tray.target()).toEqual({ kind: 'device', id: 'new' });
    t.tray.choose({ kind: 'device', id: 'away' });
    expect(t.tray.target()).toEqual({ kind: 'device', id: 'new' });
  });

  it('re-picks after each probe: an unreachable device loses the choice, a friend keeps it', async () => {
    const t = setUp({ devices: [device('a', 5), device('b', 9)], nearby: ['a', 'b'], friends: [{ handle: 'bob', name: 'Bob', since: 1 }] });
    t.tray.add(['/x']);
    await settle(4);
    t.tray.choose({ kind: 'device', id: 'a' });
    t.world.nearby = ['b'];
    t.tray.onOwnDrag('enter', []);
    await settle(4);
    expect(t.tray.target()).toEqual({ kind: 'device', id: 'b' });

    const friend: TrayTarget = { kind: 'friend', handle: 'bob' };
    t.tray.choose(friend);
    t.world.nearby = [];
    t.tray.onOwnDrag('enter', []);
    await settle(4);
    expect(t.tray.target()).toEqual(friend);
    t.world.friends = [];
    t.tray.onOwnDrag('enter', []);
    await settle(4);
    expect(t.tray.target()).toBe(null);
  });

  it('shows the spinner only until the device list has loaded once, a later failed load included', async () => {
    const t = setUp({ devices: [device('a', 5)], nearby: ['a'] });
    const rows: { name: string; devices: World['devices']; loading: string; after: string }[] = [
      { name: 'the first load', devices: [device('a', 5)], loading: 'loading', after: 'chips' },
      { name: 'a load that fails', devices: new Error('网络错误'), loading: 'chips', after: 'chips' },
      { name: 'the load after the failed one', devices: [device('a', 5)], loading: 'chips', after: 'chips' },
    ];
    t.tray.add(['/x']);
    for (const [i, row] of rows.entries()) {
      t.world.devices = row.devices;
      if (i > 0) t.tray.onOwnDrag('enter', []);
      expect(t.tray.view().row, row.name).toBe(row.loading);
      await settle(4);
      expect(t.tray.view().row, row.name).toBe(row.after);
    }
    expect(t.warnings).toEqual(['drop_devices_failed']);
  });

  it('with neither devices nor friends the row says so', async () => {
    const t = setUp();
    t.tray.add(['/x']);
    await settle(4);
    expect(t.tray.view()).toMatchObject({ row: 'empty', chips: [] });
    expect(t.tray.target()).toBe(null);
    t.tray.clear();
    expect(t.tray.view().row).toBe('hidden');
  });

  it('follows the pet relay only for a drag it armed for, and disarms 3 s after the last sign of it', () => {
    const rows: { name: string; enabled: boolean; events: [string, string[]][]; armed: boolean; files: string[] }[] = [
      { name: 'a relayed drop', enabled: true, events: [['enter', ['/r']], ['over', []], ['drop', ['/r']]], armed: false, files: ['/r'] },
      { name: 'a relayed leave', enabled: true, events: [['enter', ['/r']], ['leave', []]], armed: false, files: [] },
      { name: 'disabled: the relay arms nothing and drops nothing', enabled: false, events: [['enter', ['/r']], ['drop', ['/r']]], armed: false, files: [] },
      { name: 'a drop without its enter', enabled: true, events: [['drop', ['/r']]], armed: false, files: [] },
      { name: 'armed and waiting', enabled: true, events: [['enter', ['/r']], ['over', []]], armed: true, files: [] },
    ];
    for (const row of rows) {
      const t = setUp();
      t.tray.setEnabled(row.enabled);
      for (const [type, paths] of row.events) t.tray.onRelay(type as 'enter', paths);
      expect([t.tray.active(), t.tray.files()], row.name).toEqual([row.armed, row.files]);
    }

    const t = setUp();
    t.tray.onRelay('enter', ['/r']);
    t.clock.advance(2000);
    t.tray.onRelay('over', []);
    t.clock.advance(2999);
    expect(t.tray.active()).toBe(true);
    t.clock.advance(1);
    expect(t.tray.active()).toBe(false);
    t.tray.onOwnDrag('enter', []);
    expect([t.tray.escape(), t.tray.active(), t.tray.escape()]).toEqual([true, false, false]);
  });

  it('labels the row with the locale\'s colon', async () => {
    const { sendToLabel } = await import('./chat-drop-tray');
    expect(sendToLabel()).toBe(`${zh['drops.sendTo']}：`);
  });
});
