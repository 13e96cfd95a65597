// The game window opened on one page against the mocked bridge, signed in
// with the character "c1" named Mia, its first game state delivered.
import type { Page } from 'playwright-core';
import { developmentCatalogue } from './catalogue';
import { type Harness, openPage, waitReady } from './harness';

export interface GamePageOptions {
  width?: number;
  reducedMotion?: 'reduce' | 'no-preference';
  // Members of the first game state's `companion` beside its version.
  companion?: Record<string, unknown>;
  // Requests whose address matches fail to load.
  block?: RegExp;
}

export async function openGamePage(
  harness: Harness,
  page: string,
  answers: Record<string, unknown>,
  options: GamePageOptions = {},
): Promise<Page> {
  const opened = await openPage(harness, `?view=game&page=${page}`, {
    label: 'game',
    block: options.block,
    context: { viewport: { width: options.width ?? 1280, height: 800 }, reducedMotion: options.reducedMotion ?? 'no-preference' },
    answers: {
      get_player_i18n: developmentCatalogue(),
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      get_snapshot: { revision: 1, characterId: 'c1' },
      game_connect: null,
      update_ready: null,
      character: { name: 'Mia', avatarUrl: '' },
      ...answers,
    },
  });
  await waitReady(opened);
  const companion = { version: 1, ...options.companion };
  await opened.evaluate(
    (c) =>
      (window as any).__TULV__.dispatch('game-state', {
        session: 1,
        snapshot: { accountId: 'a', characterId: 'c1', assetsRevision: 1, companion: c },
      }),
    companion,
  );
  return opened;
}
