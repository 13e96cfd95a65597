import { describe, expect, it } from 'vitest';

import type { CatalogueKey } from '../../i18n';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { type CursorStyle, cursorStyles } from '../../widgets/pet-cursor';
import {
  cursorOptions,
  type SettingsPorts,
  SettingsModel,
  shortcutFromKey,
  shortcutLabel,
  withCursorTrials,
} from './settings-model';

const key = (code: string, mods: string, name = code) => ({
  code,
  key: name,
  metaKey: mods.includes('m'),
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
});

describe('shortcutFromKey', () => {
  it.each([
    { name: 'Ctrl+Shift+K', event: key('KeyK', 'cs'), want: 'Ctrl+Shift+K' },
    { name: 'all four in their order', event: key('Digit7', 'smac'), want: 'Cmd+Ctrl+Alt+Shift+7' },
    { name: 'a function key', event: key('F12', 'ca'), want: 'Ctrl+Alt+F12' },
    { name: 'space', event: key('Space', 'as'), want: 'Alt+Shift+Space' },
    { name: 'one modifier', event: key('KeyK', 'c'), want: null },
    { name: 'a key no shortcut takes', event: key('Tab', 'cs'), want: null },
    { name: 'F13', event: key('F13', 'cs'), want: null },
    { name: 'a modifier alone', event: key('ShiftLeft', 'cs'), want: null },
  ])('$name', ({ event, want }) => {
    expect(shortcutFromKey(event)).toBe(want);
  });

  it('shows a space around each plus', () => {
    expect(shortcutLabel('Ctrl+Shift+K')).toBe('Ctrl + Shift + K');
  });
});

interface Pending {
  command: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function setUp() {
  const pending: Pending[] = [];
  const toasts: string[] = [];
  const call =
    (command: string) =>
    (...args: unknown[]): Promise<unknown> =>
      new Promise((resolve, reject) => pending.push({ command, args, resolve, reject }));
  const ports: SettingsPorts = {
    load: call('get_player_settings'),
    save: call('save_player_settings'),
    contentLevel: call('content_level'),
    setContentLevel: call('set_content_level'),
    names: call('account_names'),
    saveNames: call('save_names'),
    signOut: call('sign_out'),
    failed: (text) => toasts.push(text),
    loadFailed: (error) => toasts.push(`load: ${error}`),
    nameRequired: () => '请填写名字。',
    warn: () => undefined,
  };
  const model = new SettingsModel(ports);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const take = (command: string): Pending => {
    const i = pending.findIndex((p) => p.command === command);
    if (i < 0) throw new Error(`no ${command} pending; pending: ${pending.map((p) => p.command).join(', ')}`);
    return pending.splice(i, 1)[0] as Pending;
  };
  return { model, pending, toasts, settle, take };
}

const saved = { muted: false, volume: 80, textReplies: true, summonShortcut: 'Ctrl+Alt+T' };

async function loaded() {
  const t = setUp();
  void t.model.opened();
  t.take('get_player_settings').resolve(saved);
  await t.settle();
  t.take('content_level').resolve({ level: 1, max: 2 });
  t.take('account_names').resolve({ nickname: '小林', familyName: '林' });
  await t.settle();
  return t;
}

describe('SettingsModel opening', () => {
  it('stays loading until the last load answers, and after a failed settings load', async () => {
    const t = setUp();
    void t.model.opened();
    expect(t.model.state.loading).toBe(true);
    t.take('get_player_settings').resolve(saved);
    await t.settle();
    t.take('account_names').resolve({ nickname: '小林', familyName: '林' });
    await t.settle();
    expect(t.model.state.loading).toBe(true);
    t.take('content_level').reject('没有网络。');
    await t.settle();
    expect(t.model.state.loading).toBe(false);

    const again = setUp();
    void again.model.opened();
    again.take('get_player_settings').reject('读不到。');
    await again.settle();
    expect(again.model.state.loading).toBe(false);
  });
});

describe('SettingsModel saves', () => {
  it('sends two quick changes one after another, the second after the first failed and was undone', async () => {
    const t = await loaded();
    t.model.edit('muted', true);
    void t.model.saveSettings();
    t.model.edit('volume', 30);
    void t.model.saveSettings();
    await t.settle();
    expect(t.pending.map((p) => p.command)).toEqual(['save_player_settings']);
    const first = t.take('save_player_settings');
    expect(first.args).toEqual([{ ...saved, muted: true, volume: 30 }]);
    first.reject('设置没保存。');
    await t.settle();
    // The saved record came back before the second was sent.
    expect(t.take('save_player_settings').args).toEqual([saved]);
    expect(t.toasts).toEqual(['设置没保存。']);
    expect(t.model.state.edited).toEqual(saved);
  });

  it('captures Ctrl+Shift+K, ignores Ctrl+K and ends on Escape without saving', async () => {
    const t = await loaded();
    t.model.capture('summonShortcut');
    expect(t.model.captureKey(key('KeyK', 'c', 'k'))).toBe(true);
    expect(t.model.state.capturing).toBe('summonShortcut');
    expect(t.model.captureKey(key('KeyK', 'cs', 'K'))).toBe(true);
    expect(t.model.state.capturing).toBe(null);
    await t.settle();
    expect(t.take('save_player_settings').args).toEqual([{ ...saved, summonShortcut: 'Ctrl+Shift+K' }]);

    t.model.capture('captureShortcut');
    expect(t.model.captureKey(key('Escape', '', 'Escape'))).toBe(true);
    expect(t.model.state.capturing).toBe(null);
    // Outside a capture the page's keys are not taken.
    expect(t.model.captureKey(key('KeyK', 'cs', 'K'))).toBe(false);
    await t.settle();
    expect(t.pending).toEqual([]);
  });

  it('refuses an empty nickname, restores it, and saves typed names when the page closes', async () => {
    const t = await loaded();
    t.model.editName('nickname', '   ');
    await t.model.saveNames();
    expect(t.toasts).toEqual(['请填写名字。']);
    expect(t.model.state.editedNames).toEqual({ nickname: '小林', familyName: '林' });
    expect(t.pending).toEqual([]);

    t.model.editName('familyName', ' 王 ');
    const closing = t.model.closed();
    await t.settle();
    const sent = t.take('save_names');
    expect(sent.args).toEqual([{ nickname: '小林', familyName: '王' }]);
    sent.resolve({ nickname: '小林', familyName: '王' });
    await closing;
    expect(t.model.state.names).toEqual({ nickname: '小林', familyName: '王' });
  });

  it('keeps what is typed in the other field while a name save is out', async () => {
    const t = await loaded();
    t.model.editName('nickname', ' 小雨 ');
    void t.model.saveNames();
    await t.settle();
    const sent = t.take('save_names');
    expect(sent.args).toEqual([{ nickname: '小雨', familyName: '林' }]);
    t.model.editName('familyName', '王');
    sent.resolve({ nickname: '小雨', familyName: '林' });
    await t.settle();
    expect(t.model.state.names).toEqual({ nickname: '小雨', familyName: '林' });
    expect(t.model.state.editedNames).toEqual({ nickname: '小雨', familyName: '王' });
  });

  it('signs out on the second click and disarms when it fails', async () => {
    const t = await loaded();
    void t.model.signOut();
    expect(t.model.state.signOutArmed).toBe(true);
    expect(t.pending).toEqual([]);
    const out = t.model.signOut();
    t.take('sign_out').reject('退出失败。');
    await out;
    expect(t.model.state.signOutArmed).toBe(false);
    expect(t.toasts).toEqual(['退出失败。']);
  });
});

describe('pointer options', () => {
  it('labels every style, tries each pointer on but the system one, and leaves out what cannot be made', async () => {
    const failed: string[] = [];
    const asked: string[] = [];
    const sources = {
      preview: (style: CursorStyle) => {
        if (style === 'star') throw new Error('2d canvas unavailable');
        return style === 'system' ? null : `${style}.png`;
      },
      images: (style: Exclude<CursorStyle, 'system'>) => {
        asked.push(style);
        return style === 'wand'
          ? Promise.reject(new Error('Cursor image failed to load: wand'))
          : Promise.resolve({ hover: `${style}-hover`, pressed: `${style}-pressed` });
      },
      failed: (error: string) => failed.push(error),
    };
    const drawn = cursorOptions(['system', 'paw', 'star', 'wand'], sources);
    expect(drawn.map((o) => [o.label, o.preview])).toEqual([
      ['settings.cursorSystem', null],
      ['settings.cursorPaw', 'paw.png'],
      ['settings.cursorStar', null],
      ['settings.cursorWand', 'wand.png'],
    ]);
    const tried = await withCursorTrials(drawn, sources);
    expect(asked).toEqual(['paw', 'star', 'wand']);
    expect(tried.map((o) => o.trial?.hover ?? null)).toEqual([null, 'paw-hover', 'star-hover', null]);
    expect(failed).toEqual(['2d canvas unavailable', 'Cursor image failed to load: wand']);
  });

  it('has a catalogue label for every style', () => {
    const zh = catalogueTexts(developmentCatalogue(), 'zh');
    const none = { preview: () => null, images: () => Promise.reject(new Error('unused')), failed: () => undefined };
    for (const option of cursorOptions(cursorStyles, none)) expect(zh[option.label as CatalogueKey], option.style).toBeTruthy();
  });
});
