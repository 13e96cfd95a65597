// The development service's catalogue as the page receives it, assembled
// from the data files in tests/support/player-i18n (tests only; Node).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { CatalogueKey, PlayerCatalog } from '../i18n';

export const CATALOGUE_DIR = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/support/player-i18n');

function read(name: string): any {
  return JSON.parse(readFileSync(join(CATALOGUE_DIR, name), 'utf8'));
}

export function developmentCatalogue(): PlayerCatalog {
  const index = read('index.json');
  const catalog: PlayerCatalog = { defaultLocale: index.defaultLocale, locales: {}, messages: {}, microphone: {} };
  for (const code of index.locales as string[]) {
    const locale = read(`${code}.json`);
    catalog.locales[code] = { tag: locale.tag, direction: locale.direction, name: locale.name };
    catalog.messages[code] = locale.messages;
    catalog.microphone[code] = locale.microphone;
  }
  return catalog;
}

// One locale's texts by their typed keys (a key the catalogue lacks fails
// the type check here too).
export function catalogueTexts(catalog: PlayerCatalog, code: string): Record<CatalogueKey, string> {
  const messages = catalog.messages[code];
  if (!messages) throw new Error(`the development catalogue has no locale ${code}`);
  return messages as Record<CatalogueKey, string>;
}
