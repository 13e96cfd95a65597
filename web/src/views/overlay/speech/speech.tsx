// What she says, beside her: the speech layer's model (speech-model.ts)
// holds the line, its timing, its voice, the card, the quick reply and the
// notice; this view draws it and hands it the events of the core, of the
// player and of the pet window (snapshot, pointer near).
import { Fragment, type RefObject } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { assets } from '../../../assets';
import { emitTo, invoke } from '../../../bridge';
import { useBridgeEvent } from '../../../hooks/use-bridge-event';
import { playerCopy } from '../../../i18n';
import { logEvent } from '../../../logging';
import { errorMessage } from '../../../player-errors';
import { TextArea, useCompositionGuard, type CompositionGuard } from '../../../widgets/text-field';
import type { PetState } from '../stage/plan';
import type { FocusRequests } from '../menu/pointer';
import { isThinking, PetSay, threadFade, type BubbleDrawing, type SpeechDrawing } from './speech-model';
import { InterfaceSounds } from './speech-sounds';
import { followThread, type Follow } from './thread-follow';
import { playVoice } from './speech-voice';
import { reducedMotion } from '../../../widgets/motion';
import './speech.css';

const SOUND_URL = { sent: assets.sounds.tap, received: assets.sounds.chime } as const;

// The layer for this mount: its timer, its sounds and its text box wired to
// the page; disposed when the view goes.
function usePetSay(focus: FocusRequests, input: RefObject<HTMLTextAreaElement | null>, typing: CompositionGuard): PetSay {
  const [, redraw] = useReducer((n: number, _: null) => n + 1, 0);
  const layer = useMemo(() => {
    const sounds = new InterfaceSounds();
    let timer = 0;
    const made = new PetSay({
      now: () => performance.now(),
      changed: () => redraw(null),
      wake: (at) => {
        window.clearTimeout(timer);
        if (at !== null) timer = window.setTimeout(() => made.tick(), Math.max(0, at - performance.now()));
      },
      invoke,
      heard: (id, heard) => emitTo('chat', 'reply-heard', { id, heard }),
      sound: (sound, volume) => sounds.play(SOUND_URL[sound], volume),
      voice: playVoice,
      focus,
      box: {
        focus: () => input.current?.focus({ preventScroll: true }),
        blur: () => input.current?.blur(),
        write: (text) => typing.write(input.current, text),
        composing: () => typing.active,
      },
      reducedMotion,
      log: (event, id, error) => logEvent('conversation', event, id, { error: errorMessage(error) }, 'warn'),
    });
    return { made, sounds };
  }, [focus, input, typing]);
  useEffect(
    () => () => {
      layer.made.dispose();
      layer.sounds.close();
    },
    [layer],
  );
  return layer.made;
}

export interface SpeechProps {
  state: PetState | null;
  near: boolean;
  startedReply: string | null;
  focus: FocusRequests;
}

export function SpeechLayer({ state, near, startedReply, focus }: SpeechProps) {
  const input = useRef<HTMLTextAreaElement>(null);
  const typing = useCompositionGuard();
  const layer = usePetSay(focus, input, typing);
  useLayoutEffect(() => layer.render(state), [layer, state]);
  useLayoutEffect(() => layer.setPointerNear(near), [layer, near]);
  useBridgeEvent('reply-line', (payload) => layer.replyLine(payload));
  useBridgeEvent('reply-voice', (payload) => layer.replyVoice(payload));
  useBridgeEvent('reply-cards', (payload) => layer.replyCards(payload));
  useBridgeEvent('brain-message', (payload) => layer.brainMessage(payload));

  // The fade of the thread's edges follows its scroll position (and its
  // content, which every drawing may change).
  const thread = useRef<HTMLElement>(null);
  const fade = () => {
    const t = thread.current;
    if (!t) return;
    const { top, bottom } = threadFade(t.scrollTop, t.scrollHeight, t.clientHeight);
    t.style.setProperty('--fade-top', `${top}px`);
    t.style.setProperty('--fade-bottom', `${bottom}px`);
  };
  useLayoutEffect(fade);

  const d = layer.drawing();
  const column = useRef<HTMLDivElement>(null);
  const messages = useRef<HTMLDivElement>(null);
  const scrollable = useThreadFollow(column, thread, messages, d);
  const thinking = !d.speaking && isThinking(state, startedReply);
  const quiet = d.bubbles.length === 0 && !thinking && !d.cardShows && d.options.length === 0 && !d.formShows;
  return (
    <div id="pet-companion" class={`pet-companion${d.chatOpen ? ' is-chat-open' : ''}`}>
      <div
        ref={column}
        class={`pet-say${d.leaving ? ' is-leaving' : ''}${d.dismissing ? ' is-dismissing' : ''}${quiet ? ' is-quiet' : ''}`}
      >
        <section
          ref={thread}
          onScroll={fade}
          class={`pet-thread${scrollable ? ' is-scrollable' : ''}`}
          aria-label={playerCopy('companionReply')}
          aria-live="polite"
          aria-busy={d.busy ? 'true' : 'false'}
        >
          <div ref={messages} class="pet-messages">
            {d.bubbles.map((bubble) => (
              <BubbleView key={bubble.index} bubble={bubble} />
            ))}
          </div>
          <div id="pet-thought" class="pet-thought" aria-label={playerCopy('thinking')} hidden={!thinking}>
            <span />
            <span />
            <span />
          </div>
        </section>
        <div class="pet-cards" hidden={!d.cardShows}>
          {d.card && (
            <button type="button" disabled={d.opening} onClick={() => layer.openCard()}>
              {`${playerCopy('work.open')} · ${d.card.title}`}
            </button>
          )}
        </div>
        <div class="pet-replies" hidden={d.options.length === 0}>
          {d.options.map((option, i) => (
            <button key={option} type="button" style={{ '--i': i }} onClick={() => layer.pickOption(option)}>
              {option}
            </button>
          ))}
        </div>
        <ReplyForm layer={layer} drawing={d} input={input} typing={typing} />
      </div>
      <div class="pet-actions" hidden={d.chatOpen}>
        <button
          type="button"
          class="pet-chat-toggle"
          aria-label={playerCopy('talk')}
          title={playerCopy('talk')}
          onClick={() => layer.openChat()}
        >
          ✎
        </button>
        <button
          type="button"
          class="pet-voice-toggle"
          aria-label={playerCopy('voice')}
          title={playerCopy('voice')}
          disabled={!d.voiceEnabled}
          onClick={() => layer.chatWithVoice()}
        >
          <MicrophoneIcon />
        </button>
      </div>
      <p class="pet-notice" role="status" hidden={d.notice === null}>
        <span role="alert" onClick={() => layer.closeNotice()}>
          {d.notice ? playerCopy(d.notice) : ''}
        </span>
      </p>
    </div>
  );
}

// The thread's follower, for the life of the layer: told of every new line
// and of the word to keep in view after each drawing. Answers whether the
// thread has more than it shows.
function useThreadFollow(
  column: RefObject<HTMLDivElement | null>,
  thread: RefObject<HTMLElement | null>,
  messages: RefObject<HTMLDivElement | null>,
  d: SpeechDrawing,
): boolean {
  const [scrollable, setScrollable] = useState(false);
  const follow = useRef<Follow | null>(null);
  const line = useRef(0);
  useLayoutEffect(() => {
    if (!column.current || !thread.current || !messages.current) return;
    const made = followThread(column.current, thread.current, messages.current, reducedMotion, setScrollable);
    follow.current = made;
    return () => {
      made.dispose();
      follow.current = null;
    };
  }, [column, thread, messages]);
  useLayoutEffect(() => {
    const f = follow.current;
    if (!f) return;
    if (d.lineCount !== line.current) {
      line.current = d.lineCount;
      f.newLine();
    }
    const words = thread.current?.querySelectorAll<HTMLElement>('.pet-word');
    f.keep(d.keep === null ? null : (words?.[d.keep] ?? null));
  });
  return scrollable;
}

function BubbleView({ bubble }: { bubble: BubbleDrawing }) {
  return (
    <div class="pet-msg" hidden={bubble.words.length === 0}>
      {bubble.words.map((w) => (
        <Fragment key={w.index}>
          <span class={`pet-word${w.unsaid ? ' is-unsaid' : ''}${w.reading ? ' is-reading' : ''}`}>{w.text}</span>
          {w.spaced ? ' ' : ''}
        </Fragment>
      ))}
    </div>
  );
}

interface ReplyFormProps {
  layer: PetSay;
  drawing: SpeechDrawing;
  input: RefObject<HTMLTextAreaElement | null>;
  typing: CompositionGuard;
}

// The quick reply: the text box keeps its own text (uncontrolled, with the
// input-method guard); the layer hears every finished edit.
function ReplyForm({ layer, drawing: d, input, typing }: ReplyFormProps) {
  const sendLabel = playerCopy(d.sending ? 'sending' : 'send');
  return (
    <form
      class="pet-reply-form"
      aria-label={playerCopy('chatWithCompanion')}
      hidden={!d.formShows}
      onSubmit={(e) => {
        e.preventDefault();
        layer.submit();
      }}
      onPointerDown={(e) => {
        if (!(e.target as HTMLElement).closest('button')) layer.formPressed();
      }}
    >
      <button
        type="button"
        class="pet-reply-collapse"
        aria-label={playerCopy('collapse')}
        title={playerCopy('collapse')}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => layer.dismiss()}
      >
        ⌄
      </button>
      <TextArea
        inputRef={input}
        guard={typing}
        class="pet-reply-input"
        label={playerCopy('message')}
        keyshortcuts="Enter Shift+Enter Escape"
        placeholder={playerCopy('chat.placeholder')}
        rows={1}
        maxLength={2000}
        spellcheck={false}
        disabled={!d.inputEnabled}
        onEdit={(box) => layer.edit(box.value)}
        onFocus={() => layer.boxFocused()}
        onBlur={() => layer.boxBlurred()}
        onEnter={() => layer.submit()}
        onEscape={() => layer.escape()}
      />
      <button
        type="submit"
        class="pet-reply-send"
        aria-label={sendLabel}
        title={sendLabel}
        disabled={!d.sendEnabled}
        onMouseDown={(e) => e.preventDefault()}
      >
        ↑
      </button>
    </form>
  );
}

// Drawn, not a character: the desktop may have no font with a microphone.
function MicrophoneIcon() {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round">
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" />
    </svg>
  );
}
