// Every key the front end looks up must be in every locale of the
// development catalogue, so that no view meets a missing text there.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from './testing/catalogue';
import { gamePages } from './widgets/game-pages';
import { checkCatalog } from './i18n';
import { permissionIcons } from './widgets/permission-cards';

const SRC = dirname(fileURLToPath(import.meta.url));

// The page modules: neither tests, the pages the browser tests open, nor the
// shared test helpers.
function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) return name === 'testing' ? [] : sources(full);
    return /\.ts$/.test(name) && !/\.test\.ts$|^test-page\.ts$/.test(name) ? [full] : [];
  });
}

// Literal keys of playerCopy/hasPlayerCopy calls, the keys of the game page
// list, and the permission keys built from the card kinds.
export function referencedKeys(): Set<string> {
  const keys = new Set<string>(['startupFailed']);
  const literal = /\b(?:playerCopy|hasPlayerCopy)\(\s*'([^']+)'/g;
  const templated = /\bplayerCopy\(\s*`([A-Za-z.]+)\$\{\s*kind\s*\}`/g;
  for (const file of sources(SRC)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(literal)) keys.add(m[1]);
    for (const m of text.matchAll(templated)) for (const kind of Object.keys(permissionIcons)) keys.add(m[1] + kind);
    // Keys chosen between two literals: playerCopy(x ? 'a' : 'b').
    for (const m of text.matchAll(/\bplayerCopy\([^()]*\?\s*'([^']+)'\s*:\s*'([^']+)'/g)) {
      keys.add(m[1]);
      keys.add(m[2]);
    }
  }
  for (const page of gamePages) keys.add(page.key);
  return keys;
}

describe('development catalogue', () => {
  it('passes the page check', () => {
    expect(() => checkCatalog(developmentCatalogue())).not.toThrow();
  });

  it('has every key the front end references, in every locale', () => {
    const catalog = developmentCatalogue();
    const keys = referencedKeys();
    expect(keys.size).toBeGreaterThanOrEqual(30);
    expect(keys).toContain('permissions.why.microphone');
    expect(keys).toContain('permissions.openSettings');
    for (const code of Object.keys(catalog.locales)) {
      const missing = [...keys].filter((key) => !catalog.messages[code][key]);
      expect(missing, `locale ${code}`).toEqual([]);
    }
  });

  it('has the same keys and placeholders in every locale', () => {
    const catalog = developmentCatalogue();
    const shape = (code: string) =>
      Object.fromEntries(
        Object.entries(catalog.messages[code]).map(([k, v]) => [k, [...v.matchAll(/\{([A-Za-z][A-Za-z0-9]*)\}/g)].map((m) => m[1]).sort()]),
      );
    const [first, ...rest] = Object.keys(catalog.locales);
    for (const code of rest) expect(shape(code), code).toEqual(shape(first));
  });
});
