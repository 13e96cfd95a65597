// Her name card: it slams in beside her (on her right when she stands in
// the left half of the screen), then settles at her feet, shrinks and
// fades. With reduced motion it only appears and fades.
import type { CardPhase } from './performance';
import type { Stage } from './stage';

const CARD_GAP = 28;

// Where the card stands: its left or right edge beside her box.
export function cardSide(stage: Pick<Stage, 'width' | 'her'>): 'right' | 'left' {
  return stage.her.x + stage.her.width / 2 < stage.width / 2 ? 'right' : 'left';
}

export function NameCard({ stage, phase, reduced }: { stage: Stage; phase: CardPhase; reduced: boolean }) {
  if (phase === 'hidden') return null;
  const side = cardSide(stage);
  const top = stage.her.y + 0.38 * stage.her.height;
  const place =
    side === 'right'
      ? { left: `${stage.her.x + stage.her.width + CARD_GAP}px` }
      : { right: `${stage.width - stage.her.x + CARD_GAP}px` };
  const settled = phase === 'settled' || phase === 'gone';
  // Settling moves the card's centre to her feet and shrinks it.
  const target = { x: stage.her.x + stage.her.width / 2, y: Math.min(stage.foot + 10, stage.height - 28) };
  const letters = [...stage.name];
  const classes = ['en-card', 'is-in', `is-${side}`];
  if (settled) classes.push('is-settled');
  if (phase === 'gone') classes.push('is-gone');
  if (reduced) classes.push('is-reduced');
  return (
    <div
      class={classes.join(' ')}
      data-side={side}
      style={{
        ...place,
        top: `${top}px`,
        '--letters': String(letters.length),
        '--to-x': `${target.x}px`,
        '--to-y': `${target.y}px`,
      }}
    >
      <div class="en-name">
        {letters.map((letter, i) => (
          <span key={i} class="en-letter" style={{ '--i': String(i) }}>
            {letter}
          </span>
        ))}
      </div>
      {stage.description && <p class="en-intro">{stage.description}</p>}
    </div>
  );
}
