// The pet stage's imperative side, owned by the view component: the player
// on the WebGL canvas, the hit-shape reporter, the poster, the pointer
// cursor and the reaction effects, all driven by the companion state. The
// view decides nothing about what the character does: it plays what the
// snapshot names and tells the core what became of it.
import { convertFileSrc, invoke } from '../../../bridge';
import { logEvent } from '../../../logging';
import { reportFirstFrame } from '../../../perf';
import { errorMessage, playerWarning, reportPlayerError } from '../../../player-errors';
import { petHitShape, type PetHitShape } from '../../../widgets/hit-shape';
import { cursorController, cursorStyles, type CursorStyle } from '../../../widgets/pet-cursor';
import { mountReactionFx, type ReactionFx } from '../effects/effects';
import { followLineShift } from './line-shift';
import { planFromPlayback, playbackKey, type PetState } from './plan';
import { AlphaVideoPlayer } from './player';
import { createPosters } from './poster';

export interface StageElements {
  stage: HTMLElement;
  canvas: HTMLCanvasElement;
  poster: HTMLImageElement;
  fxBack: HTMLCanvasElement;
  fxFront: HTMLCanvasElement;
}

export interface StageHooks {
  // The pointer came near her or left (the speech layer's signal).
  onPointerNear(near: boolean): void;
  // A reply video started moving on screen (the thought bubble hides).
  onReplyStarted(id: string | null): void;
}

export interface Stage {
  apply(state: PetState): void;
  reaction(payload: unknown): void;
  entranceCue(payload: unknown): void;
  hitShape: PetHitShape;
  // The window moved (after a drag): the speech column's shift again.
  moved(): void;
  cursor: ReturnType<typeof cursorController>;
  dispose(): void;
}

const report = (command: string) => (error: unknown) => reportPlayerError(`${command}: ${errorMessage(error)}`);

// Music waits for her first frame (or this long after the first state, when
// no clip draws): starting the page's audio output holds the page's thread
// for up to a second, which her first clip's load must not wait behind.
export const MUSIC_HOLD_MS = 3000;

export function streamBase(): string {
  return convertFileSrc('', 'stream');
}

export function createStage(elements: StageElements, hooks: StageHooks): Stage {
  const { stage, canvas } = elements;
  const base = streamBase();
  let state: PetState | null = null;
  let key: string | null = null;
  let startedReply: string | null = null;
  let disposed = false;
  let hasReply = false;
  let musicHeld = true;
  let musicTimer = 0;
  const releaseMusic = () => {
    window.clearTimeout(musicTimer);
    if (!musicHeld || disposed) return;
    musicHeld = false;
    if (state) fx.music(state);
  };

  const posters = createPosters(elements.poster, base);
  const cursor = cursorController(stage, playerWarning('pet_cursor_failed'));
  let player: AlphaVideoPlayer | null = null;
  const hitShape = petHitShape(stage, canvas, () => player?.redraw(), hooks.onPointerNear);
  const shift = followLineShift(stage);
  let fx: ReactionFx;
  try {
    fx = mountReactionFx(stage, canvas, elements.fxBack, elements.fxFront);
    player = new AlphaVideoPlayer(canvas, {
      alignBottom: true,
      // Her window shows no error text: errors go to the log and the console.
      showErrorOverlay: false,
      onError: reportPlayerError,
      onAcquireReply: async (requestId) => {
        const position = await invoke('acquire_reply', { requestId });
        return typeof position === 'number' && Number.isFinite(position) ? position : null;
      },
      onReleaseReply: async (requestId, position) => {
        await invoke('release_reply', { requestId, position });
      },
      onFrameDrawn: (gl, changed, display) => {
        hitShape.capture(gl, changed, display);
        if (!hasReply && state?.characterId) posters.capture(gl, state.characterId);
      },
      onClipCycle: (id) => finished(id, false),
      onClipFailed: (id) => {
        finished(id, true);
        applyPlayback();
      },
      onClipChanged: (id, duration) => {
        hitShape.sampleClip();
        const ambient = state?.playback?.ambient;
        if (ambient && ambient.id === id && ambient.kind === 'action') fx.clipOnScreen(duration);
        else fx.clipOver();
      },
      onAmbientEnded: (id) => {
        fx.clipOver();
        invoke('ambient_finished', { ambientId: id }).catch(report('ambient_finished'));
      },
      onDiagnostic: (event, id, data, level) => {
        logEvent('player', event, id || null, data, level);
        if (event === 'first_frame_drawn') {
          reportFirstFrame();
          releaseMusic();
        }
        if (event !== 'playback_advancing') return;
        posters.advancing();
        if (state?.overlayVisible && id === state.replyRequestId) {
          startedReply = id;
          hooks.onReplyStarted(id);
          invoke('reply_playback_started', { requestId: id }).catch(report('reply_playback_started'));
        }
      },
    });
  } catch (error) {
    shift.dispose();
    hitShape.dispose();
    cursor.dispose();
    posters.dispose();
    throw error;
  }
  const video = player;

  function finished(id: string, failed: boolean) {
    if (state?.replyRequestId !== id) return;
    invoke('reply_playback_finished', { requestId: id, failed }).catch(report('reply_playback_finished'));
  }

  function applyPlayback() {
    if (!state || disposed) return;
    const playback = state.playback;
    if (!state.overlayVisible || !playback || playback.characterId !== state.characterId) {
      posters.reset();
      if (key !== null) {
        video.suspend();
        key = null;
      }
      return;
    }
    posters.show(playback.characterId);
    const next = playbackKey(playback);
    if (next === key) return;
    key = next;
    const plan = planFromPlayback(playback, base);
    hasReply = plan.reply !== null;
    video.setPlayback(plan).catch(() => {
      if (key === next) key = null;
    });
  }

  return {
    hitShape,
    cursor,
    apply(next) {
      state = next;
      if (startedReply !== next.replyRequestId) {
        startedReply = null;
        hooks.onReplyStarted(null);
      }
      const style = (cursorStyles as readonly string[]).includes(next.petCursor) ? (next.petCursor as CursorStyle) : 'system';
      cursor.setStyle(style);
      if (next.clickThrough) cursor.setOver(false);
      video.setAudioEnabled(next.overlayVisible);
      if (!musicHeld) fx.music(next);
      else if (musicTimer === 0) musicTimer = window.setTimeout(releaseMusic, MUSIC_HOLD_MS);
      video.setVolume(next.replyVolume / 100);
      video.setPaused(next.frozen || !next.overlayVisible);
      if (next.frozen || !next.overlayVisible) fx.clipOver(true);
      applyPlayback();
    },
    moved() {
      shift.update();
    },
    reaction(payload) {
      fx.played(payload);
    },
    entranceCue(payload) {
      const cue = (payload as { cue?: unknown } | null)?.cue;
      if (cue === 'hide') {
        canvas.style.transition = 'none';
        canvas.style.opacity = '0';
        invoke('entrance_held').catch(() => {});
      } else if (cue === 'show' || cue === 'reveal') {
        canvas.style.transition = 'opacity 400ms var(--t-enter, cubic-bezier(.16, 1, .3, 1))';
        canvas.style.opacity = '1';
      }
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      window.clearTimeout(musicTimer);
      video.dispose();
      fx.dispose();
      shift.dispose();
      hitShape.dispose();
      cursor.dispose();
      posters.dispose();
    },
  };
}
