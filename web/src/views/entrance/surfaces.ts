// The two canvases the scene is drawn on: one over the whole stage, shown
// only while a frame draws away from her, and one over her surroundings,
// shown the rest of the time. A software compositor uploads a changed
// canvas whole, so a frame's cost follows the size of the canvas it
// touches, not the size of what it drew; the hidden one is out of the page
// and costs nothing.
import type { DrawnBox } from './scene';

export interface Surface {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  // Its place on the stage, in points.
  box: DrawnBox;
  // What the last frame drew on it, in stage points.
  drawn: DrawnBox | null;
}

// Sizes the canvas to its box at `f` device pixels a point and places it.
export function createSurface(canvas: HTMLCanvasElement, box: DrawnBox, f: number): Surface {
  const width = box.x1 - box.x0;
  const height = box.y1 - box.y0;
  canvas.width = Math.max(1, Math.round(width * f));
  canvas.height = Math.max(1, Math.round(height * f));
  Object.assign(canvas.style, { left: `${box.x0}px`, top: `${box.y0}px`, width: `${width}px`, height: `${height}px` });
  canvas.style.display = 'none';
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('无法绘制登场。');
  return { canvas, ctx, box, drawn: null };
}

// Clears what the last frame drew and hands the context, set to stage points.
function cleared(s: Surface, f: number): CanvasRenderingContext2D {
  s.ctx.setTransform(f, 0, 0, f, -s.box.x0 * f, -s.box.y0 * f);
  const d = s.drawn;
  if (d) s.ctx.clearRect(d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
  s.drawn = null;
  return s.ctx;
}

// Draws each frame on the surface it asks for; the one it leaves is
// cleared and taken out of the page.
export function surfaceSwitch(f: number) {
  let shown: Surface | null = null;
  return (to: Surface, draw: (ctx: CanvasRenderingContext2D) => DrawnBox | null) => {
    if (shown !== to) {
      if (shown) {
        cleared(shown, f);
        shown.canvas.style.display = 'none';
      }
      to.canvas.style.display = '';
      shown = to;
    }
    to.drawn = draw(cleared(to, f));
  };
}
