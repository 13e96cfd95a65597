// The feature tour: a full-window overlay of four acts, each with its bar
// filling in 6 s, its title and subtitle and a small scene with her picture.
// The acts' order and moves live in tour-model.ts.
import { useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';

import { invoke } from '../../bridge';
import { type CatalogueKey, playerCopy } from '../../i18n';
import { fileIcon } from '../../widgets/file-icon';
import { Icon } from '../../widgets/game-icons';
import { reducedMotion } from '../../widgets/motion';
import { ACTS, type Act, type TourModel } from './tour-model';
import './tour.css';
import { useKeyDown } from '../../hooks/use-key-down';

export interface TourWho {
  picture: string | null;
  avatar: string | null;
  name: string;
}

// The file she carries, drawn as the pet draws a dropped file.
function FileSprite({ name }: { name: string }) {
  const host = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    try {
      const { sprite } = fileIcon({ name, path: '' }, globalThis.devicePixelRatio || 1);
      host.current?.replaceChildren(sprite);
    } catch {
      // Without a canvas to draw on the scene goes on without the file.
    }
  }, [name]);
  return <span class="sc-file" ref={host} />;
}

function Check() {
  return (
    <span class="sc-check">
      <Icon name="check" />
    </span>
  );
}

// The terminal's lines and when each is printed.
const TERMINAL: { key: CatalogueKey; at: number }[] = [
  { key: 'showcase.agent.task', at: 0.9 },
  { key: 'showcase.agent.step1', at: 1.8 },
  { key: 'showcase.agent.step2', at: 2.6 },
  { key: 'showcase.agent.step3', at: 3.4 },
  { key: 'showcase.agent.done', at: 4.2 },
];

const AGENTS: { name: string; icon: string }[] = [
  { name: 'Claude Code', icon: 'asterisk' },
  { name: 'Codex', icon: 'terminal' },
  { name: 'Qwen Code', icon: 'bolt' },
  { name: 'Tulv', icon: 'her' },
];

function SceneBody({ act, who }: { act: Act; who: TourWho }) {
  switch (act) {
    case 'files':
      return (
        <>
          <svg class="sc-beams" viewBox="0 0 720 400" preserveAspectRatio="none" aria-hidden="true">
            <path class="sc-beam" pathLength={1} d="M330 300 Q 240 200 150 110" />
            <path class="sc-beam" pathLength={1} d="M390 300 Q 480 200 570 110" />
          </svg>
          <FileSprite name={playerCopy('showcase.files.name')} />
          <div class="sc-target sc-to-phone">
            <Icon name="mobile" />
            <span>{playerCopy('showcase.phone')}</span>
            <Check />
          </div>
          <div class="sc-target sc-to-friend">
            <Icon name="friends" />
            <span>{playerCopy('showcase.friend')}</span>
            <Check />
          </div>
        </>
      );
    case 'agent':
      return (
        <div class="sc-agent">
          <div class="sc-terminal">
            <div class="sc-terminal-bar" aria-hidden="true">
              <span />
              <span />
              <span />
            </div>
            {TERMINAL.map(({ key, at }, i) => (
              <p key={key} class="sc-line" data-line={i} style={{ '--at': `${at}s` }}>
                {i === 0 && <b>$ </b>}
                {i === TERMINAL.length - 1 && <Icon name="check" />}
                {playerCopy(key)}
              </p>
            ))}
          </div>
          <ul class="sc-agents">
            {AGENTS.map((agent) => (
              <li key={agent.name} class="sc-chip">
                <Icon name={agent.icon} />
                {agent.name}
              </li>
            ))}
          </ul>
        </div>
      );
    case 'sync':
      return (
        <div class="sc-sync">
          <div class="sc-device sc-computer">
            <p class="sc-bubble">{playerCopy('showcase.sync.message')}</p>
            <Icon name="computer" />
            <span>{playerCopy('showcase.computer')}</span>
          </div>
          <span class="sc-link" aria-hidden="true" />
          <div class="sc-device sc-phone">
            <p class="sc-bubble">{playerCopy('showcase.sync.message')}</p>
            <Icon name="mobile" />
            <span>{playerCopy('showcase.phone')}</span>
          </div>
          <div class="sc-apps">
            <span class="sc-app is-wechat">
              <Icon name="chat" />
              {playerCopy('channels.wechat')}
            </span>
            <span class="sc-app is-telegram">
              <Icon name="send" />
              {playerCopy('channels.telegram')}
            </span>
          </div>
        </div>
      );
    case 'memory':
      return (
        <div class="sc-memory">
          <p class="sc-card">{playerCopy('showcase.memory.first')}</p>
          <p class="sc-card">{playerCopy('showcase.memory.second')}</p>
          <div class="sc-note">
            {who.avatar ? <img class="sc-avatar" src={who.avatar} alt="" /> : <span class="sc-avatar is-dot" />}
            <b>{who.name}</b>
            <span>{playerCopy('showcase.memory.notice')}</span>
          </div>
        </div>
      );
  }
}

// One act's scene: a glow, what the act shows, and her picture standing at
// the bottom. The element stays across acts, so the pointer resting on it
// keeps the tour still after a click moves on.
function Scene({ act, who, tour }: { act: Act; who: TourWho; tour: TourModel }) {
  return (
    <div
      class="sc-scene"
      data-scene={act}
      onPointerEnter={() => tour.hover(true)}
      onPointerLeave={() => tour.hover(false)}
    >
      <div class="sc-glow" />
      <SceneBody key={act} act={act} who={who} />
      {who.picture && <img class="sc-her" src={who.picture} alt="" />}
    </div>
  );
}

export function Tour({ tour, who }: { tour: TourModel; who: TourWho }) {
  const [, redraw] = useReducer((n: number, _: undefined) => n + 1, 0);
  useLayoutEffect(() => tour.subscribe(() => redraw(undefined)), [tour]);
  useKeyDown((event) => {
    if (tour.key(event)) event.preventDefault();
  });
  const touring = tour.act !== null;
  // With the overlay's own change, not a frame after it: the page below
  // must not stay dimmed once the overlay is gone.
  useLayoutEffect(() => {
    document.documentElement.classList.toggle('is-touring', touring);
    return () => document.documentElement.classList.remove('is-touring');
  }, [touring]);
  if (tour.act === null) return <div class="sc" role="dialog" aria-modal="true" hidden />;
  const current = tour.act;
  const act = ACTS[current] ?? 'files';
  return (
    <div class={tour.paused ? 'sc is-paused' : 'sc'} role="dialog" aria-modal="true" data-act={act}>
      <div
        class="sc-top"
        data-drag-region=""
        onMouseDown={(event) => {
          // The bars move the window; the skip button stays a button.
          if (event.button === 0 && !(event.target as Element).closest('button'))
            invoke('plugin:window|start_dragging').catch(() => {});
        }}
      >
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
        <button type="button" class="g-secondary sc-skip" data-action="skip" onClick={() => tour.end()}>
          {playerCopy('onboarding.skip')}
        </button>
      </div>
      <div class="sc-main" data-action="next" onClick={() => tour.next()}>
        <h2 class="sc-title">{playerCopy(`showcase.${act}.title` as CatalogueKey)}</h2>
        <p class="sc-subtitle">{playerCopy(`showcase.${act}.subtitle` as 'showcase.files.subtitle', { name: who.name })}</p>
        <Scene act={act} who={who} tour={tour} />
      </div>
    </div>
  );
}
