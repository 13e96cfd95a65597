// Reaction effects around the character on two transparent canvases (one
// behind her, one in front): a burst of hearts and sparkles, a glowing ring
// of twinkling stars, rising music notes. An effect lasts a fixed time or is
// bound to the reaction clip the core plays with it and fades out with
// that clip. The background music loops here too, while the state wants it.
import { assets } from '../../../assets';
import { logEvent } from '../../../logging';
import { errorMessage } from '../../../player-errors';
import type { fileIcon as FileIcon } from '../../../widgets/file-icon';
import { loopByRewinding } from '../../../widgets/alpha-video';
import {
  clamp,
  easeInOutCubic,
  easeOutBack,
  easeOutCubic,
  lerp,
  pickRandom,
  radialGlow,
  randomBetween,
  rgba,
  sparklePath,
  TAU,
} from '../../../widgets/fx-kit';
import type { PetState } from '../stage/plan';
import { reducedMotion } from '../../../widgets/motion';
import { releaseMedia } from '../../../widgets/release-media';

export const CLIP_WAIT_MS = 8000;
export const UNBOUND_SECONDS = 4.5;
export const FADE_MS = 500;
export const STOP_FADE_MS = 220;
export const MUSIC_GAIN = 0.22;

type Layer = 'back' | 'front';

interface Item {
  x: number; y: number; vx: number; vy: number; drag: number; lift: number;
  born: number; life: number; size: number; spin: number; angle: number;
  color: string; heart: boolean; layer: Layer;
}

interface Ring {
  x: number; y: number; r0: number; r1: number; squash: number;
  born: number; life: number; width: number; color: string; alpha: number; layer: Layer;
}

// Where she stands on the stage, in CSS px: her box (the canvas she is
// drawn in) is `herW` × `h`, its centre column at `cx` from the stage's left
// edge and its top `top` below the stage's top. Effects draw with y = 0 at
// her box's top: the window is taller than her box (it keeps a minimum
// height) and wider (room for the speech column at her left), so the
// stage's own size says nothing of where she is.
export interface Placement {
  w: number; h: number; herW: number; k: number; cx: number; top: number;
}

interface Box {
  left: number; top: number; width: number; height: number;
}

export function placement(stage: Box, her: Box): Placement {
  return {
    w: stage.width,
    h: her.height,
    herW: her.width,
    k: her.width / 300,
    cx: her.left - stage.left + her.width / 2,
    top: her.top - stage.top,
  };
}

// The double click's burst: on her upper body, 40 % down her box.
const BURST_HEIGHT = 0.4;

export interface Frame extends Placement {
  fade: number; t: number; duration: number;
  back: CanvasRenderingContext2D; front: CanvasRenderingContext2D;
  sparks: SparkLayer;
}

type Effect = (frame: Frame) => void;

// The effect's fade: the last 500 ms of its time, and 220 ms after a stop.
export function fadeFactor(t: number, duration: number, sinceStop: number | null): number {
  const end = clamp((duration - t) / FADE_MS);
  return sinceStop === null ? end : Math.min(end, clamp(1 - sinceStop / STOP_FADE_MS));
}

export function effectDuration(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0.8 ? seconds * 1000 : 4000;
}

export class SparkLayer {
  items: Item[] = [];
  rings: Ring[] = [];

  prune(t: number): void {
    this.items = this.items.filter((i) => t - i.born < i.life * 1000);
    this.rings = this.rings.filter((r) => t - r.born < r.life * 1000);
  }

  draw(frame: Frame): void {
    const { t, fade } = frame;
    for (const ring of this.rings) {
      const n = (t - ring.born) / (ring.life * 1000);
      if (n < 0) continue;
      const ctx = frame[ring.layer];
      const radius = lerp(ring.r0, ring.r1, easeOutCubic(n));
      const a = ring.alpha * (1 - n) ** 1.6 * fade;
      ctx.save();
      ctx.translate(ring.x, ring.y);
      ctx.scale(1, ring.squash);
      for (const [width, alpha] of [[ring.width * 3.4, a * 0.28], [ring.width * (1 - 0.6 * n), a]] as const) {
        ctx.beginPath();
        ctx.arc(0, 0, radius, 0, TAU);
        ctx.lineWidth = width;
        ctx.strokeStyle = rgba(ring.color, alpha);
        ctx.stroke();
      }
      ctx.restore();
    }
    for (const item of this.items) {
      const n = (t - item.born) / 1000;
      if (n < 0) continue;
      const ctx = frame[item.layer];
      const r = n / item.life;
      const travel = (1 - Math.exp(-item.drag * n)) / item.drag;
      const x = item.x + item.vx * travel;
      const y = item.y + item.vy * travel - (item.lift * n * n) / 2;
      const size = item.size * easeOutBack(clamp(n / 0.22)) * (1 - 0.35 * r);
      const opacity = clamp((1 - r) * 2.2) * fade;
      radialGlow(ctx, x, y, size * 2.3, item.color, 0.34 * opacity);
      ctx.save();
      ctx.translate(x, y);
      ctx.rotate(item.angle + item.spin * n);
      ctx.globalAlpha = opacity;
      if (item.heart) {
        const gradient = ctx.createLinearGradient(0, -size, 0, size);
        gradient.addColorStop(0, '#ffffff');
        gradient.addColorStop(0.35, item.color);
        ctx.fillStyle = gradient;
        heartPath(ctx, size);
        ctx.fill();
      } else {
        ctx.fillStyle = '#ffffff';
        sparklePath(ctx, size);
        ctx.fill();
        ctx.fillStyle = item.color;
        sparklePath(ctx, size * 0.55);
        ctx.fill();
      }
      ctx.restore();
    }
  }
}

function heartPath(ctx: CanvasRenderingContext2D, s: number): void {
  ctx.beginPath();
  ctx.moveTo(0, 0.8 * s);
  ctx.bezierCurveTo(-1.25 * s, -0.05 * s, -0.5 * s, -0.95 * s, 0, -0.28 * s);
  ctx.bezierCurveTo(0.5 * s, -0.95 * s, 1.25 * s, -0.05 * s, 0, 0.8 * s);
  ctx.closePath();
}

const HEARTS = ['#ff6f9f', '#ff8db6', '#ffa6c6', '#ff5c8e', '#f7a1ff'];
const SPARKLES = ['#fff0b8', '#ffe08a', '#ffd1ec', '#cfe6ff'];

export function burst(frame: Frame, x: number, y: number, hearts: number, sparkles: number, t0: number): void {
  const { k, sparks } = frame;
  const life = (value: number) => clamp(value, 0.3, Math.max(0.35, (frame.duration - t0) / 1000 - 0.1));
  for (let i = 0; i < hearts; i += 1) {
    const angle = (i / hearts) * TAU + randomBetween(-0.3, 0.3);
    const speed = randomBetween(95, 190) * k;
    sparks.items.push({
      x, y, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed - 30 * k, drag: 2.1,
      lift: randomBetween(40, 90) * k, born: t0 + randomBetween(0, 120), life: life(randomBetween(1.1, 1.7)),
      size: randomBetween(10, 18) * k, spin: randomBetween(-1.2, 1.2), angle: randomBetween(-0.5, 0.5),
      color: pickRandom(HEARTS), heart: true, layer: 'front',
    });
  }
  for (let i = 0; i < sparkles; i += 1) {
    const angle = randomBetween(0, TAU);
    const speed = randomBetween(50, 230) * k;
    sparks.items.push({
      x, y, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed, drag: 1.7,
      lift: randomBetween(-20, 30) * k, born: t0 + randomBetween(0, 200), life: life(randomBetween(0.8, 1.5)),
      size: randomBetween(7, 14) * k, spin: randomBetween(-2.4, 2.4), angle: randomBetween(0, 1.6),
      color: pickRandom(SPARKLES), heart: false, layer: 'front',
    });
  }
  sparks.rings.push({
    x, y, r0: 6 * k, r1: 58 * k, squash: 1, born: t0, life: 0.7, width: 2.2 * k, color: '#ffc2dc', alpha: 0.75, layer: 'front',
  });
}

function heartBurst(): Effect {
  let started = false;
  return (frame) => {
    if (started) return;
    started = true;
    burst(frame, frame.cx, BURST_HEIGHT * frame.h, 9, 13, 0);
  };
}

function starRing(): Effect {
  const stars = Array.from({ length: 16 }, () => ({
    phase: randomBetween(0, TAU),
    speed: randomBetween(0.22, 0.5) * (Math.random() < 0.5 ? -1 : 1),
    reach: randomBetween(0.88, 1.12),
    size: randomBetween(1.6, 3.4),
    twinkle: randomBetween(0.8, 2.2),
  }));
  return ({ back: ctx, t, fade, herW, k, cx, h }) => {
    const grow = easeOutCubic(clamp(t / 700));
    const c = grow * fade;
    const u = (0.55 + 0.45 * grow) * (0.9 + 0.1 * fade) * (1 + 0.02 * Math.sin(t / 520));
    const rx = 0.56 * herW * u;
    const ry = 0.82 * herW * u;
    const cy = h / 2;
    ctx.save();
    ctx.translate(cx, cy);
    ctx.scale(rx, ry);
    const glow = ctx.createRadialGradient(0, 0, 0, 0, 0, 1);
    glow.addColorStop(0, rgba('#ffd0ec', 0.6 * c));
    glow.addColorStop(0.45, rgba('#c9a0ff', 0.52 * c));
    glow.addColorStop(0.8, rgba('#8fa8ff', 0.24 * c));
    glow.addColorStop(1, rgba('#a9b8ff', 0));
    ctx.fillStyle = glow;
    ctx.beginPath();
    ctx.arc(0, 0, 1, 0, TAU);
    ctx.fill();
    ctx.restore();
    for (const [width, alpha] of [[9, 0.08], [4.5, 0.16], [1.8, 0.5]] as const) {
      const line = ctx.createLinearGradient(cx - rx, cy - ry, cx + rx, cy + ry);
      line.addColorStop(0, rgba('#ff9fd8', alpha * c));
      line.addColorStop(0.5, rgba('#a98aff', alpha * c));
      line.addColorStop(1, rgba('#7fbcff', alpha * c));
      ctx.strokeStyle = line;
      ctx.lineWidth = width * k;
      ctx.beginPath();
      ctx.ellipse(cx, cy, 0.8 * rx, 0.8 * ry, 0, 0, TAU);
      ctx.stroke();
    }
    for (const star of stars) {
      const angle = star.phase + (t / 1000) * star.speed;
      const x = cx + Math.cos(angle) * 0.8 * rx * star.reach;
      const y = cy + Math.sin(angle) * 0.8 * ry * star.reach;
      const bright = 0.45 + 0.55 * Math.sin((t / 1000) * star.twinkle * Math.PI + star.phase) ** 2;
      radialGlow(ctx, x, y, star.size * 4.2 * k, '#fff4fc', 0.55 * bright * c);
      ctx.fillStyle = rgba('#ffffff', 0.9 * bright * c);
      ctx.beginPath();
      ctx.arc(x, y, star.size * 0.7 * k, 0, TAU);
      ctx.fill();
    }
  };
}

export const BEAT_MS = 600;

// The beats that carry notes: each starts at least 1,400 ms before the end.
export function noteBeats(duration: number): number[] {
  const beats: number[] = [];
  for (let b = 0; b * BEAT_MS < duration - 1400; b += 1) beats.push(b);
  return beats;
}

const NOTE_COLOURS: [string, string][] = [
  ['#a894ff', '#6a55f5'],
  ['#7cc4ff', '#2f8cf0'],
  ['#ff9fd2', '#f0509a'],
  ['#ffd271', '#f59a1f'],
  ['#7fe3bd', '#20b883'],
];

function musicNotes(frame0: Frame): Effect {
  const { herW, h, k, cx, duration } = frame0;
  const notes = noteBeats(duration).flatMap((b) =>
    Array.from({ length: b % 2 === 0 ? 1 : 2 }, (_, c) => {
      const side = (b + c) % 2 === 0 ? -1 : 1;
      return {
        side,
        x: cx + side * herW * (side < 0 ? randomBetween(0.3, 0.8) : randomBetween(0.26, 0.34)),
        y: h * randomBetween(0.62, 0.86),
        rise: h * randomBetween(0.3, 0.44),
        sway: randomBetween(8, 17) * k,
        phase: randomBetween(0, TAU),
        born: b * BEAT_MS + c * 170,
        life: clamp(randomBetween(1.9, 2.6), 1, Math.max(1, (duration - b * BEAT_MS) / 1000 - 0.1)),
        size: randomBetween(13, 20) * k,
        tilt: randomBetween(-0.25, 0.25),
        colours: pickRandom(NOTE_COLOURS),
      };
    }),
  );
  let lastBeat = -1;
  return (frame) => {
    const { t, fade, back, front, sparks } = frame;
    if (t < duration - 700) {
      const beat = Math.floor(t / BEAT_MS);
      radialGlow(back, cx, 0.56 * h, 0.5 * herW, '#c9b3ff', 0.26 * Math.exp(-4.5 * ((t % BEAT_MS) / BEAT_MS)) * fade);
      if (beat !== lastBeat) {
        lastBeat = beat;
        sparks.rings.push(
          { x: cx - 0.05 * herW, y: 0.93 * h, r0: 0.14 * herW, r1: 0.44 * herW, squash: 0.2, born: t, life: 1.15, width: 2.4 * k, color: beat % 2 === 0 ? '#b9a8ff' : '#8fd0ff', alpha: 0.7, layer: 'back' },
          { x: cx, y: 0.56 * h, r0: 0.26 * herW, r1: 0.47 * herW, squash: 1.2, born: t, life: 0.9, width: 1.6 * k, color: '#e3d6ff', alpha: 0.32, layer: 'back' },
        );
      }
    }
    for (const note of notes) {
      const n = (t - note.born) / 1000;
      if (n < 0 || n > note.life) continue;
      const r = n / note.life;
      // Left notes drift outwards, right ones inwards: both to the left.
      const drift = -(note.side < 0 ? 0.08 : 0.03) * herW * easeOutCubic(r);
      const x = note.x + drift + Math.sin(2.8 * n + note.phase) * note.sway;
      const y = note.y - note.rise * r * (1.2 - 0.2 * r);
      const pop = easeOutBack(clamp(n / 0.3));
      const opacity = clamp(Math.min(6 * r, 3.2 * (1 - r))) * fade;
      const s = note.size * pop;
      radialGlow(front, x, y - s, 2.6 * s, note.colours[1], 0.16 * opacity);
      front.save();
      front.translate(x, y);
      front.rotate(note.tilt + 0.14 * Math.sin(2.2 * n + note.phase));
      front.globalAlpha = opacity;
      const fill = front.createLinearGradient(0, -2 * s, 0, s);
      fill.addColorStop(0, note.colours[0]);
      fill.addColorStop(1, note.colours[1]);
      front.fillStyle = fill;
      front.strokeStyle = fill;
      front.beginPath();
      front.ellipse(0, 0, 0.5 * s, 0.36 * s, -0.45, 0, TAU);
      front.fill();
      front.lineWidth = 0.15 * s;
      front.beginPath();
      front.moveTo(0.42 * s, -0.08 * s);
      front.lineTo(0.42 * s, -1.9 * s);
      front.quadraticCurveTo(0.9 * s, -1.5 * s, s, -0.6 * s);
      front.stroke();
      front.restore();
    }
  };
}

export const MAX_FLYING_FILES = 8;

interface DroppedFile {
  name: string;
  path: string;
  image?: boolean;
}

// When each icon of a file flight starts and how long it flies.
export function flightPlan(files: number, duration: number): { starts: number[]; length: number } {
  const count = Math.min(files, MAX_FLYING_FILES);
  const span = Math.max(1200, duration - 650);
  const spacing = Math.max(0, count > 1 ? Math.min(520, (span - 1600) / (count - 1)) : 0);
  return {
    starts: Array.from({ length: count }, (_, i) => spacing * i),
    length: Math.max(1200, span - spacing * (count - 1)),
  };
}

const quadratic = (a: number, c: number, b: number, t: number) => (1 - t) ** 2 * a + 2 * (1 - t) * t * c + t ** 2 * b;

function fileFlight(frame0: Frame, files: DroppedFile[], density: number, fileIcon: typeof FileIcon): Effect {
  const { herW, h, k, cx, duration } = frame0;
  const plan = flightPlan(files.length, duration);
  const icons = plan.starts.map((start, i) => ({
    ...fileIcon(files[i]!, density),
    start,
    y0: 0.3 + 0.05 * (i % 3),
    sweep: TAU * randomBetween(1, 1.25),
    tilt: randomBetween(-0.12, 0.12),
    trail: [] as [number, number][],
    landed: false,
  }));
  const centre = [cx - 0.1 * herW, 0.57 * h] as const;
  const orbit = (a: number, q: number): [number, number] => [
    centre[0] + Math.cos(a) * 0.48 * herW * q,
    centre[1] + Math.sin(a) * 0.15 * herW * q,
  ];
  const landing: [number, number] = [cx - 0.1 * herW, 0.6 * h];
  return (frame) => {
    const { t, fade, sparks } = frame;
    for (const icon of icons) {
      const s = (t - icon.start) / plan.length;
      if (s < 0) continue;
      if (s >= 1) {
        if (!icon.landed) {
          icon.landed = true;
          burst(frame, landing[0], landing[1], 0, 7, t);
          sparks.rings.push({ x: landing[0], y: landing[1], r0: 4 * k, r1: 30 * k, squash: 1, born: t, life: 0.55, width: 2 * k, color: icon.accent, alpha: 0.8, layer: 'front' });
        }
        continue;
      }
      let x: number;
      let y: number;
      let scale: number;
      let opacity = 1;
      let behind = false;
      let sine = 1;
      if (s < 0.26) {
        const u = easeInOutCubic(s / 0.26);
        const [ox, oy] = orbit(Math.PI, 1);
        const from: [number, number] = [-32 * k, icon.y0 * h];
        const control: [number, number] = [ox - 0.45 * herW, Math.min(from[1], oy) - 0.22 * herW];
        x = quadratic(from[0], control[0], ox, u);
        y = quadratic(from[1], control[1], oy, u);
        opacity = clamp(s / 0.06);
        scale = lerp(0.7, 1, u);
      } else if (s < 0.8) {
        const f = (s - 0.26) / 0.54;
        const angle = Math.PI + icon.sweep * f;
        [x, y] = orbit(angle, 1 - 0.1 * f);
        sine = Math.sin(angle);
        behind = sine < 0;
        if (behind) opacity = 0.8;
        scale = lerp(0.8, 1.05, (sine + 1) / 2);
      } else {
        const u = easeInOutCubic((s - 0.8) / 0.2);
        const [ox, oy] = orbit(Math.PI + icon.sweep, 0.9);
        const control: [number, number] = [lerp(ox, landing[0], 0.2), Math.min(oy, landing[1]) - 0.12 * herW];
        x = quadratic(ox, control[0], landing[0], u);
        y = quadratic(oy, control[1], landing[1], u);
        scale = lerp(1, 0.32, u);
        opacity = u < 0.55 ? 1 : clamp(1 - (u - 0.55) / 0.45);
      }
      const size = 64 * k * 0.86 * scale * (behind ? 0.86 : 1);
      const ctx = behind ? frame.back : frame.front;
      icon.trail.push([x, y]);
      if (icon.trail.length > 16) icon.trail.shift();
      icon.trail.forEach(([tx, ty], j) => {
        const share = (j + 1) / icon.trail.length;
        radialGlow(ctx, tx, ty, 0.42 * size * share, icon.accent, 0.24 * share * opacity * fade);
      });
      const turn =
        icon.tilt + 0.1 * Math.sin(t / 380 + icon.start) + 0.04 * sine - (s < 0.26 ? 0.5 * (1 - s / 0.26) : 0);
      ctx.save();
      ctx.translate(x, y);
      ctx.rotate(turn);
      ctx.globalAlpha = opacity * fade;
      ctx.drawImage(icon.sprite, -size / 2, -size / 2, size, size);
      ctx.restore();
    }
  };
}

// The longest step an effect's clock takes between two frames: after a
// stall of the page (a new clip's pipeline being built, a busy display) an
// effect goes on about where it stood instead of skipping the stalled part,
// so a burst that had just begun is still seen. Slow frames below the cap
// keep real time: a page drawing 5 frames a second still ends a 4.5 s
// effect in 4.5 s.
export const MAX_STEP_MS = 250;

interface Running {
  effect: Effect;
  // The effect's own clock: milliseconds of frames drawn, each step capped.
  elapsed: number;
  lastAt: number;
  duration: number;
  stoppedAt: number | null;
  bound: boolean;
}

export interface ReactionFx {
  played(payload: unknown): void;
  clipOnScreen(duration: number): void;
  clipOver(force?: boolean): void;
  startNow(trigger: string, seconds: number): void;
  music(state: PetState): void;
  dispose(): void;
}

function readFiles(value: unknown): DroppedFile[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((f): f is DroppedFile => typeof f?.name === 'string' && typeof f?.path === 'string')
    .map((f) => ({ name: f.name, path: f.path, image: f.image === true }));
}

// `her` is the element she is drawn in; the effect canvases cover `stage`.
export function mountReactionFx(
  stage: HTMLElement,
  her: HTMLElement,
  backCanvas: HTMLCanvasElement,
  frontCanvas: HTMLCanvasElement,
): ReactionFx {
  const back = backCanvas.getContext('2d');
  const front = frontCanvas.getContext('2d');
  if (!back || !front) throw new Error('无法绘制反应特效。');
  const sparks = new SparkLayer();
  // The file icons load beside the view: only file arrivals draw them.
  let icons: typeof FileIcon | null = null;
  import('../../../widgets/file-icon').then(
    (module) => (icons = module.fileIcon),
    () => {},
  );
  let running: Running | null = null;
  let waiting: { trigger: string; files: DroppedFile[]; at: number } | null = null;
  let frameId = 0;
  let density = 1;
  let size: [number, number] = [0, 0];
  let where: Placement = placement({ left: 0, top: 0, width: 0, height: 0 }, { left: 0, top: 0, width: 0, height: 0 });
  let disposed = false;
  // Her music: one looping element. Web Audio would render the same pad on
  // two threads of its own in steps of 128 samples, about five times what
  // the element's decoder costs while she idles.
  let music: HTMLAudioElement | null = null;
  let musicLoad: Promise<HTMLAudioElement> | null = null;
  let musicWanted = false;
  let musicVolume = 0;

  const canvases = [backCanvas, frontCanvas];
  const fit = () => {
    const rect = stage.getBoundingClientRect();
    where = placement(rect, her.getBoundingClientRect());
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    if (rect.width === size[0] && rect.height === size[1] && ratio === density) return;
    size = [rect.width, rect.height];
    density = ratio;
    for (const canvas of canvases) {
      canvas.width = Math.round(rect.width * ratio);
      canvas.height = Math.round(rect.height * ratio);
    }
  };
  const stop = () => {
    if (frameId) cancelAnimationFrame(frameId);
    frameId = 0;
    running = null;
    sparks.items = [];
    sparks.rings = [];
    for (const [canvas, ctx] of [[backCanvas, back], [frontCanvas, front]] as const) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      canvas.hidden = true;
    }
  };
  const context = (t: number, fade: number, duration: number): Frame => ({ ...where, fade, t, duration, back, front, sparks });
  const tick = () => {
    frameId = 0;
    const run = running;
    if (!run) return;
    const at = performance.now();
    run.elapsed += Math.min(MAX_STEP_MS, at - run.lastAt);
    run.lastAt = at;
    const t = run.elapsed;
    const fade = fadeFactor(t, run.duration, run.stoppedAt === null ? null : at - run.stoppedAt);
    if (fade <= 0 || t >= run.duration) {
      stop();
      return;
    }
    for (const ctx of [back, front]) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
      ctx.setTransform(density, 0, 0, density, 0, density * where.top);
    }
    const frame = context(t, fade, run.duration);
    sparks.prune(t);
    run.effect(frame);
    sparks.draw(frame);
    frameId = requestAnimationFrame(tick);
  };
  const start = (trigger: string, seconds: number, bound: boolean, files: DroppedFile[] = []) => {
    if (reducedMotion() || disposed) return;
    stop();
    fit();
    if (where.herW < 60 || where.h < 100) return;
    const duration = effectDuration(seconds);
    const first = context(0, 1, duration);
    const effect =
      trigger === 'double_click' ? heartBurst()
      : trigger === 'listening' ? starRing()
      : trigger === 'music_started' ? musicNotes(first)
      : trigger === 'file_received' && files.length > 0 && icons ? fileFlight(first, files, density, icons)
      : null;
    if (!effect) return;
    for (const canvas of canvases) canvas.hidden = false;
    running = { effect, elapsed: 0, lastAt: performance.now(), duration, stoppedAt: null, bound };
    frameId = requestAnimationFrame(tick);
  };

  const stopMusic = () => {
    musicWanted = false;
    music?.pause();
  };
  // WebKit's media player cannot read the page's own scheme: the file is
  // played from memory.
  const loadMusic = async () => {
    const response = await fetch(assets.sounds.music);
    if (!response.ok) throw new Error(`music ${response.status}`);
    const blob = await response.blob();
    if (disposed) throw new DOMException('disposed', 'AbortError');
    const element = new Audio(URL.createObjectURL(blob));
    element.preload = 'auto';
    loopByRewinding(element);
    element.addEventListener('error', () => {
      if (music !== element) return; // let go by `dispose`
      logEvent('player', 'music_failed', null, { error: `media error ${element.error?.code ?? 0}` }, 'warn');
    });
    music = element;
    return element;
  };
  const playMusic = (element: HTMLAudioElement) => {
    if (!musicWanted || disposed) return;
    element.volume = musicVolume;
    if (!element.paused) return;
    element.play().catch((error: unknown) => {
      // A pause asked meanwhile is no failure.
      if (!(error instanceof DOMException && error.name === 'AbortError'))
        logEvent('player', 'music_failed', null, { error: errorMessage(error) }, 'warn');
    });
  };

  return {
    played(payload) {
      const p = (payload ?? {}) as { clip?: unknown; trigger?: unknown; detail?: { files?: unknown } | null };
      const trigger = typeof p.trigger === 'string' ? p.trigger : '';
      const files = readFiles(p.detail?.files);
      if (typeof p.clip === 'string' && p.clip !== '') waiting = { trigger, files, at: performance.now() };
      else start(trigger, UNBOUND_SECONDS, false, files);
    },
    clipOnScreen(duration) {
      const reaction = waiting;
      waiting = null;
      if (reaction && performance.now() - reaction.at < CLIP_WAIT_MS) start(reaction.trigger, duration, true, reaction.files);
    },
    clipOver(force = false) {
      if (!running || !(running.bound || force)) return;
      if (force) stop();
      else running.stoppedAt ??= performance.now();
    },
    startNow(trigger, seconds) {
      start(trigger, seconds, false);
    },
    music(state) {
      if (!state.music || !state.overlayVisible || state.replyVolume === 0) {
        stopMusic();
        return;
      }
      musicWanted = true;
      musicVolume = Math.min(1, (MUSIC_GAIN * state.replyVolume) / 100);
      musicLoad ??= loadMusic();
      musicLoad.then(playMusic, (error: unknown) => {
        musicLoad = null; // the next state that wants it tries again
        if (!disposed) logEvent('player', 'music_failed', null, { error: errorMessage(error) }, 'warn');
      });
    },
    dispose() {
      disposed = true;
      stop();
      stopMusic();
      // Lets the element's media pipeline and its bytes go with the page's effects.
      const element = music;
      music = null;
      if (element) {
        URL.revokeObjectURL(element.src);
        releaseMedia(element);
      }
    },
  };
}
