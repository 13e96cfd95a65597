// The view of the chat window beside the character: the conversation
// (chat-list.ts holds it as data, the thread draws it) and the dock with the
// composer. The window is hidden and shown rather than reloaded; the core
// says so with `chat-shown` and `chat-hidden`.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import type { AppSnapshot } from '../../app';
import { invoke } from '../../bridge';
import { useAppState } from '../../hooks/use-app-state';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { hasPlayerCopy, localeTag, playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage, reportPlayerError } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { chatHitShape } from '../../widgets/hit-shape';
import { KeyedList } from '../../widgets/keyed-list';
import { PermissionCards } from '../../widgets/permission-cards';
import { Toast, useToast } from '../../widgets/toast';
import { ChatComposer, type ComposerControl } from './chat-composer';
import { useDropTray } from './chat-drop-tray';
import { ChatList } from './chat-list';
import { ChatThread } from './chat-thread';
import './chat-window.css';

interface ChatState {
  character: string | null;
  busy: boolean;
  dayContext: string | null;
  replyOptions: string[];
  // The chat stands on the screen (its page stays loaded while hidden).
  open: boolean;
}

export function readChatState(snapshot: AppSnapshot): ChatState {
  const chat = (snapshot.chat ?? {}) as Record<string, unknown>;
  const options = Array.isArray(snapshot.replyOptions) ? snapshot.replyOptions : [];
  return {
    character: typeof snapshot.characterId === 'string' ? snapshot.characterId : null,
    busy: chat.busy === true,
    dayContext: typeof chat.dayContext === 'string' ? chat.dayContext : null,
    replyOptions: options.filter((o): o is string => typeof o === 'string'),
    open: snapshot.chatOpen === true,
  };
}

// "2025-03-09" in the locale's medium date style.
export function dayHint(day: string): string {
  const [y = 0, m = 1, d = 1] = day.split('-').map(Number);
  const date = new Intl.DateTimeFormat(localeTag(), { dateStyle: 'medium' }).format(new Date(y, m - 1, d));
  return playerCopy('calendar.contextHint', { date });
}

const warn = (event: string, requestId: string | null, error: unknown) =>
  logEvent('conversation', event, requestId, { error: errorMessage(error) }, 'warn');

export function ChatWindowView(_props: ViewProps) {
  const [, redraw] = useReducer((n: number, _: number) => n + 1, 0);
  const [state, setState] = useState<ChatState | null>(null);
  const [spent, setSpent] = useState('');
  const [aiName, setAiName] = useState<string | null>(null);
  const notice = useToast();
  const rootRef = useRef<HTMLDivElement>(null);
  const composer = useRef<ComposerControl | null>(null);
  const hit = useRef<ReturnType<typeof chatHitShape> | null>(null);
  const stateRef = useRef<ChatState | null>(null);
  // The list's changes redraw the thread; this view only when the typing
  // mark it shows turns on or off.
  const drawThread = useRef<() => void>(() => {});
  const typingShown = useRef(false);
  // Armed, the tray takes the whole window, so that a drop lands in it even
  // over its transparent parts.
  const tray = useDropTray(() => redraw(0));
  const list = useMemo(() => {
    const made: ChatList = new ChatList({
      history: (character, before) => invoke('chat_history', { character, before }),
      now: () => Date.now(),
      changed: () => {
        drawThread.current();
        if (made.typing() !== typingShown.current) redraw(0);
      },
      log: (event, character, error) => warn(event, character, error),
    });
    return made;
  }, []);

  const onSnapshot = (snapshot: AppSnapshot) => {
    const next = readChatState(snapshot);
    const previous = stateRef.current;
    stateRef.current = next;
    setState(next);
    if (next.replyOptions.length === 0) setSpent('');
    if (next.dayContext !== null && next.dayContext !== (previous?.dayContext ?? null)) composer.current?.focus();
    if (!previous || previous.character !== next.character) {
      list.resetForCharacter(next.character);
      setAiName(null);
      if (next.character) lookUpName(next.character);
    }
    if (!previous) composer.current?.focus();
  };

  const lookUpName = (character: string) => {
    invoke('character').then(
      (answer) => {
        const name = (answer as { name?: unknown } | null)?.name;
        if (stateRef.current?.character === character && typeof name === 'string') setAiName(name);
      },
      (error: unknown) => warn('character_name_failed', character, error),
    );
  };

  // Followed once for the window's life; each snapshot meets the latest view.
  useAppState(onSnapshot, {
    onFailure: (error) => {
      logEvent('app', 'mount_failed', null, { message: errorMessage(error) }, 'error');
      reportPlayerError(error);
    },
  });
  useLayoutEffect(() => {
    const reporter = chatHitShape(rootRef.current!, () => tray.active());
    hit.current = reporter;
    const unload = () => composer.current?.saveDraft();
    window.addEventListener('beforeunload', unload);
    return () => {
      window.removeEventListener('beforeunload', unload);
      reporter.dispose();
      list.dispose();
    };
  }, [list, tray]);

  useEffect(() => hit.current?.refresh(false));

  useBridgeEvent('brain-message', (payload) => {
    const m = (payload ?? {}) as Record<string, unknown>;
    if (m.role === 'user' && typeof m.text === 'string') return list.userEcho(m.text);
    if (m.role === 'system') return notice.show(playerCopy('replyFailed'), 'error');
    if (m.role !== 'character' || typeof m.text !== 'string' || m.text.trim() === '') return;
    notice.clear();
    if (m.delivery === 'video' && typeof m.id === 'string' && m.id !== '') list.videoLines(m.id, m.text);
  });
  useBridgeEvent('turn-opened', (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    list.turnOpened(p.character, p.id);
  });
  useBridgeEvent('reply-line', (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    notice.clear();
    list.replyLine(p.id, p.text, p.voiced);
  });
  useBridgeEvent('reply-heard', (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    list.heard(p.id, p.heard);
  });
  useBridgeEvent('chat-turn', (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    const options = stateRef.current?.replyOptions ?? [];
    if (list.mergeTurn(p.character, p.turn) && options.length > 0) setSpent(JSON.stringify(options));
  });
  useBridgeEvent('chat-resync', (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    if (typeof p.character === 'string') list.resync(p.character);
  });
  useBridgeEvent('chat-intent', () => void composer.current?.takeIntent(false));
  useBridgeEvent('chat-shown', () => {
    hit.current?.refresh(true);
    list.retryIfEmpty();
    void composer.current?.takeIntent(false);
    composer.current?.focus();
  });
  useBridgeEvent('chat-hidden', () => {
    composer.current?.saveDraft();
    notice.clear();
    list.trim();
  });

  const options = state?.replyOptions ?? [];
  const optionsKey = JSON.stringify(options);
  const showOptions = options.length > 0 && optionsKey !== spent;
  typingShown.current = list.typing();
  const typing = !!state?.character && (state.busy || typingShown.current);

  const pick = (text: string) => {
    notice.clear();
    invoke('pick_reply_option', { text }).catch((error: unknown) => {
      warn('reply_option_failed', null, error);
      notice.show(playerCopy('sendFailed'), 'error');
    });
  };
  const clearDay = () => {
    invoke('talk_about_day', { day: null }).catch((error: unknown) => warn('day_context_clear_failed', null, error));
    composer.current?.focus();
  };

  return (
    <div class="chat-window" ref={rootRef}>
      <ChatThread
        list={list}
        drawing={drawThread}
        aiName={aiName}
        onMore={() => void list.revealOlder(true)}
        onTop={() => void list.revealOlder(false)}
        onFailure={(text) => notice.show(text, 'error')}
      />
      <Toast control={notice} class="chat-notice" />
      <footer
        class="chat-dock"
        onWheel={(event) => {
          // The conversation scrolls from anywhere in the window; an upward
          // wheel asks for older turns, also after a failed first load.
          if (event.deltaY < 0 && (list.olderRemain() || list.busy())) void list.revealOlder(false);
        }}
      >
        <div
          class="chat-typing"
          role="status"
          aria-label={hasPlayerCopy('chat.typing') ? playerCopy('chat.typing') : playerCopy('thinking')}
          hidden={!typing}
        >
          <i />
          <i />
          <i />
        </div>
        <div class="chat-replies" hidden={!showOptions}>
          {showOptions && (
            <KeyedList items={options} keyOf={(option) => option}>
              {(option) => (
                <button type="button" class="chat-reply" onClick={() => pick(option)}>
                  {option}
                </button>
              )}
            </KeyedList>
          )}
        </div>
        {/* Hers, while the chat covers the pet's dock; mounted only while
            open, so a card dismissed in the pet meanwhile is not shown again. */}
        <div class="chat-permission-cards" hidden={!state?.open}>
          {state?.open ? <PermissionCards /> : null}
        </div>
        <div class="chat-context" hidden={!state?.dayContext}>
          <span>{state?.dayContext ? dayHint(state.dayContext) : ''}</span>
          <button type="button" aria-label={playerCopy('cancel')} onClick={clearDay}>
            ×
          </button>
        </div>
        <ChatComposer
          character={state?.character ?? null}
          control={composer}
          tray={tray}
          onCollapseFailed={() => notice.show(playerCopy('chatOpenFailed'), 'error')}
          onSendStart={() => notice.clear()}
          onNotice={(text, kind) => (text === null ? notice.clear() : notice.show(text, kind))}
        />
      </footer>
    </div>
  );
}
