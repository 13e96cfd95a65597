// The chat's composer: the message box with its send rules, the saved
// draft (so that hiding the window or a restart keeps unsent text), the
// intent other windows leave (a draft to append, a voice request), the
// collapse, and the drop tray's files, which the send button hands to a
// device or a friend instead of sending a chat message. The message box is uncontrolled: the page writes it only when
// the composer's text changed from outside the typing (an intent, a sent
// line), never while an input method composes.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { newRequestId } from '../../identifiers';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Composer } from '../../widgets/composer';
import { TextArea, useCompositionGuard } from '../../widgets/text-field';
import { DropChips, DropFiles } from './chat-drop-tray';
import { emptyLevels, MicrophoneSheet, pushLevel, VoiceBar } from './chat-voice';
import type { DropTray } from './drop-tray';
import type { VoiceDeps, VoiceInput, VoiceState } from './voice-input';
import { useKeyDown } from '../../hooks/use-key-down';

export const DRAFT_DELAY_MS = 300;
export const INPUT_LIMIT = 2000;
const MIN_HEIGHT = 32;
const MAX_HEIGHT = 120;

export interface ComposerControl {
  focus(): void;
  saveDraft(): void;
  takeIntent(atMount: boolean): Promise<void>;
}

interface Taken {
  draft: string | null;
  voice: boolean;
  unsent: string;
}

function readTaken(value: unknown): Taken {
  const r = (value ?? {}) as Record<string, unknown>;
  return {
    draft: typeof r.draft === 'string' ? r.draft : null,
    voice: r.voice === true,
    unsent: typeof r.unsent === 'string' ? r.unsent : '',
  };
}

// A draft composed elsewhere goes below what the player already wrote.
export function appendDraft(current: string, draft: string): string {
  return current.trim() === '' ? draft : `${current.replace(/\s+$/u, '')}\n${draft}`;
}

const warn = (event: string, error: unknown) =>
  logEvent('conversation', event, null, { error: errorMessage(error) }, 'warn');

export interface ChatComposerProps {
  character: string | null;
  control: { current: ComposerControl | null };
  tray: DropTray;
  onCollapseFailed: () => void;
  onSendStart: () => void;
  // A notice of the voice input: shown, or cleared with null.
  onNotice: (text: string | null, kind: 'error' | 'info') => void;
}

export function ChatComposer({
  character,
  control,
  tray,
  onCollapseFailed,
  onSendStart,
  onNotice,
}: ChatComposerProps) {
  const [, redraw] = useReducer((n: number, _: number) => n + 1, 0);
  const [model] = useState(() => new Composer());
  const input = useRef<HTMLTextAreaElement>(null);
  const typing = useCompositionGuard();
  const saved = useRef('');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const disposed = useRef(false);
  const [voiceState, setVoiceState] = useState<VoiceState>('idle');
  const [levels, setLevels] = useState(emptyLevels);
  const sheetAnswer = useRef<((allowed: boolean) => void) | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [fileSending, setFileSending] = useState(false);
  const notify = useRef(onNotice);
  notify.current = onNotice;

  const saveDraft = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    if (model.text === saved.current) return;
    saved.current = model.text;
    invoke('save_chat_draft', { text: model.text }).catch((error: unknown) => {
      saved.current = '';
      warn('chat_draft_save_failed', error);
    });
  };

  const scheduleDraft = () => {
    clearTimeout(timer.current);
    if (model.text === saved.current) return;
    if (model.text === '') saveDraft();
    else timer.current = setTimeout(saveDraft, DRAFT_DELAY_MS);
  };

  const focus = () => {
    const box = input.current;
    if (disposed.current || !box || box.disabled) return;
    box.focus({ preventScroll: true });
    box.setSelectionRange(box.value.length, box.value.length);
  };

  const voice = useRef<VoiceInput | null>(null);
  const voiceLoading = useRef(false);
  const sendStart = useRef(onSendStart);
  sendStart.current = onSendStart;
  const voiceDeps = (): Omit<VoiceDeps, 'record'> => ({
        invoke: (command, args) =>
          (invoke as unknown as (name: string, body: Record<string, unknown>) => Promise<unknown>)(command, args),
        newRequestId: () => newRequestId(),
        askMicrophone: (signal) =>
          new Promise<boolean>((resolve) => {
            const answer = (allowed: boolean) => {
              if (sheetAnswer.current !== answer) return;
              sheetAnswer.current = null;
              setSheetOpen(false);
              resolve(allowed);
            };
            signal.addEventListener('abort', () => answer(false), { once: true });
            sheetAnswer.current = answer;
            setSheetOpen(true);
          }),
        log: (event, requestId, data, level) => logEvent('conversation', event, requestId, data, level),
        notice: (kind, key) => notify.current(playerCopy(key), kind),
        level: (value) => setLevels((shown) => pushLevel(shown, value)),
        focusMessage: () => requestAnimationFrame(focus),
        send: async (text) => {
          notify.current(null, 'info');
          sendStart.current();
          redraw(0);
          const sent = await model.say(text, (line) => invoke('send_message', { text: line }));
          if (disposed.current) return sent;
          redraw(0);
          if (!sent) focus();
          return sent;
        },
        changed: (state) => {
          setVoiceState(state);
          if (state === 'idle') setLevels(emptyLevels());
        },
  });

  // The character as the latest snapshot gives it: an intent taken at mount
  // is read before the window's first snapshot, and its voice input waits
  // for her instead of being lost (the player's press on her microphone
  // opened this window).
  const characterNow = useRef(character);
  characterNow.current = character;
  const voiceWaits = useRef(false);
  const startVoice = async () => {
    if (characterNow.current === null) {
      voiceWaits.current = true;
      return;
    }
    voiceWaits.current = false;
    if (voiceLoading.current || (voice.current && voice.current.state !== 'idle')) return;
    notify.current(null, 'info');
    setLevels(emptyLevels());
    if (!voice.current) {
      voiceLoading.current = true;
      try {
        const { createVoiceInput } = await import('./voice-session');
        voice.current = createVoiceInput(voiceDeps());
      } catch (error) {
        warn('voice_input_failed', error);
        notify.current(playerCopy('voiceFailed'), 'error');
        return;
      } finally {
        voiceLoading.current = false;
      }
      if (disposed.current) return;
    }
    void voice.current.start();
  };

  const takeIntent = async (atMount: boolean) => {
    try {
      const taken = readTaken(await invoke('take_chat_intent'));
      if (disposed.current) return;
      if (atMount && taken.unsent !== '' && model.text === '') {
        model.edit(taken.unsent);
        saved.current = taken.unsent;
      }
      if (taken.draft !== null && taken.draft !== '') {
        model.edit(appendDraft(model.text, taken.draft));
        focus();
        requestAnimationFrame(focus);
        setTimeout(focus, 150);
      }
      if (taken.voice) void startVoice();
      redraw(0);
    } catch (error) {
      warn('chat_intent_failed', error);
    }
  };

  control.current = { focus, saveDraft, takeIntent };

  // Once, at mount: the intent left while the window was closed, with the
  // unsent text of the last run.
  const takeFirstIntent = useEffectEvent(() => void takeIntent(true));
  useLayoutEffect(() => {
    takeFirstIntent();
    return () => {
      disposed.current = true;
      clearTimeout(timer.current);
      voice.current?.cancel();
    };
  }, []);

  const startWaitingVoice = useEffectEvent(() => {
    if (voiceWaits.current) void startVoice();
  });
  useEffect(() => {
    if (character !== null) startWaitingVoice();
  }, [character]);

  // Hiding the window and another character end the voice input.
  useBridgeEvent('chat-hidden', () => {
    voiceWaits.current = false;
    voice.current?.cancel();
  });
  // The engine may be downloaded on the first voice input.
  useBridgeEvent('component-progress', (progress) => {
    if (voiceState !== 'starting' || progress?.kind !== 'voice') return;
    if (progress.stage === 'downloading') {
      notify.current(`${playerCopy('update.downloading')} ${progress.percent}%`, 'info');
    } else if (progress.stage === 'extracting') {
      notify.current(playerCopy('update.installing'), 'info');
    } else if (progress.stage === 'ready') {
      notify.current(null, 'info');
    }
  });
  useEffect(() => () => voice.current?.cancel(), [character]);

  // A character known only after the first snapshot: the box was disabled
  // when the view asked for focus, so it is asked again once it can take it.
  useEffect(() => {
    if (character !== null) focus();
  }, [character]);

  // The box follows the model and grows with its text up to 120 px.
  useLayoutEffect(() => {
    const box = input.current;
    if (!box) return;
    typing.write(box, model.text);
    box.style.height = '0px';
    box.style.height = `${Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, box.scrollHeight))}px`;
  });
  useEffect(scheduleDraft);

  const voiceRuns = voiceState !== 'idle';
  // Escape ends a running voice input (the sheet answers its own Escape).
  useKeyDown(
    (event) => {
      if (event.key === 'Escape' && sheetAnswer.current === null) voice.current?.cancel();
    },
    { active: voiceRuns },
  );

  tray.setEnabled(!voiceRuns && !sheetOpen);
  const trayView = tray.view();
  const files = tray.files();
  const sending = model.sending || fileSending;
  const refused = () =>
    sending ||
    voiceRuns || (files.length > 0 ? tray.target() === null : character === null || model.text.trim() === '');

  // The dropped files go first; true when the text went with them or there
  // is nothing more to send.
  const handOff = async (): Promise<boolean | null> => {
    const target = tray.target();
    const paths = tray.files();
    if (target === null || paths.length === 0) return false;
    setFileSending(true);
    const said = model.text.trim();
    try {
      if (target.kind === 'friend') {
        await invoke('send_friend_files', { files: paths, handle: target.handle, said });
        model.edit('');
      } else {
        await invoke('send_drop', { files: paths, target: target.id });
      }
    } catch (error) {
      warn('drop_send_failed', error);
      if (!disposed.current) notify.current(playerCopy('drops.failed'), 'error');
      return null;
    } finally {
      if (!disposed.current) setFileSending(false);
    }
    tray.clear();
    return target.kind === 'friend' || character === null || model.text.trim() === '';
  };

  const submit = async () => {
    if (refused()) return;
    onSendStart();
    if (files.length > 0) {
      const done = await handOff();
      if (disposed.current || done === null) return;
      if (done) {
        redraw(0);
        focus();
        return;
      }
    }
    const pending = model.submit((text) => invoke('send_message', { text }));
    redraw(0);
    await pending;
    if (!disposed.current) redraw(0);
  };

  const collapse = () => {
    saveDraft();
    invoke('set_chat_open', { open: false }).catch(onCollapseFailed);
  };

  return (
    <>
    <VoiceBar
      state={voiceState}
      levels={levels}
      hidden={!voiceRuns || sheetOpen}
      onCancel={() => voice.current?.cancel()}
      onStop={() => void voice.current?.stop('manual')}
    />
    <MicrophoneSheet open={sheetOpen} onAnswer={(allowed) => sheetAnswer.current?.(allowed)} />
    <form
      hidden={voiceRuns}
      class={`chat-form${trayView.files.length > 0 ? ' has-files' : ''}${trayView.armed ? ' is-drop-ready' : ''}`}
      aria-label={playerCopy('chatWithCompanion')}
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <DropFiles view={trayView} tray={tray} />
      <button type="button" class="chat-collapse" aria-label={playerCopy('collapse')} onClick={collapse}>
        ⌄
      </button>
      <TextArea
        inputRef={input}
        guard={typing}
        class="chat-input"
        label={playerCopy('message')}
        placeholder={character ? playerCopy('chat.placeholder') : playerCopy('unavailable')}
        keyshortcuts="Enter Shift+Enter Escape"
        rows={1}
        maxLength={INPUT_LIMIT}
        spellcheck={false}
        disabled={character === null || voiceRuns}
        onEdit={(box) => {
          model.edit(box.value);
          redraw(0);
        }}
        onEnter={() => void submit()}
        onEscape={collapse}
      />
      <button
        type="button"
        class="chat-voice-toggle"
        aria-label={playerCopy('voice')}
        disabled={character === null || voiceRuns}
        onClick={() => void startVoice()}
      >
        <MicrophoneIcon />
      </button>
      <button type="submit" class="chat-send" aria-label={playerCopy(sending ? 'sending' : 'send')} disabled={refused()}>
        ↑
      </button>
      <DropChips view={trayView} tray={tray} />
      <p class="chat-status" role="status" hidden={!model.failed}>
        {model.failed ? playerCopy('sendFailed') : ''}
      </p>
    </form>
    </>
  );
}

// Drawn, not a character: the installed fonts have no microphone glyph, and
// a missing one shows as an empty box.
function MicrophoneIcon() {
  return (
    <svg class="chat-voice-icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <rect x="9" y="3" width="6" height="11" rx="3" fill="currentColor" />
      <path d="M6 11a6 6 0 0 0 12 0M12 17v4M9 21h6" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
    </svg>
  );
}
