// What the entrance draws each frame, by scene time: the spark, the comet's
// flight to her feet, the landing, the particles gathering into her
// silhouette, the free particles and the claim's echo; and the veil, painted
// once, small, and scaled under each frame with an opacity that follows the
// scene.
//
// A software canvas pays for every pixel it repaints, not for its calls: a
// frame that touches the whole display costs six times one that touches
// her surroundings. So each frame reports the box it drew in, and the view
// clears only that box before the next frame while there is no veil;
// glints come from one atlas (a sprite per colour, rendered once) and are
// drawn in a few batches of equal opacity; glows are sprites too, and the
// silhouette is rendered once. A frame that would look as the last one is
// not drawn at all. The wide ripples are stroked only where they show, in
// short pieces: one stroke of a circle larger than the display took tens of
// milliseconds.
import {
  TAU,
  clamp,
  easeInOutCubic,
  easeOutCubic,
  lerp,
  pickRandom,
  radialGlow,
  randomBetween,
  rgba,
  sparklePath,
} from '../../widgets/fx-kit';
import { visibleArcs } from './arcs';
import type { Box, Figure } from './figure';

export interface BondColors {
  night: string;
  light: string;
  second: string;
  gold: string;
  glints: string[];
  ripples: [string, string];
  edge: [string, string, string, string];
}

export function bondColors(bond: string | null, read: (name: string) => string): BondColors {
  const t = (name: string) => read(`--t-${name}`).trim() || '#ffffff';
  const [blue, lilac, mint, pink, night, brand, gold] = [
    t('iris-blue'), t('iris-lilac'), t('iris-mint'), t('iris-pink'), t('night-top'), t('brand-light'), t('gold'),
  ];
  const white = '#ffffff';
  if (bond === null)
    return {
      night, light: brand, second: lilac, gold, glints: [blue, lilac, mint, pink, brand, white],
      ripples: [pink, blue], edge: [blue, lilac, mint, pink],
    };
  if (bond === 'friend') {
    const friend = t('bond-friend');
    return {
      night, light: friend, second: blue, gold: friend, glints: [friend, friend, blue, white],
      ripples: [friend, blue], edge: [friend, blue, white, friend],
    };
  }
  const romance = t('bond-romance');
  return {
    night, light: romance, second: lilac, gold: romance, glints: [romance, romance, lilac, white],
    ripples: [romance, lilac], edge: [romance, lilac, white, romance],
  };
}

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  gravity: number;
  drag: number;
  born: number;
  life: number;
  size: number;
  color: string;
  ox: number;
  oy: number;
}

interface Gatherer {
  fx: number;
  fy: number;
  tx: number;
  ty: number;
  start: number;
  swirl: number;
  size: number;
  color: string;
  ox: number;
  oy: number;
}

export interface SceneInput {
  w: number;
  h: number;
  her: Box;
  foot: number;
  colors: BondColors;
  figure: Figure;
  // The last pointer position.
  pointer: { x: number; y: number };
}

// A part of the stage, in points: [x0, x1) × [y0, y1).
export interface DrawnBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface Scene {
  // Draws the frame at scene time t on a canvas cleared where the last
  // frame drew; the box it drew in, none when it drew nothing.
  draw(ctx: CanvasRenderingContext2D, t: number): DrawnBox | null;
  // True when the frame at t would look exactly as the last one drawn (her
  // floor's glow alone, held): the view then leaves the canvas alone.
  unchanged(t: number): boolean;
  // The veil's opacity at t (its picture is painted once by `paintVeil`).
  veilOpacity(t: number): number;
  paintVeil(canvas: HTMLCanvasElement): void;
  burst(kind: 'landing' | 'rising', t: number): void;
  claim(t: number): void;
  // The live particles, for the frame benchmark.
  readonly live: number;
}

const ARRIVE = 2350;
// From the moment her rings have faded until the scene recedes, a frame
// without sparks or a claim's echo holds her floor's glow unchanged.
const HELD_FROM = 3220;
const HELD_UNTIL = 5500;
const SPRITE = 64;
const GLOW = 128;
// The longest piece of a ripple's ring stroked at once, in points.
const RING_PIECE = 256;
// Glint opacities are rounded to sixteenths: one opacity change per batch
// instead of one per glint, a step too small to see on a moving spark.
const ALPHA_STEPS = 16;
// At most this many particles gather or fly free: a denser silhouette or
// burst draws more without looking fuller.
export const MAX_GATHERERS = 360;
export const MAX_FREE = 160;

// One row of glint sprites, one per colour, each a soft white core in its
// colour's halo.
function glintAtlas(colors: string[]): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = SPRITE * Math.max(1, colors.length);
  c.height = SPRITE;
  const ctx = c.getContext('2d');
  if (ctx)
    colors.forEach((color, i) => {
      const x = i * SPRITE + SPRITE / 2;
      const g = ctx.createRadialGradient(x, SPRITE / 2, 0, x, SPRITE / 2, SPRITE / 2);
      g.addColorStop(0, 'rgba(255,255,255,1)');
      g.addColorStop(0.12, 'rgba(255,255,255,0.95)');
      g.addColorStop(0.28, rgba(color, 0.6));
      g.addColorStop(1, rgba(color, 0));
      ctx.fillStyle = g;
      ctx.fillRect(i * SPRITE, 0, SPRITE, SPRITE);
    });
  return c;
}

// A soft disc in one colour, opaque at its centre and clear at its rim: the
// glows are this sprite scaled and faded, not a gradient built each frame.
function glowSprite(color: string): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = c.height = GLOW;
  const ctx = c.getContext('2d');
  if (ctx) radialGlow(ctx, GLOW / 2, GLOW / 2, GLOW / 2, color, 1);
  return c;
}

// Evenly thinned to at most `max` items.
function thinned<T>(items: T[], max: number): T[] {
  if (items.length <= max) return items;
  const every = items.length / max;
  return Array.from({ length: max }, (_, i) => items[Math.floor(i * every)]!);
}

// A point on the quadratic curve from a through c to b at s.
const bezier = (a: number, c: number, b: number, s: number) => (1 - s) ** 2 * a + 2 * (1 - s) * s * c + s * s * b;

export function createScene(input: SceneInput): Scene {
  const { w, h, her, foot, colors, figure, pointer } = input;
  const C = { x: w / 2, y: h / 2 };
  const F = { x: her.x + her.width / 2, y: foot };
  const P = {
    x: (C.x + F.x) / 2 + (F.x >= C.x ? -0.14 * w : 0.14 * w),
    y: Math.min(C.y, F.y) - 0.34 * h,
  };
  const far = Math.max(...[[0, 0], [w, 0], [0, h], [w, h]].map(([x, y]) => Math.hypot(x! - F.x, y! - F.y)));
  const particles: Particle[] = [];
  let claimAt: number | null = null;
  const echoing = (t: number) => claimAt !== null && t >= claimAt && t - claimAt <= 1700;
  const holds = (t: number) => t >= HELD_FROM && t < HELD_UNTIL && particles.length === 0 && !echoing(t);
  // Whether the last frame drawn was a held one (its dead sparks gone).
  let held = false;

  // The frame's drawn box, grown by every mark.
  const drawn: DrawnBox = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  const mark = (x0: number, y0: number, x1: number, y1: number) => {
    drawn.x0 = Math.min(drawn.x0, x0);
    drawn.y0 = Math.min(drawn.y0, y0);
    drawn.x1 = Math.max(drawn.x1, x1);
    drawn.y1 = Math.max(drawn.y1, y1);
  };
  const markRound = (x: number, y: number, rx: number, ry = rx) => mark(x - rx, y - ry, x + rx, y + ry);
  const glows = new Map<string, HTMLCanvasElement>();
  // A glow of radius rx (and ry, for one seen flat) at x, y.
  const glow = (ctx: CanvasRenderingContext2D, x: number, y: number, r: number, color: string, alpha: number, ry = r) => {
    if (alpha <= 0.003 || r <= 0) return;
    let sprite = glows.get(color);
    if (!sprite) glows.set(color, (sprite = glowSprite(color)));
    ctx.globalAlpha = clamp(alpha);
    ctx.drawImage(sprite, x - r, y - ry, 2 * r, 2 * ry);
    ctx.globalAlpha = 1;
    markRound(x, y, r, ry);
  };

  const palette = [...new Set(colors.glints)];
  const atlas = glintAtlas(palette);
  const spriteOf = new Map(palette.map((color, i) => [color, i * SPRITE]));
  // Per opacity step, the glints waiting to be drawn: source x, then the
  // destination's x, y and size.
  const batches: number[][] = Array.from({ length: ALPHA_STEPS + 1 }, () => []);
  const glint = (x: number, y: number, r: number, color: string, alpha: number) => {
    const step = Math.round(clamp(alpha) * ALPHA_STEPS);
    if (step === 0) return;
    batches[step]!.push(spriteOf.get(color) ?? 0, x - 3 * r, y - 3 * r, 6 * r);
    markRound(x, y, 3 * r);
  };
  const drawGlints = (ctx: CanvasRenderingContext2D) => {
    for (let step = 1; step <= ALPHA_STEPS; step += 1) {
      const batch = batches[step]!;
      if (batch.length === 0) continue;
      ctx.globalAlpha = step / ALPHA_STEPS;
      for (let i = 0; i < batch.length; i += 4)
        ctx.drawImage(atlas, batch[i]!, 0, SPRITE, SPRITE, batch[i + 1]!, batch[i + 2]!, batch[i + 3]!, batch[i + 3]!);
      batch.length = 0;
    }
    ctx.globalAlpha = 1;
  };
  const edgePoint = () => {
    const along = Math.random() * 2 * (w + h);
    const inset = randomBetween(-40, 10);
    if (along < w) return { x: along, y: inset };
    if (along < w + h) return { x: w - inset, y: along - w };
    if (along < 2 * w + h) return { x: along - w - h, y: h - inset };
    return { x: inset, y: along - 2 * w - h };
  };
  const gatherers: Gatherer[] = thinned(figure.points, MAX_GATHERERS).map((p) => {
    const from = edgePoint();
    return {
      fx: from.x, fy: from.y, tx: her.x + p.x * her.width, ty: her.y + p.y * her.height,
      start: 1600 + randomBetween(0, 380), swirl: randomBetween(-0.35, 0.35), size: randomBetween(1.2, 2.6),
      color: pickRandom(colors.glints), ox: 0, oy: 0,
    };
  });

  const push = (o: { ox: number; oy: number }, x: number, y: number) => {
    o.ox *= 0.9;
    o.oy *= 0.9;
    const dx = x - pointer.x;
    const dy = y - pointer.y;
    const d = Math.hypot(dx, dy);
    if (d > 0 && d < 120) {
      const k = (1 - d / 120) ** 2 * 22;
      o.ox += (dx / d) * k;
      o.oy += (dy / d) * k;
    }
  };
  const spawn = (count: number, t: number, make: () => Omit<Particle, 'born' | 'color' | 'ox' | 'oy'>) => {
    const room = Math.min(count, MAX_FREE - particles.length);
    for (let i = 0; i < room; i += 1) particles.push({ ...make(), born: t, color: pickRandom(colors.glints), ox: 0, oy: 0 });
  };

  const ripple = (ctx: CanvasRenderingContext2D, n: number, k: number) => {
    if (n <= 0 || n >= 1) return;
    const r = easeOutCubic(n) * (far + 60);
    const a = (1 - n) ** 1.4 * k;
    // Only the arcs that show (with room for the wide stroke) are
    // stroked, a short piece at a time: a ripple grows far past the
    // display's edges, and the canvas's cost of a stroke grew with the
    // size of the stroked shape, not with the length of its line.
    const ring = (color: string, width: number, radius: number, alpha: number) => {
      const m = 2 * width;
      if (alpha <= 0.003) return;
      const halo = rgba(color, alpha / 4);
      const line = rgba(color, alpha);
      for (const [from, to] of visibleArcs(F.x, F.y, radius, -m, -m, w + m, h + m)) {
        const pieces = Math.ceil(((to - from) * radius) / RING_PIECE);
        for (let i = 0; i < pieces; i += 1) {
          ctx.beginPath();
          ctx.arc(F.x, F.y, radius, from + ((to - from) * i) / pieces, from + ((to - from) * (i + 1)) / pieces);
          ctx.strokeStyle = halo;
          ctx.lineWidth = width * 3.2;
          ctx.stroke();
          ctx.strokeStyle = line;
          ctx.lineWidth = width;
          ctx.stroke();
        }
      }
    };
    ctx.lineCap = 'butt';
    markRound(F.x, F.y, r + 6);
    ring('#ffffff', 3.2, r, a);
    ring(colors.ripples[0], 2.2, 0.965 * r - 10, a * 0.75);
    ring(colors.ripples[1], 2.2, 0.93 * r - 22, a * 0.6);
  };
  const flatRing = (ctx: CanvasRenderingContext2D, r: number, width: number, color: string, alpha: number, flat: number) => {
    if (alpha <= 0.003 || r <= 0) return;
    ctx.save();
    ctx.translate(F.x, F.y);
    ctx.scale(1, flat);
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, TAU);
    ctx.restore();
    ctx.strokeStyle = rgba(color, alpha);
    ctx.lineWidth = width;
    ctx.stroke();
    markRound(F.x, F.y, r + width, r * flat + width);
  };

  // The veil is a radial gradient over the whole display whose strength
  // alone changes: it is painted once, small (a smooth gradient loses
  // nothing when scaled up), and each frame scales it over the canvas at
  // the scene's opacity. Its rim's cap of 0.92 is never reached below a
  // strength of 0.35, so opacity is the strength scaled.
  const VEIL_SCALE = 0.125;
  const veilOpacity = (t: number) =>
    clamp(1.45 * 0.35 * easeOutCubic(clamp(t / 600)) * (1 - easeInOutCubic(clamp((t - 5500) / 600))));
  const paintVeil = (c: HTMLCanvasElement) => {
    c.width = Math.max(1, Math.ceil(w * VEIL_SCALE));
    c.height = Math.max(1, Math.ceil(h * VEIL_SCALE));
    const vctx = c.getContext('2d');
    if (!vctx) return;
    const cy = foot - 0.4 * her.height;
    const r = Math.max(...[[0, 0], [w, 0], [0, h], [w, h]].map(([x, y]) => Math.hypot(x! - F.x, y! - cy)));
    const g = vctx.createRadialGradient(F.x * VEIL_SCALE, cy * VEIL_SCALE, 0, F.x * VEIL_SCALE, cy * VEIL_SCALE, r * VEIL_SCALE);
    g.addColorStop(0, rgba(colors.night, 0.2 / 1.45));
    g.addColorStop(0.35, rgba(colors.night, 0.85 / 1.45));
    g.addColorStop(1, rgba(colors.night, 1));
    vctx.fillStyle = g;
    vctx.fillRect(0, 0, c.width, c.height);
  };

  // The tail's segments, faint to bright, in alternating colours.
  const TAIL = 22;
  const tailStyles = Array.from({ length: TAIL }, (_, i) =>
    rgba(i % 2 ? colors.second : colors.light, 0.55 * ((i + 1) / TAIL) ** 2),
  );
  const comet = (ctx: CanvasRenderingContext2D, t: number) => {
    if (t < 400 || t >= 1600) return;
    const g = easeInOutCubic((t - 400) / 1200);
    const at = (s: number) => ({ x: bezier(C.x, P.x, F.x, s), y: bezier(C.y, P.y, F.y, s) });
    const head = at(g);
    spawn(3, t, () => ({
      x: head.x + randomBetween(-4, 4), y: head.y + randomBetween(-4, 4), vx: randomBetween(-30, 30),
      vy: randomBetween(-30, 30), gravity: 30, drag: 2.2, life: randomBetween(500, 900), size: randomBetween(1.4, 3),
    }));
    ctx.lineCap = 'round';
    for (let i = 0; i < TAIL; i += 1) {
      const s0 = g - 0.16 + (0.16 * i) / TAIL;
      const s1 = g - 0.16 + (0.16 * (i + 1)) / TAIL;
      if (s1 <= 0) continue;
      const p0 = at(Math.max(0, s0));
      const p1 = at(s1);
      ctx.beginPath();
      ctx.moveTo(p0.x, p0.y);
      ctx.lineTo(p1.x, p1.y);
      ctx.strokeStyle = tailStyles[i]!;
      ctx.lineWidth = 1 + (9 * (i + 1)) / TAIL;
      ctx.stroke();
      mark(Math.min(p0.x, p1.x) - 6, Math.min(p0.y, p1.y) - 6, Math.max(p0.x, p1.x) + 6, Math.max(p0.y, p1.y) + 6);
    }
    glow(ctx, head.x, head.y, 70, colors.light, 0.6);
    glow(ctx, head.x, head.y, 26, '#ffffff', 0.95);
    ctx.save();
    ctx.translate(head.x, head.y);
    ctx.rotate(t / 160);
    sparklePath(ctx, 22);
    ctx.fillStyle = 'rgba(255,255,255,0.95)';
    ctx.fill();
    ctx.restore();
  };

  const landing = (ctx: CanvasRenderingContext2D, t: number) => {
    const o = t - 1600;
    if (o < 0) return;
    const top = lerp(foot, Math.max(0, her.y - 120), easeOutCubic(clamp(o / 260)));
    const width = 0.36 * her.width * (1 - 0.4 * clamp(o / 1300));
    const alpha = 0.9 * (1 - clamp((o - 600) / 700));
    if (alpha > 0.003) {
      const g = ctx.createLinearGradient(F.x - width / 2, 0, F.x + width / 2, 0);
      g.addColorStop(0, rgba(colors.light, 0));
      g.addColorStop(0.25, rgba(colors.light, 0.35));
      g.addColorStop(0.5, 'rgba(255,255,255,0.95)');
      g.addColorStop(0.75, rgba(colors.light, 0.35));
      g.addColorStop(1, rgba(colors.light, 0));
      ctx.fillStyle = g;
      const bottom = foot + 10;
      const slice = (bottom - top) / 12;
      for (let i = 0; i < 12; i += 1) {
        ctx.globalAlpha = alpha * (1 - i / 12) ** 1.4;
        ctx.fillRect(F.x - width / 2, bottom - (i + 1) * slice, width, slice);
      }
      ctx.globalAlpha = 1;
      mark(F.x - width / 2, top, F.x + width / 2, bottom);
    }
    glow(ctx, F.x, F.y, 0.9 * her.width, colors.light, 0.5 * (1 - clamp(o / 900)));
    if (o < 160) {
      ctx.fillStyle = `rgba(255,255,255,${(0.14 * (1 - o / 160)).toFixed(3)})`;
      ctx.fillRect(0, 0, w, h);
      mark(0, 0, w, h);
    }
    ripple(ctx, o / 1100, 0.95);
    flatRing(ctx, lerp(0.1, 0.95, easeOutCubic(clamp(o / 700))) * her.width, 2.4, colors.gold, 0.8 * (1 - clamp(o / 700)), 0.2);
  };

  const gathering = (ctx: CanvasRenderingContext2D, t: number) => {
    if (t < 1600 || t > 2700) return;
    for (const p of gatherers) {
      const s = clamp((t - p.start) / (ARRIVE - p.start));
      if (s <= 0) continue;
      const c = easeInOutCubic(s);
      const dx = p.tx - p.fx;
      const dy = p.ty - p.fy;
      const side = Math.sin(Math.PI * c) * p.swirl;
      const x = p.fx + dx * c - dy * side;
      const y = p.fy + dy * c + dx * side;
      push(p, x, y);
      glint(x + p.ox, y + p.oy, p.size * (1.6 - 0.6 * s), p.color, (0.35 + 0.65 * s) * (1 - clamp((t - 2300) / 350)));
    }
    drawGlints(ctx);
  };

  const silhouette = (ctx: CanvasRenderingContext2D, t: number) => {
    if (t < 1950) return;
    const a = clamp((t - 1950) / 450) * (1 - clamp((t - 2400) / 400));
    if (a > 0.003) {
      // Her halo at 0.8 of the silhouette's opacity, around her box.
      const m = figure.halo?.margin ?? 0;
      if (figure.halo) {
        ctx.globalAlpha = 0.8 * a;
        ctx.drawImage(figure.halo.image, her.x - m, her.y - m, her.width + 2 * m, her.height + 2 * m);
      }
      ctx.globalAlpha = a;
      ctx.drawImage(figure.image, her.x, her.y, her.width, her.height);
      ctx.globalAlpha = 1;
      mark(her.x - m, her.y - m, her.x + her.width + m, her.y + her.height + m);
    }
    if (t < 2400) return;
    const c = t - 2400;
    const m = clamp(c / 800);
    flatRing(ctx, lerp(0.12, 0.62, easeOutCubic(m)) * her.width, 2.6, colors.light, 0.9 * (1 - m), 0.22);
    const m2 = clamp((c - 120) / 700);
    flatRing(ctx, lerp(0.08, 0.42, easeOutCubic(m2)) * her.width, 1.6, colors.second, 0.7 * (1 - m2), 0.22);
    const floor = 0.32 * easeOutCubic(clamp(c / 300)) * (1 - clamp((t - 5500) / 600));
    glow(ctx, F.x, F.y, 0.5 * her.width, colors.light, floor, 0.1 * her.width);
  };

  const free = (ctx: CanvasRenderingContext2D, t: number) => {
    let kept = 0;
    for (const p of particles) {
      const age = t - p.born;
      if (age >= p.life || age < 0) continue;
      particles[kept++] = p;
      const a = age / 1000;
      const s = p.drag > 0 ? (1 - Math.exp(-p.drag * a)) / p.drag : a;
      const x = p.x + p.vx * s;
      const y = p.y + p.vy * s + (p.gravity * a * a) / 2;
      push(p, x, y);
      glint(x + p.ox, y + p.oy, p.size, p.color, clamp(1.6 * (1 - age / p.life)) * clamp(12 * a));
    }
    particles.length = kept;
    drawGlints(ctx);
  };

  const echo = (ctx: CanvasRenderingContext2D, t: number) => {
    if (claimAt === null || !echoing(t)) return;
    const e = t - claimAt;
    ripple(ctx, e / 1100, 0.45);
    const strength = easeOutCubic(clamp(e / 220)) * (1 - clamp((e - 1200) / 450));
    if (strength <= 0.003) return;
    const slide = (e / 1400) * w;
    const g = ctx.createLinearGradient(slide, 0, slide + w, h);
    colors.edge.forEach((color, i) => g.addColorStop(i / 3, color));
    ctx.strokeStyle = g;
    ctx.globalAlpha = 0.28 * strength;
    ctx.lineWidth = 16;
    ctx.strokeRect(4, 4, w - 8, h - 8);
    ctx.globalAlpha = strength;
    ctx.lineWidth = 3;
    ctx.strokeRect(3, 3, w - 6, h - 6);
    ctx.globalAlpha = 1;
    mark(0, 0, w, h);
  };

  return {
    unchanged: (t) => held && holds(t),
    draw(ctx, t) {
      drawn.x0 = drawn.y0 = Infinity;
      drawn.x1 = drawn.y1 = -Infinity;
      if (t >= 250 && t < 400) {
        const k = clamp((t - 250) / 150);
        glow(ctx, C.x, C.y, 60 * k, colors.light, 0.7 * k);
      }
      comet(ctx, t);
      landing(ctx, t);
      gathering(ctx, t);
      silhouette(ctx, t);
      free(ctx, t);
      echo(ctx, t);
      held = holds(t);
      if (drawn.x1 <= drawn.x0 || drawn.y1 <= drawn.y0) return null;
      // Whole pixels, with a margin for anti-aliased edges, on the stage.
      return {
        x0: Math.max(0, Math.floor(drawn.x0) - 2),
        y0: Math.max(0, Math.floor(drawn.y0) - 2),
        x1: Math.min(w, Math.ceil(drawn.x1) + 2),
        y1: Math.min(h, Math.ceil(drawn.y1) + 2),
      };
    },
    veilOpacity,
    paintVeil,
    burst(kind, t) {
      if (kind === 'landing') {
        spawn(26, t, () => {
          const angle = randomBetween(1.05 * Math.PI, 1.95 * Math.PI);
          const speed = randomBetween(120, 420);
          return {
            x: F.x, y: F.y, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed, gravity: 380, drag: 1.8,
            life: randomBetween(700, 1200), size: randomBetween(1.6, 3.2),
          };
        });
      } else {
        spawn(22, t, () => ({
          x: F.x + randomBetween(-0.3, 0.3) * her.width, y: foot, vx: randomBetween(-20, 20), vy: randomBetween(-160, -60),
          gravity: -20, drag: 1.2, life: randomBetween(900, 1500), size: randomBetween(1.4, 2.6),
        }));
      }
    },
    claim(t) {
      claimAt = t;
    },
    get live() {
      return particles.length + gatherers.length;
    },
  };
}
