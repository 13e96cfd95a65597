import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  checkCatalog,
  formatAgo,
  formatMonthDay,
  hasPlayerCopy,
  pickLocale,
  playerCopy,
  primaryLanguage,
  resetCatalogForTests,
  setLocale,
  installCatalog,
  currentLocale,
  listLocales,
  type CatalogueKey,
  type PlayerCatalog,
} from './i18n';
import { formatBytes as formatBytesForTest } from './widgets/files';

const catalog = (): PlayerCatalog => ({
  defaultLocale: 'zh',
  locales: {
    zh: { tag: 'zh-CN', direction: 'ltr', name: '中文' },
    en: { tag: 'en-US', direction: 'ltr', name: 'English' },
  },
  messages: {
    zh: { greet: '你好 {name}，第 {0} 次', empty: '', 'devices.now': '刚刚' },
    en: { greet: 'Hi {name}', 'devices.now': 'just now', braces: '{ name } {x-y}' },
  },
  microphone: {
    zh: { title: '麦克风', description: 'd', allow: 'a', cancel: 'c' },
    en: { title: 'Mic', description: 'd', allow: 'a', cancel: 'c' },
  },
});

describe('catalogue check', () => {
  it('refuses a catalogue as a whole', () => {
    const bad: [string, (c: any) => void][] = [
      ['no locales', (c) => (c.locales = {})],
      ['default not listed', (c) => (c.defaultLocale = 'fr')],
      ['a locale without microphone texts', (c) => delete c.microphone.en],
      ['a locale without messages', (c) => delete c.messages.zh],
    ];
    for (const [name, spoil] of bad) {
      const c = catalog();
      spoil(c);
      expect(() => checkCatalog(c), name).toThrow('Invalid player i18n configuration');
    }
    expect(() => checkCatalog(null)).toThrow('Invalid player i18n configuration');
    expect(checkCatalog(catalog()).defaultLocale).toBe('zh');
  });
});

describe('locale choice', () => {
  it('prefers the stored choice, then the browser languages, then the default', () => {
    const cases: [string | null, string[], string][] = [
      ['zh-CN', ['en-US'], 'zh'],
      ['fr', ['en-US'], 'en'],
      [null, ['fr-FR', 'en-US'], 'en'],
      [null, ['fr-FR', 'de'], 'zh'],
      [' EN_gb ', [], 'en'],
    ];
    for (const [stored, languages, want] of cases) expect(pickLocale(catalog(), stored, languages)).toBe(want);
    expect(primaryLanguage(' Zh-Hant-TW ')).toBe('zh');
  });
});

describe('player copy', () => {
  beforeEach(() => {
    resetCatalogForTests();
    installCatalog(catalog());
  });
  afterEach(resetCatalogForTests);

  // The keys of this small catalogue are not the development catalogue's,
  // whose keys `playerCopy` is typed with.
  const copy = (key: string, params?: Record<string, unknown>) => playerCopy(key as CatalogueKey, params ?? {});

  it('fills named placeholders and leaves others', () => {
    expect(currentLocale()).toBe('zh');
    expect(copy('greet', { name: '小明', extra: 1 })).toBe('你好小明，第 {0} 次');
    expect(() => copy('greet')).toThrow('Missing player copy parameter: zh.greet.name');
    expect(() => copy('empty')).toThrow('Missing player copy: zh.empty');
    expect(() => copy('braces')).toThrow('Missing player copy: zh.braces');
    expect(hasPlayerCopy('empty')).toBe(false);
    setLocale('en-GB');
    expect(copy('braces')).toBe('{ name } {x-y}');
    expect(() => setLocale('fr')).toThrow('Unsupported locale: fr');
    expect(listLocales().map((l) => l.code)).toEqual(['zh', 'en']);
  });

  it('drops the space between a Chinese or Japanese name and a word of the same script', () => {
    const rows: [string, Record<string, unknown>, string][] = [
      ['{name} 是 AI 角色', { name: '小雨点' }, '小雨点是 AI 角色'],
      ['让 {name} 带句话', { name: '小雨' }, '让小雨带句话'],
      ['让 {name} 带句话', { name: 'Ash' }, '让 Ash 带句话'],
      ['让 {name} 带句话', { name: 'Ash 小雨' }, '让 Ash 小雨带句话'],
      ['来自 {name} 的 {character}', { name: 'さくら', character: '小雨' }, '来自さくら的小雨'],
      ['Hi {name} there', { name: '小雨' }, 'Hi 小雨 there'],
      // Only a single space between the two gives way.
      ['让  {name}', { name: '小雨' }, '让  小雨'],
      ['{a} {b}', { a: '小', b: '雨' }, '小雨'],
    ];
    for (const [text, params, shown] of rows) {
      installCatalog({ ...catalog(), messages: { zh: { t: text }, en: { t: text } } });
      expect(copy('t', params), text).toBe(shown);
    }
  });

  it('says how long ago in the short relative style', () => {
    setLocale('en');
    const now = 1_700_000_000_000;
    const at = (msAgo: number) => (now - msAgo) / 1000;
    expect(formatAgo(at(-60_000), now)).toBe('just now');
    expect(formatAgo(at(59 * 60_000 + 59_000), now)).toBe('59 min. ago');
    expect(formatAgo(at(90 * 60_000), now)).toBe('1 hr. ago');
    expect(formatAgo(at(3 * 86_400_000), now)).toBe('3 days ago');
  });

  it('shows 29 February whatever the time zone', () => {
    setLocale('en');
    expect(formatMonthDay(Date.UTC(2024, 1, 29))).toBe('February 29');
  });

  it('formats byte sizes in the locale notation', () => {
    setLocale('en');
    const cases: [number, string][] = [
      [999, '999 B'],
      [1000, '1 KB'],
      [1536, '1.5 KB'],
      [1e12, '1,000 GB'],
    ];
    for (const [bytes, want] of cases) expect(formatBytesForTest(bytes)).toBe(want);
  });
});
