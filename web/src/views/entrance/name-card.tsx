// Her name card: it slams in beside her (on her right when she stands in
// the left half of the screen), then settles at her feet, shrinks and
// fades. With reduced motion it only appears and fades.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { CardPhase } from './performance';
import type { Stage } from './stage';

// The least room the card leaves to the window's edge.
const EDGE_ROOM = 24;

// Where the card stands: its left or right edge beside her box.
export function cardSide(stage: Pick<Stage, 'width' | 'her'>): 'right' | 'left' {
  return stage.her.x + stage.her.width / 2 < stage.width / 2 ? 'right' : 'left';
}

// The card's place: on her right its left edge, on her left its right edge
// from the window's right, over the side of her box, never closer to the
// window's far edge than 24 px; its top a little above her middle.
export function cardPlace(stage: Pick<Stage, 'width' | 'her'>): { side: 'right' | 'left'; edge: number; top: number } {
  const { width: w, her } = stage;
  const side = cardSide(stage);
  const edge =
    side === 'right'
      ? Math.min(w - EDGE_ROOM, her.x + 0.8 * her.width)
      : Math.min(w - EDGE_ROOM, w - (her.x + 0.2 * her.width));
  return { side, edge, top: her.y + 0.38 * her.height };
}

export function NameCard({ stage, phase, reduced }: { stage: Stage; phase: CardPhase; reduced: boolean }) {
  // `is-in` comes once the card's style without it has been worked out, so
  // that its panel fades in rather than standing there at once.
  const card = useRef<HTMLDivElement>(null);
  const [entered, setEntered] = useState(false);
  const shown = phase !== 'hidden';
  useLayoutEffect(() => {
    if (!shown || entered || !card.current) return;
    void getComputedStyle(card.current).opacity;
    setEntered(true);
  }, [shown, entered]);
  if (!shown) return null;
  const { side, edge, top } = cardPlace(stage);
  const place = side === 'right' ? { left: `${edge}px` } : { right: `${edge}px` };
  const settled = phase === 'settled' || phase === 'gone';
  // Settling moves the card's centre onto her feet from where it stands
  // (the anchored edge's x on the page, and its top), and shrinks it.
  const target = { x: stage.her.x + stage.her.width / 2, y: Math.min(stage.foot + 10, stage.height - 28) };
  const edgeX = side === 'right' ? edge : stage.width - edge;
  const letters = [...stage.name];
  const classes = ['en-card'];
  if (entered) classes.push('is-in');
  if (settled) classes.push('is-settled');
  if (phase === 'gone') classes.push('is-gone');
  if (reduced) classes.push('is-reduced');
  return (
    <div
      ref={card}
      class={classes.join(' ')}
      data-side={side}
      style={{
        ...place,
        top: `${top}px`,
        '--letters': String(letters.length),
        '--settle-x': `${target.x - edgeX}px`,
        '--settle-y': `${target.y - top}px`,
      }}
    >
      <div class="en-card-body">
        <h1 class="en-name" data-name={stage.name}>
          {letters.map((letter, i) => (
            <span key={i} class="en-letter" style={{ '--i': String(i) }}>
              {letter}
            </span>
          ))}
        </h1>
        <p class="en-intro" hidden={stage.description.trim() === ''}>
          {stage.description}
        </p>
      </div>
    </div>
  );
}
