// Paints the entrance's frames on its canvas: the veil first, scaled from
// its small picture with the frame's opacity, then the scene over it.
//
// The veil is on the canvas rather than a layer of its own: WebKit's
// compositor blends every layer over the whole display in every frame, so a
// second full-display layer cost more than scaling the veil into the canvas
// each frame the canvas changes anyway. A frame with the veil replaces the
// whole canvas (no clearing needed); without it, only the box the last
// frame drew is cleared. A frame that would look as the last one is not
// painted at all.
import type { DrawnBox, Scene } from './scene';

export type FramePainter = (t: number) => void;

export function createFramePainter(
  ctx: CanvasRenderingContext2D,
  scene: Pick<Scene, 'draw' | 'unchanged' | 'veilOpacity'>,
  veil: CanvasImageSource,
  scale: number,
): FramePainter {
  const { width, height } = ctx.canvas;
  let drawn: DrawnBox | null = null;
  // The veil's opacity on the canvas, to two places ('' for none).
  let veilShown = '';
  return (t) => {
    const opacity = scene.veilOpacity(t);
    const veiled = opacity > 0.003 ? opacity.toFixed(2) : '';
    if (veiled === veilShown && scene.unchanged(t)) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (veiled) {
      ctx.globalCompositeOperation = 'copy';
      ctx.globalAlpha = Number(veiled);
      ctx.drawImage(veil, 0, 0, width, height);
      ctx.globalCompositeOperation = 'source-over';
      ctx.globalAlpha = 1;
    } else if (veilShown) {
      ctx.clearRect(0, 0, width, height);
    } else if (drawn) {
      ctx.clearRect(drawn.x0 * scale, drawn.y0 * scale, (drawn.x1 - drawn.x0) * scale, (drawn.y1 - drawn.y0) * scale);
    }
    veilShown = veiled;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    drawn = scene.draw(ctx, t);
  };
}
