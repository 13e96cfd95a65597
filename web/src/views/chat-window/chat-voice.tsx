// The chat's voice input on screen: the bar that replaces the composer while
// voice input runs (cancel, the level display, the live status and the stop
// button that sends) and the sheet in which the player allows the
// microphone before the first recording.
import { useEffect, useRef } from 'preact/hooks';
import { microphoneCopy, playerCopy } from '../../i18n';
import type { VoiceState } from './voice-input';

export const LEVEL_BARS = 48;

export function emptyLevels(): number[] {
  return Array.from({ length: LEVEL_BARS }, () => 0);
}

// The newest level on the right; each block shifts the rest left by one.
export function pushLevel(levels: readonly number[], level: number): number[] {
  return [...levels.slice(1), Math.max(0, Math.min(1, level))];
}

function statusText(state: VoiceState): string {
  if (state === 'starting') return playerCopy('openingMic');
  if (state === 'recording') return playerCopy('recording');
  if (state === 'recorded') return playerCopy('limit');
  if (state === 'transcribing') return playerCopy('transcribing');
  return '';
}

export interface VoiceBarProps {
  state: VoiceState;
  levels: readonly number[];
  hidden: boolean;
  onCancel: () => void;
  onStop: () => void;
}

export function VoiceBar({ state, levels, hidden, onCancel, onStop }: VoiceBarProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  const busy = state === 'starting' || state === 'transcribing';
  useEffect(() => {
    if (state === 'starting' && !hidden) cancel.current?.focus({ preventScroll: true });
  }, [state, hidden]);
  return (
    <div class="chat-voice-bar" data-state={state} hidden={hidden}>
      <button ref={cancel} type="button" class="chat-voice-cancel" aria-label={playerCopy('cancelVoice')} onClick={onCancel}>
        ×
      </button>
      <svg class="chat-voice-wave" viewBox="0 0 240 32" preserveAspectRatio="none" aria-hidden="true" focusable="false">
        {levels.map((level, i) => {
          const height = 3 + 25 * level;
          return (
            <rect
              key={i}
              x={5 * i + 1}
              y={(32 - height) / 2}
              width={2.5}
              height={height}
              rx={1.25}
              opacity={0.35 + 0.65 * level}
            />
          );
        })}
      </svg>
      <span class="chat-voice-status" role="status">
        {statusText(state)}
      </span>
      <button
        type="button"
        class="chat-voice-stop"
        aria-label={playerCopy(state === 'transcribing' ? 'transcribing' : 'stopVoice')}
        disabled={state !== 'recording' && state !== 'recorded'}
        onClick={onStop}
      >
        {busy ? <span class="chat-voice-spinner" /> : <span class="chat-voice-square" />}
      </button>
    </div>
  );
}

export interface MicrophoneSheetProps {
  open: boolean;
  onAnswer: (allowed: boolean) => void;
}

export function MicrophoneSheet({ open, onAnswer }: MicrophoneSheetProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const sheet = dialog.current;
    if (!sheet) return;
    if (open && !sheet.open) {
      sheet.showModal();
      cancel.current?.focus({ preventScroll: true });
    } else if (!open && sheet.open) {
      sheet.close();
    }
  }, [open]);
  const copy = open ? microphoneCopy() : null;
  return (
    <dialog
      ref={dialog}
      class="chat-permission"
      aria-labelledby="chat-permission-title"
      aria-describedby="chat-permission-description"
      onCancel={(event) => {
        // Escape: the sheet's own close is held back; the answer closes it.
        event.preventDefault();
        onAnswer(false);
      }}
    >
      <svg class="chat-permission-icon" viewBox="0 0 24 24" width="28" height="28" aria-hidden="true" focusable="false">
        <rect x="9" y="3" width="6" height="11" rx="3" fill="currentColor" />
        <path d="M6 11a6 6 0 0 0 12 0M12 17v4M9 21h6" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
      </svg>
      <h2 id="chat-permission-title" class="chat-permission-title">
        {copy?.title ?? ''}
      </h2>
      <p id="chat-permission-description" class="chat-permission-description">
        {copy?.description ?? ''}
      </p>
      <div class="chat-permission-actions">
        <button ref={cancel} type="button" class="chat-permission-cancel" onClick={() => onAnswer(false)}>
          {copy?.cancel ?? ''}
        </button>
        <button type="button" class="chat-permission-allow" onClick={() => onAnswer(true)}>
          {copy?.allow ?? ''}
        </button>
      </div>
    </dialog>
  );
}
