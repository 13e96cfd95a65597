// Keeps the speech column on the display when the pet window reaches past
// its display's left edge: the stage's `--line-shift` is that overhang in
// CSS pixels, and the speech styles hold the column at least that far in.
import { invoke } from '../../../bridge';
import { playerWarning } from '../../../player-errors';

export function lineShift(displayX: number, windowX: number, scaleFactor: number): number {
  return Math.max(0, Math.round((displayX - windowX) / (scaleFactor > 0 ? scaleFactor : 1)));
}

const number = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function followLineShift(stage: HTMLElement): { update(): void; dispose(): void } {
  let ticket = 0;
  let disposed = false;
  const fail = playerWarning('line_shift_failed');
  const update = () => {
    const mine = ++ticket;
    Promise.all([invoke('plugin:window|current_monitor'), invoke('plugin:window|outer_position')]).then(
      ([monitor, position]) => {
        if (disposed || mine !== ticket) return;
        const m = monitor as { position?: { x?: unknown }; scaleFactor?: unknown } | null;
        const p = position as { x?: unknown } | null;
        const shift = lineShift(number(m?.position?.x), number(p?.x), number(m?.scaleFactor) || 1);
        stage.style.setProperty('--line-shift', `${shift}px`);
      },
      (error: unknown) => {
        if (!disposed && mine === ticket) fail(error);
      },
    );
  };
  window.addEventListener('resize', update);
  update();
  return {
    update,
    dispose() {
      disposed = true;
      window.removeEventListener('resize', update);
      stage.style.removeProperty('--line-shift');
    },
  };
}
