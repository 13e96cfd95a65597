// The capture and pin views. A capture window shows its display's frozen
// picture and lets the player draw one selection (which may span displays)
// and annotate it; every window of the session shows the same state, sent
// whole through the core after each change. The window holding the
// selection's bottom-right corner shows the size label and the toolbar. An
// output renders the selection with its shapes and hands the pixels to the
// core. A pin window shows one pinned picture; the player drags, zooms and
// closes it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { useKeyDown } from '../../hooks/use-key-down';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { CaptureModel, HANDLES, type Handle } from './capture-model';
import {
  type CaptureScreen,
  clamp,
  intersect,
  labelPlace,
  outputDensity,
  ownerScreen,
  parseScreens,
  parseSelection,
  type Point,
  type Rect,
  screenHolds,
} from './geometry';
import { PinGesture, pinZoomSize, type PinAct } from './pin-gesture';
import { readRawImage, rawToCanvas, renderOutput } from './render-output';
import { drawShape, type RenderSource, TEXT_FONT, toolSpec } from './shapes';
import { TextArea } from '../../widgets/text-field';
import { NoticeIcon } from '../../widgets/toast';
import { Toolbar, TOOLBAR_KEYS, type ToolbarAction } from './toolbar';
import './capture.css';

type Texts = Record<string, string>;

const ARROWS: Partial<Record<string, [number, number]>> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
type OutputCommand = 'capture_to_clipboard' | 'capture_to_file' | 'capture_open_with' | 'capture_to_pin';

// A copy succeeds without a window of its own (a save asks where, a pin and
// an open show the picture) and the core closes every capture window the
// moment it has: the selection flashes this long first, so that the player
// sees it taken. A quarter second went by unnoticed when tried: the flash
// holds for a moment before it fades, and the tool closes after it.
export const COPY_SIGN_MS = 600;

// The size label's height: its 18 px line and 2 px above and below (capture.css).
const LABEL_HEIGHT = 22;

let measuring: CanvasRenderingContext2D | null = null;

// Sizes the text box to its text in the text font of `fontPx` CSS pixels:
// the widest line and one font size more, and 1.25 × the font size a line
// (its text area never wraps nor scrolls a line out of sight).
export function fitTextBox(box: HTMLTextAreaElement, fontPx: number): void {
  measuring ??= document.createElement('canvas').getContext('2d');
  if (!measuring) return;
  measuring.font = `${fontPx}px ${TEXT_FONT}`;
  const lines = box.value.split('\n');
  const widest = Math.max(...lines.map((line) => measuring!.measureText(line).width));
  box.style.width = `${widest + fontPx + 6}px`;
  box.style.height = `${lines.length * fontPx * 1.25 + 2}px`;
}

export function textOf(texts: Texts, key: string): string {
  const text = texts[key];
  if (text === undefined) throw new Error(`Missing player copy: ${key}`);
  return text;
}

// A mount failure closes the whole capture (the shell does the same for
// failures before the view renders).
function failMount(error: unknown, command: 'capture_cancel' | 'pin_close') {
  logEvent('app', 'mount_failed', null, { message: errorMessage(error) }, 'error');
  void invoke(command);
}

interface Mounted {
  model: CaptureModel;
  texts: Texts;
  shot: HTMLCanvasElement;
  session: string;
  // The `selection` parameter, taken once the window is ready.
  preset: Rect | null;
}

function readParams() {
  const params = new URLSearchParams(location.search);
  const screen = Number(params.get('screen'));
  const screens = parseScreens(params.get('screens') ?? '', screen);
  return { session: params.get('session') ?? '', screen, screens, selection: params.get('selection') };
}

export function CaptureView(_props: ViewProps) {
  const [mounted, setMounted] = useState<Mounted | null>(null);
  useEffect(() => {
    let live = true;
    (async () => {
      const { session, screen, screens, selection } = readParams();
      const [texts, picture] = await Promise.all([invoke('capture_texts'), readRawImage(`capture/${session}/${screen}`)]);
      for (const key of TOOLBAR_KEYS) textOf(texts, key);
      const unit = screens[screen]!.w / window.innerWidth;
      const model = new CaptureModel(screens, screen, unit, null);
      const preset = parseSelection(selection, model.bounds);
      if (!live) return;
      setMounted({ model, texts, shot: rawToCanvas(picture), session, preset });
    })().catch((error) => failMount(error, 'capture_cancel'));
    return () => {
      live = false;
    };
  }, []);
  if (!mounted) return <div class="capture-stage" />;
  return <CaptureStage {...mounted} />;
}

function CaptureStage({ model, texts, shot, session, preset }: Mounted) {
  const [, setVersion] = useState(0);
  const redraw = useCallback(() => setVersion((v) => v + 1), []);
  const shotHost = useRef<HTMLDivElement>(null);
  const notes = useRef<HTMLCanvasElement>(null);
  const sendTimer = useRef<number | null>(null);
  const outputting = useRef(false);
  const pictures = useRef(new Map<number, Promise<CanvasImageSource>>());
  // The refusal shown; each refusal counts apart, so that one with the same
  // text as the last stays its own 4 s.
  const [toast, setToast] = useState<{ text: string; serial: number } | null>(null);
  const [cursor, setCursor] = useState<Point | null>(null);
  // Where the toolbar stands, so that the size label keeps clear of it.
  const [barBox, setBarBox] = useState<Rect | null>(null);
  const [editor, setEditor] = useState<{ at: { x: number; y: number }; size: number; color: string } | null>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const screen = model.screen;
  const unit = model.unit;

  const send = useCallback(() => {
    const state = model.state();
    invoke('capture_sync', { state }).catch((error) => logEvent('app', 'capture_sync_failed', null, { error: errorMessage(error) }, 'warn'));
  }, [model]);
  // At most one send per frame while a gesture runs.
  const sync = useCallback(() => {
    if (model.gesture) {
      if (sendTimer.current === null)
        sendTimer.current = requestAnimationFrame(() => {
          sendTimer.current = null;
          send();
        });
      return;
    }
    if (sendTimer.current !== null) cancelAnimationFrame(sendTimer.current);
    sendTimer.current = null;
    send();
  }, [model, send]);
  const changed = useCallback(() => {
    redraw();
    sync();
  }, [redraw, sync]);

  // The window may take its display's size after the page started (a window
  // manager places it): D follows the window.
  useEffect(() => {
    const resized = () => {
      model.unit = model.screen.w / window.innerWidth;
      redraw();
    };
    resized();
    window.addEventListener('resize', resized);
    return () => window.removeEventListener('resize', resized);
  }, [model, redraw]);

  useLayoutEffect(() => {
    shot.className = 'capture-shot';
    shotHost.current!.append(shot);
    return () => shot.remove();
  }, [shot]);

  // The other windows' changes; a window that cannot hear them would draw a
  // capture of its own, so a refused subscription ends the capture. Only a
  // window that hears them reports ready (the core then shows it), and only
  // then takes the `selection` parameter: every window reads the same one.
  useBridgeEvent(
    'capture-sync',
    (state) => {
      model.apply(state);
      redraw();
    },
    {
      onListening: () =>
        invoke('capture_ready').then(
          () => {
            if (!preset) return;
            model.selection = preset;
            redraw();
          },
          (error: unknown) => failMount(error, 'capture_cancel'),
        ),
      onFailure: (error) => failMount(error, 'capture_cancel'),
    },
  );

  // The annotations on this screen's part of the selection.
  const visible = model.selection ? intersect(model.selection, screen) : null;
  useEffect(() => {
    const canvas = notes.current;
    if (!canvas) return;
    const list = [...model.shapes, ...(model.draft ? [model.draft] : [])];
    if (!visible || list.length === 0) {
      canvas.width = 0;
      canvas.height = 0;
      canvas.hidden = true;
      return;
    }
    canvas.hidden = false;
    canvas.width = Math.round(visible.w * screen.d);
    canvas.height = Math.round(visible.h * screen.d);
    const ctx = canvas.getContext('2d')!;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(screen.d, 0, 0, screen.d, -visible.x * screen.d, -visible.y * screen.d);
    const source: RenderSource = { base: shot, x: screen.x, y: screen.y, d: screen.d, bounds: screen };
    for (const shape of list) drawShape(ctx, shape, source);
  });

  const commitText = useCallback(() => {
    const box = editorRef.current;
    if (!editor || !box) return;
    const text = box.value.replace(/\s+$/, '');
    setEditor(null);
    if (text) {
      model.commit({ kind: 'text', at: { x: editor.at.x + 2 * unit, y: editor.at.y }, text, color: editor.color, size: editor.size });
      changed();
    }
  }, [editor, model, unit, changed]);

  const pictureOf = useCallback(
    (index: number): Promise<CanvasImageSource> => {
      if (index === model.index) return Promise.resolve(shot);
      let pending = pictures.current.get(index);
      if (!pending) {
        pending = readRawImage(`capture/${session}/${index}`).then(rawToCanvas);
        // A failed fetch is forgotten: the next output tries again.
        pending.catch(() => pictures.current.delete(index));
        pictures.current.set(index, pending);
      }
      return pending;
    },
    [model, shot, session],
  );

  const output = useCallback(
    async (command: OutputCommand) => {
      commitText();
      const sel = model.selection;
      if (outputting.current || !sel) return;
      outputting.current = true;
      // The picture is rendered while the sign shows; every other output
      // press meanwhile finds the flag set and does nothing.
      const copy = command === 'capture_to_clipboard';
      if (copy) {
        model.copying = true;
        changed();
      }
      const sign = copy && new Promise((shown) => setTimeout(shown, COPY_SIGN_MS));
      try {
        const body = await renderOutput(sel, model.shapes, { screens: model.screens, picture: pictureOf });
        await sign;
        await invoke('capture_remember', { x: sel.x, y: sel.y, width: sel.w, height: sel.h });
        await invoke(command, body);
      } catch (error) {
        const text = errorMessage(error);
        logEvent('app', 'capture_output_failed', null, { command, error: text }, 'error');
        setToast((last) => ({ text, serial: (last?.serial ?? 0) + 1 }));
      } finally {
        outputting.current = false;
        if (model.copying) {
          model.copying = false;
          changed();
        }
      }
    },
    [commitText, model, pictureOf, changed],
  );

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), 4000);
    return () => clearTimeout(timer);
  }, [toast]);

  const cancel = useCallback(() => {
    invoke('capture_cancel').catch((error) => logEvent('app', 'capture_cancel_failed', null, { error: errorMessage(error) }, 'error'));
  }, []);

  const act = useCallback(
    (action: ToolbarAction) => {
      if (action.kind !== 'tier' && action.kind !== 'color') commitText();
      switch (action.kind) {
        case 'tool':
          model.chooseTool(action.tool);
          break;
        case 'tier':
          model.tier = action.tier;
          break;
        case 'color':
          model.color = action.color;
          break;
        case 'undo':
          model.undo();
          break;
        case 'redo':
          model.redo();
          break;
        case 'fullScreen':
          model.fullScreen();
          break;
        case 'cancel':
          return cancel();
        case 'output':
          return void output(action.command);
      }
      changed();
    },
    [commitText, model, changed, cancel, output],
  );

  const pointOf = (e: PointerEvent | MouseEvent) => model.pointOf(e.clientX, e.clientY);
  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('.capture-toolbar, textarea')) return;
    const handle = (e.target as HTMLElement).dataset.handle as Handle | undefined;
    const p = pointOf(e);
    if (model.tool === 'text' && editor) commitText();
    const captures = model.press(p, handle ? { handle } : 'body');
    if (captures) {
      (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
      e.preventDefault();
    }
    changed();
  };
  const onPointerMove = (e: PointerEvent) => {
    const p = pointOf(e);
    model.point(p);
    setCursor(model.cursor());
    if (!model.gesture) return;
    model.follow(p);
    changed();
  };
  const onPointerUp = () => {
    if (!model.gesture) return;
    const textAt = model.release();
    if (textAt) {
      const size = Math.round(toolSpec('text').sizes[model.tier] * unit);
      setEditor({ at: textAt, size, color: model.color });
    }
    setCursor(model.cursor());
    changed();
  };
  const onDoubleClick = (e: MouseEvent) => {
    if (model.tool || !model.selection || (e.target as HTMLElement).closest('.capture-toolbar')) return;
    const p = pointOf(e);
    const s = model.selection;
    if (p.x >= s.x && p.x <= s.x + s.w && p.y >= s.y && p.y <= s.y + s.h) void output('capture_to_clipboard');
  };

  useKeyDown((e) => {
    if ((e.target as HTMLElement | null)?.closest?.('textarea')) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const arrow = ARROWS[e.key];
    if (e.key === 'Escape') cancel();
    else if (e.key === 'Enter' && model.selection && !model.gesture) void output('capture_to_clipboard');
    else if (ctrl && e.key.toLowerCase() === 's' && model.selection) void output('capture_to_file');
    else if (ctrl && e.key.toLowerCase() === 'z') act({ kind: e.shiftKey ? 'redo' : 'undo' });
    else if (ctrl && e.key.toLowerCase() === 'y') act({ kind: 'redo' });
    else if (!ctrl && arrow && model.selection && !model.gesture) {
      model.nudgeSelection(...arrow);
      changed();
    } else if (!ctrl && arrow) {
      // The loupe's cursor steps a device pixel at a time; a gesture under
      // way follows it.
      model.nudgeCursor(...arrow);
      setCursor(model.cursor());
      if (model.gesture) changed();
    } else return;
    e.preventDefault();
  });

  useLayoutEffect(() => editorRef.current?.focus(), [editor]);
  // The box grows with its text at every input, a composition's included.
  useLayoutEffect(() => {
    const box = editorRef.current;
    if (!box || !editor) return undefined;
    const fit = () => fitTextBox(box, editor.size / unit);
    fit();
    box.addEventListener('input', fit);
    return () => box.removeEventListener('input', fit);
  }, [editor, unit]);

  const sel = model.selection;
  const owner = sel !== null && ownerScreen(model.screens, sel) === model.index;
  // Preact takes style numbers as they are: lengths carry their unit.
  const px = (v: number) => `${v}px`;
  const box = (r: Rect) => ({ left: (r.x - screen.x) / unit, top: (r.y - screen.y) / unit, width: r.w / unit, height: r.h / unit });
  const css = (r: Rect) => {
    const b = box(r);
    return { left: px(b.left), top: px(b.top), width: px(b.width), height: px(b.height) };
  };
  const n = sel ? box(sel) : null;
  const win = { w: window.innerWidth, h: window.innerHeight };
  const creatingHere = model.gesture?.mode === 'new';
  const density = sel ? outputDensity(model.screens, sel) : 1;
  const label = sel ? `${Math.round(sel.w * density)} × ${Math.round(sel.h * density)}` : '';
  const barShown = owner && n !== null && !model.otherCreating && !creatingHere;
  const labelAt = n ? labelPlace({ x: n.left, y: n.top, w: n.width, h: n.height }, { w: label.length * 7 + 14, h: LABEL_HEIGHT }, win, barShown ? barBox : null) : null;

  const handleOff = (h: Handle) => {
    if (!sel) return true;
    const x = h.includes('w') ? sel.x : h.includes('e') ? sel.x + sel.w : sel.x + sel.w / 2;
    const y = h.includes('n') ? sel.y : h.includes('s') ? sel.y + sel.h : sel.y + sel.h / 2;
    return x < screen.x || y < screen.y || x > screen.x + screen.w || y > screen.y + screen.h;
  };

  return (
    <div
      class="capture-stage"
      data-tool={model.tool ?? ''}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onPointerLeave={() => model.gesture || setCursor(null)}
      onDblClick={onDoubleClick}
    >
      <div class="capture-shot-host" ref={shotHost} />
      <canvas
        class="capture-notes"
        ref={notes}
        style={visible ? css(visible) : undefined}
      />
      <div class="capture-dim" hidden={visible !== null} />
      {visible && n && (
        <div class={model.copying ? 'capture-frame is-copied' : 'capture-frame'} style={sel ? css(sel) : undefined}>
          {HANDLES.map((h) => (
            <span key={h} class={`capture-handle is-${h}`} data-handle={h} hidden={handleOff(h)} />
          ))}
        </div>
      )}
      {owner && labelAt && (
        <div class="capture-size" style={{ left: px(labelAt.x), top: px(labelAt.y) }}>
          {label}
        </div>
      )}
      {barShown && n && (
        <Toolbar texts={texts} model={model} selection={{ x: n.left, y: n.top, w: n.width, h: n.height }} act={act} onPlace={setBarBox} />
      )}
      {editor && (
        <TextArea
          inputRef={editorRef}
          class="capture-text"
          label={textOf(texts, 'capture.text')}
          placeholder=""
          spellcheck={false}
          rows={1}
          style={{
            left: px((editor.at.x - screen.x) / unit - 1),
            top: px((editor.at.y - screen.y) / unit - 1),
            font: `${editor.size / unit}px ${TEXT_FONT}`,
            color: editor.color,
          }}
          onEnter={commitText}
          onEscape={(field) => {
            field.value = '';
            commitText();
          }}
          onBlur={commitText}
        />
      )}
      {!sel && cursor && screenHolds(screen, cursor) && <Loupe shot={shot} screen={screen} at={cursor} unit={unit} />}
      {toast && (
        <div class="capture-toast" role="alert">
          <NoticeIcon />
          <span>{toast.text}</span>
        </div>
      )}
    </div>
  );
}

// The magnifier under the cursor while no selection exists: 15 × 15 pixels
// of the frozen picture at 8 pixels each, a grid, the centre pixel marked,
// and its position and colour.
function Loupe({ shot, screen, at, unit }: { shot: HTMLCanvasElement; screen: CaptureScreen; at: Point; unit: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const px = clamp(Math.round((at.x - screen.x) * screen.d), 0, shot.width - 1);
  const py = clamp(Math.round((at.y - screen.y) * screen.d), 0, shot.height - 1);
  const [r, g, b] = shot.getContext('2d')!.getImageData(px, py, 1, 1).data;
  const colour = `#${[r, g, b].map((v) => (v ?? 0).toString(16).padStart(2, '0')).join('').toUpperCase()}`;
  useEffect(() => {
    const ctx = canvas.current!.getContext('2d')!;
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, 120, 120);
    ctx.drawImage(shot, px - 7, py - 7, 15, 15, 0, 0, 120, 120);
    ctx.strokeStyle = 'rgba(255,255,255,0.2)';
    ctx.lineWidth = 1;
    for (let i = 8; i < 120; i += 8) {
      ctx.beginPath();
      ctx.moveTo(i + 0.5, 0);
      ctx.lineTo(i + 0.5, 120);
      ctx.moveTo(0, i + 0.5);
      ctx.lineTo(120, i + 0.5);
      ctx.stroke();
    }
    ctx.strokeStyle = '#ff3b30';
    ctx.lineWidth = 2;
    ctx.strokeRect(57, 57, 6, 6);
  }, [shot, px, py]);
  const cx = (at.x - screen.x) / unit;
  const cy = (at.y - screen.y) / unit;
  const left = cx + 24 + 120 > window.innerWidth ? cx - 24 - 120 : cx + 24;
  const top = cy + 24 + 120 + 30 > window.innerHeight ? cy - 24 - 120 - 30 : cy + 24;
  return (
    <div class="capture-loupe" style={{ left: `${left}px`, top: `${top}px` }}>
      <canvas ref={canvas} width={120} height={120} />
      <div class="capture-loupe-caption">
        <span class="capture-loupe-at">{`${px}, ${py}`}</span>
        {'  '}
        <span class="capture-loupe-colour">
          <span class="capture-loupe-swatch" style={{ background: colour }} />
          {colour}
        </span>
      </div>
    </div>
  );
}

// The pin view: the picture stretched over its window; a press moved past
// the drag threshold drags, a second press within 400 ms or Escape closes
// (pin-gesture.ts), the wheel zooms around the pointer.
function pinAct(what: PinAct): void {
  if (what === 'close')
    invoke('pin_close').catch((error) => logEvent('app', 'pin_close_failed', null, { error: errorMessage(error) }, 'error'));
  else if (what === 'drag')
    invoke('pin_drag').catch((error) => logEvent('app', 'pin_drag_failed', null, { error: errorMessage(error) }, 'warn'));
}

export function PinView(_props: ViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const [gesture] = useState(() => new PinGesture());
  // The pin takes its keys once its picture shows.
  const [shown, setShown] = useState(false);
  useKeyDown((e) => pinAct(gesture.key(e.key)), { active: shown });
  useEffect(() => {
    const id = new URLSearchParams(location.search).get('id') ?? '';
    let zooms: Promise<unknown> = Promise.resolve();
    let picture: { width: number; height: number } | null = null;
    const onDown = (e: PointerEvent) => {
      if (e.button === 0) pinAct(gesture.down(e.clientX, e.clientY, e.timeStamp));
    };
    const onMove = (e: PointerEvent) => pinAct(gesture.move(e.clientX, e.clientY, (e.buttons & 1) !== 0));
    const onUp = () => gesture.up();
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (!picture) return;
      const r = window.devicePixelRatio || 1;
      const size = pinZoomSize(window.innerWidth * r, e.deltaY, picture);
      if (!size) return;
      const args = { ...size, anchorX: e.clientX * r, anchorY: e.clientY * r };
      zooms = zooms.then(() =>
        invoke('pin_zoom', args).catch((error) => logEvent('app', 'pin_zoom_failed', null, { error: errorMessage(error) }, 'warn')),
      );
    };
    (async () => {
      const image = await readRawImage(`pin/${id}`);
      picture = image;
      const canvas = rawToCanvas(image);
      canvas.className = 'pin-image';
      host.current!.append(canvas);
      window.addEventListener('pointerdown', onDown);
      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onUp);
      window.addEventListener('pointercancel', onUp);
      window.addEventListener('wheel', onWheel, { passive: false });
      setShown(true);
      await invoke('pin_ready');
    })().catch((error) => failMount(error, 'pin_close'));
    return () => {
      window.removeEventListener('pointerdown', onDown);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      window.removeEventListener('wheel', onWheel);
    };
  }, [gesture]);
  return <div class="pin-stage" ref={host} />;
}
