// The friend-file cards in the pet's dock: deliveries on their way to a
// friend and deliveries a friend offered. The behaviour is the
// `FriendHandoffs` model's; this component feeds it the bridge's events and
// draws its view.
import { useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { invoke } from '../../../bridge';
import { useBridgeEvent } from '../../../hooks/use-bridge-event';
import { playerCopy } from '../../../i18n';
import { logEvent } from '../../../logging';
import { errorMessage, playerWarning, reportPlayerError } from '../../../player-errors';
import { Icon } from '../../../widgets/game-icons';
import { FriendHandoffs, type DeliveryView, type OfferView, type Person } from './friend-handoffs';
import { reducedMotion } from '../../../widgets/motion';

interface HandoffsProps {
  character: string | null;
  visible: () => boolean;
}

function useHandoffs(props: HandoffsProps): FriendHandoffs {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const latest = useRef(props);
  latest.current = props;
  const model = useMemo(
    () =>
      new FriendHandoffs(
        {
          invoke,
          character: () => latest.current.character,
          visible: () => latest.current.visible(),
          reducedMotion,
          setTimer: (work, ms) => window.setTimeout(work, ms),
          clearTimer: (timer) => window.clearTimeout(timer as number | undefined),
          warn: (event, error) => logEvent('player', event, null, { error: errorMessage(error) }, 'warn'),
          report: reportPlayerError,
        },
        () => bump(undefined),
      ),
    [],
  );
  useLayoutEffect(() => () => model.dispose(), [model]);
  useLayoutEffect(() => model.characterChanged(), [model, props.character]);
  return model;
}

function PersonChip({ person, side }: { person: Person; side: 'me' | 'friend' }) {
  return (
    <div class={`ho-person ho-${side}`} style={person.hue === null ? undefined : { '--hue': person.hue }}>
      <span class="ho-avatar">{person.picture ? <img src={person.picture} alt="" /> : person.mark}</span>
      <span class="ho-name">{person.name}</span>
      {person.owner ? <small class="ho-owner">{person.owner}</small> : null}
    </div>
  );
}

function Beam({ progress }: { progress: number }) {
  const beam = useRef<HTMLDivElement>(null);
  // The packet's place in pixels needs the beam's width, known once drawn.
  useLayoutEffect(() => {
    const element = beam.current;
    if (!element) return;
    const x = Math.round(Math.max(0, element.clientWidth - 14) * progress);
    element.style.setProperty('--x', `${x}px`);
    element.style.setProperty('--p', String(progress));
  });
  return (
    <div class="ho-beam" ref={beam} aria-hidden="true">
      <span class="ho-line" />
      <span class="ho-packet" />
    </div>
  );
}

function Steps({ steps }: { steps: DeliveryView['steps'] }) {
  return (
    <ol class="ho-steps">
      {steps.map((step) => (
        <li class="ho-step" data-state={step.state} key={step.label}>
          <i />
          {step.label}
        </li>
      ))}
    </ol>
  );
}

function DeliveryCard({ card, model }: { card: DeliveryView; model: FriendHandoffs }) {
  return (
    <div class={`ho${card.leaving ? ' is-leaving' : ''}`} role="status" data-id={card.id} data-state={card.state}>
      <div class="ho-row">
        <PersonChip person={card.me} side="me" />
        <Beam progress={card.progress} />
        {card.friend ? <PersonChip person={card.friend} side="friend" /> : <div class="ho-person ho-friend" />}
      </div>
      <Steps steps={card.steps} />
      <div class="ho-foot">
        <span class="ho-files">{card.fileText}</span>
        <span class="ho-via" hidden={card.via === null} data-via={card.via ?? undefined}>
          {card.viaText}
        </span>
        <button
          type="button"
          class="drop-close"
          hidden={card.closeHidden}
          aria-label={card.closeLabel}
          onClick={() => model.closeDelivery(card.id)}
        >
          <Icon name="close" />
        </button>
      </div>
      <div class="ho-bar" aria-hidden="true">
        <i style={{ width: `${card.progress * 100}%` }} />
      </div>
      <div class="ho-fail" role="status" hidden={card.failure === null}>
        <span>{card.failure ?? ''}</span>
        <button type="button" class="drop-action" onClick={() => model.retryDelivery(card.id)}>
          {playerCopy('drops.retry')}
        </button>
      </div>
    </div>
  );
}

function OfferCard({ card, model }: { card: OfferView; model: FriendHandoffs }) {
  if (card.arriving) {
    return (
      <div class={`ho is-incoming${card.leaving ? ' is-leaving' : ''}`} role="status" data-id={card.id}>
        <div class="ho-row">
          <PersonChip person={card.friend} side="friend" />
          <Beam progress={card.arrivalStep / card.steps.length} />
          <PersonChip person={card.me} side="me" />
        </div>
        <Steps steps={card.steps} />
      </div>
    );
  }
  return (
    <div
      class={`drop-got ho-card${card.leaving ? ' is-leaving' : ''}`}
      data-id={card.id}
      onPointerEnter={() => model.hoverOffer(card.id, true)}
      onPointerLeave={() => model.hoverOffer(card.id, false)}
    >
      <span class="drop-thumb">
        <Icon name="file" />
      </span>
      <div class="drop-text">
        <strong>{card.title}</strong>
        <small class="ho-from">{card.from}</small>
        <small class="ho-status">{card.status}</small>
        {card.buttons === 'gone' ? null : (
          <span class="drop-buttons">
            <button
              type="button"
              class="drop-action"
              data-action="accept"
              disabled={card.buttons === 'disabled'}
              onClick={() => model.accept(card.id)}
            >
              {playerCopy('friendFiles.accept')}
            </button>
            <button
              type="button"
              class="drop-action"
              data-action="decline"
              disabled={card.buttons === 'disabled'}
              onClick={() => model.decline(card.id)}
            >
              {playerCopy('friendFiles.decline')}
            </button>
          </span>
        )}
      </div>
    </div>
  );
}

export function FriendHandoffCards(props: HandoffsProps) {
  const model = useHandoffs(props);
  const warn = playerWarning('drop_listen_failed');
  useBridgeEvent('friend-file-progress', (p) => model.onProgress(p), { onFailure: warn });
  useBridgeEvent('friend-files-told', (p) => void model.onTold(p?.ids), { onFailure: warn });
  useBridgeEvent('friend-file-changed', (p) => model.onChanged(p), { onFailure: warn });
  useBridgeEvent('friend-file-receive', (p) => model.onReceive(p), { onFailure: warn });
  return (
    <div class="drop-handoffs">
      {model.view().map((card) =>
        card.kind === 'delivery' ? (
          <DeliveryCard key={card.id} card={card} model={model} />
        ) : (
          <OfferCard key={card.id} card={card} model={model} />
        ),
      )}
    </div>
  );
}
