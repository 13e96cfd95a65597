// The flight of dropped files to the outgoing cards: the file icon leaves
// the drop point, rises in an arc and lands, shrunk and faded, just inside
// the bottom-left corner of the list where the send's card will show. Pure
// geometry; the component animates it.

export interface Point {
  x: number;
  y: number;
}

export const FLY_MS = 500;
export const FLY_EASING = 'cubic-bezier(.35, .6, .4, 1)';
// The icon is 32 px square, centred on the drop point.
export const FLY_HALF = 16;
// How far inside the list's bottom-left corner the icon's centre lands.
export const FLY_INSET = 26;
// The highest point of the arc, where the icon is half-way across.
export const FLY_PEAK = 0.45;

// One key frame: the icon's offset from where it started, its turn in
// degrees, its scale and opacity, at `offset` of the way.
export interface FlyFrame {
  offset: number;
  x: number;
  y: number;
  rotate: number;
  scale: number;
  opacity: number;
}

// From the drop point to the list whose bottom-left corner is `corner`
// (page pixels). The farther across, the higher the arc, up to 90 px.
export function flyPath(drop: Point, corner: Point): FlyFrame[] {
  const dx = corner.x + FLY_INSET - drop.x;
  const dy = corner.y - FLY_INSET - drop.y;
  const lift = Math.min(90, 30 + Math.abs(dx) / 4);
  return [
    { offset: 0, x: 0, y: 0, rotate: 0, scale: 1.15, opacity: 1 },
    { offset: FLY_PEAK, x: dx / 2, y: dy / 2 - lift, rotate: -8, scale: 1, opacity: 1 },
    { offset: 1, x: dx, y: dy, rotate: 0, scale: 0.55, opacity: 0.3 },
  ];
}

export const flyKeyframes = (frames: FlyFrame[]): Keyframe[] =>
  frames.map((f) => ({
    offset: f.offset,
    opacity: f.opacity,
    transform: `translate(${f.x}px, ${f.y}px) rotate(${f.rotate}deg) scale(${f.scale})`,
  }));
