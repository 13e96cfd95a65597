// Idle clips in pages: where a character has an idle clip, it plays over her
// still picture, on a stage as soon as the stage is in view. A clip is a
// video with its opacity packed beside the colour (left half colour, right
// half opacity in the red channel); the player draws it with WebGL onto a
// transparent canvas laid out like the picture. At most three stages play at
// once; a stage that scrolls out of view releases its video and context at
// once and the next visible one starts.
//
// A card's clip plays instead while the pointer rests on the card (the hover
// player, one clip at a time, not counted towards the three).
//
// The slot manager and the hover player take their fetch and player (and
// the slots their visibility source) from their caller, so that they run
// without a page; the page's one manager (`syncIdleClips`, `closeIdleClips`)
// and `createHoverIdle` use `character_idle`, the WebGL player and, for the
// slots, an intersection observer with a margin of 80 px.
import { invoke } from '../bridge';
import './idle-clips.css';
import { logEvent } from '../logging';
import { errorMessage } from '../player-errors';

export const ACTIVE_LIMIT = 3;

export interface IdleClip {
  id: string;
  url: string;
}

export interface IdlePlayer {
  attach(stage: Element): void;
  close(): void;
}

interface ClipSource {
  fetch(clip: IdleClip): Promise<string>;
  player(address: string, onFail: () => void, onLive: () => void): IdlePlayer;
}

export interface IdleSlotsDeps extends ClipSource {
  observe(stage: Element): void;
  unobserve(stage: Element): void;
}

type SlotState = 'idle' | 'fetching' | 'playing' | 'failed';

interface Slot {
  key: string;
  clip: IdleClip;
  stage: Element;
  visible: boolean;
  state: SlotState;
  ticket: number;
  player: IdlePlayer | null;
}

// The attributes that mark a visible-stage clip (escaped by the renderer).
export function idleAttrs(clip: IdleClip | null, slot = ''): Record<string, string> {
  if (!clip) return {};
  return { 'data-idle': clip.id, 'data-idle-url': clip.url, ...(slot ? { 'data-idle-slot': slot } : {}) };
}

// The attributes that mark a card's hover clip (escaped by the renderer).
export function hoverIdleAttrs(clip: IdleClip | null): Record<string, string> {
  if (!clip) return {};
  return { 'data-hover-idle': clip.id, 'data-hover-idle-url': clip.url };
}

const logIdleFailed = (clip: IdleClip, error: unknown) =>
  logEvent('app', 'idle_failed', clip.id, { error: errorMessage(error) }, 'warn');

export class IdleSlots {
  private slots = new Map<string, Slot>();
  private byStage = new Map<Element, Slot>();
  private active = 0;

  constructor(private readonly deps: IdleSlotsDeps) {}

  // Matches the slots to the stages inside the container; starts what may.
  sync(container: ParentNode): void {
    const seen = new Set<string>();
    for (const stage of container.querySelectorAll('[data-idle]')) {
      const id = stage.getAttribute('data-idle') ?? '';
      const url = stage.getAttribute('data-idle-url') ?? '';
      if (!url) continue;
      const key = `${id}/${stage.getAttribute('data-idle-slot') ?? ''}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const known = this.slots.get(key);
      if (!known) {
        const slot: Slot = { key, clip: { id, url }, stage, visible: false, state: 'idle', ticket: 0, player: null };
        this.slots.set(key, slot);
        this.byStage.set(stage, slot);
        this.deps.observe(stage);
        continue;
      }
      known.clip = { id, url };
      if (known.stage !== stage) {
        this.deps.unobserve(known.stage);
        this.byStage.delete(known.stage);
        known.stage = stage;
        this.byStage.set(stage, known);
        this.deps.observe(stage);
        known.player?.attach(stage);
      }
    }
    for (const slot of [...this.slots.values()]) if (!seen.has(slot.key)) this.remove(slot);
    this.pump();
  }

  // The visibility source reports a stage.
  visibility(stage: Element, visible: boolean): void {
    const slot = this.byStage.get(stage);
    if (!slot) return;
    slot.visible = visible;
    if (!visible) this.stop(slot);
    this.pump();
  }

  close(): void {
    for (const slot of [...this.slots.values()]) this.remove(slot);
  }

  states(): Record<string, SlotState> {
    return Object.fromEntries([...this.slots.values()].map((s) => [s.key, s.state]));
  }

  private remove(slot: Slot): void {
    this.stop(slot);
    this.deps.unobserve(slot.stage);
    this.slots.delete(slot.key);
    this.byStage.delete(slot.stage);
  }

  private pump(): void {
    for (const slot of this.slots.values()) {
      if (this.active >= ACTIVE_LIMIT) return;
      if (slot.visible && slot.state === 'idle') this.start(slot);
    }
  }

  private start(slot: Slot): void {
    slot.state = 'fetching';
    this.active += 1;
    const ticket = ++slot.ticket;
    const failed = () => {
      if (slot.ticket !== ticket) return;
      slot.player?.close();
      slot.player = null;
      slot.state = 'failed';
      this.active -= 1;
      this.pump();
    };
    this.deps.fetch(slot.clip).then(
      (address) => {
        if (slot.ticket !== ticket) return;
        slot.player = this.deps.player(address, failed, () => {});
        slot.state = 'playing';
        slot.player.attach(slot.stage);
      },
      (error: unknown) => {
        if (slot.ticket !== ticket) return;
        logIdleFailed(slot.clip, error);
        failed();
      },
    );
  }

  private stop(slot: Slot): void {
    if (slot.state === 'idle') return;
    slot.ticket += 1;
    slot.player?.close();
    slot.player = null;
    if (slot.state !== 'failed') this.active -= 1;
    slot.state = 'idle';
  }
}

const VERTEX = `attribute vec2 p; varying vec2 uv;
void main() { uv = vec2((p.x + 1.0) / 2.0, (1.0 - p.y) / 2.0); gl_Position = vec4(p, 0.0, 1.0); }`;
// Colour from the left half, opacity from the red of the right half, each
// kept half a texel inside its half; written premultiplied.
const FRAGMENT = `precision mediump float; varying vec2 uv; uniform sampler2D frame; uniform float texel;
void main() {
  float cu = clamp(uv.x / 2.0, texel / 2.0, 0.5 - texel / 2.0);
  float au = clamp(0.5 + uv.x / 2.0, 0.5 + texel / 2.0, 1.0 - texel / 2.0);
  vec3 colour = texture2D(frame, vec2(cu, uv.y)).rgb;
  float alpha = texture2D(frame, vec2(au, uv.y)).r;
  gl_FragColor = vec4(colour * alpha, alpha);
}`;

interface Gl {
  gl: WebGLRenderingContext;
  program: WebGLProgram;
  buffer: WebGLBuffer;
  texture: WebGLTexture;
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
  gl.deleteShader(shader);
  return null;
}

// The GL side of a player; null when the context, a shader or the link fails
// (everything made so far is deleted).
function setUpGl(canvas: HTMLCanvasElement, videoWidth: number): Gl | null {
  const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false });
  if (!gl) return null;
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
  const program = vertex && fragment ? gl.createProgram() : null;
  if (program && vertex && fragment) {
    gl.attachShader(program, vertex);
    gl.attachShader(program, fragment);
    gl.linkProgram(program);
  }
  if (vertex) gl.deleteShader(vertex);
  if (fragment) gl.deleteShader(fragment);
  if (!program || !gl.getProgramParameter(program, gl.LINK_STATUS)) {
    if (program) gl.deleteProgram(program);
    return null;
  }
  const buffer = gl.createBuffer();
  const texture = gl.createTexture();
  if (!buffer || !texture) {
    gl.deleteProgram(program);
    return null;
  }
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const p = gl.getAttribLocation(program, 'p');
  gl.enableVertexAttribArray(p);
  gl.vertexAttribPointer(p, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.uniform1f(gl.getUniformLocation(program, 'texel'), 1 / videoWidth);
  gl.clearColor(0, 0, 0, 0);
  return { gl, program, buffer, texture };
}

// The player of one clip: a muted looping video drawn onto a canvas of half
// its width, paused while the document is hidden.
export function createIdlePlayer(address: string, onFail: () => void, onLive: () => void): IdlePlayer {
  const video = document.createElement('video');
  video.muted = true;
  video.loop = true;
  video.playsInline = true;
  video.crossOrigin = 'anonymous';
  video.preload = 'auto';
  video.src = address;
  let stage: Element | null = null;
  let canvas: HTMLCanvasElement | null = null;
  let gl: Gl | null = null;
  let frame = 0;
  let live = false;
  let closed = false;

  const play = () => void video.play().catch(() => {});
  const onVisibility = () => (document.hidden ? video.pause() : play());
  const fail = () => {
    if (closed) return;
    player.close();
    onFail();
  };
  const placeCanvas = () => {
    if (!canvas || !stage) return;
    const picture = stage.querySelector('img');
    canvas.className = ['idle-canvas', ...(picture ? [...picture.classList] : []), live ? 'is-live' : ''].filter(Boolean).join(' ');
    if (canvas.parentElement !== stage) stage.appendChild(canvas);
  };
  const draw = () => {
    if (closed || !gl) return;
    frame = requestAnimationFrame(draw);
    if (video.readyState < 2) return;
    try {
      const g = gl.gl;
      g.clear(g.COLOR_BUFFER_BIT);
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, video);
      g.drawArrays(g.TRIANGLE_STRIP, 0, 4);
    } catch {
      fail();
      return;
    }
    if (!live) {
      live = true;
      canvas?.classList.add('is-live');
      stage?.classList.add('is-idle');
      onLive();
    }
  };
  video.addEventListener('loadedmetadata', () => {
    if (closed || canvas || !video.videoWidth) return;
    const made = document.createElement('canvas');
    made.width = Math.max(1, Math.floor(video.videoWidth / 2));
    made.height = video.videoHeight;
    made.addEventListener('webglcontextlost', fail);
    gl = setUpGl(made, video.videoWidth);
    if (!gl) return;
    canvas = made;
    placeCanvas();
    frame = requestAnimationFrame(draw);
  });
  video.addEventListener('error', fail);
  document.addEventListener('visibilitychange', onVisibility);
  play();

  const player: IdlePlayer = {
    attach(next) {
      if (stage && stage !== next) stage.classList.remove('is-idle');
      stage = next;
      if (live) stage.classList.add('is-idle');
      placeCanvas();
    },
    close() {
      if (closed) return;
      closed = true;
      document.removeEventListener('visibilitychange', onVisibility);
      cancelAnimationFrame(frame);
      video.pause();
      video.removeAttribute('src');
      video.load();
      stage?.classList.remove('is-idle');
      canvas?.remove();
      if (gl) {
        gl.gl.deleteTexture(gl.texture);
        gl.gl.deleteBuffer(gl.buffer);
        gl.gl.deleteProgram(gl.program);
        gl.gl.getExtension('WEBGL_lose_context')?.loseContext();
      }
    },
  };
  return player;
}

export const HOVER_DELAY_MS = 120;

export interface HoverIdleDeps extends ClipSource {
  reducedMotion(): boolean;
}

export interface HoverIdle {
  clear(): void;
  sync(): void;
  dispose(): void;
}

// Plays the hover clip of the card under the pointer, inside `container`,
// after the pointer rested on it for a moment; leaving the card stops it.
export function hoverIdleWith(container: Element, cardSelector: string, deps: HoverIdleDeps): HoverIdle {
  let card: Element | null = null;
  let element: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ticket = 0;
  let player: IdlePlayer | null = null;

  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    ticket += 1;
    player?.close();
    player = null;
    card = null;
    element = null;
  };
  const play = (clip: IdleClip, stage: Element, mine: number) => {
    timer = null;
    deps.fetch(clip).then(
      (address) => {
        if (mine !== ticket || !stage.isConnected) return;
        const dropped = () => {
          if (player === started) player = null;
        };
        const started = deps.player(address, dropped, () => {});
        player = started;
        started.attach(stage);
      },
      (error: unknown) => logIdleFailed(clip, error),
    );
  };
  const over = (event: Event) => {
    if (deps.reducedMotion() || (event as PointerEvent).pointerType === 'touch') return;
    const target = event.target instanceof Element ? event.target : null;
    const found = target?.closest(cardSelector);
    if (!found || !container.contains(found)) return;
    const stage = found.querySelector('[data-hover-idle]');
    const id = stage?.getAttribute('data-hover-idle') ?? '';
    const url = stage?.getAttribute('data-hover-idle-url') ?? '';
    if (!stage || !id || !url) return clear();
    if (found === card && stage === element) return;
    clear();
    card = found;
    element = stage;
    const mine = ticket;
    timer = setTimeout(() => play({ id, url }, stage, mine), HOVER_DELAY_MS);
  };
  const out = (event: Event) => {
    const to = (event as PointerEvent).relatedTarget;
    if (card && !(to instanceof Node && card.contains(to))) clear();
  };
  container.addEventListener('pointerover', over);
  container.addEventListener('pointerout', out);
  container.addEventListener('pointerleave', clear);
  return {
    clear,
    sync() {
      if (element && !element.isConnected) clear();
    },
    dispose() {
      clear();
      container.removeEventListener('pointerover', over);
      container.removeEventListener('pointerout', out);
      container.removeEventListener('pointerleave', clear);
    },
  };
}

export function createHoverIdle(container: Element, cardSelector: string): HoverIdle {
  return hoverIdleWith(container, cardSelector, {
    fetch: (clip) => invoke('character_idle', clip),
    player: createIdlePlayer,
    reducedMotion: () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true,
  });
}

let pageSlots: IdleSlots | null = null;
let observer: IntersectionObserver | null = null;

function slotsOfPage(): IdleSlots {
  if (pageSlots) return pageSlots;
  const slots = new IdleSlots({
    fetch: (clip) => invoke('character_idle', clip),
    player: createIdlePlayer,
    // Without an observer no visible-stage clip ever starts.
    observe: (stage) => observer?.observe(stage),
    unobserve: (stage) => observer?.unobserve(stage),
  });
  observer =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver(
          (entries) => {
            for (const entry of entries) slots.visibility(entry.target, entry.isIntersecting);
          },
          { rootMargin: '80px' },
        )
      : null;
  pageSlots = slots;
  return slots;
}

export function syncIdleClips(container: ParentNode): void {
  slotsOfPage().sync(container);
}

export function closeIdleClips(): void {
  pageSlots?.close();
}
