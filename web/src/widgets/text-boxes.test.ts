// Every text box of every view is the shared text field (text-field.tsx):
// a raw text area or text input would miss the input method's guard on
// Enter and Escape, as the capture's text box and the plug-in paste box
// once did. Switches, sliders and other inputs that take no typing are
// free to be raw.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('..', import.meta.url));
const NOT_TYPED = new Set(['checkbox', 'radio', 'range', 'file', 'hidden', 'color']);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'testing' ? [] : sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$|test-page\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// The raw text boxes a source makes: JSX elements and created elements.
function rawTextBoxes(source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(/<(textarea|input)\b([^>]*)>/g)) {
    const type = /\btype=["'{]*([a-z]+)/.exec(match[2] ?? '')?.[1];
    if (match[1] === 'textarea' || !type || !NOT_TYPED.has(type)) found.push(match[0].split('\n')[0]!);
  }
  for (const match of source.matchAll(/createElement\(\s*['"](textarea|input)['"]/g)) found.push(match[0]);
  return found;
}

describe('the text boxes of the views', () => {
  it('tells a raw text box from a switch', () => {
    expect(rawTextBoxes('<textarea class="x" />')).toHaveLength(1);
    expect(rawTextBoxes('<input\n  type="text" />')).toHaveLength(1);
    expect(rawTextBoxes('<input value={v} />')).toHaveLength(1);
    expect(rawTextBoxes("document.createElement('textarea')")).toHaveLength(1);
    expect(rawTextBoxes('<input\n  type="checkbox"\n  role="switch" />')).toEqual([]);
    expect(rawTextBoxes('<input ref={slider} type="range" />')).toEqual([]);
  });

  it('are all the shared text field', () => {
    const raw = sources(SRC)
      .filter((path) => !path.endsWith(join('widgets', 'text-field.tsx')))
      .flatMap((path) => rawTextBoxes(readFileSync(path, 'utf8')).map((box) => `${relative(SRC, path)}: ${box}`));
    expect(raw).toEqual([]);
  });
});
