// The birthday wheel: three snapping columns (month, day, year) whose
// middle row is the chosen value. A column takes its value when its
// scrolling comes to rest; a click on a row or the arrow keys (Home and End
// too) choose directly. The day follows the month and the year down to the
// month's last day.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { localeTag } from '../../i18n';
import { clampDay, daysInMonth, type Day } from './rules';
import './wheel.css';

export const WHEEL_ROW_PX = 44;
export const FIRST_YEAR = 1920;
// Scrolling counts as at rest once no scroll event came for this long;
// snapping ends with a few events in quick succession.
const SETTLE_MS = 120;

interface ColumnProps {
  part: keyof Day;
  rows: { value: number; label: string }[];
  value: number;
  onPick: (value: number) => void;
}

function WheelColumn({ part, rows, value, onPick }: ColumnProps) {
  const column = useRef<HTMLDivElement>(null);
  const at = Math.max(0, rows.findIndex((r) => r.value === value));

  // Drawn at its value; the scroll events this causes settle on the same row.
  useLayoutEffect(() => {
    if (column.current) column.current.scrollTop = at * WHEEL_ROW_PX;
  }, [at, rows.length]);

  useLayoutEffect(() => {
    const el = column.current;
    if (!el) return undefined;
    let timer = 0;
    const settle = () => {
      const row = rows[Math.min(rows.length - 1, Math.max(0, Math.round(el.scrollTop / WHEEL_ROW_PX)))];
      if (row && row.value !== value) onPick(row.value);
    };
    const onScroll = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(settle, SETTLE_MS);
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      window.clearTimeout(timer);
      el.removeEventListener('scroll', onScroll);
    };
  });

  const step = (event: KeyboardEvent) => {
    const target = { ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: rows.length - 1 }[event.key];
    if (target === undefined) return;
    event.preventDefault();
    const row = rows[Math.min(rows.length - 1, Math.max(0, target))];
    if (row && row.value !== value) onPick(row.value);
  };

  return (
    <div
      ref={column}
      class="ob-wheel-column"
      data-part={part}
      role="listbox"
      tabIndex={0}
      aria-label={part}
      aria-activedescendant={`ob-wheel-${part}-${value}`}
      onKeyDown={step}
    >
      {rows.map((row) => (
        <div
          key={row.value}
          id={`ob-wheel-${part}-${row.value}`}
          class="ob-wheel-row"
          role="option"
          aria-selected={row.value === value}
          onClick={() => row.value !== value && onPick(row.value)}
        >
          {row.label}
        </div>
      ))}
    </div>
  );
}

function numbered(from: number, to: number): { value: number; label: string }[] {
  return Array.from({ length: to - from + 1 }, (_, i) => ({ value: from + i, label: String(from + i) }));
}

export function BirthdayWheel({ birth, onChange }: { birth: Day; onChange: (birth: Day) => void }) {
  const monthName = new Intl.DateTimeFormat(localeTag(), { month: 'long' });
  const months = numbered(1, 12).map((m) => ({ ...m, label: monthName.format(new Date(2000, m.value - 1, 1)) }));
  const pick = (part: keyof Day) => (value: number) => onChange(clampDay({ ...birth, [part]: value }));
  return (
    <div class="ob-wheel">
      <WheelColumn part="month" rows={months} value={birth.month} onPick={pick('month')} />
      <WheelColumn part="day" rows={numbered(1, daysInMonth(birth.year, birth.month))} value={birth.day} onPick={pick('day')} />
      <WheelColumn part="year" rows={numbered(FIRST_YEAR, new Date().getFullYear())} value={birth.year} onPick={pick('year')} />
    </div>
  );
}
