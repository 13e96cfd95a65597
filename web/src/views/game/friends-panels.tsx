// The parts of the friends page that only draw what the page hands them:
// the player's own card, the look-up, the requests and files received, a
// friend's panel and the sheets of all friends and of the blocked. The
// page (friends.tsx) holds the state and the calls; these hold no more
// than a moment's look (the card's tilt and flash).
import type { RefObject } from 'preact';
import { useState } from 'preact/hooks';
import { playerCopy } from '../../i18n';
import { expiryText, filesLabel } from '../../widgets/files';
import { friendHue, monogram } from '../../widgets/friend-color';
import { Icon } from '../../widgets/game-icons';
import { reducedMotion } from '../../widgets/motion';
import { TextField, type CompositionGuard } from '../../widgets/text-field';
import {
  HANDLE_LENGTH,
  displayHandle,
  type foundOffer,
  isArmedOn,
  offeredFiles,
  sentTo,
  type Armed,
  type FriendsRecord,
  type FriendsSheet,
  type LookupState,
  type orbitShape,
  type Person,
} from './friends-model';

export function Ball({ person, size }: { person: Person; size: number }) {
  return (
    <span class="fr-ball" style={{ '--hue': String(friendHue(person.handle)), width: `${size}px`, height: `${size}px` }}>
      {monogram(person.name)}
    </span>
  );
}

export function Who({ person }: { person: Person }) {
  return (
    <div class="fr-who">
      <strong>{person.name}</strong>
      <small>{displayHandle(person.handle)}</small>
    </div>
  );
}

// A handle in its eight cells: the card's glyphs fall in one by one
// (`glyph`), the look-up's cells light as they are typed.
function HandleCells({ text, glyph }: { text: string; glyph: boolean }) {
  return (
    <>
      {Array.from({ length: HANDLE_LENGTH }, (_, i) => {
        const char = text[i] ?? '';
        return (
          <span
            key={`${i}:${char}`}
            class={`fr-cell${i === 4 ? ' is-split' : ''}${char && !glyph ? ' is-typed' : ''}`}
            style={glyph ? { '--i': String(i) } : undefined}
          >
            {char}
          </span>
        );
      })}
    </>
  );
}

// The card leans towards the pointer, up to 6 degrees each way, with a
// glare where the pointer is.
function tilt(event: PointerEvent) {
  if (reducedMotion()) return;
  const card = event.currentTarget as HTMLElement;
  const box = card.getBoundingClientRect();
  const x = (event.clientX - box.left) / box.width;
  const y = (event.clientY - box.top) / box.height;
  card.style.setProperty('--tilt-x', `${(0.5 - y) * 12}deg`);
  card.style.setProperty('--tilt-y', `${(x - 0.5) * 12}deg`);
  card.style.setProperty('--glare-x', `${x * 100}%`);
  card.style.setProperty('--glare-y', `${y * 100}%`);
  card.classList.add('is-tilted');
}

// The player's own handle; a copy that went through flashes its cells.
export function OwnCard({ handle, copy }: { handle: string; copy: (handle: string) => Promise<boolean> }) {
  const [flashing, setFlashing] = useState(false);
  return (
    <div
      class={`fr-card${flashing ? ' is-flashing' : ''}`}
      onPointerMove={tilt}
      onPointerLeave={(event) => event.currentTarget.classList.remove('is-tilted')}
      onAnimationEnd={(event) => {
        if (event.animationName === 'fr-flash' && (event.target as HTMLElement).style.getPropertyValue('--i') === '7') setFlashing(false);
      }}>
      <span class="fr-card-label">{playerCopy('friends.myId')}</span>
      <div class="fr-glyphs">
        <HandleCells text={handle} glyph />
      </div>
      <button
        type="button"
        class="g-round fr-copy"
        data-action="copy-own"
        aria-label={playerCopy('friends.copied')}
        title={playerCopy('friends.copied')}
        disabled={!handle}
        onClick={() => void copy(handle).then((copied) => copied && setFlashing(true))}
      >
        <Icon name="copy" />
      </button>
    </div>
  );
}

export interface FindPanelProps {
  lookup: LookupState;
  // Where the found player stands among the friends and requests.
  offer: ReturnType<typeof foundOffer> | null;
  busy: boolean;
  guard: CompositionGuard;
  field: RefObject<HTMLInputElement | null>;
  result: RefObject<HTMLDivElement | null>;
  onEdit: (input: HTMLInputElement) => void;
  onEnter: () => void;
  onShaken: () => void;
  onAdd: () => void;
}

// The look-up of another player by handle, and the friend request.
export function FindPanel({ lookup, offer, busy, guard, field, result, onEdit, onEnter, onShaken, onAdd }: FindPanelProps) {
  const { typed, found, scanning, shaking } = lookup;
  return (
    <div class="fr-find">
      <h2>{playerCopy('friends.add')}</h2>
      <label class={`fr-cells${shaking ? ' is-shaking' : ''}${scanning ? ' is-scanning' : ''}`} onAnimationEnd={(event) => {
        if (event.animationName === 'fr-shake') onShaken();
      }}>
        <HandleCells text={typed} glyph={false} />
        <TextField
          inputRef={field}
          guard={guard}
          class="g-stand-in fr-field"
          label={playerCopy('friends.addPlaceholder')}
          placeholder=""
          autocomplete="off"
          spellcheck={false}
          onEdit={onEdit}
          onEnter={onEnter}
        />
      </label>
      <div class="fr-result" aria-live="polite" ref={result}>
        {found === null && <p class="fr-note">{playerCopy('friends.notFound')}</p>}
        {found && (
          <div class="fr-found" key={found.handle}>
            <Ball person={found} size={44} />
            <Who person={found} />
            {offer === 'already' ? (
              <span class="fr-status">{playerCopy('friends.already')}</span>
            ) : offer === 'pending' ? (
              <span class="fr-status">{playerCopy('friends.pending')}</span>
            ) : (
              <button type="button" class="g-primary" data-action="add" disabled={busy} onClick={onAdd}>
                {playerCopy('friends.add')}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

// The orbit's two rings: the inner one still, the dashed outer one turning.
export function OrbitRings({ radius, shape }: { radius: number; shape: ReturnType<typeof orbitShape> }) {
  return (
    <>
      <svg class="fr-rings" aria-hidden="true">
        <circle class="fr-ring-inner" cx="50%" cy="50%" r={radius} />
      </svg>
      {/* The dashed ring turns as a box of its own: the compositor turns a
          box's picture, while a turning shape inside a drawing repaints the
          whole drawing on every frame; and a box no larger than the ring
          costs the compositor less on each frame than one of the orbit's size. */}
      <svg
        class="fr-ring-outer"
        aria-hidden="true"
        style={{
          width: `${shape.outerBox}px`,
          height: `${shape.outerBox}px`,
          marginLeft: `${-shape.outerBox / 2}px`,
          marginTop: `${-shape.outerBox / 2}px`,
        }}
      >
        <circle cx="50%" cy="50%" r={shape.outer} />
      </svg>
    </>
  );
}

// Her face and name at the orbit's centre, with the friends waiting for her.
export function OrbitCentre({ her, waiting, empty }: {
  her: { name: string; avatar: string; figure: boolean };
  waiting: number;
  // Loaded, with no friend yet.
  empty: boolean;
}) {
  return (
    <div class="fr-centre">
      <div class={`fr-face${her.figure ? ' is-figure' : ''}`} style={her.avatar ? { backgroundImage: `url("${encodeURI(her.avatar)}")` } : undefined} />
      <strong class="fr-her">{her.name}</strong>
      {waiting > 0 && her.name && (
        <span class="fr-pill">{playerCopy('friends.waiting', { count: waiting, name: her.name })}</span>
      )}
      {empty && <p class="fr-empty">{playerCopy('friends.empty')}</p>}
    </div>
  );
}

type Request = FriendsRecord['incoming'][number];

// The friend requests received; an answer hands over the card it came from.
export function IncomingRequests({ incoming, busy, onAnswer }: {
  incoming: Request[];
  busy: boolean;
  onAnswer: (request: Request, accept: boolean, card: HTMLElement) => void;
}) {
  const press = (request: Request, accept: boolean) => (event: MouseEvent) =>
    onAnswer(request, accept, (event.currentTarget as HTMLElement).closest('.fr-request') as HTMLElement);
  return (
    <div class="fr-requests" hidden={incoming.length === 0}>
      <h2>{playerCopy('friends.incoming')}</h2>
      {incoming.map((request) => (
        <div class="fr-request" key={request.id} data-request={request.id}>
          <Ball person={request} size={44} />
          <Who person={request} />
          <button type="button" class="g-secondary" data-action="decline" disabled={busy} onClick={press(request, false)}>
            {playerCopy('friends.decline')}
          </button>
          <button type="button" class="g-primary" data-action="accept" disabled={busy} onClick={press(request, true)}>
            {playerCopy('friends.accept')}
          </button>
        </div>
      ))}
    </div>
  );
}

type Offered = ReturnType<typeof offeredFiles>[number];

// Files friends offered, each to take or turn down.
export function FileOffers({ offered, busy, onAccept, onDecline }: {
  offered: Offered[];
  busy: boolean;
  onAccept: (delivery: Offered) => void;
  onDecline: (delivery: Offered) => void;
}) {
  return (
    <div class="fr-files" hidden={offered.length === 0}>
      <h2>{playerCopy('friendFiles.incoming')}</h2>
      {offered.map((delivery) => (
        <div class="fr-file" key={delivery.id} data-delivery={delivery.id}>
          <Ball person={delivery} size={44} />
          <div class="fr-who">
            <strong>{filesLabel(delivery.files)}</strong>
            <small>
              {[playerCopy('friendFiles.from', { name: delivery.name, character: delivery.character }), expiryText(delivery.expires)]
                .filter(Boolean)
                .join(' · ')}
            </small>
          </div>
          <button type="button" class="g-secondary" data-action="decline-file" disabled={busy} onClick={() => onDecline(delivery)}>
            {playerCopy('friendFiles.decline')}
          </button>
          <button type="button" class="g-primary" data-action="accept-file" disabled={busy} onClick={() => onAccept(delivery)}>
            {playerCopy('friendFiles.accept')}
          </button>
        </div>
      ))}
    </div>
  );
}

export interface RemoveProps {
  armed: Armed | null;
  busy: boolean;
  onPress: (kind: Armed['kind'], handle: string) => void;
}

// Remove and block, each asking for a second press before it acts.
function RemoveButtons({ handle, armed, busy, onPress }: RemoveProps & { handle: string }) {
  const label = (kind: Armed['kind']) =>
    isArmedOn(armed, kind, handle)
      ? playerCopy(kind === 'remove' ? 'friends.confirmRemove' : 'friends.confirmBlock')
      : playerCopy(kind === 'remove' ? 'friends.remove' : 'friends.block');
  return (
    <div class="fr-quiet">
      {(['remove', 'block'] as const).map((kind) => (
        <button
          key={kind}
          type="button"
          class={isArmedOn(armed, kind, handle) ? 'g-secondary is-armed is-danger' : 'g-secondary'}
          data-action={kind}
          disabled={busy}
          onClick={() => onPress(kind, handle)}
        >
          {label(kind)}
        </button>
      ))}
    </div>
  );
}

function SentList({ deliveries }: { deliveries: ReturnType<typeof sentTo> }) {
  if (deliveries.length === 0) return null;
  const status = (delivery: (typeof deliveries)[number]) => {
    if (delivery.status === 'accepted') return playerCopy('friendFiles.accepted');
    if (delivery.status === 'declined') return playerCopy('friendFiles.declined');
    if (delivery.status === 'expired') return playerCopy('friendFiles.expired');
    return playerCopy(delivery.via === 'lan' ? 'friendFiles.direct' : 'friendFiles.relayed');
  };
  return (
    <div class="fr-sent">
      <h3>{playerCopy('friendFiles.outgoing')}</h3>
      {deliveries.map((delivery, i) => (
        <div class="fr-sent-row" key={i}>
          <span>{filesLabel(delivery.files)}</span>
          <small>{status(delivery)}</small>
        </div>
      ))}
    </div>
  );
}

type Friend = FriendsRecord['friends'][number];

export interface FriendActions {
  // Her name, for the relay's words; empty until it came.
  herName: string;
  copy: (handle: string) => Promise<boolean>;
  relay: (name: string) => void;
  sendFiles: (handle: string) => void;
  remove: RemoveProps;
}

// The open friend's panel beside the orbit.
export function FriendDetail({ friend, sent, actions, onClose }: {
  friend: Friend;
  sent: ReturnType<typeof sentTo>;
  actions: FriendActions;
  onClose: () => void;
}) {
  return (
    <aside class="fr-detail">
      <button type="button" class="g-round fr-close" aria-label={playerCopy('close')} onClick={onClose}>
        <Icon name="close" />
      </button>
      <Ball person={friend} size={96} />
      <strong class="fr-detail-name">{friend.name}</strong>
      <button
        type="button"
        class="g-plain fr-handle"
        title={playerCopy('friends.copied')}
        onClick={() => void actions.copy(friend.handle)}
      >
        {displayHandle(friend.handle)}
      </button>
      <button
        type="button"
        class="g-primary"
        data-action="relay"
        disabled={!actions.herName}
        onClick={() => actions.relay(friend.name)}
      >
        <Icon name="send" />
        {playerCopy('friends.relay', { name: actions.herName })}
      </button>
      <button type="button" class="g-secondary" data-action="send-files" onClick={() => actions.sendFiles(friend.handle)}>
        <Icon name="file" />
        {playerCopy('friendFiles.send')}
      </button>
      <SentList deliveries={sent} />
      <RemoveButtons handle={friend.handle} {...actions.remove} />
    </aside>
  );
}

// The sheet of every friend, newest first, or of the blocked players.
export function FriendsSheetView({ sheet, friends, blocked, actions, onUnblock, onClose }: {
  sheet: NonNullable<FriendsSheet>;
  friends: Friend[];
  blocked: Person[];
  actions: FriendActions;
  onUnblock: (person: Person) => void;
  onClose: () => void;
}) {
  return (
    <div class="fr-sheet-back" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div class="fr-sheet" role="dialog" aria-modal="true">
        <header>
          <h2>{sheet === 'all' ? playerCopy('friends.title') : playerCopy('friends.blocked', { count: blocked.length })}</h2>
          <button type="button" class="g-round fr-close" aria-label={playerCopy('close')} onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        {sheet === 'all'
          ? [...friends]
              .sort((a, b) => b.since - a.since)
              .map((friend) => (
                <div class="fr-row" key={friend.handle}>
                  <Ball person={friend} size={40} />
                  <Who person={friend} />
                  <button
                    type="button"
                    class="g-round"
                    aria-label={playerCopy('friends.relay', { name: actions.herName })}
                    disabled={!actions.herName}
                    onClick={() => actions.relay(friend.name)}
                  >
                    <Icon name="send" />
                  </button>
                  <RemoveButtons handle={friend.handle} {...actions.remove} />
                </div>
              ))
          : blocked.map((person) => (
              <div class="fr-row" key={person.handle}>
                <Ball person={person} size={40} />
                <Who person={person} />
                <button type="button" class="g-secondary" disabled={actions.remove.busy} onClick={() => onUnblock(person)}>
                  {playerCopy('friends.unblock')}
                </button>
              </div>
            ))}
      </div>
    </div>
  );
}
