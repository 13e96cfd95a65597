// The game window's pages in navigation order, their titles, and the
// ordering rule of game-state messages.
import type { GameStatePayload } from '../bridge-map';
import { playerCopy } from '../i18n';

export const gamePages = [
  { page: 'her', key: 'profile.tab.profile' },
  { page: 'tasks', key: 'nav.tasks' },
  { page: 'memory', key: 'profile.tab.memory' },
  { page: 'friends', key: 'friends.title' },
  { page: 'community', key: 'game.page.community' },
  { page: 'settings', key: 'game.settings' },
] as const;

export type GamePage = (typeof gamePages)[number]['page'];

export function gamePageTitle(page: string): string {
  const found = gamePages.find((p) => p.page === page);
  if (!found) throw new Error(`Unknown game page: ${page}`);
  return playerCopy(found.key);
}

export type { GameSnapshot } from '../bridge-map';
export type GameState = GameStatePayload;

export function isNewerGameState(held: GameState | null | undefined, next: GameState): boolean {
  if (!held) return true;
  if (next.session > held.session) return true;
  if (next.session !== held.session) return false;
  const a = held.snapshot;
  const b = next.snapshot;
  return (
    b.accountId === a.accountId &&
    b.characterId === a.characterId &&
    b.assetsRevision >= a.assetsRevision &&
    b.companion.version >= a.companion.version &&
    JSON.stringify(b) !== JSON.stringify(a)
  );
}
