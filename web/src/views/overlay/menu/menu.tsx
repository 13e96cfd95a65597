// The pet's pointer and menu: pressing and moving on her drags the window, a
// double click plays her reaction, Ctrl with the wheel scales her, and a
// right click (or the context-menu key) opens a small menu beside her with
// her closeness, a size slider, her actions and the game window's pages.
import type { RefObject } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from '../../../bridge';
import { useBridgeEvent } from '../../../hooks/use-bridge-event';
import { useEffectEvent } from '../../../hooks/use-effect-event';
import { playerCopy } from '../../../i18n';
import { logEvent } from '../../../logging';
import { reportPlayerError } from '../../../player-errors';
import { Icon } from '../../../widgets/game-icons';
import { gamePages, gamePageTitle, isNewerGameState, type GamePage, type GameState } from '../../../widgets/game-pages';
import { KeyedList } from '../../../widgets/keyed-list';
import type { cursorController } from '../../../widgets/pet-cursor';
import type { PetState } from '../stage/plan';
import { closenessStatus, readCloseness, type Closeness } from './closeness';
import {
  DRAG_THRESHOLD_PX,
  MAX_SCALE,
  MIN_SCALE,
  menuPlacement,
  scaleSender,
  sliderDrag,
  sliderStep,
  wheelScale,
  type FocusRequests,
} from './pointer';
import './menu.css';

export interface MenuControl {
  show(x: number, y: number): void;
  close(refocus: boolean): void;
}

type Cursor = ReturnType<typeof cursorController>;
type Scales = ReturnType<typeof scaleSender>;

// The canvas's pointer handlers.
export function usePetPointer(
  state: PetState | null,
  menu: RefObject<MenuControl | null>,
  scales: Scales,
  covers: (x: number, y: number) => boolean,
  cursor: () => Cursor | null,
  moved: () => void,
) {
  const press = useRef<{ x: number; y: number } | null>(null);
  // The window moves natively while dragged; the next pointer event after
  // a drag finds it at its new place.
  const dragged = useRef(false);
  const afterDrag = () => {
    if (!dragged.current) return;
    dragged.current = false;
    moved();
  };
  const latest = useRef(state);
  latest.current = state;
  const through = () => latest.current?.clickThrough ?? false;
  const release = useEffectEvent(() => cursor()?.setPressed(false));
  useEffect(() => {
    const blur = () => release();
    window.addEventListener('blur', blur);
    return () => window.removeEventListener('blur', blur);
  }, []);
  return {
    onPointerDown(e: PointerEvent) {
      if (e.button !== 0 || through()) return;
      press.current = { x: e.clientX, y: e.clientY };
      cursor()?.setPressed(covers(e.clientX, e.clientY));
    },
    onPointerMove(e: PointerEvent) {
      afterDrag();
      const down = (e.buttons & 1) !== 0;
      cursor()?.setOver(!through() && covers(e.clientX, e.clientY));
      if (!down) cursor()?.setPressed(false);
      if (!down || through()) press.current = null;
      const from = press.current;
      if (from && Math.hypot(e.clientX - from.x, e.clientY - from.y) >= DRAG_THRESHOLD_PX) {
        press.current = null;
        dragged.current = true;
        invoke('drag_pet').catch(reportPlayerError);
      }
    },
    onPointerUp() {
      afterDrag();
      press.current = null;
      cursor()?.setPressed(false);
    },
    onPointerCancel() {
      press.current = null;
      cursor()?.setPressed(false);
    },
    onPointerLeave() {
      afterDrag();
      cursor()?.setOver(false);
    },
    onDblClick(e: MouseEvent) {
      if (through() || !latest.current) return;
      e.preventDefault();
      // Her reaction first, then her page: both go out, in this order.
      invoke('play_double_click').catch(reportPlayerError);
      openPage('her').catch(reportPlayerError);
    },
    onContextMenu(e: MouseEvent) {
      e.preventDefault();
      press.current = null;
      if (!through()) menu.current?.show(e.clientX, e.clientY);
    },
    onKeyDown(e: KeyboardEvent) {
      if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return;
      e.preventDefault();
      if (through()) return;
      const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
      menu.current?.show(rect.left + rect.width / 2, rect.top + rect.height / 2);
    },
    onWheel(e: WheelEvent) {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const current = latest.current;
      if (through() || !current || e.deltaY === 0) return;
      scales.request(wheelScale(scales.base(current.scale), e.deltaY < 0));
    },
  };
}

// --- The companion status -----------------------------------------------------------------------

const openPage = (page: GamePage) => invoke('open_game', { page });

function readGameState(value: unknown): GameState | null {
  const v = value as Partial<GameState> | null;
  if (!v || typeof v.session !== 'number' || !v.snapshot || typeof v.snapshot !== 'object') return null;
  return v as GameState;
}

// The closeness shown in the menu: the live game state of the current
// character while the connection is up, else the last one known.
function useCompanion(characterId: string | null): Closeness | null {
  const [held, setHeld] = useState<GameState | null>(null);
  const [connection, setConnection] = useState({ session: 0, connected: false });
  const [remembered, setRemembered] = useState<Closeness | null>(null);
  useEffect(() => {
    setRemembered(null);
    if (!characterId) return;
    let current = true;
    invoke('game_remembered').then(
      (value) => current && setRemembered((known) => known ?? readCloseness(value)),
      () => {},
    );
    invoke('game_connect').catch((error: unknown) =>
      logEvent('player', 'game_connection_unavailable', '', { error: String(error) }, 'warn'),
    );
    return () => {
      current = false;
    };
  }, [characterId]);
  useBridgeEvent('game-state', (payload) => {
    const next = readGameState(payload);
    if (!next || next.session < connection.session || !isNewerGameState(held, next)) return;
    setHeld(next);
  });
  useBridgeEvent('game-connection', (payload) => {
    const p = payload as { session?: unknown; connected?: unknown } | null;
    if (typeof p?.session !== 'number' || p.session < connection.session) return;
    setConnection({ session: p.session, connected: p.connected === true });
    if (held && held.session < p.session) setHeld(null);
  });
  const live =
    connection.connected && held && held.session === connection.session && held.snapshot.characterId === characterId
      ? readCloseness(held.snapshot.companion)
      : null;
  // Remembered when its values change, not on every state that carries them.
  const remember = useEffectEvent(() => {
    if (live) setRemembered(live);
  });
  useEffect(() => remember(), [live?.level, live?.points?.value, live?.points?.floor, live?.points?.next]);
  return live ?? remembered;
}

function CompanionStatus({ companion, drawn }: { companion: Closeness | null; drawn: boolean }) {
  const { percent: p, level, title } = closenessStatus(companion);
  return (
    <div class="pet-menu-status" title={title}>
      <div
        class="pet-intimacy-ring"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(p)}
        aria-label={drawn ? title : playerCopy('intimacyConnecting')}
      >
        <svg viewBox="0 0 36 36" aria-hidden="true">
          <circle class="pet-ring-track" cx="18" cy="18" r="15" pathLength={100} />
          <circle class="pet-ring-value" cx="18" cy="18" r="15" pathLength={100} stroke-dasharray="100" stroke-dashoffset={100 - p} />
        </svg>
        <Icon name="heart" />
      </div>
      <span class="pet-level-value">{level}</span>
    </div>
  );
}

// --- The menu ----------------------------------------------------------------------------------

interface Action {
  id: string;
  label: string;
}

function readActions(value: unknown): Action[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (a): a is Action => typeof (a as Action)?.id === 'string' && typeof (a as Action)?.label === 'string',
  );
}

export interface PetMenuProps {
  state: PetState | null;
  control: RefObject<MenuControl | null>;
  canvas: RefObject<HTMLCanvasElement | null>;
  stage: RefObject<HTMLDivElement | null>;
  scales: Scales;
  focus: FocusRequests;
}

export function PetMenu({ state, control, canvas, stage, scales, focus }: PetMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const slider = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const [anchor, setAnchor] = useState({ right: 0, bottom: 0 });
  const [place, setPlace] = useState({ left: 8, top: 8 });
  const [actions, setActions] = useState<Action[]>([]);
  const [value, setValue] = useState(1);
  const openings = useRef(0);
  const characterId = state?.characterId ?? null;
  const companion = useCompanion(characterId);
  const busy = !!state && (state.replyRequestId !== null || state.replyPending > 0 || state.chatBusy);
  const drag = useRef<{ id: number; start: Promise<number>; startValue: number; width: number; moved: boolean; updating: boolean } | null>(null);

  useEffect(() => setActions([]), [characterId]);
  // Every new state tells the sender the scale the core holds.
  const scale = state?.scale;
  const revision = state?.revision;
  useEffect(() => {
    if (scale === undefined) return;
    scales.snapshot(scale);
    if (document.activeElement !== slider.current) setValue(scale);
  }, [scale, revision, scales]);

  const close = (refocus: boolean) => {
    if (!open) return;
    openings.current += 1;
    setOpen(false);
    canvas.current?.setAttribute('aria-expanded', 'false');
    if (refocus) canvas.current?.focus({ preventScroll: true });
    void focus.remove('menu');
  };
  const show = (x: number, y: number) => {
    const box = stage.current?.getBoundingClientRect();
    if (!box) return;
    setAnchor({ right: box.width - x, bottom: box.height - y });
    setValue(state?.scale ?? 1);
    setOpen(true);
    canvas.current?.setAttribute('aria-expanded', 'true');
    void focus.add('menu');
    const opening = ++openings.current;
    invoke('pet_actions').then(
      (list) => opening === openings.current && setActions(readActions(list)),
      () => {},
    );
  };
  control.current = { show, close };

  // Placement, and the first page item focused, once the menu has its size.
  useEffect(() => {
    const menu = ref.current;
    const box = stage.current?.getBoundingClientRect();
    if (!open || !menu || !box) return;
    const placeIt = () =>
      setPlace(menuPlacement(box, { width: menu.offsetWidth, height: menu.offsetHeight }, anchor));
    placeIt();
    window.addEventListener('resize', placeIt);
    return () => window.removeEventListener('resize', placeIt);
  }, [open, anchor, actions.length, stage]);
  useEffect(() => {
    if (open) ref.current?.querySelector<HTMLElement>('[data-page]')?.focus({ preventScroll: true });
  }, [open]);
  // While open: a press elsewhere or the window losing the focus closes it.
  const dismiss = useEffectEvent(() => close(false));
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      if (!ref.current?.contains(e.target as Node)) dismiss();
    };
    const blur = () => dismiss();
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('blur', blur);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('blur', blur);
    };
  }, [open]);
  // She lets the pointer through or leaves the desktop: the menu goes too.
  const clickThrough = state?.clickThrough;
  const overlayVisible = state?.overlayVisible;
  useEffect(() => {
    if (clickThrough === true || overlayVisible === false) dismiss();
  }, [clickThrough, overlayVisible]);

  const setScale = (next: number) => {
    const stepped = sliderStep(next);
    if (stepped === value) return;
    setValue(stepped);
    scales.request(stepped);
  };
  const screenX = () => invoke('pet_cursor').then((x) => (typeof x === 'number' ? x : Promise.reject(new Error('pet_cursor'))));
  const onSliderDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const input = e.currentTarget as HTMLInputElement;
    const rect = input.getBoundingClientRect();
    const startValue = MIN_SCALE + ((e.clientX - rect.left) / Math.max(1, rect.width)) * (MAX_SCALE - MIN_SCALE);
    drag.current = { id: e.pointerId, start: screenX(), startValue, width: rect.width, moved: false, updating: false };
    input.setPointerCapture(e.pointerId);
    input.focus({ preventScroll: true });
    setScale(startValue);
  };
  const follow = async () => {
    const d = drag.current;
    if (!d || d.updating) return;
    d.updating = true;
    d.moved = false;
    try {
      const [start, now] = await Promise.all([d.start, screenX()]);
      if (drag.current === d) setScale(sliderDrag(d.startValue, now - start, d.width));
    } catch {
      if (drag.current === d) drag.current = null;
    } finally {
      d.updating = false;
      if (drag.current === d && d.moved) void follow();
    }
  };
  const onSliderMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    d.moved = true;
    void follow();
  };
  const onSliderUp = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    drag.current = null;
    void Promise.all([d.start, screenX()]).then(
      ([start, now]) => setScale(sliderDrag(d.startValue, now - start, d.width)),
      () => {},
    );
  };

  const items = () => [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"], input[type="range"]') ?? [])];
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      close(true);
      return;
    }
    const ring = items();
    const at = ring.indexOf(document.activeElement as HTMLElement);
    const to =
      e.key === 'ArrowDown' ? (at + 1) % ring.length
      : e.key === 'ArrowUp' ? (at - 1 + ring.length) % ring.length
      : e.key === 'Home' ? 0
      : e.key === 'End' ? ring.length - 1
      : null;
    if (to === null || ring.length === 0) return;
    e.preventDefault();
    ring[to]?.focus();
  };
  const choose = (e: MouseEvent, run: () => void) => {
    close(e.detail === 0);
    run();
  };

  return (
    <div
      class="pet-menu"
      ref={ref}
      hidden={!open}
      style={{ left: `${place.left}px`, top: `${place.top}px` }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      <CompanionStatus companion={companion} drawn={companion !== null} />
      <div id="pet-menu" role="menu" aria-label={playerCopy('game.title')}>
        <div class="pet-menu-actions" role="group" hidden={actions.length === 0} aria-label={playerCopy('pet.actions')}>
          <KeyedList items={actions} keyOf={(action) => action.id}>
            {(action) => (
              <button
                type="button"
                role="menuitem"
                tabIndex={-1}
                data-action={action.id}
                aria-disabled={busy ? 'true' : 'false'}
                title={busy ? playerCopy('pet.actionBusy') : undefined}
                onClick={(e) => {
                  if (busy) return;
                  choose(e, () => invoke('play_action', { action: action.id }).catch(reportPlayerError));
                }}
              >
                {action.label}
              </button>
            )}
          </KeyedList>
        </div>
        <label class="pet-menu-size">
          <span>{playerCopy('pet.size')}</span>
          <input
            ref={slider}
            type="range"
            min={MIN_SCALE}
            max={MAX_SCALE}
            step={0.05}
            value={value}
            tabIndex={-1}
            aria-label={playerCopy('pet.size')}
            onInput={(e) => {
              const next = Number((e.currentTarget as HTMLInputElement).value);
              setValue(next);
              scales.request(next);
            }}
            onPointerDown={onSliderDown}
            onPointerMove={onSliderMove}
            onPointerUp={onSliderUp}
            onPointerCancel={onSliderUp}
          />
          <output>{`${Math.round(value * 100)}%`}</output>
        </label>
        {gamePages.map(({ page }) => (
          <button
            key={page}
            type="button"
            role="menuitem"
            tabIndex={-1}
            data-page={page}
            onClick={(e) => choose(e, () => openPage(page).catch(reportPlayerError))}
          >
            <Icon name={page} />
            <span>{gamePageTitle(page)}</span>
            <Icon name="forward" />
          </button>
        ))}
      </div>
    </div>
  );
}

export function useScales(): Scales {
  return useMemo(() => scaleSender(), []);
}
