// What the game window's shell holds between renders and the rules by which
// the companion state, game states and connection messages change it. Every
// rule answers the new state, or null when the message changes nothing (the
// shell then does not render). Pure.
import type { GameConnection, GameStatePayload } from '../../bridge-map';
import { gamePages, isNewerGameState, type GamePage } from '../../widgets/game-pages';

export interface ShellState {
  page: GamePage;
  gameState: GameStatePayload | null;
  // The subscription the shell follows; lower sessions are ignored.
  subscription: number;
  connectionKnown: boolean;
  connected: boolean;
  noCharacter: boolean;
}

// The page a window opens on when its address names none of the pages.
export const DEFAULT_PAGE: GamePage = 'her';

export function isGamePage(page: unknown): page is GamePage {
  return typeof page === 'string' && gamePages.some((p) => p.page === page);
}

export function addressPage(search: string): { page: GamePage; focus: string | null } {
  const params = new URLSearchParams(search);
  const page = params.get('page');
  return { page: isGamePage(page) ? page : DEFAULT_PAGE, focus: params.get('focus') };
}

export function initialShell(page: GamePage): ShellState {
  return { page, gameState: null, subscription: 0, connectionKnown: false, connected: false, noCharacter: false };
}

// A message of a newer subscription starts over with nothing shown.
function followed(s: ShellState, session: number): ShellState {
  if (session <= s.subscription) return s;
  return { ...s, subscription: session, gameState: null, connected: false, connectionKnown: false };
}

export function takeGameState(s: ShellState, next: GameStatePayload): ShellState | null {
  if (next.session < s.subscription || !isNewerGameState(s.gameState, next)) return null;
  return { ...followed(s, next.session), gameState: next };
}

// The new state and whether the message is an error to tell.
export function takeConnection(s: ShellState, c: GameConnection): { state: ShellState; failed: boolean } | null {
  if (c.session < s.subscription) return null;
  const state = followed(s, c.session);
  if (state.noCharacter) return { state: { ...state, connectionKnown: false, connected: false }, failed: false };
  const failed = typeof c.error === 'string' && c.error !== '';
  return { state: { ...state, connectionKnown: true, connected: c.connected === true }, failed };
}

// The companion state's character: without one, late messages of the old
// subscription are ignored from now on.
export function takeCharacter(s: ShellState, characterId: string | null | undefined): ShellState {
  const noCharacter = characterId == null;
  if (!noCharacter) return s.noCharacter ? { ...s, noCharacter } : s;
  const moved = s.gameState ? followed(s, s.subscription + 1) : s;
  return { ...moved, noCharacter, connectionKnown: false, connected: false };
}

export function footerShown(s: ShellState): boolean {
  return s.connectionKnown && !s.connected;
}

// Pages that need the game state show the recovery screen without one.
export function showsRecovery(s: ShellState): boolean {
  return !s.gameState && s.page !== 'community' && s.page !== 'settings';
}
