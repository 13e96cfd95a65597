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
import { watchRest } from '../hooks/rest';
import { AlphaRenderer, clipVideo, holdAtEnd, LOG_WORDS, wasLetGo } from './alpha-video';
import { reducedMotion } from './motion';
import { releaseMedia } from './release-media';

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

type FrameVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

// The player of one clip: a muted looping video drawn onto a canvas of half
// its width, once per frame the video presents (not once per page frame:
// under software rendering each draw costs a composite of the window),
// paused while the document is hidden. While the window rests (rest.ts) the
// clip plays its pass to the end and holds that frame; it loops on from
// there when the player is back.
export function createIdlePlayer(address: string, onFail: () => void, onLive: () => void): IdlePlayer {
  const video: FrameVideo = clipVideo({ loop: true, crossOrigin: true });
  video.src = address;
  let stage: Element | null = null;
  let canvas: HTMLCanvasElement | null = null;
  let renderer: { gl: AlphaRenderer; texture: WebGLTexture } | null = null;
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
  const next = () => {
    frame = video.requestVideoFrameCallback ? video.requestVideoFrameCallback(draw) : requestAnimationFrame(draw);
  };
  const cancel = () => (video.cancelVideoFrameCallback ? video.cancelVideoFrameCallback(frame) : cancelAnimationFrame(frame));
  const draw = () => {
    if (closed || !renderer) return;
    next();
    if (video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
    try {
      renderer.gl.upload(renderer.texture, video, true);
      // The still picture stays until her first frame is really there.
      if (!renderer.gl.holdsFrame(renderer.texture)) return;
      renderer.gl.draw(renderer.texture, video);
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
    try {
      const gl = new AlphaRenderer(made, LOG_WORDS);
      renderer = { gl, texture: gl.createTexture() };
    } catch {
      return;
    }
    canvas = made;
    placeCanvas();
    next();
  });
  // A held clip that let go of its source at its end fails the element;
  // its canvas holds the frame, and the source comes back with the next pass.
  video.addEventListener('error', () => {
    if (!wasLetGo(video)) fail();
  });
  document.addEventListener('visibilitychange', onVisibility);
  const unwatchRest = watchRest(({ resting }) => {
    if (!holdAtEnd(video, resting) || !renderer) return;
    cancel();
    next();
  });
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
      unwatchRest();
      cancel();
      releaseMedia(video);
      stage?.classList.remove('is-idle');
      canvas?.remove();
      renderer?.gl.release([renderer.texture]);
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
    reducedMotion,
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
