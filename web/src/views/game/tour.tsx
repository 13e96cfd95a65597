// The feature tour: a full-window overlay of four acts, each with its bar
// filling in 6 s, its title and subtitle and a small scene with her picture.
// The acts' order and moves live in tour-model.ts.
import { useEffect, useReducer } from 'preact/hooks';

import { type CatalogueKey, playerCopy } from '../../i18n';
import { reducedMotion } from '../../widgets/motion';
import { ACTS, type Act, type TourModel } from './tour-model';
import './tour.css';

export interface TourWho {
  picture: string | null;
  avatar: string | null;
  name: string;
}

function Scene({ act, who }: { act: Act; who: TourWho }) {
  const lines: Record<Act, CatalogueKey[]> = {
    files: ['showcase.phone', 'showcase.friend'],
    agent: ['showcase.agent.task', 'showcase.agent.done'],
    sync: ['showcase.computer', 'showcase.phone', 'showcase.sync.message'],
    memory: ['showcase.memory.first', 'showcase.memory.second', 'showcase.memory.notice'],
  };
  return (
    <div class={`sc-scene sc-${act}`}>
      <div class="sc-glow" />
      <ul class="sc-items">
        {lines[act].map((key) => (
          <li key={key}>{playerCopy(key)}</li>
        ))}
      </ul>
      {who.picture && <img class="sc-her" src={who.picture} alt="" />}
    </div>
  );
}

export function Tour({ tour, who }: { tour: TourModel; who: TourWho }) {
  const [, redraw] = useReducer((n: number, _: undefined) => n + 1, 0);
  useEffect(() => tour.subscribe(() => redraw(undefined)), [tour]);
  useEffect(() => {
    const keys = (event: KeyboardEvent) => {
      if (tour.key(event)) event.preventDefault();
    };
    window.addEventListener('keydown', keys);
    return () => window.removeEventListener('keydown', keys);
  }, [tour]);
  const touring = tour.act !== null;
  useEffect(() => {
    document.documentElement.classList.toggle('is-touring', touring);
  }, [touring]);
  if (tour.act === null) return <div class="sc" role="dialog" aria-modal="true" hidden />;
  const current = tour.act;
  const act = ACTS[current] ?? 'files';
  return (
    <div class="sc" role="dialog" aria-modal="true" data-act={act}>
      <div class="sc-top">
        <div class="sc-bars">
          {ACTS.map((a, i) => (
            <span key={a} class={i < current ? 'sc-bar is-done' : i === current ? 'sc-bar is-current' : 'sc-bar'}>
              <span
                key={`${a}-${current}`}
                onAnimationEnd={i === current ? () => tour.barEnded(reducedMotion()) : undefined}
              />
            </span>
          ))}
        </div>
        <button type="button" class="sc-skip" data-action="skip" onClick={() => tour.end()}>
          {playerCopy('onboarding.skip')}
        </button>
      </div>
      <div class="sc-main" data-action="next" onClick={() => tour.next()}>
        <h2 class="sc-title">{playerCopy(`showcase.${act}.title` as CatalogueKey)}</h2>
        <p class="sc-subtitle">{playerCopy(`showcase.${act}.subtitle` as 'showcase.files.subtitle', { name: who.name })}</p>
        <Scene act={act} who={who} />
      </div>
    </div>
  );
}
