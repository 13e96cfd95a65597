// The readers of the service's answers refuse an answer of the wrong shape
// with an error that names the field, never by reading it as an empty list:
// the page then shows its failed state, its log line says what was wrong,
// and an empty list is shown only for an empty list.

export class ShapeError extends Error {
  constructor(
    readonly field: string,
    expected: string,
  ) {
    super(`${field}: ${expected}`);
    this.name = 'ShapeError';
  }
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// The answer as an object; refused otherwise.
export function recordOf(value: unknown, field: string): Record<string, unknown> {
  if (!isRecord(value)) throw new ShapeError(field, 'not an object');
  return value;
}

// The entries of a list, each read by `read` (null: that entry is skipped).
// Anything but an array is refused, and so is a list of entries none of
// which could be read: that is nonsense, not an empty list.
export function readList<T>(value: unknown, field: string, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(value)) throw new ShapeError(field, 'not a list');
  const out: T[] = [];
  for (const item of value) {
    const taken = read(item);
    if (taken !== null) out.push(taken);
  }
  if (value.length > 0 && out.length === 0) throw new ShapeError(`${field}[0]`, 'not a readable entry');
  return out;
}
