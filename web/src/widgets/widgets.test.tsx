// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Composer } from './composer';
import { intimacyPercent, togetherDays, togetherLabel } from './companion';
import { daysLeft, expiryText, filesLabel, friendFileError, isLimitError } from './files';
import { fileKind } from './file-icon';
import { friendHue, monogram } from './friend-color';
import { easeInOutCubic, easeOutBack, easeOutCubic, rgba, sparklePath } from './fx-kit';
import { ICON_NAMES, Icon } from './game-icons';
import { gamePageTitle, gamePages, isNewerGameState, type GameState } from './game-pages';
import { resetCatalogForTests, setLocale, installCatalog } from '../i18n';
import { Switch } from './switch';
import { WaitEmpty, WaitGrid, waitedStyle } from './waiting';
import { developmentCatalogue } from '../testing/catalogue';

describe('Composer', () => {
  it('keeps what was typed during a successful submit', async () => {
    const box = new Composer();
    box.edit('  hello ');
    let release!: () => void;
    const pending = box.submit((text) => {
      expect(text).toBe('hello');
      return new Promise<void>((resolve) => (release = resolve));
    });
    expect(await box.submit(async () => {})).toBe(false); // still sending
    box.edit('typed meanwhile');
    release();
    expect(await pending).toBe(true);
    expect(box.text).toBe('typed meanwhile');
    expect(box.sending).toBe(false);
  });

  it('empties the box after a submit when nothing was typed', async () => {
    const box = new Composer();
    box.edit('hi');
    expect(await box.submit(async () => {})).toBe(true);
    expect(box.text).toBe('');
    expect(await box.submit(async () => {})).toBe(false); // empty text
  });

  it('puts a failed spoken line back into the box', async () => {
    const box = new Composer();
    box.edit('hello ');
    expect(await box.say(' ok ', () => Promise.reject(new Error('网络错误')))).toBe(false);
    expect(box.text).toBe('hello\nok');
    expect(box.failed).toBe(true);
    expect(box.failure).toBe('网络错误');
    const empty = new Composer();
    await empty.say('ok', () => Promise.reject('x'));
    expect(empty.text).toBe('ok');
  });
});

describe('friend colour and monogram', () => {
  it('hashes with FNV-1a', () => {
    expect(friendHue('')).toBe(2166136261 % 360);
    expect(friendHue('a')).toBe(0xe40c292c % 360);
    expect(friendHue('小明')).toBe(friendHue('小明'));
  });
  it('takes one character or two Latin letters', () => {
    const cases: [string, string][] = [
      ['  alice smith', 'Al'],
      ['a b', 'Ab'],
      ['z', 'Z'],
      ['小明', '小'],
      ['', '·'],
      ['   ', '·'],
      ['é-lo', 'Él'],
    ];
    for (const [name, want] of cases) expect(monogram(name)).toBe(want);
  });
});

describe('together days', () => {
  const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
  it('counts a companion that slept before its birthday', () => {
    const met = local(2025, 3, 10) / 1000;
    const third = togetherDays(met, 3, null, local(2025, 3, 13));
    expect(third.day).toBe(1);
    expect(third.metDays).toBe(4);
    expect(third.slept).toBe(true);
    const meeting = togetherDays(met, 3, null, local(2025, 3, 10));
    expect(meeting.day).toBe(-2);
    expect(meeting.years).toBe(-1);
  });
  it('keeps the 29 February anniversary on 28 February', () => {
    const t = togetherDays(local(2024, 2, 29) / 1000, 0, null, local(2025, 2, 28));
    expect(t.metYears).toBe(1);
    expect(t.birthdayToday).toBe(true);
    expect(t.anniversaryToday).toBe(false); // never slept
    const ended = togetherDays(local(2024, 2, 29) / 1000, 0, local(2025, 2, 28) / 1000, local(2025, 2, 28));
    expect(ended.birthdayToday).toBe(false);
  });
  it('labels years or days in the locale', () => {
    resetCatalogForTests();
    installCatalog(developmentCatalogue());
    setLocale('zh');
    expect(togetherLabel({ ...togetherDays(0, 0, null, 5 * 86_400_000), years: 0, day: 1234 })).toBe('在一起第 1,234 天');
    expect(togetherLabel({ ...togetherDays(0, 0, null), years: 2 })).toBe('在一起 2 年');
    resetCatalogForTests();
  });
  it('computes intimacy up to 100', () => {
    expect(intimacyPercent({ value: 15, floor: 10, next: 20 })).toBe(50);
    expect(intimacyPercent({ value: 25, floor: 10, next: 20 })).toBe(100);
    expect(intimacyPercent({ value: 25, floor: 10, next: null })).toBe(100);
  });
});

describe('game state order', () => {
  const state = (session: number, over: Record<string, unknown> = {}): GameState => ({
    session,
    snapshot: { accountId: 'a', characterId: 'c', assetsRevision: 2, companion: { version: 3 }, mood: 'x', ...over } as any,
  });
  it('accepts only newer messages', () => {
    const held = state(1);
    const cases: [string, GameState | null, GameState, boolean][] = [
      ['nothing held', null, held, true],
      ['identical', held, state(1), false],
      ['higher session', held, state(2, { accountId: 'other' }), true],
      ['older session', held, state(0, { mood: 'y' }), false],
      ['changed', held, state(1, { mood: 'y' }), true],
      ['other character', held, state(1, { characterId: 'd' }), false],
      ['older revision', held, state(1, { assetsRevision: 1, mood: 'y' }), false],
      ['older version', held, state(1, { companion: { version: 2 }, mood: 'y' }), false],
    ];
    for (const [name, a, b, want] of cases) expect(isNewerGameState(a, b), name).toBe(want);
  });
  it('titles the pages from the catalogue', () => {
    resetCatalogForTests();
    installCatalog(developmentCatalogue());
    setLocale('zh');
    expect(gamePages.map((p) => p.page)).toEqual(['her', 'tasks', 'memory', 'friends', 'community', 'settings']);
    expect(gamePageTitle('friends')).toBe('朋友');
    resetCatalogForTests();
  });
});

describe('file deliveries', () => {
  beforeEach(() => {
    resetCatalogForTests();
    installCatalog(developmentCatalogue());
    setLocale('zh');
  });
  afterEach(resetCatalogForTests);

  it('maps error codes to catalogue texts', () => {
    const cases: [string | null, any, string][] = [
      ['friend_file_not_friend', null, '对方还不是你的朋友。'],
      ['daily_limit_reached', null, '今天发送的文件已经达到上限。'],
      ['too_large', { maxBytes: 1_500_000 }, '文件太大了，最多 1.5 MB。'],
      ['too_large', null, '文件没能发出去，请稍后再试。'],
      ['too_many', { maxCount: 5 }, '文件太多了，一次最多 5 个。'],
      ['unreadable', null, '有文件无法读取。'],
      [null, null, '文件没能发出去，请稍后再试。'],
    ];
    for (const [code, limits, want] of cases) expect(friendFileError(code, limits)).toBe(want);
    expect(isLimitError('x_too_many')).toBe(true);
    expect(isLimitError(undefined)).toBe(false);
  });

  it('labels files and counts days left', () => {
    expect(filesLabel([{ name: 'a.txt', size: 3 }])).toBe('a.txt');
    expect(filesLabel([{ name: 'a', size: 600 }, { name: 'b', size: 600 }])).toBe('2 个文件，共 1.2 KB');
    expect(daysLeft(0, 1_000_000)).toBe(1);
    expect(daysLeft(2 * 86_400 + 1, 0)).toBe(3);
  });

  it('tells an expiry only when the offer gives one', () => {
    const cases: [string, number, string][] = [
      ['two days and a second', 2 * 86_400 + 1, '3 天后过期'],
      ['already past', 10, '1 天后过期'],
      ['none given', 0, ''],
      ['not a time', Number.NaN, ''],
    ];
    for (const [what, expires, want] of cases) expect(expiryText(expires, 0), what).toBe(want);
  });

  it('knows the file kinds', () => {
    const cases: [string, string][] = [
      ['archive.tar.gz', 'archive'],
      ['README', 'other'],
      ['Photo.JPG', 'image'],
      ['main.cpp', 'code'],
      ['x.', 'other'],
    ];
    for (const [name, want] of cases) expect(fileKind(name).kind).toBe(want);
    expect(fileKind('a.pdf').accent).toBe('#ff6b73');
  });
});

// Renders into a fresh element and hands it back.
function drawn(vnode: preact.VNode): HTMLElement {
  const host = document.createElement('div');
  render(vnode, host);
  return host;
}

describe('icons, easing and placeholders', () => {
  it('draws every named icon and an empty frame for others', () => {
    for (const name of ICON_NAMES) {
      const svg = drawn(<Icon name={name} />).querySelector('svg');
      expect(svg?.getAttribute('aria-hidden'), name).toBe('true');
      expect(svg?.children.length, name).toBeGreaterThan(0);
    }
    const unknown = drawn(<Icon name="nope" />).querySelector('svg');
    expect(unknown?.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(unknown?.children.length).toBe(0);
  });
  it('eases from 0 to 1', () => {
    for (const f of [easeOutCubic, easeInOutCubic, easeOutBack]) {
      expect(f(0)).toBeCloseTo(0);
      expect(f(1)).toBeCloseTo(1);
    }
    expect(Math.max(...[0.6, 0.7, 0.8, 0.9].map(easeOutBack))).toBeGreaterThan(1);
    expect(rgba('#ff8000', 2)).toBe('rgba(255, 128, 0, 1.000)');
    const calls: string[] = [];
    sparklePath(
      { beginPath: () => calls.push('b'), moveTo: () => calls.push('m'), quadraticCurveTo: () => calls.push('q'), closePath: () => calls.push('c') },
      10,
    );
    expect(calls.join('')).toBe('bmqqqqc');
  });
  it('sets placeholders back by the time waited, never below zero', () => {
    expect(waitedStyle(1000, 1500.4)).toEqual({ '--waited': '500ms' });
    expect(waitedStyle(2000, 1000)).toEqual({ '--waited': '0ms' });
    const grid = drawn(<WaitGrid count={2} since={0} now={100} />).firstElementChild as HTMLElement;
    expect(grid.className).toBe('cm-grid');
    expect(grid.getAttribute('aria-busy')).toBe('true');
    const cards = [...grid.querySelectorAll<HTMLElement>('.wt-card.is-card')];
    expect(cards.map((c) => [c.style.getPropertyValue('--i'), c.style.getPropertyValue('--waited')])).toEqual([
      ['0', '100ms'],
      ['1', '100ms'],
    ]);
    expect(drawn(<WaitGrid count={1} since={0} kind="creation" now={0} />).querySelector('.cm-creations .wt-pill')).not.toBeNull();
  });
  it('shows an empty or failed state with its text as text', () => {
    const empty = drawn(
      <WaitEmpty text="<b>x</b>" since={0} failed now={0}>
        <button type="button">retry</button>
      </WaitEmpty>,
    ).firstElementChild as HTMLElement;
    expect(empty.className).toBe('wt-empty is-failed');
    expect(empty.querySelector('p')?.textContent).toBe('<b>x</b>');
    expect(empty.querySelector('b')).toBeNull();
    expect(empty.lastElementChild?.tagName).toBe('BUTTON');
  });
});

describe('switch', () => {
  it('stays where its owner holds it until the owner moves it', () => {
    const host = document.body.appendChild(document.createElement('div'));
    const presses: boolean[] = [];
    const draw = (on: boolean) =>
      render(<Switch label="Music" on={on} attrs={{ 'data-setting': 'music' }} onToggle={() => presses.push(on)} />, host);
    draw(false);
    const input = host.querySelector<HTMLInputElement>('[data-setting="music"]')!;
    expect(input.getAttribute('role')).toBe('switch');
    expect(input.getAttribute('aria-label')).toBe('Music');
    // The owner refuses: nothing is drawn again and the switch stays off.
    input.click();
    expect(presses).toEqual([false]);
    expect(input.checked).toBe(false);
    // The owner accepts and draws it on.
    draw(true);
    expect(input.checked).toBe(true);
    render(null, host);
    host.remove();
  });
});
