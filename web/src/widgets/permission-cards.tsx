// The permission cards of the pet window (of the chat window while it is
// open, as the chat stands under the pet's dock): one card per permission kind,
// kept in step with the core's `permission-card` events (the current cards
// are fetched once the subscription stands, so no change is lost between).
import { useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { PERMISSION_KINDS, type PermissionKind } from '../bridge-map';
import { useBridgeEvent } from '../hooks/use-bridge-event';
import { playerCopy } from '../i18n';
import { reportPlayerError } from '../player-errors';
import { Icon } from './game-icons';
import { KeyedList } from './keyed-list';
import { permissionIcons } from './permission-icons';
import './float-card.css';

export type CardState = 'notAsked' | 'asking' | 'denied';

export interface Card {
  kind: PermissionKind;
  state: CardState;
}

export const LEAVE_MS = 200;

const STATES: readonly string[] = ['notAsked', 'asking', 'denied', 'clear'];

function isKind(kind: unknown): kind is PermissionKind {
  return typeof kind === 'string' && (PERMISSION_KINDS as readonly string[]).includes(kind);
}

// A card update of the core, or null for one this page cannot draw.
export function readCard(value: unknown): { kind: PermissionKind; state: CardState | 'clear' } | null {
  const { kind, state } = (value ?? {}) as { kind?: unknown; state?: unknown };
  if (!isKind(kind) || typeof state !== 'string' || !STATES.includes(state)) return null;
  return { kind, state: state as CardState | 'clear' };
}

// The cards after one update: a card keeps its place, a new one goes last.
export function applyCard(cards: readonly Card[], value: unknown): readonly Card[] {
  const update = readCard(value);
  if (!update) return cards;
  if (update.state === 'clear') return cards.filter((card) => card.kind !== update.kind);
  const next = { kind: update.kind, state: update.state };
  return cards.some((card) => card.kind === update.kind)
    ? cards.map((card) => (card.kind === update.kind ? next : card))
    : [...cards, next];
}

function PermissionCardView({ card, leaving, onDismiss }: { card: Card; leaving: boolean; onDismiss: () => void }) {
  const { kind, state } = card;
  const act = () => {
    const command = state === 'denied' ? 'permission_open_settings' : 'permission_request';
    invoke(command, { kind }).catch(reportPlayerError);
  };
  return (
    <div class={`drop-send drop-permission${leaving ? ' is-leaving' : ''}`} data-state={state}>
      <span class="drop-icon">
        <Icon name={permissionIcons[kind]} />
      </span>
      <div class="drop-text">
        <strong>{playerCopy(`permissions.${kind}`)}</strong>
        <small>{state === 'asking' ? playerCopy('permissions.asking') : playerCopy(`permissions.why.${kind}`)}</small>
        <button type="button" class="drop-action" hidden={state === 'asking'} onClick={act}>
          {playerCopy(state === 'denied' ? 'permissions.openSettings' : 'permissions.allow')}
        </button>
      </div>
      <button type="button" class="drop-close" aria-label={playerCopy('drops.dismiss')} onClick={onDismiss}>
        <Icon name="close" />
      </button>
    </div>
  );
}

export function PermissionCards() {
  const [cards, setCards] = useState<readonly Card[]>([]);
  const apply = (value: unknown) => setCards((current) => applyCard(current, value));
  useBridgeEvent('permission-card', apply, {
    onListening: () => {
      invoke('permission_cards').then((current) => {
        for (const card of Array.isArray(current) ? current : []) apply(card);
      }, reportPlayerError);
    },
    onFailure: reportPlayerError,
  });
  const dismiss = (kind: PermissionKind) => {
    setCards((current) => current.filter((card) => card.kind !== kind));
    invoke('permission_dismiss', { kind }).catch(reportPlayerError);
  };
  return (
    <KeyedList items={cards} keyOf={(card) => card.kind} leaveMs={LEAVE_MS}>
      {(card, { leaving }) => <PermissionCardView card={card} leaving={leaving} onDismiss={() => dismiss(card.kind)} />}
    </KeyedList>
  );
}
