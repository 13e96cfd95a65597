// The headline's rotation on a moved clock: the order of the lines, the
// pause while the window is away and the stop.
import { describe, expect, it } from 'vitest';
import { Clock } from '../../testing/clock';
import { HEADLINE_INTERVAL_MS, HeadlineRotation, type ShownHeadline } from './headline';

function rig() {
  const clock = new Clock();
  const shown: ShownHeadline[] = [];
  const rotation = new HeadlineRotation(clock, (headline) => shown.push(headline));
  const keys = () => shown.map((s) => s.key.replace('signIn.headline.', ''));
  return { clock, shown, rotation, keys };
}

describe('HeadlineRotation', () => {
  it('shows the first line at once and the next ones in turn, wrapping round', () => {
    const { clock, shown, rotation, keys } = rig();
    expect(shown).toEqual([]);
    rotation.start();
    rotation.start();
    expect(keys()).toEqual(['grow']);
    clock.advance(HEADLINE_INTERVAL_MS - 1);
    expect(keys()).toEqual(['grow']);
    clock.advance(1 + 2 * HEADLINE_INTERVAL_MS);
    expect(keys()).toEqual(['grow', 'talk', 'love', 'grow']);
    expect(shown.map((s) => s.serial)).toEqual([1, 2, 3, 4]);
  });

  it('holds its line while the window is away and goes on from it when it is back', () => {
    const { clock, rotation, keys } = rig();
    rotation.start();
    clock.advance(HEADLINE_INTERVAL_MS / 2);
    rotation.setAway(true);
    clock.advance(10 * HEADLINE_INTERVAL_MS);
    expect(keys()).toEqual(['grow']);
    rotation.setAway(false);
    rotation.setAway(false);
    clock.advance(HEADLINE_INTERVAL_MS);
    expect(keys()).toEqual(['grow', 'talk']);
  });

  it('does not rotate when started while away, nor after a stop', () => {
    const { clock, rotation, keys } = rig();
    rotation.setAway(true);
    rotation.start();
    clock.advance(3 * HEADLINE_INTERVAL_MS);
    expect(keys()).toEqual(['grow']);
    rotation.setAway(false);
    clock.advance(HEADLINE_INTERVAL_MS);
    rotation.stop();
    rotation.setAway(true);
    rotation.setAway(false);
    clock.advance(5 * HEADLINE_INTERVAL_MS);
    expect(keys()).toEqual(['grow', 'talk']);
    rotation.start();
    expect(keys()).toEqual(['grow', 'talk', 'love']);
  });
});
