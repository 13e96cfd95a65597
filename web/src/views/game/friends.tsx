// The game window's friends page: the player's handle on a card that copies
// it, a look-up of another player by handle with a friend request, the
// requests and files received, and the friends seated on a slowly turning
// orbit around her, with a panel per friend (pass a message, send files,
// recent deliveries, remove or block with a second click). Rules, shapes,
// the loads and the one-at-a-time path of every change are in
// friends-model.ts; this file draws them and runs the motion. The
// orbit turns by a CSS animation (on the compositor), paused while the
// pointer rests on it, a friend is open, a sheet is up or the window is
// hidden, and never run with reduced motion.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { friendHue, monogram } from '../../widgets/friend-color';
import { Icon } from '../../widgets/game-icons';
import { reducedMotion } from '../../widgets/motion';
import { useCompositionGuard } from '../../widgets/text-field';
import { WaitLines } from '../../widgets/waiting';
import {
  answerMotion,
  ARM_MS,
  closedByRemoval,
  FLY_MS,
  FriendsBook,
  LEAVE_MS,
  REFRESH_MS,
  TURN_MS,
  displayHandle,
  escapeCloses,
  flightFrames,
  foundOffer,
  offeredFiles,
  orbitRadius,
  orbitShape,
  pressArmed,
  seatOrbit,
  seatSignature,
  sentTo,
  type Armed,
  type BookState,
  type Box,
  type FriendsRecord,
  HandleLookup,
  type LookupState,
  type FriendsSheet,
  type Seat,
} from './friends-model';
import { useHeld, type Notify } from './held-state';
import {
  FileOffers,
  FindPanel,
  FriendDetail,
  FriendsSheetView,
  IncomingRequests,
  OrbitCentre,
  OrbitRings,
  OwnCard,
  Ball,
  type FriendActions,
} from './friends-panels';
import './friends.css';
import { useKeyDown } from '../../hooks/use-key-down';


function warn(event: string, error: unknown) {
  logEvent('app', event, null, { error: errorMessage(error) }, 'warn');
}

function boxOf(element: Element | null | undefined): Box | null {
  if (!element) return null;
  const { left, top, width, height } = element.getBoundingClientRect();
  return { left, top, width, height };
}



// Her name and picture for the centre; empty until they came.
function useHer(character: string | null): { name: string; avatar: string; figure: boolean } {
  const [her, setHer] = useState({ name: '', avatar: '', figure: false });
  useEffect(() => {
    if (!character) return;
    let current = true;
    invoke('character').then(
      (info) => {
        const record = (info ?? {}) as { name?: unknown; avatarUrl?: unknown; pictureUrl?: unknown };
        if (!current) return;
        const text = (value: unknown) => (typeof value === 'string' ? value : '');
        // A character with no avatar of her own shows her picture's head
        // rather than an empty circle.
        const avatar = text(record.avatarUrl);
        setHer({ name: text(record.name), avatar: avatar || text(record.pictureUrl), figure: avatar === '' });
      },
      (error: unknown) => warn('character_failed', error),
    );
    return () => {
      current = false;
    };
  }, [character]);
  return her;
}

// A seat as drawn: leaving ones stay a moment with `is-leaving`.
interface HeldSeat {
  seat: Seat;
  leaving: boolean;
}

function useHeldSeats(seats: Seat[]): HeldSeat[] {
  const held = useRef(new Map<string, HeldSeat>());
  const [, redraw] = useState(0);
  const list = useMemo(() => {
    const next = new Map<string, HeldSeat>();
    for (const seat of seats) next.set(seat.key, { seat, leaving: false });
    if (!reducedMotion()) {
      for (const [key, old] of held.current) if (!next.has(key)) next.set(key, { seat: old.seat, leaving: true });
    }
    held.current = next;
    return [...next.values()];
  }, [seats]);
  useEffect(() => {
    if (!list.some((entry) => entry.leaving)) return;
    const timer = setTimeout(() => {
      for (const [key, entry] of held.current) if (entry.leaving) held.current.delete(key);
      redraw((n) => n + 1);
    }, LEAVE_MS);
    return () => clearTimeout(timer);
  }, [list]);
  return list.filter((entry) => held.current.get(entry.seat.key) === entry);
}

interface SeatProps {
  held: HeldSeat;
  selected: boolean;
  flyFrom: Map<string, Box>;
  active: boolean;
  ring: () => Animation | undefined;
  onSelect: (handle: string) => void;
  onMore: () => void;
  onAdd: () => void;
}

function SeatView({ held, selected, flyFrom, active, ring, onSelect, onMore, onAdd }: SeatProps) {
  const { seat, leaving } = held;
  const hold = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [arriving, setArriving] = useState(false);
  useLayoutEffect(() => {
    // Upright: the holder turns back as far as the ring has turned.
    const turned = Number(ring()?.currentTime ?? 0);
    if (hold.current && seat.kind !== 'add') hold.current.style.animationDelay = `${-(turned % TURN_MS)}ms`;
    const source = seat.person ? flyFrom.get(seat.person.handle) : undefined;
    const ball = body.current?.querySelector('.fr-ball');
    if (!source || !active || reducedMotion() || !ball || !body.current || !seat.person) {
      setArriving(true);
      return;
    }
    // The seat's own ball is hidden before anything is measured, and with
    // no fade: measuring first gives it a drawn opacity, and the body's
    // transition would then fade it out beside the flier.
    const shown = body.current;
    shown.style.transition = 'none';
    shown.style.opacity = '0';
    const target = boxOf(ball)!;
    const flier = document.createElement('span');
    flier.className = 'fr-flier fr-ball';
    flier.textContent = monogram(seat.person.name);
    flier.style.setProperty('--hue', String(friendHue(seat.person.handle)));
    Object.assign(flier.style, {
      left: `${source.left}px`,
      top: `${source.top}px`,
      width: `${source.width}px`,
      height: `${source.width}px`,
    });
    document.body.append(flier);
    const flight = flier.animate(flightFrames(source, target), {
      duration: FLY_MS,
      easing: 'cubic-bezier(.2,.8,.2,1)',
      fill: 'forwards',
    });
    let landed = false;
    const land = () => {
      if (landed) return;
      landed = true;
      flier.remove();
      shown.style.opacity = '';
      // Shown as drawn before the transition is back, so it does not fade
      // in a second time under the landing.
      void getComputedStyle(shown).opacity;
      shown.style.transition = '';
      shown.animate(
        [
          { opacity: 0, transform: 'scale(0.9)' },
          { opacity: 1, transform: 'scale(1)' },
        ],
        { duration: 140 },
      );
    };
    flight.addEventListener('finish', land);
    flight.addEventListener('cancel', land);
    return () => flight.cancel();
    // A seat's entrance happens once, when it is built.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const person = seat.person;
  const classes = [
    'fr-slot',
    `is-${seat.kind}`,
    leaving ? 'is-leaving' : '',
    arriving ? 'is-arriving' : '',
    selected ? 'is-selected' : '',
  ].join(' ');
  return (
    <div class={classes} data-key={seat.key} style={{ '--a': `${seat.angle}deg`, '--k': String(seat.ring) }}>
      {seat.kind !== 'pending' && seat.kind !== 'add' && <span class="fr-spoke" aria-hidden="true" />}
      <div class="fr-hold" ref={hold}>
        <div class="fr-unangle">
          <div class="fr-body" ref={body}>
            {seat.kind === 'friend' && person && (
              <>
                <button type="button" class="fr-seat-ball" aria-label={person.name} onClick={() => onSelect(person.handle)}>
                  <Ball person={person} size={64} />
                </button>
                <span class="fr-seat-name">{person.name}</span>
                <span class="fr-tip" role="tooltip">
                  {person.name} · {displayHandle(person.handle)}
                </span>
              </>
            )}
            {seat.kind === 'pending' && person && (
              <>
                <Ball person={person} size={48} />
                <span class="fr-seat-name">{person.name}</span>
                <small>{playerCopy('friends.pending')}</small>
              </>
            )}
            {seat.kind === 'more' && (
              <button type="button" class="fr-dashed" aria-label={playerCopy('friends.title')} onClick={onMore}>
                +{seat.count}
              </button>
            )}
            {seat.kind === 'add' && (
              <button type="button" class="fr-dashed" aria-label={playerCopy('friends.add')} onClick={onAdd}>
                <Icon name="plus" />
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

export interface FriendsPageProps {
  character: string | null;
  // The game state's count of friends waiting; a change reloads.
  waiting: number;
  notify: Notify;
}

export function FriendsPage({ character, waiting: waitingNow, notify }: FriendsPageProps) {
  const her = useHer(character);
  const [{ record, failed, files, busy, active }, book] = useHeld<BookState, FriendsBook>(
    (host) =>
      new FriendsBook(
        host,
        { friends: () => invoke('friends'), files: () => invoke('friend_files'), warn },
        document.visibilityState === 'visible',
      ),
    notify,
  );
  const [looked, lookup] = useHeld<LookupState, HandleLookup>(
    (host) => new HandleLookup(host, (handle) => invoke('friend_lookup', { handleText: handle })),
    notify,
  );
  const [selected, setSelected] = useState<string | null>(null);
  const [armed, setArmed] = useState<Armed | null>(null);
  const [sheet, setSheet] = useState<FriendsSheet>(null);
  const [over, setOver] = useState(false);
  const [radius, setRadius] = useState(0);
  const [since] = useState(() => performance.now());

  const armedNow = useRef<Armed | null>(null);
  const armTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const guard = useCompositionGuard();
  const field = useRef<HTMLInputElement>(null);
  const resultBall = useRef<HTMLDivElement>(null);
  const orbit = useRef<HTMLDivElement>(null);
  const turning = useRef<HTMLDivElement>(null);
  const flyFrom = useRef(new Map<string, Box>());
  const change = (run: () => Promise<unknown>) => book.change(run);

  const disarm = useCallback(() => {
    clearTimeout(armTimer.current);
    armedNow.current = null;
    setArmed(null);
  }, []);

  // Opened: load, follow visibility, refresh; closed: drop what is in flight.
  useEffect(() => {
    const visible = () => document.visibilityState === 'visible';
    void book.load();
    const onVisibility = () => book.shown(visible());
    document.addEventListener('visibilitychange', onVisibility);
    const refresh = setInterval(() => book.refresh(visible()), REFRESH_MS);
    return () => {
      book.dispose();
      lookup.dispose();
      document.removeEventListener('visibilitychange', onVisibility);
      clearInterval(refresh);
      clearTimeout(armTimer.current);
    };
  }, [book, lookup]);

  useBridgeEvent('friend-file-changed', () => book.filesChanged());

  useEffect(() => book.waiting(waitingNow), [book, waitingNow]);

  // The orbit's size follows its panel.
  useLayoutEffect(() => {
    const panel = orbit.current;
    if (!panel) return;
    const size = () => setRadius(orbitRadius(panel.clientWidth, panel.clientHeight));
    size();
    const observer = new ResizeObserver(size);
    observer.observe(panel);
    return () => observer.disconnect();
  }, []);

  useKeyDown(
    (event) => {
      if (event.key !== 'Escape') return;
      const closes = escapeCloses(sheet, selected);
      if (closes === 'sheet') setSheet(null);
      else if (closes === 'friend') setSelected(null);
      else return;
      event.stopPropagation();
    },
    { on: 'document', capture: true, active },
  );

  // Every finished edit (the field reports none while an input method
  // composes in it).
  const onTyped = (input: HTMLInputElement) => guard.write(input, lookup.edit(input.value));

  const clearLookup = () => {
    lookup.clear();
    if (field.current) field.current.value = '';
  };

  const add = async () => {
    const found = looked.found;
    if (!found || found.friend || book.state.busy) return;
    const handle = found.handle;
    const from = boxOf(resultBall.current?.querySelector('.fr-ball'));
    if (from) flyFrom.current.set(handle, from);
    if (await change(() => invoke('friend_request', { handleText: handle }))) clearLookup();
    else flyFrom.current.delete(handle);
  };

  const answer = (request: FriendsRecord['incoming'][number], accept: boolean, card: HTMLElement) => {
    if (book.state.busy) return;
    if (accept) {
      const from = boxOf(card.querySelector('.fr-ball'));
      if (from) flyFrom.current.set(request.handle, from);
    }
    // A refused answer brings the card back.
    let back = () => {
      card.hidden = false;
    };
    const run = async () => {
      if (!(await change(() => invoke('friend_answer', { request: request.id, accept })))) back();
    };
    const motion = answerMotion(accept, card.offsetHeight, reducedMotion());
    if (!motion) {
      card.hidden = true;
      void run();
      return;
    }
    const leaving = card.animate(motion.frames, motion.timing);
    back = () => leaving.cancel();
    leaving.finished.then(run, run);
  };

  const pressRemove = (kind: Armed['kind'], handle: string) => {
    const pressed = pressArmed(armedNow.current, kind, handle, performance.now());
    clearTimeout(armTimer.current);
    armedNow.current = pressed.armed;
    setArmed(pressed.armed);
    if (pressed.armed) {
      armTimer.current = setTimeout(disarm, ARM_MS);
      return;
    }
    const closed = closedByRemoval(handle, selected, sheet, record?.friends.length ?? 0);
    setSelected(closed.selected);
    setSheet(closed.sheet);
    void change(() =>
      kind === 'remove'
        ? invoke('friend_remove', { handleText: handle })
        : invoke('friend_block', { handleText: handle, blocked: true }),
    );
  };

  const copy = async (handle: string) => {
    try {
      await invoke('copy_text', { text: handle });
      notify(playerCopy('friends.copied'), 'info');
      return true;
    } catch (error) {
      notify(errorMessage(error), 'error');
      return false;
    }
  };

  const relay = async (name: string) => {
    try {
      await invoke('compose_to_her', { text: playerCopy('friends.relayDraft', { friend: name }) });
      await invoke('plugin:window|hide');
    } catch (error) {
      notify(errorMessage(error), 'error');
    }
  };

  const sendFiles = async (handle: string) => {
    try {
      const picked = await invoke('pick_drop_files');
      if (Array.isArray(picked) && picked.length > 0) {
        await invoke('send_friend_files', { files: picked, handle, said: '' });
      }
    } catch (error) {
      notify(errorMessage(error), 'error');
    }
  };

  const seats = useMemo(() => seatOrbit(record), [record]);
  const shown = useHeldSeats(seats);
  // What the last seating flew in is spent.
  useEffect(() => {
    flyFrom.current.clear();
  }, [seats]);

  const friends = record?.friends ?? [];
  const selectedFriend = friends.find((friend) => friend.handle === selected) ?? null;
  useEffect(() => {
    if (selected && record && !selectedFriend) setSelected(null);
  }, [selected, record, selectedFriend]);

  // The blocked sheet closes once nobody is left in it.
  useEffect(() => {
    if (sheet === 'blocked' && record && record.blocked.length === 0) setSheet(null);
  }, [sheet, record]);

  const waiting = record?.waiting ?? 0;
  const offered = offeredFiles(files);
  const offer = looked.found ? foundOffer(looked.found, record?.outgoing ?? []) : null;
  const shape = orbitShape(radius);
  const still = over || selected !== null || sheet !== null;
  const pageClasses = [
    'g-page',
    'fr-page',
    active ? '' : 'is-paused',
    still ? 'is-still' : '',
    waiting > 0 ? 'is-waiting' : '',
    record && friends.length === 0 ? 'is-empty' : '',
    selected ? 'has-selection' : '',
    shape.tight ? 'is-tight' : '',
  ].join(' ');

  const actions: FriendActions = {
    herName: her.name,
    copy,
    relay: (name) => void relay(name),
    sendFiles: (handle) => void sendFiles(handle),
    remove: { armed, busy, onPress: pressRemove },
  };

  return (
    <section
      class={pageClasses}
      data-page="friends"
      key="friends"
      style={radius > 0 ? { '--r': `${radius}px` } : undefined}
    >
      <div class="fr-side">
        <OwnCard handle={record?.handle ?? ''} copy={copy} />
        <FindPanel
          lookup={looked}
          offer={offer}
          busy={busy}
          guard={guard}
          field={field}
          result={resultBall}
          onEdit={onTyped}
          onEnter={() => lookup.enter()}
          onShaken={() => lookup.shaken()}
          onAdd={() => void add()}
        />
        <IncomingRequests incoming={record?.incoming ?? []} busy={busy} onAnswer={answer} />
        <FileOffers
          offered={offered}
          busy={busy}
          onAccept={(delivery) => void change(() => invoke('accept_friend_file', { id: delivery.id, from: delivery.name }))}
          onDecline={(delivery) => void change(() => invoke('decline_friend_file', { id: delivery.id }))}
        />

        {!record && (
          <div class="fr-state">
            {failed ? <p class="fr-note">{playerCopy('game.operationFailed')}</p> : <WaitLines count={3} since={since} />}
          </div>
        )}
        <button
          type="button"
          class="g-secondary fr-blocked"
          hidden={!record?.blocked.length}
          onClick={() => setSheet('blocked')}
        >
          {playerCopy('friends.blocked', { count: record?.blocked.length ?? 0 })}
        </button>
      </div>

      <div
        class="fr-orbit"
        ref={orbit}
        onPointerEnter={() => setOver(true)}
        onPointerLeave={() => setOver(false)}
        onClick={(event) => {
          const target = event.target as Element;
          if (!target.closest('.fr-slot, .fr-detail')) setSelected(null);
        }}
      >
        <OrbitRings radius={radius} shape={shape} />
        <OrbitCentre her={her} waiting={waiting} empty={!!record && friends.length === 0} />
        <div class="fr-layer fr-turning" ref={turning}>
          {shown
            .filter((entry) => entry.seat.kind !== 'add')
            .map((entry) => (
              <SeatView
                key={`${entry.seat.key}#${seatSignature(entry.seat)}`}
                held={entry}
                selected={entry.seat.person?.handle === selected && entry.seat.kind === 'friend'}
                flyFrom={flyFrom.current}
                active={active}
                ring={() => turning.current?.getAnimations()[0]}
                onSelect={(handle) => {
                  disarm();
                  setSelected((now) => (now === handle ? null : handle));
                }}
                onMore={() => setSheet('all')}
                onAdd={() => undefined}
              />
            ))}
        </div>
        <div class="fr-layer fr-fixed">
          {shown
            .filter((entry) => entry.seat.kind === 'add')
            .map((entry) => (
              <SeatView
                key="add"
                held={entry}
                selected={false}
                flyFrom={flyFrom.current}
                active={active}
                ring={() => undefined}
                onSelect={() => undefined}
                onMore={() => undefined}
                onAdd={() => {
                  field.current?.focus();
                  field.current?.scrollIntoView({ block: 'center', behavior: reducedMotion() ? 'auto' : 'smooth' });
                }}
              />
            ))}
        </div>

        {selectedFriend && (
          <FriendDetail
            key={selectedFriend.handle}
            friend={selectedFriend}
            sent={sentTo(files, selectedFriend.handle)}
            actions={actions}
            onClose={() => setSelected(null)}
          />
        )}
      </div>

      {sheet && (
        <FriendsSheetView
          key={sheet}
          sheet={sheet}
          friends={friends}
          blocked={record?.blocked ?? []}
          actions={actions}
          onUnblock={(person) => void change(() => invoke('friend_block', { handleText: person.handle, blocked: false }))}
          onClose={() => setSheet(null)}
        />
      )}
    </section>
  );
}

