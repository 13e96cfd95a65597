// The drop tray's parts of the composer form: the strip of dropped files
// above the message box and the row of target chips below it. The tray's
// behaviour is the `DropTray` model's; `useDropTray` makes it for the
// window and feeds it the two drag sources (the window's own drag events and
// the pet's relay) and Escape.
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { convertFileSrc, invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { localeTag, playerCopy } from '../../i18n';
import { playerWarning } from '../../player-errors';
import { DropTargets } from '../../widgets/drop-targets';
import { friendHue, monogram } from '../../widgets/friend-color';
import { Icon } from '../../widgets/game-icons';
import { DropTray, type TrayChip, type TrayView } from './drop-tray';
import { useKeyDown } from '../../hooks/use-key-down';

export function useDropTray(changed: () => void): DropTray {
  const redraw = useRef(changed);
  redraw.current = changed;
  const tray = useMemo(() => {
    let made: DropTray | null = null;
    const targets = new DropTargets(
      {
        invoke: (command) => invoke(command),
        warn: (event, error) => playerWarning(event)(error),
      },
      () => made?.probeDone(),
    );
    made = new DropTray(
      {
        targets,
        preview: (paths) => invoke('drop_preview', { paths }),
        setTimer: (work, ms) => window.setTimeout(work, ms),
        clearTimer: (timer) => window.clearTimeout(timer as number | undefined),
        warn: (event, error) => playerWarning(event)(error),
      },
      () => redraw.current(),
    );
    return made;
  }, []);
  useLayoutEffect(() => () => tray.dispose(), [tray]);
  useBridgeEvent('file-drag', (e) => tray.onOwnDrag(e.type, e.paths), {
    onFailure: playerWarning('drop_listen_failed'),
  });
  useBridgeEvent(
    'drop-relay',
    (e) => tray.onRelay(e.type, Array.isArray(e.paths) ? e.paths.filter((p) => typeof p === 'string') : []),
    { onFailure: playerWarning('drop_relay_listen_failed') },
  );
  // Caught before anything else in the window, so that it does not also
  // close the chat.
  useKeyDown(
    (event) => {
      if (event.key === 'Escape' && tray.escape()) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
    },
    { capture: true },
  );
  return tray;
}

export function DropFiles({ view, tray }: { view: TrayView; tray: DropTray }) {
  return (
    <div class="chat-drop-files" hidden={view.files.length === 0}>
      {view.files.map((file) => (
        <div class="chat-drop-file" key={file.path} title={file.name} data-path={file.path}>
          <span class="chat-drop-thumb">
            {file.preview ? (
              <img
                src={convertFileSrc(file.path)}
                alt=""
                hidden
                onLoad={(event) => {
                  const picture = event.currentTarget;
                  picture.hidden = false;
                  (picture.nextElementSibling as HTMLElement | null)?.setAttribute('hidden', '');
                }}
                onError={() => tray.previewFailed(file.path)}
              />
            ) : null}
            <span class="chat-drop-icon">
              <Icon name="file" />
              <span class="chat-drop-ext">{file.name}</span>
            </span>
          </span>
          <button
            type="button"
            class="chat-drop-x"
            aria-label={playerCopy('drops.dismiss')}
            onClick={() => tray.remove(file.path)}
          >
            <Icon name="close" />
          </button>
        </div>
      ))}
    </div>
  );
}

// "：" after the label in Chinese and Japanese, ": " elsewhere.
export function sendToLabel(): string {
  const tag = localeTag().toLowerCase();
  return playerCopy('drops.sendTo') + (tag.startsWith('zh') || tag.startsWith('ja') ? '：' : ': ');
}

function Chip({ chip, tray }: { chip: TrayChip; tray: DropTray }) {
  const { target } = chip;
  const choose = () => tray.choose(target);
  return (
    <span
      class={`chat-drop-chip${chip.selected ? ' is-selected' : ''}`}
      role="radio"
      aria-checked={chip.selected}
      tabIndex={chip.state === 'near' ? 0 : -1}
      data-state={chip.state}
      data-device={target.kind === 'device' ? target.id : undefined}
      data-friend={target.kind === 'friend' ? target.handle : undefined}
      onClick={choose}
      onKeyDown={(event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        event.stopPropagation();
        choose();
      }}
    >
      {target.kind === 'friend' ? (
        <span class="chat-drop-ball" style={{ '--hue': friendHue(target.handle) }} aria-hidden="true">
          {monogram(chip.label)}
        </span>
      ) : (
        <Icon name={chip.kind === 'phone' ? 'mobile' : 'computer'} />
      )}
      <span class="chat-drop-name">{chip.label}</span>
      {chip.state === 'probing' ? <span class="chat-drop-spinner" aria-hidden="true" /> : null}
    </span>
  );
}

export function DropChips({ view, tray }: { view: TrayView; tray: DropTray }) {
  return (
    <div class="chat-drop-send" hidden={view.row === 'hidden'}>
      {view.row === 'hidden' ? null : <span class="chat-drop-label">{sendToLabel()}</span>}
      {view.row === 'loading' ? <span class="chat-drop-spinner" aria-hidden="true" /> : null}
      {view.row === 'empty' ? <span class="chat-drop-none">{playerCopy('drops.noTargets')}</span> : null}
      {view.row === 'chips' ? (
        <span class="chat-drop-chips" role="radiogroup">
          {view.chips.map((chip) => (
            <Chip
              key={chip.target.kind === 'device' ? `d:${chip.target.id}` : `f:${chip.target.handle}`}
              chip={chip}
              tray={tray}
            />
          ))}
        </span>
      ) : null}
    </div>
  );
}
