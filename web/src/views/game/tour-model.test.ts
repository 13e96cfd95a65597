import { describe, expect, it } from 'vitest';

import { ACTS, TourModel } from './tour-model';

const press = (key: string, mods = '') => ({
  key,
  metaKey: mods.includes('m'),
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
});

describe('TourModel', () => {
  it('plays its four acts as the bars fill and ends after the last', () => {
    const tour = new TourModel();
    tour.start();
    const seen: (string | null)[] = [];
    for (let i = 0; i < ACTS.length; i += 1) {
      seen.push(tour.act === null ? null : ACTS[tour.act]!);
      tour.barEnded(false);
    }
    expect(seen).toEqual(['files', 'agent', 'sync', 'memory']);
    expect(tour.touring).toBe(false);
  });

  it('with reduced motion moves only by click or key', () => {
    const tour = new TourModel();
    tour.start();
    tour.barEnded(true);
    expect(tour.act).toBe(0);
    tour.next();
    expect(tour.act).toBe(1);
    expect(tour.key(press('ArrowRight'))).toBe(true);
    expect(tour.act).toBe(2);
  });

  it.each([
    { name: 'left goes back', keys: ['ArrowRight', 'ArrowLeft'], act: 0, taken: true },
    { name: 'not before the first', keys: ['ArrowLeft'], act: 0, taken: true },
    { name: 'Escape ends', keys: ['Escape'], act: null, taken: true },
    { name: 'other keys pass', keys: ['Enter'], act: 0, taken: false },
  ])('$name', ({ keys, act, taken }) => {
    const tour = new TourModel();
    tour.start();
    let last = false;
    for (const k of keys) last = tour.key(press(k));
    expect(tour.act).toBe(act);
    expect(last).toBe(taken);
  });

  it('leaves keys with Ctrl, Alt or Meta and keys outside a tour alone', () => {
    const tour = new TourModel();
    expect(tour.key(press('Escape'))).toBe(false);
    tour.start();
    expect(tour.key(press('ArrowRight', 'c'))).toBe(false);
    expect(tour.key(press('Escape', 'a'))).toBe(false);
    expect(tour.act).toBe(0);
  });

  it('holds still while the pointer is over the scene, across acts, and starts again unpaused', () => {
    const tour = new TourModel();
    tour.hover(true);
    expect(tour.paused).toBe(false);
    tour.start();
    tour.hover(true);
    expect(tour.paused).toBe(true);
    // A click on the scene moves on with the pointer still over it.
    tour.next();
    expect([tour.act, tour.paused]).toEqual([1, true]);
    tour.hover(false);
    expect(tour.paused).toBe(false);
    tour.hover(true);
    tour.end();
    expect(tour.paused).toBe(false);
    tour.start();
    expect([tour.act, tour.paused]).toEqual([0, false]);
  });
});
