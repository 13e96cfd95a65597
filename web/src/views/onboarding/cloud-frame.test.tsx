// @vitest-environment happy-dom
// The frame's hand-over, on the plain frame (no WebGL): the fade's time runs
// from the moment `leaving` turned on, and `onLeft` is told once at its end,
// however often the owner draws the frame meanwhile.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installCatalog, resetCatalogForTests } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { CloudFrame } from './cloud-frame';
import { LEAVE_MS } from './cloud-stage';

vi.mock('./cloud-stage', async (original) => ({
  ...(await original<typeof import('./cloud-stage')>()),
  createCloudStage: () => null,
}));

let host: HTMLElement;
beforeEach(() => {
  resetCatalogForTests();
  installCatalog(developmentCatalogue());
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
  document.documentElement.className = '';
  vi.useRealTimers();
});

const step = (action: () => void) => void act(action);
const wait = (ms: number) =>
  step(() => {
    vi.advanceTimersByTime(ms);
  });

it('tells its owner once, when the fade from the hand-over is over, whatever is drawn meanwhile', () => {
  vi.useFakeTimers();
  const told: string[] = [];
  // Each drawing brings a new callback, as an owner's inline arrow does.
  const draw = (leaving: boolean, name: string) =>
    step(() =>
      render(
        <CloudFrame onClose={() => {}} leaving={leaving} onLeft={() => told.push(name)}>
          <p />
        </CloudFrame>,
        host,
      ),
    );
  draw(false, 'before');
  draw(true, 'handed over');
  wait(LEAVE_MS - 100);
  draw(true, 'drawn again');
  expect(document.documentElement.classList.contains('cloud-left')).toBe(true);
  wait(99);
  expect(told).toEqual([]);
  wait(1);
  expect(told).toEqual(['drawn again']);
  wait(LEAVE_MS);
  expect(told).toEqual(['drawn again']);
});
