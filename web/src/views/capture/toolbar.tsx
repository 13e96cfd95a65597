// The capture toolbar: the nine tools, undo and redo, full screen, the four
// outputs and cancel; under them, while a tool is chosen, its three sizes
// and (for the drawing tools) the eight colours.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Icon, type IconName } from '../../widgets/game-icons';
import type { CaptureModel } from './capture-model';
import { type Rect, toolbarPlace } from './geometry';
import { COLOURS, TOOLS, type Tier, type ToolName } from './shapes';

export type ToolbarAction =
  | { kind: 'tool'; tool: ToolName }
  | { kind: 'tier'; tier: Tier }
  | { kind: 'color'; color: string }
  | { kind: 'undo' | 'redo' | 'fullScreen' | 'cancel' }
  | { kind: 'output'; command: 'capture_to_clipboard' | 'capture_to_file' | 'capture_open_with' | 'capture_to_pin' };

interface Props {
  texts: Record<string, string>;
  model: CaptureModel;
  // The selection in this window's CSS pixels.
  selection: Rect;
  act: (action: ToolbarAction) => void;
  // Told the box the bar stands in, whenever it moves or grows.
  onPlace?: (box: Rect) => void;
}

// Every text the toolbar shows; a missing one fails the view's mount.
export const TOOLBAR_KEYS = [
  ...TOOLS.map((t) => t.key),
  'capture.undo',
  'capture.redo',
  'capture.fullScreen',
  'capture.pin',
  'capture.open',
  'capture.save',
  'capture.cancel',
  'capture.copy',
  'capture.color',
  'capture.thin',
  'capture.medium',
  'capture.thick',
  'capture.fontSmall',
  'capture.fontMedium',
  'capture.fontLarge',
];

const TIERS: Tier[] = [0, 1, 2];
const TIER_KEYS = ['capture.thin', 'capture.medium', 'capture.thick'];
const FONT_KEYS = ['capture.fontSmall', 'capture.fontMedium', 'capture.fontLarge'];

export function Toolbar({ texts, model, selection, act, onPlace }: Props) {
  // Placed by its own measured size, which the texts and the option row set.
  const bar = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0, row: 0 });
  useLayoutEffect(() => {
    const el = bar.current!;
    const measure = () => setSize({ w: el.offsetWidth, h: el.offsetHeight, row: (el.firstElementChild as HTMLElement).offsetHeight });
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  // Placed for its height with the option row, shown or not (two rows, the
  // 4 px gap between them and the 4 px padding around): picking a tool
  // under a selection near the screen's foot would otherwise send the bar
  // above the selection, and the next click into the picture.
  const reserved = { w: size.w, h: Math.max(size.h, 2 * size.row + 12) };
  const at = toolbarPlace(selection, reserved, { w: window.innerWidth, h: window.innerHeight });
  const { x, y } = at;
  const { w, h } = reserved;
  useLayoutEffect(() => onPlace?.({ x, y, w, h }), [onPlace, x, y, w, h]);
  const text = (key: string) => texts[key] ?? key;
  // A tier button shows its dot; every other button its own drawing.
  const button = (
    key: string,
    action: ToolbarAction,
    extra: { pressed?: boolean; disabled?: boolean; cls?: string; icon?: IconName } = {},
  ) => (
    <button
      type="button"
      class={`capture-button ${extra.cls ?? ''}`}
      title={text(key)}
      aria-label={text(key)}
      aria-pressed={extra.pressed}
      disabled={extra.disabled}
      data-action={action.kind === 'tool' ? action.tool : action.kind === 'output' ? action.command : action.kind}
      onClick={(e) => {
        (e.currentTarget as HTMLButtonElement).blur();
        act(action);
      }}
    >
      {extra.icon ? <Icon name={extra.icon} /> : <span class="capture-icon" aria-hidden="true" />}
    </button>
  );
  const tool = model.tool;
  const coloured = tool !== null && !['mosaic-brush', 'mosaic-rect', 'blur'].includes(tool);
  return (
    <div class="capture-toolbar" ref={bar} style={{ left: `${at.x}px`, top: `${at.y}px` }}>
      <div class="capture-row">
        {TOOLS.map((t) => button(t.key, { kind: 'tool', tool: t.name }, { pressed: tool === t.name, icon: t.icon }))}
        <span class="capture-sep" />
        {button('capture.undo', { kind: 'undo' }, { disabled: model.shapes.length === 0, icon: 'undo' })}
        {button('capture.redo', { kind: 'redo' }, { disabled: model.undone.length === 0, icon: 'redo' })}
        <span class="capture-sep" />
        {button('capture.fullScreen', { kind: 'fullScreen' }, { icon: 'expand' })}
        {button('capture.pin', { kind: 'output', command: 'capture_to_pin' }, { icon: 'pin' })}
        {button('capture.open', { kind: 'output', command: 'capture_open_with' }, { icon: 'external' })}
        {button('capture.save', { kind: 'output', command: 'capture_to_file' }, { icon: 'download' })}
        <span class="capture-sep" />
        {button('capture.cancel', { kind: 'cancel' }, { icon: 'close' })}
        {button('capture.copy', { kind: 'output', command: 'capture_to_clipboard' }, { cls: 'is-done', icon: 'check' })}
      </div>
      {tool && (
        <div class="capture-row capture-options">
          {TIERS.map((tier) =>
            button((tool === 'text' ? FONT_KEYS : TIER_KEYS)[tier]!, { kind: 'tier', tier }, { pressed: model.tier === tier, cls: `is-tier-${tier}` }),
          )}
          {coloured &&
            COLOURS.map((color) => (
              <button
                type="button"
                class="capture-swatch"
                style={{ background: color }}
                aria-label={`${text('capture.color')} ${color}`}
                title={`${text('capture.color')} ${color}`}
                aria-pressed={model.color === color}
                onClick={(e) => {
                  (e.currentTarget as HTMLButtonElement).blur();
                  act({ kind: 'color', color });
                }}
              />
            ))}
        </div>
      )}
    </div>
  );
}
