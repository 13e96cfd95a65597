// Her figure's points: the oval's, the picture's on a grid of about 5 page
// pixels, shuffled and capped; and the picture's loading, which falls back
// from a cross-origin image to a plain one and gives up after 3 s.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LOAD_LIMIT_MS, loadPicture, MAX_POINTS, OVAL_POINTS, ovalPoints, samplePoints, type ImageLoader } from './figure';

// An alpha map of `width` × `height` pixels, every one at `alpha`.
const solid = (width: number, height: number, alpha: number) => {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 3; i < data.length; i += 4) data[i] = alpha;
  return data;
};

describe('her figure points', () => {
  it('puts the oval\'s 520 points inside an oval 0.52 wide and 0.8 high, centred at 0.5, 0.56', () => {
    const points = ovalPoints();
    expect(points).toHaveLength(OVAL_POINTS);
    for (const p of points) expect(((p.x - 0.5) / 0.26) ** 2 + ((p.y - 0.56) / 0.4) ** 2).toBeLessThanOrEqual(1 + 1e-9);
    // Spread over it, not gathered in its middle.
    expect(Math.max(...points.map((p) => p.y)) - Math.min(...points.map((p) => p.y))).toBeGreaterThan(0.6);
  });

  it.each([
    { name: 'a grid of 5 px at scale 1', size: 100, alpha: 141, scale: 1, count: 400 },
    { name: 'a grid of 10 px at scale 2', size: 100, alpha: 141, scale: 2, count: 100 },
    { name: 'never finer than 2 px', size: 20, alpha: 255, scale: 0.2, count: 100 },
    { name: 'opacity 140 gives none', size: 100, alpha: 140, scale: 1, count: 0 },
    { name: 'at most 620', size: 400, alpha: 255, scale: 1, count: MAX_POINTS },
  ])('samples her picture: $name', ({ size, alpha, scale, count }) => {
    expect(samplePoints(solid(size, size, alpha), size, size, scale)).toHaveLength(count);
  });

  it('shuffles the points before it keeps 620 of them', () => {
    const points = samplePoints(solid(400, 400, 255), 400, 400, 1);
    const rowOrder = [...points].sort((a, b) => a.y - b.y || a.x - b.x);
    expect(points).not.toEqual(rowOrder);
    expect(new Set(points.map((p) => `${p.x},${p.y}`)).size).toBe(MAX_POINTS);
  });
});

describe('her picture', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const picture = { naturalWidth: 1 } as HTMLImageElement;
  const never = new Promise<HTMLImageElement>(() => {});
  it.each([
    { name: 'a cross-origin image', anonymous: 'loads', plain: 'fails', want: 'picture', tries: ['anonymous'] },
    { name: 'a plain one when that fails', anonymous: 'fails', plain: 'loads', want: 'picture', tries: ['anonymous', 'plain'] },
    { name: 'none when both fail', anonymous: 'fails', plain: 'fails', want: null, tries: ['anonymous', 'plain'] },
    { name: 'none after 3 s', anonymous: 'hangs', plain: 'loads', want: null, tries: ['anonymous'] },
  ])('loads $name', async ({ anonymous, plain, want, tries }) => {
    const asked: string[] = [];
    const load: ImageLoader = (_url, crossOrigin) => {
      asked.push(crossOrigin ? 'anonymous' : 'plain');
      const how = crossOrigin ? anonymous : plain;
      if (how === 'hangs') return never;
      return how === 'loads' ? Promise.resolve(picture) : Promise.reject(new Error('立绘加载失败'));
    };
    const loaded = loadPicture('stream://her.png', load);
    await vi.advanceTimersByTimeAsync(LOAD_LIMIT_MS);
    expect(await loaded).toBe(want === null ? null : picture);
    expect(asked).toEqual(tries);
  });
});
