// The shapes that let the pointer fall through the transparent windows: the
// core hit-tests the cursor against the rectangles a page reports with
// `pet_hit_shape`. The pet reporter reads her opaque pixels back from the
// video canvas at a sixth of its size on screen, grows them by a cell, merges
// them into row runs and adds the page elements that take the pointer; the
// chat reporter sends its elements only, or the whole window. Read-backs
// happen only of a frame that changed since the last one read, near the
// pointer or for a short warm period after a change, so an idle character
// costs none.
import { invoke, listen } from '../bridge';
import { logEvent } from '../logging';
import { createReadTarget } from './gl-target';
import { errorMessage } from '../player-errors';

export type Rect = [number, number, number, number];

export const READ_BACK_SCALE = 6;
export const OPAQUE_ALPHA = 32;
export const ACTIVE_INTERVAL_MS = 150;
export const WARM_INTERVAL_MS = 400;
export const WARM_PERIOD_MS = 2500;
// Read-backs timed before their cost is logged (once per page).
const READ_COST_SAMPLES = 5;
export const SEND_DELAY_MS = 100;
export const CLIP_SAMPLE_MS = 450;
export const POINTER_OUT_MS = 1500;

// --- Masks ----------------------------------------------------------------------------------

// Grows every set cell by `radius` cells along its row, then along its column.
export function dilateMask(mask: Uint8Array, width: number, height: number, radius = 1): Uint8Array {
  const rows = new Uint8Array(mask.length);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (!mask[y * width + x]) continue;
      for (let d = Math.max(0, x - radius); d <= Math.min(width - 1, x + radius); d += 1) rows[y * width + d] = 1;
    }
  }
  const out = new Uint8Array(mask.length);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (!rows[y * width + x]) continue;
      for (let d = Math.max(0, y - radius); d <= Math.min(height - 1, y + radius); d += 1) out[d * width + x] = 1;
    }
  }
  return out;
}

// Row runs of set cells, each run that repeats the previous row's run
// exactly extending that run's rectangle down.
export function runRects(mask: Uint8Array, width: number, height: number): Rect[] {
  const rects: Rect[] = [];
  let previous = new Map<string, Rect>();
  for (let y = 0; y < height; y += 1) {
    const current = new Map<string, Rect>();
    let x = 0;
    while (x < width) {
      if (!mask[y * width + x]) {
        x += 1;
        continue;
      }
      const start = x;
      while (x < width && mask[y * width + x]) x += 1;
      const key = `${start}:${x}`;
      const above = previous.get(key);
      if (above) {
        above[3] = y + 1;
        current.set(key, above);
      } else {
        const rect: Rect = [start, y, x, y + 1];
        rects.push(rect);
        current.set(key, rect);
      }
    }
    previous = current;
  }
  return rects;
}

// --- Element rectangles ---------------------------------------------------------------------

// An empty value is what a document without style computation reports.
const VISIBLE_OVERFLOW = new Set(['visible', '']);

type Box = { left: number; top: number; right: number; bottom: number };

const within = (inner: Box, outer: Box | null) =>
  outer !== null &&
  inner.left >= outer.left - 1 &&
  inner.top >= outer.top - 1 &&
  inner.right <= outer.right + 1 &&
  inner.bottom <= outer.bottom + 1;

const intersect = (a: Box, b: Box): Box => ({
  left: Math.max(a.left, b.left),
  top: Math.max(a.top, b.top),
  right: Math.min(a.right, b.right),
  bottom: Math.min(a.bottom, b.bottom),
});

// The boxes of the elements under `root` that take the pointer, cut to what
// shows of them; boxes inside a counted ancestor's box add nothing.
export function domRects(root: Element, leaveOut: Element | null, width: number, height: number): Rect[] {
  const rects: Rect[] = [];
  const window: Box = { left: 0, top: 0, right: width, bottom: height };
  const visit = (element: Element, clip: Box, enclosing: Box | null) => {
    if (element === leaveOut || element.hasAttribute('hidden')) return;
    const style = getComputedStyle(element);
    if (style.display === 'none') return;
    const r = element.getBoundingClientRect();
    const box: Box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    // Paint containment (which `content-visibility: auto` implies) keeps the
    // children inside the box too, so a contained element off screen is
    // skipped whole: a long conversation costs what shows of it.
    const clips =
      !VISIBLE_OVERFLOW.has(style.overflowX) ||
      !VISIBLE_OVERFLOW.has(style.overflowY) ||
      style.contentVisibility === 'auto' ||
      /paint|strict|content/.test(style.contain);
    const takes = style.pointerEvents !== 'none' && style.visibility !== 'hidden';
    let inner = clip;
    if (clips) {
      inner = intersect(clip, box);
      if (inner.right <= inner.left || inner.bottom <= inner.top) return;
    }
    let next = enclosing;
    if (takes && r.width > 0 && r.height > 0) {
      if (!within(box, enclosing)) {
        const cut = intersect(box, clip);
        const rect: Rect = [
          Math.max(0, Math.floor(cut.left)),
          Math.max(0, Math.floor(cut.top)),
          Math.min(window.right, Math.ceil(cut.right)),
          Math.min(window.bottom, Math.ceil(cut.bottom)),
        ];
        if (rect[2] > rect[0] && rect[3] > rect[1]) rects.push(rect);
      }
      if (clips) return;
      next = box;
    }
    for (const child of element.children) visit(child, inner, next);
  };
  for (const child of root.children) visit(child, window, null);
  return rects;
}

// --- When the pet's shape is read ------------------------------------------------------------

// Whether a drawn frame is read back: `read` now; `later` when it is due but
// came too soon after the last read (one more draw is asked when the interval
// is over, so that her last frame before she stands still is read too);
// `skip` when nothing new would be learnt or nobody needs it.
export type ReadStep = 'read' | 'later' | 'skip';

// The read-back's timing, on the caller's clock. A read is only worth its
// cost when the picture differs from the one read last (a new video frame,
// another clip, another size) or her box moved; and it is only needed while
// the pointer is near her (the core hit-tests then), at most every 150 ms,
// or every 400 ms for a short warm period after a change.
export function hitReadGate(now: number) {
  let stale = true;
  let near = false;
  let lastRead = -Infinity;
  let warmUntil = now + WARM_PERIOD_MS;
  const wanted = (at: number) => stale && (near || at <= warmUntil);
  const interval = () => (near ? ACTIVE_INTERVAL_MS : WARM_INTERVAL_MS);
  return {
    // A frame was drawn; `changed`: its picture differs from the last drawn.
    drawn(changed: boolean, at: number): ReadStep {
      if (changed) stale = true;
      if (!wanted(at)) return 'skip';
      if (at - lastRead < interval()) return 'later';
      lastRead = at;
      stale = false;
      return 'read';
    },
    // Whether a draw should be asked for now (the pointer came near, or a
    // deferred read is due).
    due(at: number): boolean {
      return wanted(at) && at - lastRead >= interval();
    },
    // How long after `at` a read that came too soon is due.
    wait(at: number): number {
      return Math.max(0, lastRead + interval() - at);
    },
    setNear(value: boolean): void {
      near = value;
    },
    // Her box moved or her clip changed: read again for a while, at once.
    warm(at: number): void {
      warmUntil = Math.max(warmUntil, at + WARM_PERIOD_MS);
      lastRead = -Infinity;
      stale = true;
    },
  };
}

// --- Sending ---------------------------------------------------------------------------------

const windowSize = (): [number, number] => [Math.ceil(window.innerWidth), Math.ceil(window.innerHeight)];

// A shape with more rectangles than the core takes becomes the whole window.
export function shapeRects(rects: Rect[], width: number, height: number): Rect[] {
  const cut = rects
    .map((r): Rect => [Math.max(0, r[0]), Math.max(0, r[1]), Math.min(width, r[2]), Math.min(height, r[3])])
    .filter((r) => r[2] > r[0] && r[3] > r[1]);
  return cut.length > 4 * height ? [[0, 0, width, height]] : cut;
}

interface Sender {
  ask(): void;
  forget(): void;
  sendNow(): void;
  outdate(): void;
  dispose(): void;
}

// The shared part of both reporters: element rectangles kept until a change
// or a resize, sends 100 ms after the last change, one call at a time, and
// nothing sent twice.
function shapeSender(
  root: Element,
  leaveOut: Element | null,
  shape: (elements: () => Rect[]) => Rect[] | null,
  failure: string,
): Sender {
  let disposed = false;
  let timer = 0;
  let sending = false;
  let due = false;
  let lastSent = '';
  let elements: { rects: Rect[]; size: string } | null = null;
  const cachedElements = () => {
    const [width, height] = windowSize();
    const size = `${width}x${height}`;
    if (!elements || elements.size !== size) elements = { rects: domRects(root, leaveOut, width, height), size };
    return elements.rects;
  };
  const send = async () => {
    timer = 0;
    if (disposed || document.visibilityState === 'hidden') return;
    if (sending) {
      due = true;
      return;
    }
    const [width, height] = windowSize();
    if (width <= 0 || height <= 0) return;
    const rects = shape(cachedElements);
    if (!rects) return;
    const body = { width, height, rects: shapeRects(rects, width, height) };
    const text = JSON.stringify(body);
    if (text === lastSent) return;
    sending = true;
    try {
      await invoke('pet_hit_shape', body);
      lastSent = text;
    } catch (error) {
      logEvent('player', failure, null, { error: errorMessage(error) }, 'warn');
    } finally {
      sending = false;
    }
    if (due && !disposed) {
      due = false;
      sender.ask();
    }
  };
  const observer = new MutationObserver(() => sender.outdate());
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'open'] });
  const onLoad = (event: Event) => {
    if (event.target instanceof HTMLImageElement) sender.outdate();
  };
  root.addEventListener('load', onLoad, true);
  const onVisible = () => {
    if (document.visibilityState === 'visible') sender.ask();
  };
  document.addEventListener('visibilitychange', onVisible);
  const sender: Sender = {
    ask() {
      if (disposed || document.visibilityState === 'hidden') return;
      if (sending) {
        due = true;
        return;
      }
      if (timer === 0) timer = window.setTimeout(() => void send(), SEND_DELAY_MS);
    },
    forget() {
      lastSent = '';
    },
    sendNow() {
      window.clearTimeout(timer);
      void send();
    },
    outdate() {
      elements = null;
      sender.ask();
    },
    dispose() {
      disposed = true;
      window.clearTimeout(timer);
      observer.disconnect();
      root.removeEventListener('load', onLoad, true);
      document.removeEventListener('visibilitychange', onVisible);
    },
  };
  return sender;
}

function watchSizes(elements: Element[], onResize: () => void): () => void {
  const observer = new ResizeObserver(onResize);
  for (const element of elements) observer.observe(element);
  window.addEventListener('resize', onResize);
  return () => {
    observer.disconnect();
    window.removeEventListener('resize', onResize);
  };
}

// --- The chat's reporter -------------------------------------------------------------------

export function chatHitShape(root: Element, wholeWindow: () => boolean) {
  const sender = shapeSender(
    root,
    null,
    (elements) => {
      if (wholeWindow()) {
        const [width, height] = windowSize();
        return [[0, 0, width, height]];
      }
      return elements();
    },
    'chat_hit_failed',
  );
  const stopSizes = watchSizes([root], () => sender.outdate());
  sender.ask();
  return {
    refresh(force = true) {
      if (!force) {
        sender.outdate();
        return;
      }
      sender.forget();
      sender.outdate();
      sender.sendNow();
    },
    dispose() {
      stopSizes();
      sender.dispose();
    },
  };
}

// --- The pet's reporter ----------------------------------------------------------------------

interface ReadTarget {
  width: number;
  height: number;
  texture: WebGLTexture;
  framebuffer: WebGLFramebuffer;
  pixels: Uint8Array<ArrayBuffer>;
  mask: Uint8Array;
}

export interface PetHitShape {
  // A frame was drawn on the canvas; `changed`: its picture differs from the
  // one drawn before it; `display`: the canvas's pixels on screen, which the
  // read-back's cells divide (its backing may hold fewer).
  capture(gl: WebGLRenderingContext, changed: boolean, display: readonly [number, number]): void;
  covers(x: number, y: number): boolean;
  sampleClip(): void;
  dispose(): void;
}

// The mask of opaque cells, top row first (read-backs come bottom first).
export function opaqueMask(
  pixels: Uint8Array,
  width: number,
  height: number,
  into: Uint8Array = new Uint8Array(width * height),
): Uint8Array {
  for (let y = 0; y < height; y += 1) {
    const source = (height - 1 - y) * width;
    for (let x = 0; x < width; x += 1) into[y * width + x] = (pixels[(source + x) * 4 + 3] ?? 0) > OPAQUE_ALPHA ? 1 : 0;
  }
  return into;
}

// Cell rectangles to page pixels through the canvas's on-page box.
export function cellsToPage(rects: Rect[], box: { left: number; top: number; width: number; height: number }, cellsW: number, cellsH: number): Rect[] {
  const cw = box.width / cellsW;
  const ch = box.height / cellsH;
  return rects.map((r) => [
    Math.floor(box.left + r[0] * cw),
    Math.floor(box.top + r[1] * ch),
    Math.ceil(box.left + r[2] * cw),
    Math.ceil(box.top + r[3] * ch),
  ]);
}

export function petHitShape(
  stage: HTMLElement,
  canvas: HTMLCanvasElement,
  redraw: () => void,
  onPointer?: (inside: boolean) => void,
): PetHitShape {
  let disposed = false;
  let broken = false;
  let character: Rect[] | null = null;
  const gate = hitReadGate(performance.now());
  // What the first read-backs cost, logged once per page for the benchmark.
  const readCost = { count: 0, totalMs: 0, maxMs: 0, logged: false };
  let inside = false;
  let target: ReadTarget | null = null;
  let targetGl: WebGLRenderingContext | null = null;
  let deferred = 0;
  let sampleTimer = 0;
  let outTimer = 0;

  const sender = shapeSender(stage, canvas, (elements) => (character ? [...character, ...elements()] : null), 'pet_hit_failed');
  const stopSizes = watchSizes([stage], () => {
    gate.warm(performance.now());
    sender.outdate();
  });

  // A lost context takes the read-back target with it, for good.
  const onLost = () => {
    broken = true;
    character = null;
    target = null;
  };
  canvas.addEventListener('webglcontextlost', onLost);

  const setInside = (value: boolean) => {
    if (value === inside) return;
    inside = value;
    stage.classList.toggle('is-pointer-in', value);
    onPointer?.(value);
  };
  const stops: (() => void)[] = [];
  const follow = <E extends 'pet-pointer' | 'pet-hit-active'>(event: E, handler: (value: boolean) => void) => {
    listen(event, (e) => {
      if (!disposed) handler(e.payload === true);
    }).then(
      (stop) => (disposed ? stop() : stops.push(stop)),
      (error: unknown) => logEvent('player', 'pet_hit_failed', null, { error: errorMessage(error) }, 'warn'),
    );
  };
  follow('pet-pointer', (value) => {
    window.clearTimeout(outTimer);
    outTimer = 0;
    if (value) setInside(true);
    else outTimer = window.setTimeout(() => setInside(false), POINTER_OUT_MS);
  });
  follow('pet-hit-active', (value) => {
    gate.setNear(value);
    if (value && gate.due(performance.now())) redraw();
  });

  const freeTarget = () => {
    if (target && targetGl && !targetGl.isContextLost()) {
      targetGl.deleteTexture(target.texture);
      targetGl.deleteFramebuffer(target.framebuffer);
    }
    target = null;
  };
  const ensureTarget = (gl: WebGLRenderingContext, width: number, height: number): ReadTarget => {
    if (target && targetGl === gl && target.width === width && target.height === height) return target;
    freeTarget();
    const bound = gl.getParameter(gl.TEXTURE_BINDING_2D) as WebGLTexture | null;
    const { texture, framebuffer, complete } = createReadTarget(gl, width, height);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.bindTexture(gl.TEXTURE_2D, bound);
    targetGl = gl;
    target = { width, height, texture, framebuffer, pixels: new Uint8Array(width * height * 4), mask: new Uint8Array(width * height) };
    if (!complete) throw new Error('read-back framebuffer incomplete');
    return target;
  };

  const noteReadCost = (ms: number, width: number, height: number) => {
    if (readCost.logged) return;
    readCost.count += 1;
    readCost.totalMs += ms;
    readCost.maxMs = Math.max(readCost.maxMs, ms);
    if (readCost.count < READ_COST_SAMPLES) return;
    readCost.logged = true;
    logEvent('player', 'hit_shape_read_cost', null, {
      reads: readCost.count,
      meanMs: Math.round((readCost.totalMs / readCost.count) * 100) / 100,
      maxMs: Math.round(readCost.maxMs * 100) / 100,
      width,
      height,
    });
  };

  const capture = (gl: WebGLRenderingContext, changed: boolean, display: readonly [number, number]) => {
    if (broken || disposed) return;
    const at = performance.now();
    const step = gate.drawn(changed, at);
    if (step === 'later' && deferred === 0) {
      deferred = window.setTimeout(() => {
        deferred = 0;
        if (!disposed && gate.due(performance.now())) redraw();
      }, gate.wait(at) + 1);
    }
    if (step !== 'read') return;
    const width = Math.max(1, Math.ceil(display[0] / READ_BACK_SCALE));
    const height = Math.max(1, Math.ceil(display[1] / READ_BACK_SCALE));
    try {
      const t = ensureTarget(gl, width, height);
      const started = performance.now();
      gl.bindFramebuffer(gl.FRAMEBUFFER, t.framebuffer);
      gl.viewport(0, 0, width, height);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, t.pixels);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
      const mask = dilateMask(opaqueMask(t.pixels, width, height, t.mask), width, height);
      const r = canvas.getBoundingClientRect();
      character = cellsToPage(runRects(mask, width, height), r, width, height);
      noteReadCost(performance.now() - started, width, height);
      sender.ask();
    } catch (error) {
      broken = true;
      character = null;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      logEvent('player', 'pet_hit_failed', null, { error: errorMessage(error) }, 'warn');
    }
  };

  return {
    capture,
    covers(x, y) {
      if (broken || !character) return false;
      return character.some((r) => x >= r[0] && x < r[2] && y >= r[1] && y < r[3]);
    },
    sampleClip() {
      window.clearTimeout(sampleTimer);
      sampleTimer = window.setTimeout(() => {
        gate.warm(performance.now());
        redraw();
      }, CLIP_SAMPLE_MS);
    },
    dispose() {
      disposed = true;
      for (const timer of [deferred, sampleTimer, outTimer]) window.clearTimeout(timer);
      for (const stop of stops) stop();
      canvas.removeEventListener('webglcontextlost', onLost);
      stopSizes();
      sender.dispose();
      freeTarget();
    },
  };
}
