// The pet's drop layer on the stage: the glow while files are dragged over
// the window, the layer that takes the pointer meanwhile, and the dock of
// cards left of the character (hint, device and friend targets, friend-file
// deliveries, sends and incoming transfers with the permission cards,
// received files), and dropped files flying to the sends. The behaviour is
// the `DropLayer` model's; this component feeds it the bridge's events and
// draws its view.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { convertFileSrc, emitTo, invoke } from '../../../bridge';
import type { DropReceived } from '../../../bridge-map';
import { useBridgeEvent } from '../../../hooks/use-bridge-event';
import { formatAgo, playerCopy } from '../../../i18n';
import { playerWarning, reportPlayerError } from '../../../player-errors';
import { friendHue, monogram } from '../../../widgets/friend-color';
import { Icon } from '../../../widgets/game-icons';
import { PermissionCards } from '../../../widgets/permission-cards';
import { FLY_EASING, FLY_HALF, FLY_MS, flyKeyframes, flyPath } from './drop-fly';
import {
  DropLayer,
  incomingCardText,
  sendCardText,
  type CardText,
  type DropView,
  type Flight,
  type FriendButton as FriendTarget,
  type TargetButton,
} from './drop-layer';
import { DropTargets } from '../../../widgets/drop-targets';
import { FriendHandoffCards } from './handoffs';
import '../../../widgets/float-card.css';
import './drops.css';
import { reducedMotion } from '../../../widgets/motion';
import { useKeyDown } from '../../../hooks/use-key-down';

interface DropsProps {
  stage: { current: HTMLDivElement | null };
  chatOpen: boolean;
  character: string | null;
  visible: () => boolean;
}

// The value of `data-<key>` of the target button of this class under a page point.
function targetAt(x: number, y: number, selector: string, key: 'device' | 'friend'): string | null {
  for (const element of document.elementsFromPoint(x, y)) {
    const button = element.closest<HTMLElement>(selector);
    const value = button?.dataset[key];
    if (value) return value;
  }
  return null;
}

function useDropLayer(props: DropsProps): [DropLayer, DropView] {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const redraw = () => bump(undefined);
  const visible = useRef(props.visible);
  visible.current = props.visible;
  const stage = props.stage;
  const layer = useMemo(() => {
    let model: DropLayer | null = null;
    const targets = new DropTargets(
      {
        invoke: (command) => invoke(command),
        warn: (event, error) => playerWarning(event)(error),
      },
      () => model?.probeDone(),
    );
    model = new DropLayer(
      {
        targets,
        invoke,
        relay: (type, paths) => emitTo('chat', 'drop-relay', { type, paths }),
        deviceAt: (x, y) => targetAt(x, y, '.drop-device', 'device'),
        friendAt: (x, y) => targetAt(x, y, '.drop-friend', 'friend'),
        visible: () => visible.current(),
        devicePixelRatio: () => window.devicePixelRatio,
        reducedMotion,
        outgoingCorner: () => {
          const list = stage.current?.querySelector('.drop-sends');
          if (!list) return null;
          const box = list.getBoundingClientRect();
          return { x: box.left, y: box.bottom };
        },
        now: () => performance.now(),
        setTimer: (work, ms) => window.setTimeout(work, ms),
        clearTimer: (timer) => window.clearTimeout(timer as number | undefined),
        warn: (event, error) => playerWarning(event)(error),
        report: reportPlayerError,
      },
      redraw,
    );
    return model;
  }, [stage]);
  useLayoutEffect(() => () => layer.dispose(), [layer]);
  layer.setChatOpen(props.chatOpen);
  return [layer, layer.view()];
}

function Ring({ offset }: { offset: number }) {
  return (
    <svg class="drop-ring" viewBox="0 0 36 36" aria-hidden="true">
      <circle class="drop-ring-track" cx="18" cy="18" r="15" pathLength={100} />
      <circle class="drop-ring-value" cx="18" cy="18" r="15" pathLength={100} style={{ strokeDashoffset: offset }} />
    </svg>
  );
}

function TransferCard({ text, children }: { text: CardText; children?: preact.ComponentChildren }) {
  return (
    <>
      <span class="drop-icon">
        <Ring offset={text.offset} />
        <Icon name="file" />
      </span>
      <div class="drop-text">
        <strong>{text.title}</strong>
        <small>{text.line}</small>
        {children}
      </div>
    </>
  );
}

// The extension in capitals (at most 4 letters), for files without a picture.
export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1, dot + 5).toUpperCase();
}

function ReceivedCardView({ file, layer }: { file: DropReceived; layer: DropLayer }) {
  const picture = useRef<HTMLImageElement>(null);
  const badge = useRef<HTMLSpanElement>(null);
  const fallBack = () => {
    if (picture.current) picture.current.hidden = true;
    if (badge.current) badge.current.hidden = false;
  };
  return (
    <>
      <span class="drop-thumb">
        {file.image ? <img ref={picture} src={convertFileSrc(file.path)} alt="" onError={fallBack} /> : null}
        <span class="drop-ext" ref={badge} hidden={file.image}>
          {extensionBadge(file.name)}
        </span>
      </span>
      <div class="drop-text">
        <strong>{file.name}</strong>
        <small>{playerCopy('drops.received', { device: file.from || playerCopy('devices.computer') })}</small>
        <span class="drop-buttons">
          <button type="button" class="drop-action" onClick={() => layer.open(file.path, false)}>
            {playerCopy('drops.open')}
          </button>
          <button type="button" class="drop-action" onClick={() => layer.open(file.path, true)}>
            {playerCopy('drops.reveal')}
          </button>
        </span>
      </div>
    </>
  );
}

function DeviceButton({ target, index, choosing, layer }: { target: TargetButton; index: number; choosing: boolean; layer: DropLayer }) {
  const { device, state } = target;
  return (
    <button
      type="button"
      class={`drop-device${target.over ? ' is-over' : ''}`}
      data-device={device.id}
      data-state={state}
      title={layer.deviceName(device.id)}
      tabIndex={choosing ? 0 : -1}
      style={{ '--i': index }}
      onClick={() => layer.choose(device.id)}
    >
      <Icon name={device.kind === 'phone' ? 'mobile' : 'computer'} />
      <span class="drop-device-name">{layer.deviceName(device.id)}</span>
      <small>{state === 'away' ? playerCopy('devices.away') : formatAgo(device.seen)}</small>
      {state === 'probing' ? <span class="drop-spinner" aria-hidden="true" /> : null}
    </button>
  );
}

function FriendButton({ target, index, choosing, layer }: { target: FriendTarget; index: number; choosing: boolean; layer: DropLayer }) {
  const { friend } = target;
  return (
    <button
      type="button"
      class={`drop-friend${target.over ? ' is-over' : ''}`}
      data-friend={friend.handle}
      title={friend.name}
      tabIndex={choosing ? 0 : -1}
      style={{ '--i': index, '--hue': friendHue(friend.handle) }}
      onClick={() => layer.chooseFriend(friend.handle)}
    >
      <span class="drop-friend-ball" aria-hidden="true">
        {monogram(friend.name)}
      </span>
      <span class="drop-device-name">{friend.name}</span>
    </button>
  );
}

// The dropped files' icon on its arc to the sends; the model hears when it
// landed, or at once when the page cannot animate it.
function DropFly({ flight, layer }: { flight: Flight; layer: DropLayer }) {
  const element = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    let over = false;
    const land = () => {
      if (over) return;
      over = true;
      layer.landed(flight.id);
    };
    const icon = element.current;
    if (!icon || typeof icon.animate !== 'function') return land();
    const animation = icon.animate(flyKeyframes(flyPath(flight.from, flight.corner)), {
      duration: FLY_MS,
      easing: FLY_EASING,
      fill: 'forwards',
    });
    animation.finished.then(land, land);
    return () => {
      over = true;
      animation.cancel();
    };
  }, [flight, layer]);
  return (
    <div
      class="drop-fly"
      ref={element}
      aria-hidden="true"
      style={{ left: `${flight.from.x - FLY_HALF}px`, top: `${flight.from.y - FLY_HALF}px` }}
    >
      <Icon name="file" />
      {flight.count > 1 ? <span class="drop-fly-count">{flight.count}</span> : null}
    </div>
  );
}

// Whether the page has been shown at least once. The pet's window is made
// hidden at start-up, before anyone signs in; its permission cards are
// asked for only once she is on the desktop, where the player is signed in.
function useShownOnce(visible: () => boolean): boolean {
  const [shown, setShown] = useState(visible);
  useEffect(() => {
    if (shown) return;
    const onChange = () => {
      if (visible()) setShown(true);
    };
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, [shown, visible]);
  return shown;
}

// Her speech stands above the dock's cards while any are there: her quick
// reply would otherwise lie under a card. The stage hears the dock's height.
function useDockHeight(stage: { current: HTMLElement | null }, dock: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const element = dock.current;
    const host = stage.current;
    if (!element || !host) return;
    const observer = new ResizeObserver(() => host.style.setProperty('--dock-h', `${element.offsetHeight}px`));
    observer.observe(element);
    return () => {
      observer.disconnect();
      host.style.removeProperty('--dock-h');
    };
  }, [stage, dock]);
}

export function Drops(props: DropsProps) {
  const [layer, view] = useDropLayer(props);
  const dock = useRef<HTMLDivElement>(null);
  useDockHeight(props.stage, dock);
  const shown = useShownOnce(props.visible);
  useBridgeEvent('file-drag', (e) => layer.onDrag(e), { onFailure: playerWarning('drop_listen_failed') });
  useBridgeEvent('drop-progress', (p) => layer.onProgress(p), { onFailure: playerWarning('drop_listen_failed') });
  useBridgeEvent('drop-incoming', (p) => layer.onIncoming(p), { onFailure: playerWarning('drop_listen_failed') });
  useBridgeEvent('drop-received', (p) => layer.onReceived(p), { onFailure: playerWarning('drop_listen_failed') });

  useKeyDown((e) => {
    if (e.key === 'Escape') layer.escape();
  });

  // The stage's own marks: the glow pulses during a drag, dims over a
  // target and grows once on a miss.
  useLayoutEffect(() => {
    const stage = props.stage.current;
    if (!stage) return;
    stage.classList.toggle('is-drop-target', view.dragging);
    stage.classList.toggle('is-drop-card', view.overCard);
    stage.classList.toggle('is-drop-miss', view.miss);
  });
  // Landed files go once their icon has left the page.
  useLayoutEffect(() => layer.drawn());

  const sends = view.cards.filter((c) => c.card.kind !== 'received');
  const gots = view.cards.filter((c) => c.card.kind === 'received');
  return (
    <>
      <div class="drop-aura" aria-hidden="true" />
      <div class="drop-layer" hidden={!view.dragging} />
      <div class="drop-dock" ref={dock}>
        <div class="drop-hint" role="status" hidden={view.hint === null}>
          {view.hint}
        </div>
        <div class={`drop-devices${view.choosing ? ' is-choosing' : ''}`} hidden={view.targets.length === 0}>
          {view.targets.map((target, i) => (
            <DeviceButton key={target.device.id} target={target} index={i} choosing={view.choosing} layer={layer} />
          ))}
        </div>
        <div class={`drop-friends${view.choosing ? ' is-choosing' : ''}`} hidden={view.friends.length === 0}>
          {view.friends.map((target, i) => (
            <FriendButton
              key={target.friend.handle}
              target={target}
              index={view.targets.length + i}
              choosing={view.choosing}
              layer={layer}
            />
          ))}
        </div>
        <FriendHandoffCards character={props.character} visible={props.visible} />
        <div class="drop-sends">
          {sends.map(({ id, card, leaving }) =>
            card.kind === 'send' ? (
              <div class={`drop-send${leaving ? ' is-leaving' : ''}`} key={id} data-id={id} data-state={card.progress.state}>
                <TransferCard text={sendCardText(card.progress, layer.deviceName(card.progress.target))}>
                  <button type="button" class="drop-action" hidden={card.progress.state !== 'failed'} onClick={() => layer.retrySend(id)}>
                    {playerCopy('drops.retry')}
                  </button>
                </TransferCard>
                <button
                  type="button"
                  class="drop-close"
                  hidden={card.progress.state === 'done'}
                  aria-label={playerCopy(card.progress.state === 'failed' ? 'drops.dismiss' : 'drops.cancel')}
                  onClick={() => layer.closeSend(id)}
                >
                  <Icon name="close" />
                </button>
              </div>
            ) : card.kind === 'incoming' ? (
              <div
                class={`drop-send drop-incoming${leaving ? ' is-leaving' : ''}`}
                key={id}
                data-id={id}
                data-state={incomingCardText(card.progress).state}
              >
                <TransferCard text={incomingCardText(card.progress)} />
              </div>
            ) : null,
          )}
          {/* The chat stands beside her, under this dock: while it is open
              the cards stand above its input line in the chat instead. */}
          {shown && !props.chatOpen ? <PermissionCards /> : null}
        </div>
        <div class="drop-gots">
          {gots.map(({ id, card, leaving }) =>
            card.kind === 'received' ? (
              <div
                class={`drop-got${leaving ? ' is-leaving' : ''}`}
                key={id}
                data-id={id}
                onPointerEnter={() => layer.hoverReceived(id, true)}
                onPointerLeave={() => layer.hoverReceived(id, false)}
              >
                <ReceivedCardView file={card.file} layer={layer} />
              </div>
            ) : null,
          )}
          <div class="drop-more" hidden={view.waiting === 0}>
            {view.waiting > 0 ? playerCopy('drops.more', { count: String(view.waiting) }) : ''}
          </div>
        </div>
      </div>
      {view.flights.map((flight) => (
        <DropFly key={flight.id} flight={flight} layer={layer} />
      ))}
    </>
  );
}
