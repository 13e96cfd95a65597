// The poster's image from the drawing buffer, and its size.
import { describe, expect, it } from 'vitest';
import { keepableBlob, POSTER_MIN_BYTES, posterSize, unpremultiply } from './poster';

describe('posters', () => {
  it('flips the rows and undoes the premultiplied alpha', () => {
    // Two rows of one pixel, bottom row first.
    const pixels = new Uint8Array([100, 50, 0, 128, 10, 20, 30, 255]);
    const { data, opaque } = unpremultiply(pixels, 1, 2);
    expect([...data]).toEqual([10, 20, 30, 255, 199, 100, 0, 128]);
    expect(opaque).toBe(2);
    const clear = unpremultiply(new Uint8Array([9, 9, 9, 0]), 1, 1);
    expect([...clear.data]).toEqual([0, 0, 0, 0]);
    expect(clear.opaque).toBe(0);
  });
  it('is at most 480 px wide', () => {
    expect(posterSize(720, 1080)).toEqual([480, 720]);
    expect(posterSize(300, 450)).toEqual([300, 450]);
  });
  it.each([
    ['a WebP the core keeps', [['image/webp', POSTER_MIN_BYTES], ['image/png', 50_000]], 'image/webp'],
    ['PNG when the WebP is under the floor', [['image/webp', 800], ['image/png', 9_000]], 'image/png'],
    ['PNG when WebP cannot be written', [['image/jpeg', 20_000], ['image/png', 9_000]], 'image/png'],
    ['nothing when both are under the floor', [['image/webp', 800], ['image/png', POSTER_MIN_BYTES - 1]], null],
    ['nothing past the ceiling', [['image/webp', 3_000_000], ['image/png', 9_000_000]], null],
  ] as const)('keeps %s', async (_name, encodings, kept) => {
    const encoders = encodings.map(([type, size]) => async () => new Blob([new Uint8Array(size)], { type }));
    expect((await keepableBlob(encoders))?.type ?? null).toBe(kept);
  });
});
