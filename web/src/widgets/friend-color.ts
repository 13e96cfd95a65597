// The colour and monogram of a friend without a picture.

// FNV-1a (32 bit) over the UTF-16 code units, modulo 360.
export function friendHue(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0) % 360;
}

const LATIN = /\p{Script=Latin}/u;

export function monogram(name: string): string {
  const [first] = [...name.trim()];
  if (first === undefined) return '·';
  if (!LATIN.test(first)) return first;
  const [a = '', b = ''] = [...name.trim()].filter((c) => LATIN.test(c));
  return a.toUpperCase() + b;
}
