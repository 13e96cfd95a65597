// @vitest-environment happy-dom
// The capture toolbar's buttons: every tool and action shows a drawing of
// its own, and the tier buttons their dots.
import { render } from 'preact';
import { afterEach, expect, it } from 'vitest';
import { CaptureModel } from './capture-model';
import { parseScreens } from './geometry';
import { Toolbar } from './toolbar';

const root = document.createElement('div');
document.body.appendChild(root);
afterEach(() => render(null, root));

it('gives every tool and action its own drawing', () => {
  const model = new CaptureModel(parseScreens('0,0,1920,1080,1920,1080', 0), 0, 1, { x: 100, y: 100, w: 400, h: 300 });
  model.tool = 'pen';
  render(<Toolbar texts={{}} model={model} selection={{ x: 100, y: 100, w: 400, h: 300 }} act={() => undefined} />, root);
  const [tools, options] = [...root.querySelectorAll('.capture-row')];
  // Each drawing as the list of its elements' tags and attributes.
  const drawing = (svg: Element | null) =>
    [...(svg?.children ?? [])].map((e) => [e.tagName, ...[...e.attributes].map((a) => `${a.name}=${a.value}`)].join(' ')).join('; ');
  const drawings = [...tools!.querySelectorAll('button')].map((b) => drawing(b.querySelector('svg')));
  // Nine tools, undo, redo, full screen, pin, open, save, cancel, copy.
  expect(drawings).toHaveLength(17);
  expect(drawings.filter((d) => d !== '')).toHaveLength(17);
  expect(new Set(drawings).size).toBe(17);
  const tiers = [...options!.querySelectorAll('button[class*="is-tier-"]')];
  expect(tiers).toHaveLength(3);
  for (const tier of tiers) {
    expect(tier.querySelector('svg')).toBeNull();
    expect(tier.querySelector('.capture-icon')).not.toBeNull();
  }
});
