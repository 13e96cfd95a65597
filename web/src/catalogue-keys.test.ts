// The development catalogue the front end is typed against
// (src/catalogue-keys.ts is generated from it; `playerCopy` with a key it
// lacks fails the type check): it passes the page's own check, and every
// locale has the same keys with the same placeholders, so that the type
// holds in every locale.
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from './testing/catalogue';
import { checkCatalog } from './i18n';

describe('development catalogue', () => {
  it('passes the page check', () => {
    expect(() => checkCatalog(developmentCatalogue())).not.toThrow();
  });

  it('has the same keys and placeholders in every locale', () => {
    const catalog = developmentCatalogue();
    const shape = (code: string) =>
      Object.fromEntries(
        Object.entries(catalog.messages[code] ?? {}).map(([k, v]) => [k, [...v.matchAll(/\{([A-Za-z][A-Za-z0-9]*)\}/g)].map((m) => m[1]).sort()]),
      );
    const [first, ...rest] = Object.keys(catalog.locales);
    expect(first).toBeDefined();
    for (const code of rest) expect(shape(code), code).toEqual(shape(first ?? ''));
  });
});
