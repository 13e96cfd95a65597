// The pet's two-slot player: the clip on screen plays in one slot while the
// next one loads in the other, so a switch never shows an empty canvas, and
// an ambient clip that a reply displaced keeps its decoded buffer and comes
// back without loading. Reply clips are handed back and forth with the core:
// acquired before they show (the core names the position to play from),
// released whenever they stop showing, each release answered before the
// next acquisition. `revision` makes the asynchronous steps safe: work begun
// under an older revision stops without effect.
//
// Drawing: a frame is drawn only when the slot on screen presented a new
// video frame, the canvas changed size, a clip switched or `redraw` was
// asked; the compositor (compositor.ts) does the WebGL work, into a backing
// no larger than the clip's own picture (the page's compositor scales it up).
import { recordFrame } from '../../../perf';
import { errorMessage } from '../../../player-errors';
import { clipStop, LOOP_STUCK_MS, type ClipStop } from './clip-end';
import { ClipMemory } from './clip-memory';
import { clipVideo, nearEnd, rewind } from '../../../widgets/alpha-video';
import { Compositor } from './compositor';
import { backingSize, drawingSize } from './geometry';
import {
  abortError,
  HLS_CONFIG,
  loadHls,
  mediaErrorText,
  skipStartGap,
  waitForMedia,
  type HlsClass,
  type HlsPlayer,
} from './media';
import type { ClipSource, PlaybackPlan } from './plan';
import { StreamRecovery } from './stream-recovery';
import { releaseMedia } from '../../../widgets/release-media';

export const HEALTH_INTERVAL_MS = 2000;
// While a clip that does not loop is on screen: how often it is checked for
// having stopped at its end without "ended" (clip-end.ts).
export const END_WATCH_MS = 250;
// How often a loop in its last frames is checked for standing still there.
export const LOOP_END_WATCH_MS = 100;
export const QUALITY_INTERVAL_MS = 5000;
export const STALL_MS = 8000;
export const WARNING_REPEAT_MS = 5000;
const TRIM_CACHE = 64;

export type DiagnosticLevel = 'info' | 'warn' | 'error';

export interface PlayerCallbacks {
  onError(message: string): void;
  onAcquireReply(requestId: string): Promise<number | null>;
  onReleaseReply(requestId: string, position: number): Promise<void>;
  // `changed`: the picture differs from the one drawn before (a new video
  // frame, another clip, size or placement); false for a redraw of the same.
  // `display`: the canvas's size in pixels on screen (its backing may be
  // smaller, the clip's own size).
  onFrameDrawn(gl: WebGLRenderingContext, changed: boolean, display: readonly [number, number]): void;
  onClipCycle(requestId: string): void;
  onClipChanged(requestId: string, duration: number): void;
  onAmbientEnded(requestId: string): void;
  onClipFailed(requestId: string): void;
  onDiagnostic(event: string, requestId: string, data: Record<string, unknown>, level: DiagnosticLevel): void;
}

// What the player says of itself in a few words, for an owner that shows it.
export const STATUS = {
  buffering: '正在缓冲下一段视频…',
  loadFailed: '视频加载失败',
  paused: '已暂停',
  playing: '播放中',
} as const;

export type PlayerStatus = (typeof STATUS)[keyof typeof STATUS];

export interface PlayerOptions extends PlayerCallbacks {
  // The picture stands on the canvas's bottom edge, the empty rows under
  // her feet pushed below it; else it is centred.
  alignBottom?: boolean;
  // The last error in a paragraph after the canvas (unless false): for an
  // owner whose window may show it; the pet's window shows no error text.
  showErrorOverlay?: boolean;
  onStatus?(status: PlayerStatus): void;
}

interface Slot {
  video: HTMLVideoElement;
  hls: HlsPlayer | null;
  texture: WebGLTexture;
  requestId: string | null;
  reply: boolean;
  // Starts over at its end (`rewind`): the element's own `loop` is never set
  // (alpha-video.ts says why).
  loop: boolean;
  completed: boolean;
  audible: boolean;
  load: AbortController | null;
  used: boolean;
  // A reply the core handed over (acquired and shown) and not yet given back.
  held: boolean;
  uploadedTime: number;
  frameTime: number;
  requestedAt: number;
  readyAt: number | null;
  // When the clip's bytes were at hand (read into memory), before the
  // element began to build its player: splits a slow load in two.
  readAt: number | null;
  activatedAt: number | null;
  measuredAt: number;
  drawn: number;
  // The page's own time in the frames drawn since the last quality line:
  // copying the frames into the texture, and all of the drawing with it.
  uploadMs: number;
  drawMs: number;
  maxFrameGapMs: number;
  previousFrameAt: number;
  waitingAt: number | null;
  warnings: Map<string, { at: number; count: number }>;
  frameCallback: number;
}

interface Pending {
  slot: Slot;
  requestId: string;
  revision: number;
}

type FrameVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: (now: number, metadata: { mediaTime: number }) => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

interface StreamFault {
  type: string;
  details: string;
  error?: Error;
}

// The error after which hls.js attaches the media afresh by itself (its
// Media Source closed, as WebKit's does on a failed load or decode).
const SOURCE_RESET = 'mediaSourceRequiresReset';
// How long an element error may wait for hls.js to attach the media afresh.
export const ELEMENT_ERROR_GRACE_MS = 1000;

// What the log keeps of a stream's fault, with the element's own error.
const faultData = (fault: StreamFault, video: HTMLVideoElement) => ({
  type: fault.type,
  details: fault.details,
  error: fault.error?.message ?? null,
  mediaErrorCode: video.error?.code ?? null,
  mediaErrorMessage: video.error?.message || null,
});

const now = () => performance.now();
const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';
const visible = () => document.visibilityState !== 'hidden';
// A slot's texture made anew after the graphics context came back; one that
// cannot be made fails the restoration in words of its own.
const restoredTexture = (compositor: { createTexture(): WebGLTexture }): WebGLTexture => {
  try {
    return compositor.createTexture();
  } catch {
    throw new Error('无法恢复视频纹理。');
  }
};



export class AlphaVideoPlayer {
  private readonly compositor: Compositor;
  private readonly slots: [Slot, Slot];
  private readonly clips = new ClipMemory((objectUrl) => this.slots.some((slot) => slot.video.src === objectUrl));
  private active: Slot | null = null;
  private pending: Pending | null = null;
  private loading: AbortController | null = null;
  private activeRequestId: string | null = null;
  private revision = 0;
  private plan: PlaybackPlan | null = null;
  private planRevision = 0;
  private activatingRevision: number | null = null;
  private retiredReply: string | null = null;
  private releasePending: Promise<void> = Promise.resolve();
  private paused = false;
  private audioEnabled = false;
  private volume = 1;
  private disposed = false;
  // Drawing state.
  private canvasSize: [number, number] = [1, 1];
  private frameId = 0;
  private dirty = true;
  private renderFailed = false;
  private firstFrame = false;
  private healthTimer = 0;
  private healthEvery = 0;
  private progressed = false;
  private progressTime = 0;
  private progressAt = 0;
  private stallReported = false;
  // A loop that stood still in its middle was started over, and has not
  // moved since: its next start-over is not logged again.
  private loopRestarted = false;
  private readonly trims = new Map<string, number>();
  // What the last draw showed, to tell a changed picture from a redraw.
  private shown: { slot: Slot | null; trim: number } = { slot: null, trim: 0 };
  // The canvas's backing and what it was worked out from (`sizeCanvas`).
  private readonly sizing = {
    cssWidth: 0,
    cssHeight: 0,
    ratio: 0,
    videoWidth: 0,
    videoHeight: 0,
    display: [1, 1] as [number, number],
    drawing: [1, 1] as [number, number],
  };
  private readonly resize: ResizeObserver;
  private readonly unlisten: (() => void)[] = [];
  private readonly errorLine: HTMLParagraphElement | null = null;
  private status: PlayerStatus | null = null;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly callbacks: PlayerOptions,
  ) {
    this.compositor = new Compositor(canvas);
    if (callbacks.showErrorOverlay !== false) {
      const line = document.createElement('p');
      line.className = 'player-error';
      line.setAttribute('role', 'alert');
      line.hidden = true;
      canvas.after(line);
      this.errorLine = line;
    }
    this.slots = [this.makeSlot(), this.makeSlot()];
    this.resize = new ResizeObserver(() => this.measureCanvas());
    this.resize.observe(canvas);
    this.measureCanvas();
    const on = (target: EventTarget, event: string, handler: (e: Event) => void) => {
      target.addEventListener(event, handler);
      this.unlisten.push(() => target.removeEventListener(event, handler));
    };
    on(canvas, 'webglcontextlost', (event) => this.contextLost(event));
    on(canvas, 'webglcontextrestored', () => this.contextRestored());
    on(document, 'visibilitychange', () => {
      if (visible()) this.redraw();
      else this.stopLoop();
    });
  }

  // --- Slots -----------------------------------------------------------------------------

  private makeSlot(): Slot {
    const slot: Slot = {
      video: clipVideo({ loop: false, crossOrigin: true }),
      hls: null,
      texture: this.compositor.createTexture(),
      requestId: null,
      reply: false,
      loop: false,
      completed: false,
      audible: false,
      load: null,
      used: false,
      held: false,
      uploadedTime: -1,
      frameTime: -1,
      requestedAt: 0,
      readyAt: null,
      readAt: null,
      activatedAt: null,
      measuredAt: 0,
      drawn: 0,
      uploadMs: 0,
      drawMs: 0,
      maxFrameGapMs: 0,
      previousFrameAt: 0,
      waitingAt: null,
      warnings: new Map(),
      frameCallback: 0,
    };
    const video = slot.video;
    video.addEventListener('ended', () => this.onEnded(slot));
    for (const event of ['waiting', 'stalled', 'error'] as const) video.addEventListener(event, () => this.mediaWarning(slot, event));
    video.addEventListener('playing', () => {
      if (slot.waitingAt === null) return;
      this.diagnostic('buffering_ended', slot.requestId ?? '', { waitingMs: Math.round(now() - slot.waitingAt) });
      slot.waitingAt = null;
    });
    this.armFrameCallback(slot);
    return slot;
  }

  private armFrameCallback(slot: Slot): void {
    const video = slot.video as FrameVideo;
    if (!video.requestVideoFrameCallback || this.disposed) return;
    slot.frameCallback = video.requestVideoFrameCallback((_at, metadata) => {
      // A frame is timed only from the one before it on screen: a slot that
      // was not showing (another clip played, the player was paused) starts
      // timing anew, else its first frame would count the whole time away.
      const at = now();
      const showing = slot === this.active && !this.paused;
      if (showing && slot.previousFrameAt > 0) {
        const gap = at - slot.previousFrameAt;
        slot.maxFrameGapMs = Math.max(slot.maxFrameGapMs, gap);
        recordFrame(gap);
      }
      slot.previousFrameAt = showing ? at : 0;
      slot.frameTime = metadata.mediaTime;
      if (slot === this.active) this.drawPresented();
      this.armFrameCallback(slot);
    });
  }

  // The slot on screen presented a new frame. The callback runs in the
  // page's rendering step, so the frame is drawn right here: an animation
  // frame asked from here would cost a second rendering step per frame.
  private drawPresented(): void {
    if (this.paused || this.disposed) {
      this.ensureLoop();
      return;
    }
    this.syncHealth();
    if (this.frameId !== 0) cancelAnimationFrame(this.frameId);
    this.frameId = 0;
    this.drawFrame();
  }

  // Whether the slot's element has shown a frame of its source, so that an
  // upload takes real pixels (compositor.ts): a frame callback came since the
  // source was set; without frame callbacks, the element's own word.
  private presented(slot: Slot): boolean {
    if (slot.frameCallback) return slot.frameTime >= 0;
    return slot.video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA;
  }

  // Copies the slot's frame at `time` into its texture. A copy that took no
  // frame (compositor.ts) leaves the time unset, so the next chance asks again.
  private uploadFrame(slot: Slot, time: number): void {
    this.compositor.upload(slot.texture, slot.video, this.presented(slot));
    slot.uploadedTime = this.compositor.holdsFrame(slot.texture) ? time : -1;
  }

  private resetSlot(slot: Slot): void {
    this.compositor.forget(slot.texture);
    slot.load?.abort();
    slot.load = null;
    slot.hls?.destroy();
    slot.hls = null;
    releaseMedia(slot.video);
    slot.uploadedTime = -1;
    slot.frameTime = -1;
    slot.requestId = null;
    slot.completed = false;
    slot.used = false;
    slot.held = false;
    slot.waitingAt = null;
    slot.warnings.clear();
  }

  private holdsFrame(slot: Slot, id: string): boolean {
    return slot.requestId === id && !slot.reply && slot.video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA;
  }

  // --- Plans and sources -------------------------------------------------------------------

  async setPlayback(plan: PlaybackPlan): Promise<void> {
    this.plan = plan;
    const planRevision = ++this.planRevision;
    const reply = plan.reply && plan.reply.id !== this.retiredReply ? plan.reply : null;
    if (!reply) {
      await this.setSource(plan.ambient, false);
      return;
    }
    const showing = this.active?.reply && this.active.requestId === reply.id && !this.active.completed;
    if (showing) return;
    if (!this.slots.some((slot) => this.holdsFrame(slot, plan.ambient.id))) {
      await this.setSource(plan.ambient, false);
      if (planRevision !== this.planRevision) return;
    }
    await this.setSource(reply, true);
  }

  private async setSource(source: ClipSource, isReply: boolean): Promise<void> {
    if (this.disposed) throw new Error('播放器已关闭。');
    const revision = ++this.revision;
    this.loading?.abort();
    this.loading = null;
    this.pending = null;
    this.activatingRevision = null;
    const active = this.active;
    if (active && active.requestId === source.id && active.reply === isReply && !active.completed) {
      active.loop = source.loop;
      const other = this.slots.find((slot) => slot !== active);
      if (other?.used) this.resetSlot(other);
      return;
    }
    const slot =
      this.slots.find((s) => s.requestId === source.id && s.reply === isReply) ?? this.slots.find((s) => s !== this.active);
    if (!slot) throw new Error('视频缓冲区不可用。');
    const reused = !isReply && this.holdsFrame(slot, source.id) && !slot.completed;
    if (!reused) this.resetSlot(slot);
    const previousId = this.activeRequestId;
    Object.assign(slot, {
      requestId: source.id,
      reply: isReply,
      loop: source.loop,
      completed: false,
      audible: source.audible,
      used: true,
      requestedAt: now(),
      readyAt: null,
      readAt: null,
      activatedAt: null,
      drawn: 0,
      uploadMs: 0,
      drawMs: 0,
      maxFrameGapMs: 0,
    });
    slot.video.muted = true;
    this.diagnostic('source_requested', source.id, { source: source.url, previousId, paused: this.paused });
    if (!reused) this.setStatus(STATUS.buffering);
    const load = new AbortController();
    slot.load = load;
    this.loading = load;
    try {
      if (!reused) await this.loadInto(slot, source, isReply, load.signal);
      if (this.disposed || revision !== this.revision) return;
      this.uploadFrame(slot, slot.video.currentTime);
      slot.readyAt = now();
      const { videoWidth: width, videoHeight: height, duration, readyState } = slot.video;
      const readMs = slot.readAt === null ? null : Math.round(slot.readAt - slot.requestedAt);
      this.diagnostic('canplay', source.id, { width, height, duration, readyState, readMs });
      this.pending = { slot, requestId: source.id, revision };
      this.renderFailed = false;
      if (this.errorLine) this.errorLine.hidden = true;
    } catch (error) {
      if (this.disposed || revision !== this.revision || isAbort(error)) {
        this.diagnostic(
          'load_cancelled',
          source.id,
          { sourceLoadMs: Math.round(now() - slot.requestedAt), reason: this.disposed ? 'disposed' : 'superseded' },
          'warn',
        );
        return;
      }
      this.resetSlot(slot);
      slot.reply = isReply;
      // Bytes that did not play are not kept: a clip fetched again must be
      // read again.
      if (!isReply) this.clips.forget(source.url);
      this.diagnostic('load_failed', source.id, { error: errorMessage(error) }, 'error');
      this.showError(errorMessage(error));
      this.setStatus(STATUS.loadFailed);
      this.failSlot(slot, source.id);
      throw error;
    } finally {
      if (this.loading === load) this.loading = null;
    }
    await this.activatePending();
  }

  private async loadInto(slot: Slot, source: ClipSource, isReply: boolean, signal: AbortSignal): Promise<void> {
    const video = slot.video;
    if (!isReply) {
      const url = await this.clipAddress(source);
      slot.readAt = now();
      if (signal.aborted) throw abortError();
      await waitForMedia(
        video,
        signal,
        () => {
          video.src = url;
          video.load();
        },
        'loadeddata',
      );
      return;
    }
    const Hls = await loadHls();
    if (signal.aborted) throw abortError();
    if (!Hls?.isSupported()) throw new Error('当前系统不支持视频流播放。');
    // The element's own errors are left to hls.js, which attaches the media
    // afresh when its Media Source closed on a failure; what it does not
    // mend reaches `streamError`.
    await waitForMedia(video, signal, () => this.startStream(slot, Hls, source.url, signal), 'canplay', 'hls');
  }

  private startStream(slot: Slot, Hls: HlsClass, url: string, signal: AbortSignal): void {
    const video = slot.video;
    const hls = new Hls({ ...HLS_CONFIG });
    const recovery = new StreamRecovery();
    slot.hls = hls;
    const ours = () => slot.hls === hls && !slot.completed;
    let attaching = 0;
    let attached = 0;
    hls.on(Hls.Events.ERROR, (_event, data) => {
      if (!ours()) return;
      const fault = { type: String(data.type), details: String(data.details), error: data.error };
      if (data.fatal) this.streamError(slot, hls, recovery, fault);
      else if (fault.details === SOURCE_RESET)
        this.diagnostic('stream_recovered', slot.requestId ?? '', { ...faultData(fault, video), step: 'recover_media', by: 'hls' }, 'warn');
    });
    hls.on(Hls.Events.FRAG_BUFFERED, () => {
      if (slot.hls === hls) skipStartGap(video);
    });
    hls.on(Hls.Events.MEDIA_ATTACHING, () => void (attaching += 1));
    // Each attachment after the first is a recovery (ours or hls.js's own).
    hls.on(Hls.Events.MEDIA_ATTACHED, () => {
      if (slot.hls === hls && attached++ > 0) this.resumeRecovered(slot);
    });
    // An element error that hls.js does not answer by attaching afresh (its
    // Media Source stayed open) is taken as a fatal media error.
    const onElementError = () => {
      const before = attaching;
      window.setTimeout(() => {
        if (ours() && attaching === before && video.error)
          this.streamError(slot, hls, recovery, { type: 'mediaError', details: 'mediaElementError' });
      }, ELEMENT_ERROR_GRACE_MS);
    };
    video.addEventListener('error', onElementError, { signal });
    hls.attachMedia(video);
    hls.loadSource(url);
  }

  // Where an ambient clip plays from: its copy in memory, or its address
  // when it cannot be kept there.
  private async clipAddress(source: ClipSource): Promise<string> {
    try {
      return await this.clips.objectUrl(source.url);
    } catch (error) {
      if (!this.disposed) this.diagnostic('clip_memory_failed', source.id, { error: errorMessage(error) }, 'warn');
      return source.url;
    }
  }

  // A fatal error of a reply's stream: mended when it may be (stream-recovery.ts),
  // else the stream fails.
  private streamError(slot: Slot, hls: HlsPlayer, recovery: StreamRecovery, fault: StreamFault): void {
    const id = slot.requestId ?? '';
    const at = now();
    // The element's error and hls.js's of one failure both arrive here.
    if (recovery.waiting(at)) return;
    const { step, afterMs } = recovery.next(fault.type, at);
    const data = faultData(fault, slot.video);
    if (step === 'fail') {
      this.streamFailed(slot, data);
      return;
    }
    this.diagnostic('stream_recovered', id, { ...data, step, afterMs }, 'warn');
    if (step === 'restart_load') {
      hls.startLoad();
      return;
    }
    window.setTimeout(() => {
      if (slot.hls !== hls || slot.completed) return;
      if (step === 'swap_codec_and_recover') hls.swapAudioCodec();
      // hls.js loads again after re-attaching only from a position past 0;
      // a fatal error stopped its loading, so it is started from the start.
      const time = slot.video.currentTime;
      hls.recoverMediaError();
      if (!time) hls.startLoad();
    }, afterMs);
  }

  // A re-attached element starts paused: the reply on screen plays on.
  private resumeRecovered(slot: Slot): void {
    if (slot !== this.active || this.paused || slot.completed) return;
    slot.video.play().catch((error: unknown) => {
      if (slot !== this.active || isAbort(error)) return;
      this.diagnostic('resume_failed', slot.requestId ?? '', { error: errorMessage(error) }, 'error');
    });
  }

  private streamFailed(slot: Slot, data: Record<string, unknown>): void {
    const id = slot.requestId ?? '';
    this.diagnostic('stream_failed', id, data, 'error');
    slot.hls?.stopLoad();
    slot.video.pause();
    if (slot === this.active || slot === this.pending?.slot) {
      if (slot === this.pending?.slot) this.pending = null;
      this.showError(`视频流已中断（${String(data.details)}），请重试。`);
      this.failSlot(slot, id);
    } else {
      // Still loading: its load fails as an element that could not load
      // fails; the stream's own detail is in the log line above.
      slot.load?.abort(new Error(mediaErrorText(slot.video)));
    }
  }

  // --- Switching -----------------------------------------------------------------------------

  private stillPending(pending: Pending): boolean {
    return !this.disposed && this.pending === pending && this.revision === pending.revision;
  }

  private async activatePending(): Promise<void> {
    const pending = this.pending;
    if (!pending || this.disposed || this.activatingRevision === pending.revision) return;
    this.activatingRevision = pending.revision;
    const { slot, requestId } = pending;
    let acquired: number | null = null;
    let activated = false;
    try {
      if (slot.reply) {
        await this.releasePending;
        const position = await this.callbacks.onAcquireReply(requestId);
        if (position === null) {
          if (this.pending === pending) {
            this.pending = null;
            this.resetSlot(slot);
          }
          return;
        }
        acquired = position;
        if (!this.stillPending(pending)) return;
        if (position > 0 && Math.abs(position - slot.video.currentTime) > 0.001) {
          const load = slot.load ?? new AbortController();
          await waitForMedia(slot.video, load.signal, () => (slot.video.currentTime = position), 'seeked');
          if (!this.stillPending(pending)) return;
          this.uploadFrame(slot, slot.video.currentTime);
        }
      }
      const previous = this.active;
      this.diagnostic('activation_started', requestId, {
        paused: this.paused,
        previousId: this.activeRequestId,
        audible: this.audibleSlot(slot),
      });
      if (previous) previous.video.muted = true;
      slot.video.muted = !this.audibleSlot(slot);
      slot.video.volume = this.volume;
      const playStart = now();
      if (!this.paused) {
        await slot.video.play();
        if (!this.stillPending(pending)) return;
        if (this.paused) slot.video.pause();
      }
      this.active = slot;
      this.activeRequestId = requestId;
      slot.held = slot.reply;
      activated = true;
      acquired = null;
      slot.activatedAt = now();
      slot.measuredAt = now();
      slot.previousFrameAt = 0;
      this.dirty = true;
      this.pending = null;
      this.firstFrame = false;
      this.progressed = false;
      this.progressTime = slot.video.currentTime;
      this.progressAt = now();
      this.stallReported = false;
      this.ensureLoop();
      if (previous && previous !== slot) {
        if (previous.reply) {
          this.releaseReply(previous);
          this.resetSlot(previous);
        } else {
          previous.video.pause();
        }
      }
      this.callbacks.onClipChanged(requestId, slot.video.duration);
      this.diagnostic('source_activated', requestId, {
        playStartMs: Math.round(now() - playStart),
        paused: this.paused,
        muted: slot.video.muted,
        loop: slot.loop,
      });
      this.setStatus(this.paused ? STATUS.paused : STATUS.playing);
    } catch (error) {
      if (this.pending !== pending) return;
      this.pending = null;
      if (this.active) this.active.video.muted = !this.audibleSlot(this.active);
      this.diagnostic('activation_failed', requestId, { error: errorMessage(error) }, 'error');
      this.showError(`新视频播放失败，保留当前画面：${errorMessage(error)}`);
      this.failSlot(slot, requestId);
    } finally {
      if (this.activatingRevision === pending.revision) this.activatingRevision = null;
      if (acquired !== null && !activated) {
        const position = slot.video.readyState > 0 ? slot.video.currentTime : acquired;
        this.chainRelease(requestId, position);
      }
    }
  }

  private chainRelease(requestId: string, position: number): void {
    this.releasePending = this.releasePending.then(() =>
      this.callbacks.onReleaseReply(requestId, position).catch((error: unknown) => {
        this.diagnostic('reply_handoff_failed', requestId, { error: errorMessage(error) }, 'error');
        this.showError('播放进度交接失败。');
      }),
    );
  }

  private releaseReply(slot: Slot): void {
    if (!slot.held || !slot.requestId) return;
    slot.held = false;
    slot.video.pause();
    this.chainRelease(slot.requestId, slot.video.currentTime);
  }

  private finishReply(slot: Slot, failed: boolean, id: string | null = slot.requestId): void {
    if (!id || slot.completed) return;
    slot.completed = true;
    this.retiredReply = id;
    this.releaseReply(slot);
    if (failed) this.callbacks.onClipFailed(id);
    else this.callbacks.onClipCycle(id);
    if (this.plan && !this.disposed) this.setSource(this.plan.ambient, false).catch(() => {});
  }

  private failSlot(slot: Slot, id: string): void {
    if (slot.reply) this.finishReply(slot, true, id);
    else this.callbacks.onClipFailed(id);
  }

  private onEnded(slot: Slot): void {
    if (slot !== this.active || this.paused || slot.completed) return;
    if (slot.loop) this.startOver(slot);
    else this.endClip(slot, true);
  }

  private startOver(slot: Slot): void {
    this.progressAt = now();
    rewind(slot.video);
  }

  // `draw`: a reply's final frame is drawn first; a clip that stood still
  // shows its last frame already.
  private endClip(slot: Slot, draw: boolean): void {
    const { currentTime: time, duration } = slot.video;
    if (slot.reply) {
      if (draw) {
        this.dirty = true;
        this.drawFrame();
      }
      this.diagnostic('playback_ended', slot.requestId ?? '', { time, duration });
      this.finishReply(slot, false);
      return;
    }
    slot.completed = true;
    this.diagnostic('playback_ended', slot.requestId ?? '', { time, duration });
    this.callbacks.onAmbientEnded(slot.requestId ?? '');
  }

  // A clip that stopped moving: over at its end (a loop starts over), or an
  // action given up (clip-end.ts). `waiting`: the media event that asks,
  // when its element said it waits for data. True when the clip ended here.
  private checkStop(waiting: 'waiting' | 'stalled' | null = null): boolean {
    const slot = this.active;
    if (!slot?.requestId || slot.completed || this.paused) return false;
    const video = slot.video;
    const stillMs = now() - this.progressAt;
    const stop: ClipStop = clipStop({
      loop: slot.loop,
      reply: slot.reply,
      ended: video.ended,
      time: video.currentTime,
      duration: video.duration,
      stillMs,
      waiting: waiting !== null,
    });
    if (!stop && slot.loop && stillMs >= LOOP_STUCK_MS) {
      if (!this.loopRestarted)
        this.diagnostic(
          'playback_stuck',
          slot.requestId,
          { time: video.currentTime, duration: video.duration, noProgressMs: Math.round(stillMs), verdict: 'restarted' },
          'warn',
        );
      this.loopRestarted = true;
      this.startOver(slot);
      // Her first frame is where she stands now, not a move of hers.
      this.progressTime = video.currentTime;
      return true;
    }
    // A loop's "ended" starts it over by itself; one standing at its end is
    // only over too, no fault: it starts over without a word.
    if (!stop || (slot.loop && video.ended)) return false;
    if (slot.loop) {
      this.startOver(slot);
      return true;
    }
    this.diagnostic(
      'playback_stuck',
      slot.requestId,
      {
        time: video.currentTime,
        duration: video.duration,
        noProgressMs: Math.round(stillMs),
        ended: video.ended,
        mediaEvent: waiting,
        verdict: stop,
      },
      'warn',
    );
    this.endClip(slot, false);
    return true;
  }

  private mediaWarning(slot: Slot, event: 'waiting' | 'stalled' | 'error'): void {
    if (!slot.requestId || (slot !== this.active && slot !== this.pending?.slot)) return;
    if (event !== 'error' && slot === this.active && this.checkStop(event)) return;
    // Her clips play from memory, with no fetch that could stall: WebKit says
    // "stalled" there after a rewind only because no bytes came for a while.
    if (event === 'stalled' && !slot.reply) return;
    const at = now();
    const last = slot.warnings.get(event);
    if (event === 'waiting') slot.waitingAt ??= at;
    if (event !== 'error' && last && at - last.at < WARNING_REPEAT_MS) {
      last.count += 1;
      return;
    }
    const count = (last?.count ?? 0) + 1;
    slot.warnings.set(event, { at, count: 0 });
    const code = slot.video.error?.code ?? null;
    const message = slot.video.error?.message || null;
    this.diagnostic(
      `media_${event}`,
      slot.requestId,
      { time: slot.video.currentTime, errorCode: code, errorMessage: message, occurrences: count },
      event === 'error' && !slot.hls ? 'error' : 'warn',
    );
    // A stream's element error is its HLS player's to mend (`streamError`).
    if (event === 'error' && slot === this.active && !slot.hls) {
      this.showError(`视频播放中断（错误 ${code ?? '未知'}）。`);
      this.failSlot(slot, slot.requestId);
    }
  }

  private audibleSlot(slot: Slot): boolean {
    return this.audioEnabled && (slot.reply || slot.audible);
  }

  // --- Operations ----------------------------------------------------------------------------

  suspend(): void {
    if (this.active) this.releaseReply(this.active);
    this.revision += 1;
    this.planRevision += 1;
    this.loading?.abort();
    this.loading = null;
    this.pending = null;
    this.active = null;
    this.activeRequestId = null;
    this.stopLoop();
    for (const slot of this.slots) this.resetSlot(slot);
  }

  setPaused(paused: boolean): void {
    if (paused === this.paused || this.disposed) return;
    this.paused = paused;
    this.progressAt = now();
    this.stallReported = false;
    this.diagnostic('pause_changed', this.activeRequestId ?? '', { paused });
    const active = this.active;
    if (paused) {
      active?.video.pause();
      this.stopHealth();
      if (active) this.setStatus(STATUS.paused);
      void this.activatePending();
      return;
    }
    if (!active || active.completed) return;
    active.previousFrameAt = 0;
    this.dirty = true;
    this.ensureLoop();
    this.setStatus(STATUS.playing);
    active.video.play().catch((error: unknown) => {
      if (this.active !== active) return;
      this.diagnostic('resume_failed', active.requestId ?? '', { error: errorMessage(error) }, 'error');
      this.showError(`播放失败：${errorMessage(error)}`);
      this.failSlot(active, active.requestId ?? '');
    });
  }

  setAudioEnabled(enabled: boolean): void {
    if (enabled === this.audioEnabled) return;
    this.audioEnabled = enabled;
    if (this.active) this.active.video.muted = !this.audibleSlot(this.active);
    this.diagnostic('audio_owner_changed', this.activeRequestId ?? '', { enabled });
  }

  setVolume(volume: number): void {
    if (!Number.isFinite(volume) || volume < 0 || volume > 1 || volume === this.volume) return;
    this.volume = volume;
    for (const slot of this.slots) slot.video.volume = volume;
    this.diagnostic('volume_changed', this.activeRequestId ?? '', { volume });
  }

  redraw(): void {
    this.dirty = true;
    this.ensureLoop();
  }

  dispose(): void {
    if (this.disposed) return;
    if (this.active) this.releaseReply(this.active);
    this.disposed = true;
    this.revision += 1;
    this.loading?.abort();
    this.stopLoop();
    this.resize.disconnect();
    for (const stop of this.unlisten) stop();
    for (const slot of this.slots) {
      (slot.video as FrameVideo).cancelVideoFrameCallback?.(slot.frameCallback);
      this.resetSlot(slot);
    }
    this.clips.dispose();
    this.compositor.dispose(this.slots.map((slot) => slot.texture));
    this.errorLine?.remove();
  }

  // --- What it tells its owner ---------------------------------------------------------------

  private showError(message: string): void {
    if (this.errorLine) {
      this.errorLine.textContent = message;
      this.errorLine.hidden = false;
    }
    this.callbacks.onError(message);
  }

  // Said on a change only: a status repeated is no news.
  private setStatus(status: PlayerStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.callbacks.onStatus?.(status);
  }

  // --- Drawing -------------------------------------------------------------------------------

  private measureCanvas(): void {
    const rect = this.canvas.getBoundingClientRect();
    const size: [number, number] = [Math.max(1, rect.width), Math.max(1, rect.height)];
    if (size[0] === this.canvasSize[0] && size[1] === this.canvasSize[1]) return;
    this.canvasSize = size;
    this.redraw();
  }

  // The canvas's backing for the clip: her box on screen, but no larger than
  // the clip's picture at one texel a pixel (geometry.ts). Worked out again
  // only when the box, the pixel ratio or the clip's size changed.
  private sizeCanvas(video: HTMLVideoElement): readonly [number, number] {
    const s = this.sizing;
    const [cssWidth, cssHeight] = this.canvasSize;
    const ratio = window.devicePixelRatio;
    const { videoWidth, videoHeight } = video;
    if (
      s.cssWidth !== cssWidth || s.cssHeight !== cssHeight || s.ratio !== ratio ||
      s.videoWidth !== videoWidth || s.videoHeight !== videoHeight
    ) {
      Object.assign(s, { cssWidth, cssHeight, ratio, videoWidth, videoHeight });
      s.display = backingSize(cssWidth, cssHeight, ratio);
      s.drawing = drawingSize(s.display, videoWidth / 2, videoHeight);
    }
    return s.drawing;
  }

  // A frame newer than the one in the texture was presented; without frame
  // callbacks the media time tells.
  private hasNewFrame(slot: Slot): boolean {
    const time = slot.frameCallback ? slot.frameTime : slot.video.currentTime;
    return time >= 0 && time !== slot.uploadedTime;
  }

  private ensureLoop(): void {
    this.syncHealth();
    const slot = this.active;
    if (this.frameId !== 0 || this.disposed || !slot || !visible()) return;
    const polling = !slot.frameCallback && !this.paused;
    if (!this.dirty && !(!this.paused && this.hasNewFrame(slot)) && !polling) return;
    this.frameId = requestAnimationFrame(() => {
      this.frameId = 0;
      this.drawFrame();
      if (polling && this.active && !this.paused) this.ensureLoop();
    });
  }

  private stopLoop(): void {
    if (this.frameId !== 0) cancelAnimationFrame(this.frameId);
    this.frameId = 0;
    this.stopHealth();
  }

  private trimFor(slot: Slot): number {
    const id = slot.requestId ?? '';
    const cached = this.trims.get(id);
    if (cached !== undefined) return cached;
    if (!slot.video.videoWidth) return 0;
    const trim = this.compositor.measureTrim(slot.texture, slot.video);
    if (trim === null) return 0;
    if (this.trims.size >= TRIM_CACHE) this.trims.delete(this.trims.keys().next().value ?? '');
    this.trims.set(id, trim);
    return trim;
  }

  private drawFrame(): void {
    const slot = this.active;
    const gl = this.compositor.gl;
    if (!slot || !visible() || this.renderFailed || gl.isContextLost()) return;
    if (slot.video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
    const started = now();
    try {
      const [width, height] = this.sizeCanvas(slot.video);
      const resized = this.canvas.width !== width || this.canvas.height !== height;
      const fresh = this.hasNewFrame(slot);
      if (!this.dirty && !fresh && !resized) return;
      if (fresh) {
        this.uploadFrame(slot, slot.frameCallback ? slot.frameTime : slot.video.currentTime);
        slot.uploadMs += now() - started;
      }
      // Still dirty: the element's first frame draws it. The canvas is
      // resized only here, just before it is drawn: a resize clears it, and
      // until a frame of the new clip is there it keeps the last one.
      if (!this.compositor.holdsFrame(slot.texture)) {
        if (resized) this.dirty = true;
        return;
      }
      if (resized) {
        this.canvas.width = width;
        this.canvas.height = height;
      }
      slot.drawn += 1;
      const alignBottom = this.callbacks.alignBottom === true;
      const trim = alignBottom ? this.trimFor(slot) : 0;
      this.compositor.drawFitted(slot.texture, slot.video, alignBottom, trim);
      const changed = fresh || resized || this.shown.slot !== slot || this.shown.trim !== trim;
      this.shown.slot = slot;
      this.shown.trim = trim;
      this.callbacks.onFrameDrawn(gl, changed, this.sizing.display);
      slot.drawMs += now() - started;
      this.dirty = false;
      if (!this.firstFrame) {
        this.firstFrame = true;
        this.diagnostic('first_frame_drawn', slot.requestId ?? '', { time: slot.video.currentTime, paused: this.paused });
      }
    } catch (error) {
      this.renderFailed = true;
      this.diagnostic('draw_failed', slot.requestId ?? '', { error: errorMessage(error) }, 'error');
      this.showError(`视频绘制失败：${errorMessage(error)}`);
      this.failSlot(slot, slot.requestId ?? '');
      return;
    }
    this.health();
  }

  // --- Health --------------------------------------------------------------------------------

  private syncHealth(): void {
    const slot = this.active;
    const run = slot !== null && !this.paused && visible() && !this.disposed;
    // An action is watched closely for its end, and a loop closer still in
    // its last frames: the element sometimes stops there without "ended", and
    // at the health pace she would stand frozen for up to two intervals
    // before it starts over. Called on every presented frame, so the pace
    // follows the clip.
    let every = HEALTH_INTERVAL_MS;
    if (slot && !slot.completed && !slot.loop) every = END_WATCH_MS;
    else if (slot?.loop && nearEnd(slot.video.currentTime, slot.video.duration)) every = LOOP_END_WATCH_MS;
    if (this.healthTimer !== 0 && (!run || every !== this.healthEvery)) this.stopHealth();
    if (!run || this.healthTimer !== 0) return;
    this.healthEvery = every;
    this.healthTimer = window.setInterval(() => {
      this.health();
      this.checkStop();
    }, every);
  }

  private stopHealth(): void {
    if (this.healthTimer !== 0) window.clearInterval(this.healthTimer);
    this.healthTimer = 0;
  }

  private health(): void {
    const slot = this.active;
    if (!slot || !slot.requestId) return;
    const at = now();
    const video = slot.video;
    if (at - slot.measuredAt >= QUALITY_INTERVAL_MS) {
      const quality = video.getVideoPlaybackQuality?.();
      const buffered = video.buffered.length ? video.buffered.end(video.buffered.length - 1) - video.currentTime : 0;
      this.diagnostic('playback_quality', slot.requestId, {
        intervalMs: Math.round(at - slot.measuredAt),
        drawnFrames: slot.drawn,
        uploadMs: Math.round(slot.uploadMs * 10) / 10,
        drawMs: Math.round(slot.drawMs * 10) / 10,
        mediaTime: video.currentTime,
        totalFrames: quality?.totalVideoFrames ?? null,
        droppedFrames: quality?.droppedVideoFrames ?? null,
        maxFrameGapMs: Math.round(slot.maxFrameGapMs),
        bufferedSeconds: Math.max(0, buffered),
      });
      slot.measuredAt = at;
      slot.drawn = 0;
      slot.uploadMs = 0;
      slot.drawMs = 0;
      slot.maxFrameGapMs = 0;
    }
    if (this.paused) return;
    if (Math.abs(video.currentTime - this.progressTime) > 0.04) {
      if (!this.progressed) {
        this.progressed = true;
        this.diagnostic('playback_advancing', slot.requestId, { time: video.currentTime, muted: video.muted });
      }
      this.progressTime = video.currentTime;
      this.progressAt = at;
      this.stallReported = false;
      this.loopRestarted = false;
    } else if (!slot.completed && !this.stallReported && at - this.progressAt > STALL_MS) {
      this.stallReported = true;
      const noProgressMs = Math.round(at - this.progressAt);
      this.diagnostic('playback_not_advancing', slot.requestId, { time: video.currentTime, noProgressMs, readyState: video.readyState }, 'warn');
    }
  }

  // --- The graphics context ------------------------------------------------------------------

  private contextLost(event: Event): void {
    event.preventDefault();
    this.stopLoop();
    this.diagnostic('webgl_context_lost', this.activeRequestId ?? '', {}, 'error');
    this.showError('显卡上下文已丢失，恢复后将继续播放。');
  }

  private contextRestored(): void {
    this.diagnostic('webgl_context_restored', this.activeRequestId ?? '', {});
    try {
      this.compositor.build();
      for (const slot of this.slots) {
        slot.texture = restoredTexture(this.compositor);
        slot.uploadedTime = -1;
        if (slot.video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) {
          this.uploadFrame(slot, slot.video.currentTime);
        }
      }
      this.trims.clear();
      this.renderFailed = false;
      this.redraw();
    } catch (error) {
      this.showError(`显卡恢复失败：${errorMessage(error)}`);
    }
  }

  // --- Diagnostics ---------------------------------------------------------------------------

  private diagnostic(event: string, requestId: string, own: Record<string, unknown>, level: DiagnosticLevel = 'info'): void {
    const slot = this.slots.find((s) => s.requestId === requestId && requestId !== '');
    const at = now();
    const record: Record<string, unknown> = slot
      ? {
          sourceElapsedMs: Math.round(at - slot.requestedAt),
          streamId: slot.requestId,
          sourceLoadMs: slot.readyAt === null ? null : Math.round(slot.readyAt - slot.requestedAt),
          readyToActivationMs:
            slot.readyAt === null || slot.activatedAt === null ? null : Math.round(slot.activatedAt - slot.readyAt),
          activatedElapsedMs: slot.activatedAt === null ? null : Math.round(at - slot.activatedAt),
          paused: this.paused,
          muted: slot.video.muted,
          readyState: slot.video.readyState,
          networkState: slot.video.networkState,
        }
      : {};
    this.callbacks.onDiagnostic(event, requestId, { ...record, ...own }, level);
  }
}
