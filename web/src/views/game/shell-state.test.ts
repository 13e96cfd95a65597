import { describe, expect, it } from 'vitest';
import type { GameStatePayload } from '../../bridge-map';
import {
  addressPage,
  footerShown,
  initialShell,
  showsRecovery,
  takeCharacter,
  takeConnection,
  takeGameState,
  type ShellState,
} from './shell-state';

function state(session: number, version: number, assets = 1, accountId = 'a'): GameStatePayload {
  return { session, snapshot: { accountId, characterId: 'c', assetsRevision: assets, companion: { version } } };
}

const held: ShellState = { ...initialShell('her'), subscription: 2, gameState: state(2, 5), connectionKnown: true, connected: true };

describe('game shell ordering', () => {
  it.each([
    ['a lower session', state(1, 9)],
    ['the same session with another account', state(2, 6, 1, 'b')],
    ['an older companion version', state(2, 4)],
    ['an older assets revision', state(2, 5, 0)],
    ['an identical snapshot', state(2, 5)],
  ])('ignores %s without a render', (_, next) => {
    expect(takeGameState(held, next)).toBeNull();
  });

  it('takes a newer state of the followed subscription', () => {
    expect(takeGameState(held, state(2, 6))?.gameState).toEqual(state(2, 6));
  });

  it('starts over on a higher session: recovery until its state arrives', () => {
    const taken = takeConnection(held, { session: 3, connected: false, error: 'x' });
    expect(taken?.failed).toBe(true);
    expect(taken?.state.gameState).toBeNull();
    expect(taken?.state.subscription).toBe(3);
    expect(showsRecovery(taken!.state)).toBe(true);
    expect(footerShown(taken!.state)).toBe(true);
    expect(showsRecovery({ ...taken!.state, page: 'community' })).toBe(false);
    expect(takeGameState(taken!.state, state(2, 9))).toBeNull();
  });

  it('drops a connection message of an old subscription and tells no empty error', () => {
    expect(takeConnection(held, { session: 1, connected: false, error: 'x' })).toBeNull();
    const quiet = takeConnection(held, { session: 2, connected: false, error: null });
    expect(quiet?.failed).toBe(false);
    expect(footerShown(quiet!.state)).toBe(true);
  });

  it('without a character the footer hides and the old subscription is left behind', () => {
    const none = takeCharacter(held, null);
    expect(none.noCharacter).toBe(true);
    expect(none.subscription).toBe(3);
    expect(footerShown(none)).toBe(false);
    expect(takeConnection(none, { session: 3, connected: false, error: 'x' })?.failed).toBe(false);
    expect(takeCharacter(none, 'c').noCharacter).toBe(false);
  });

  it.each([
    ['?view=game&page=memory', 'memory', null],
    ['?view=game&page=community&focus=featured', 'community', 'featured'],
    ['?view=game&page=nowhere', 'her', null],
    ['?view=game', 'her', null],
  ])('reads %s from the address', (search, page, focus) => {
    expect(addressPage(search)).toEqual({ page, focus });
  });
});
