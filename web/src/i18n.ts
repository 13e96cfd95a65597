// The player text catalogue as the page sees it: fetched once from the core
// (`get_player_i18n`), checked, the locale chosen (stored choice, then the
// browser's languages, then the default) and applied to the root element;
// texts looked up by key with {name} placeholders; numbers and dates in the
// locale's notation. A missing text is an error of the calling view: there
// is no fallback to another locale or to the key.
import { inShell, invoke } from './bridge';
import type { CatalogueKey, CatalogueParams } from './catalogue-keys';

export type { CatalogueKey } from './catalogue-keys';

export const LOCALE_STORAGE_KEY = 'tulv.player.locale';

export interface LocaleRecord {
  tag: string;
  direction: string;
  name: string;
}

export interface MicrophoneCopy {
  title: string;
  description: string;
  allow: string;
  cancel: string;
}

export interface PlayerCatalog {
  defaultLocale: string;
  locales: Record<string, LocaleRecord>;
  messages: Record<string, Record<string, string>>;
  microphone: Record<string, MicrophoneCopy>;
}

export interface LocaleEntry {
  code: string;
  tag: string;
  direction: string;
  name: string;
}

const page = {
  catalog: null as PlayerCatalog | null,
  current: '',
};

export function resetCatalogForTests(): void {
  page.catalog = null;
  page.current = '';
}

// Trim, lower-case, cut at the first hyphen or underscore.
export function primaryLanguage(tag: string): string {
  return String(tag).trim().toLowerCase().split(/[-_]/, 1)[0] ?? '';
}

// The check of a catalogue before the page uses it.
export function checkCatalog(value: unknown): PlayerCatalog {
  const catalog = value as PlayerCatalog;
  const codes = catalog && typeof catalog.locales === 'object' && catalog.locales ? Object.keys(catalog.locales) : [];
  const has = (table: unknown, code: string) =>
    typeof table === 'object' && table !== null && Object.prototype.hasOwnProperty.call(table, code);
  if (
    codes.length === 0 ||
    !codes.includes(catalog.defaultLocale) ||
    !codes.every((code) => has(catalog.messages, code) && has(catalog.microphone, code))
  ) {
    throw new Error('Invalid player i18n configuration');
  }
  return catalog;
}

// Stored choice, then the browser's languages in order, then the default.
export function pickLocale(catalog: PlayerCatalog, stored: string | null, preferred: readonly string[]): string {
  const codes = Object.keys(catalog.locales);
  if (stored) {
    const code = primaryLanguage(stored);
    if (codes.includes(code)) return code;
  }
  for (const language of preferred) {
    const code = primaryLanguage(language);
    if (codes.includes(code)) return code;
  }
  return catalog.defaultLocale;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function requireCatalog(): PlayerCatalog {
  if (!page.catalog) throw new Error('Player i18n is not loaded');
  return page.catalog;
}

// Installs a checked catalogue and chooses the locale (no fetch); the
// loader's second half, used by `loadCatalog` and by tests.
export function installCatalog(value: unknown): void {
  const catalog = checkCatalog(value);
  page.catalog = catalog;
  const languages = globalThis.navigator?.languages ?? [];
  page.current = pickLocale(catalog, storage()?.getItem(LOCALE_STORAGE_KEY) ?? null, languages);
  applyLocale(page.current);
}

export async function loadCatalog(): Promise<void> {
  const value = await invoke('get_player_i18n');
  installCatalog(value);
}

export function currentLocale(): string {
  return page.current;
}

export function localeTag(): string {
  return requireCatalog().locales[page.current]?.tag ?? page.current;
}

export function listLocales(): LocaleEntry[] {
  const catalog = requireCatalog();
  return Object.entries(catalog.locales).map(([code, l]) => ({
    code,
    tag: l.tag,
    direction: l.direction,
    name: l.name,
  }));
}

export function applyLocale(code: string = page.current): void {
  const locale = requireCatalog().locales[code];
  if (!locale) throw new Error(`Unsupported locale: ${code}`);
  if (locale.direction !== 'ltr' && locale.direction !== 'rtl') {
    throw new Error(`Invalid locale direction: ${locale.direction}`);
  }
  if (typeof document !== 'undefined') {
    document.documentElement.lang = locale.tag;
    document.documentElement.dir = locale.direction;
    document.title = 'Tulv';
  }
}

export function setLocale(tag: string): void {
  const catalog = requireCatalog();
  const code = primaryLanguage(tag);
  if (!Object.prototype.hasOwnProperty.call(catalog.locales, code)) throw new Error(`Unsupported locale: ${tag}`);
  page.current = code;
  storage()?.setItem(LOCALE_STORAGE_KEY, code);
  applyLocale(code);
}

export async function syncLocale(): Promise<void> {
  if (!inShell()) return;
  await invoke('set_player_locale', { locale: page.current });
}

const PLACEHOLDER = /\{([A-Za-z][A-Za-z0-9]*)\}/g;

// The parameters a text takes: its placeholders, each required.
export type CopyParams<K extends CatalogueKey> = K extends keyof CatalogueParams
  ? [params: Record<CatalogueParams[K], unknown>]
  : [params?: Record<string, unknown>];

export function playerCopy<K extends CatalogueKey>(key: K, ...params: CopyParams<K>): string {
  return copyOf(key, params[0] ?? {});
}

function copyOf(key: string, params: Record<string, unknown>): string {
  const catalog = requireCatalog();
  const code = page.current;
  const text = catalog.messages[code]?.[key];
  if (typeof text !== 'string' || text === '') throw new Error(`Missing player copy: ${code}.${key}`);
  return fillPlaceholders(text, (name) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) {
      throw new Error(`Missing player copy parameter: ${code}.${key}.${name}`);
    }
    return String(params[name]);
  });
}

// Scripts written without spaces between words.
const UNSPACED = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const unspaced = (char: string | undefined) => char !== undefined && UNSPACED.test(char);

// A text's placeholders filled in. A catalogue text spaces its placeholder
// from the words around it, as a Latin name needs ("让 Ash 带句话"); a name
// in Chinese or Japanese takes no space against a word of the same script,
// so that space is dropped ("让小雨带句话", not "让 小雨 带句话").
function fillPlaceholders(text: string, valueOf: (name: string) => string): string {
  const parts = text.split(PLACEHOLDER);
  let out = parts[0]!;
  for (let i = 1; i < parts.length; i += 2) {
    const value = valueOf(parts[i]!);
    const chars = Array.from(value);
    if (unspaced(chars[0]) && out.endsWith(' ') && unspaced(Array.from(out).at(-2))) out = out.slice(0, -1);
    let after = parts[i + 1]!;
    if (unspaced(chars.at(-1)) && after.startsWith(' ') && unspaced(Array.from(after)[1])) after = after.slice(1);
    out += value + after;
  }
  return out;
}

export function hasPlayerCopy(key: string): boolean {
  const text = page.catalog?.messages[page.current]?.[key];
  return typeof text === 'string' && text !== '';
}

export function microphoneCopy(): MicrophoneCopy {
  const copy = requireCatalog().microphone[page.current];
  if (!copy) throw new Error(`Missing microphone copy: ${page.current}`);
  return copy;
}

export function formatNumber(value: number): string {
  return new Intl.NumberFormat(localeTag()).format(value);
}

export function formatDate(unixSeconds: number): string {
  return new Intl.DateTimeFormat(localeTag(), { dateStyle: 'medium' }).format(new Date(unixSeconds * 1000));
}

export function formatLongDate(unixSeconds: number): string {
  return new Intl.DateTimeFormat(localeTag(), { dateStyle: 'long' }).format(new Date(unixSeconds * 1000));
}

export function formatMonthDay(ms: number): string {
  return new Intl.DateTimeFormat(localeTag(), { month: 'long', day: 'numeric', timeZone: 'UTC' }).format(new Date(ms));
}

export function formatAgo(unixSeconds: number, nowMs: number = Date.now()): string {
  const minutes = Math.max(0, Math.floor((nowMs - unixSeconds * 1000) / 60_000));
  if (minutes < 1) return playerCopy('devices.now');
  const relative = new Intl.RelativeTimeFormat(localeTag(), { style: 'short', numeric: 'always' });
  if (minutes < 60) return relative.format(-minutes, 'minute');
  if (minutes < 1440) return relative.format(-Math.floor(minutes / 60), 'hour');
  return relative.format(-Math.floor(minutes / 1440), 'day');
}

// Reloads this page when another window stores a different locale.
export function watchLocaleStorage(): void {
  window.addEventListener('storage', (event: StorageEvent) => {
    if (event.key !== LOCALE_STORAGE_KEY || !event.newValue) return;
    if (primaryLanguage(event.newValue) !== page.current) location.reload();
  });
}

const syncListeners = new Set<(pending: Promise<void>) => void>();

export function onLocaleSync(listener: (pending: Promise<void>) => void): () => void {
  syncListeners.add(listener);
  return () => syncListeners.delete(listener);
}

export function notifyLocaleSync(pending: Promise<void>): void {
  for (const listener of syncListeners) listener(pending);
}
