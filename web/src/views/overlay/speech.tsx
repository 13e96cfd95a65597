// What she says, beside her: each line comes up word by word in bubbles (in
// step with her voice when it is voiced), stays a while, then fades; under
// a said line the answer options and a quick reply show while the pointer is
// near (or the user types); a thought bubble shows while she thinks. The
// layer tells the core when a line was said in full and the chat window how
// far a voiced line has been heard.
import { useEffect, useRef, useState } from 'preact/hooks';
import { assets } from '../../assets';
import { emitTo, invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy, type CatalogueKey } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { splitWords, type Word } from '../../widgets/words';
import type { PetState } from './plan';
import type { FocusRequests } from './pointer';
import {
  bubbleOf,
  bubbleStarts,
  codePoints,
  DISMISS_MS,
  LEAVING_MS,
  lingerMs,
  saidAt,
  wordDelayMs,
} from './words-timing';

interface Line {
  id: string | null;
  words: Word[];
  bubble: number[];
  onset: number[];
  bubbles: number;
  total: number;
  voiced: boolean;
  claim: number | null;
}

interface Card {
  run: string;
  title: string;
}

const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
const warn = (event: string, id: string | null) => (error: unknown) =>
  logEvent('conversation', event, id, { error: errorMessage(error) }, 'warn');

function readCard(value: unknown): Card | null {
  const v = value as Partial<Card> | null;
  return v && typeof v.run === 'string' && typeof v.title === 'string' ? { run: v.run, title: v.title } : null;
}

// Interface sounds through one audio context, each file decoded once. The
// context is suspended whenever no sound plays: running, it renders silence
// on a thread of its own all the time.
function useSounds() {
  const store = useRef<{ context: AudioContext | null; decoded: Map<string, Promise<AudioBuffer>>; playing: number }>({
    context: null,
    decoded: new Map(),
    playing: 0,
  });
  useEffect(
    () => () => {
      void store.current.context?.close().catch(() => {});
      store.current.decoded.clear();
    },
    [],
  );
  return (url: string, state: PetState | null) => {
    if (!state?.sounds || state.replyVolume === 0) return;
    const s = store.current;
    const context = (s.context ??= new AudioContext());
    if (context.state === 'suspended') void context.resume().catch(() => {});
    let decoded = s.decoded.get(url);
    if (!decoded) {
      decoded = fetch(url)
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(String(r.status)))))
        .then((bytes) => context.decodeAudioData(bytes));
      s.decoded.set(url, decoded);
    }
    decoded.then(
      (buffer) => {
        const source = context.createBufferSource();
        const gain = context.createGain();
        gain.gain.value = state.replyVolume / 100;
        source.buffer = buffer;
        source.connect(gain).connect(context.destination);
        s.playing += 1;
        source.onended = () => {
          s.playing -= 1;
          if (s.playing > 0 || context.state !== 'running') return;
          // A sound that began while the suspension was under way plays on.
          void context
            .suspend()
            .then(() => (s.playing > 0 ? context.resume() : undefined))
            .catch(() => {});
        };
        if (context.state === 'suspended') void context.resume().catch(() => {});
        source.start();
      },
      () => s.decoded.delete(url),
    );
  };
}

// The word being read: the last shown word whose first character is said.
export function readingWord(onsets: number[], shown: number, said: number): number {
  let found = -1;
  onsets.forEach((onset, i) => {
    if (i < shown && onset < said) found = i;
  });
  return found;
}

export interface SpeechProps {
  state: PetState | null;
  near: boolean;
  startedReply: string | null;
  focus: FocusRequests;
}

export function SpeechLayer({ state, near, startedReply, focus }: SpeechProps) {
  const [, setVersion] = useState(0);
  const redraw = () => setVersion((v) => v + 1);
  const m = useRef({
    line: null as Line | null,
    shown: 0,
    said: 0,
    expectingVoice: false,
    heardSent: 0,
    lastSaid: null as string | null,
    card: null as Card | null,
    opening: false,
    dismissing: false,
    leaving: false,
    wordTimer: 0,
    lingerTimer: 0,
    endTimer: 0,
    audio: null as HTMLAudioElement | null,
    marks: null as number[] | null,
    follow: 0,
    sending: false,
    text: '',
    notice: null as CatalogueKey | null,
    noticeTimer: 0,
    state: null as PetState | null,
    near: false,
  }).current;
  m.state = state;
  m.near = near;
  const play = useSounds();
  const input = useRef<HTMLTextAreaElement>(null);

  const canCompose = () => !!m.state && m.state.overlayVisible && !m.state.chatOpen && !m.state.clickThrough;
  const composing = () => focus.holds('reply') || m.sending || m.text.trim() !== '';
  const held = () => (m.near && canCompose()) || composing();
  // Said: every word shown and the word timer past the last one, no voice
  // still to come, every character said.
  const isSaid = () =>
    !!m.line && m.shown >= m.line.words.length && m.wordTimer === 0 && !m.expectingVoice && m.said === m.line.total;

  const stopVoice = () => {
    cancelAnimationFrame(m.follow);
    m.follow = 0;
    m.audio?.pause();
    m.audio = null;
  };
  const sendHeard = () => {
    const line = m.line;
    if (!line?.voiced || !line.id || m.said === m.heardSent) return;
    m.heardSent = m.said;
    emitTo('chat', 'reply-heard', { id: line.id, heard: m.said }).catch(warn('reply_heard_failed', line.id));
  };

  // After every change: the core and the chat window hear of it, and the
  // line starts or stops lingering.
  const settle = () => {
    const line = m.line;
    sendHeard();
    if (line && isSaid() && line.id && line.id !== m.lastSaid) {
      m.lastSaid = line.id;
      invoke('reply_said', { id: line.id }).catch(warn('reply_said_failed', line.id));
    }
    if (held() && !m.dismissing && m.lingerTimer) {
      window.clearTimeout(m.lingerTimer);
      window.clearTimeout(m.endTimer);
      m.lingerTimer = 0;
      m.leaving = false;
    }
    if (line && isSaid() && !held() && !m.card && !m.dismissing && !m.lingerTimer && m.state?.playback) {
      m.lingerTimer = window.setTimeout(() => {
        m.leaving = true;
        redraw();
        m.endTimer = window.setTimeout(() => endLine(), LEAVING_MS);
      }, lingerMs(m.state.playback.replyLinger, line.total));
    }
    redraw();
  };

  const endLine = () => {
    if (m.line) {
      m.said = m.line.total;
      sendHeard();
    }
    for (const timer of [m.wordTimer, m.lingerTimer, m.endTimer]) window.clearTimeout(timer);
    m.wordTimer = m.lingerTimer = m.endTimer = 0;
    m.dismissing = false;
    m.leaving = false;
    stopVoice();
    m.line = null;
    m.card = null;
    settle();
  };

  const nextWord = () => {
    m.wordTimer = 0;
    const line = m.line;
    if (!line || m.shown >= line.words.length) {
      settle();
      return;
    }
    const word = line.words[m.shown]!;
    m.shown += 1;
    if (line.claim !== null && line.id && line.bubble[m.shown - 1] === line.claim) {
      const first = line.bubble.indexOf(line.claim) === m.shown - 1;
      if (first) {
        line.claim = null;
        invoke('entrance_claim', { id: line.id }).catch(warn('entrance_claim_failed', line.id));
      }
    }
    m.wordTimer = window.setTimeout(nextWord, wordDelayMs(word, line.voiced));
    settle();
  };

  const finishVoice = () => {
    cancelAnimationFrame(m.follow);
    m.follow = 0;
    m.expectingVoice = false;
    if (m.line) m.said = m.line.total;
    settle();
  };

  useBridgeEvent('reply-line', (payload) => {
    const p = payload as { id?: unknown; text?: unknown; voiced?: unknown; claim?: unknown; delivery?: unknown } | null;
    if (typeof p?.text !== 'string') return;
    endLine();
    play(assets.sounds.chime, m.state);
    const words = splitWords(p.text);
    const starts = bubbleStarts(p.text);
    const total = codePoints(p.text);
    const voiced = p.voiced === true;
    const claim = typeof p.claim === 'number' && p.claim >= 1 && p.claim <= starts.length ? p.claim - 1 : null;
    m.card = readCard(p.delivery);
    m.line = {
      id: typeof p.id === 'string' ? p.id : null,
      words,
      bubble: bubbleOf(words, starts),
      onset: words.map((w) => w.points - codePoints(w.text)),
      bubbles: starts.length,
      total,
      voiced,
      claim,
    };
    m.expectingVoice = voiced;
    m.said = voiced ? 0 : total;
    m.heardSent = 0;
    m.shown = reducedMotion() ? words.length : 0;
    nextWord();
  });

  useBridgeEvent('reply-voice', (payload) => {
    const p = payload as { id?: unknown; audio?: unknown; marks?: unknown } | null;
    if (m.dismissing || !m.state || !m.line || p?.id !== m.line.id) return;
    stopVoice();
    if (typeof p.audio !== 'string') {
      finishVoice();
      return;
    }
    const audio = new Audio(p.audio);
    audio.volume = m.state.replyVolume / 100;
    m.audio = audio;
    m.marks = Array.isArray(p.marks) ? p.marks.filter((x): x is number => typeof x === 'number') : null;
    const followVoice = () => {
      if (m.audio !== audio || !m.line) return;
      const said = saidAt(m.marks, audio.currentTime, m.line.total);
      if (said !== m.said) {
        m.said = said;
        settle();
      }
      m.follow = requestAnimationFrame(followVoice);
    };
    audio.addEventListener('playing', () => {
      cancelAnimationFrame(m.follow);
      m.follow = requestAnimationFrame(followVoice);
    });
    audio.addEventListener('ended', () => m.audio === audio && finishVoice());
    audio.addEventListener('error', () => m.audio === audio && finishVoice());
    audio.play().catch(() => m.audio === audio && finishVoice());
  });

  useBridgeEvent('reply-cards', (payload) => {
    m.card = readCard((payload as { delivery?: unknown } | null)?.delivery);
    settle();
  });

  const showNotice = (key: CatalogueKey) => {
    window.clearTimeout(m.noticeTimer);
    m.notice = key;
    m.noticeTimer = window.setTimeout(() => {
      m.notice = null;
      redraw();
    }, 5000);
    redraw();
  };

  useBridgeEvent('brain-message', (payload) => {
    const p = payload as { role?: unknown; text?: unknown; delivery?: unknown } | null;
    if (p?.role === 'user') {
      if (!m.sending && !focus.holds('reply')) m.text = '';
      m.notice = null;
      endLine();
      play(assets.sounds.tap, m.state);
    } else if (p?.role === 'character' && typeof p.text === 'string' && p.text.trim() !== '') {
      m.notice = null;
      if (p.delivery === 'video') {
        endLine();
        play(assets.sounds.chime, m.state);
      }
    } else if (p?.role === 'system') {
      showNotice('replyFailed');
    }
  });

  // A new character, a hidden pet: the line ends.
  const lastCharacter = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (!state) return;
    const changed = lastCharacter.current !== state.characterId;
    lastCharacter.current = state.characterId;
    if (changed) {
      m.text = '';
      void focus.remove('reply');
      endLine();
    } else if (!state.overlayVisible) {
      void focus.remove('reply');
      endLine();
    } else {
      settle();
    }
  }, [state]);
  useEffect(() => {
    if (!m.dismissing) settle();
  }, [near]);
  useEffect(
    () => () => {
      for (const timer of [m.wordTimer, m.lingerTimer, m.endTimer, m.noticeTimer]) window.clearTimeout(timer);
      stopVoice();
      void focus.remove('reply');
    },
    [],
  );

  const dismiss = () => {
    if (m.dismissing || !(m.line || m.card || composing())) return;
    if (!m.sending) m.text = '';
    if (focus.holds('reply')) {
      input.current?.blur();
      void focus.remove('reply');
    }
    window.clearTimeout(m.wordTimer);
    window.clearTimeout(m.lingerTimer);
    m.wordTimer = m.lingerTimer = 0;
    stopVoice();
    m.expectingVoice = false;
    if (reducedMotion()) {
      endLine();
      return;
    }
    m.dismissing = true;
    m.leaving = true;
    redraw();
    m.endTimer = window.setTimeout(endLine, DISMISS_MS);
  };

  const submit = () => {
    const text = m.text.trim();
    if (!m.state?.characterId || m.state.clickThrough || m.sending || text === '') return;
    m.notice = null;
    m.sending = true;
    redraw();
    invoke('send_message', { text }).then(
      () => {
        m.sending = false;
        if (m.text.trim() === text) m.text = '';
        if (input.current) input.current.value = m.text;
        if (m.text === '') {
          input.current?.blur();
          void focus.remove('reply');
        }
        settle();
      },
      (error: unknown) => {
        m.sending = false;
        logEvent('conversation', 'reply_input_failed', null, { error: errorMessage(error) }, 'warn');
        showNotice('sendFailed');
        input.current?.focus({ preventScroll: true });
      },
    );
  };

  const line = m.line;
  const said = isSaid();
  const formShows = !m.dismissing && canCompose() && !!state?.characterId && (composing() || (m.near && (!!line || !!m.card)));
  const optionsShow = formShows && !!line && said && (state?.replyOptions.length ?? 0) > 0;
  const inputEnabled = !!state?.characterId && !state.clickThrough;
  const reading = line && m.said < line.total ? readingWord(line.onset, m.shown, m.said) : -1;
  const thinking =
    !line &&
    !!state &&
    state.overlayVisible &&
    !state.chatOpen &&
    !(state.replyRequestId !== null && state.replyRequestId === startedReply) &&
    (state.chatBusy || state.replyPending > 0);

  return (
    <div id="pet-companion" class={`pet-companion${state?.chatOpen ? ' is-chat-open' : ''}`}>
      <div class={`pet-say${m.leaving ? ' is-leaving' : ''}${m.dismissing ? ' is-dismissing' : ''}`}>
        <section
          class="pet-thread"
          aria-label={playerCopy('companionReply')}
          aria-live="polite"
          aria-busy={line && m.shown < line.words.length ? 'true' : 'false'}
        >
          <div class="pet-messages">
            {line &&
              Array.from({ length: line.bubbles }, (_, b) => {
                const words = line.words.map((w, i) => ({ w, i })).filter(({ i }) => line.bubble[i] === b && i < m.shown);
                return (
                  <div key={b} class="pet-msg" hidden={words.length === 0}>
                    {words.map(({ w, i }) => (
                      <>
                        <span
                          key={i}
                          class={`pet-word${m.said <= line.onset[i]! ? ' is-unsaid' : ''}${i === reading ? ' is-reading' : ''}`}
                        >
                          {w.text}
                        </span>
                        {w.spaced ? ' ' : ''}
                      </>
                    ))}
                  </div>
                );
              })}
          </div>
          <div id="pet-thought" class="pet-thought" aria-label={playerCopy('thinking')} hidden={!thinking}>
            <span />
            <span />
            <span />
          </div>
        </section>
        <div class="pet-cards" hidden={!(m.card && (said || !line))}>
          {m.card && (
            <button
              type="button"
              disabled={m.opening}
              onClick={() => {
                const card = m.card;
                if (!card || m.opening) return;
                m.opening = true;
                redraw();
                invoke('open_delivery', { run: card.run })
                  .catch((error: unknown) => {
                    warn('delivery_open_failed', card.run)(error);
                    if (m.card === card) showNotice('work.openFailed');
                  })
                  .finally(() => {
                    m.opening = false;
                    redraw();
                  });
              }}
            >
              {`${playerCopy('work.open')} · ${m.card.title}`}
            </button>
          )}
        </div>
        <div class="pet-replies" hidden={!optionsShow}>
          {optionsShow &&
            state.replyOptions.map((option, i) => (
              <button
                key={option}
                type="button"
                style={{ '--i': i }}
                onClick={() =>
                  invoke('pick_reply_option', { text: option }).catch((error: unknown) => {
                    logEvent('conversation', 'reply_option_failed', null, { error: errorMessage(error) }, 'warn');
                    showNotice('sendFailed');
                  })
                }
              >
                {option}
              </button>
            ))}
        </div>
        <form
          class="pet-reply-form"
          aria-label={playerCopy('chatWithCompanion')}
          hidden={!formShows}
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
          onPointerDown={(e) => {
            if ((e.target as HTMLElement).closest('button') || !inputEnabled) return;
            const already = focus.holds('reply');
            void focus.add('reply').then(() => {
              if (already && document.activeElement === input.current) return;
              input.current?.focus({ preventScroll: true });
            });
          }}
        >
          <button
            type="button"
            class="pet-reply-collapse"
            aria-label={playerCopy('collapse')}
            title={playerCopy('collapse')}
            onMouseDown={(e) => e.preventDefault()}
            onClick={dismiss}
          >
            ⌄
          </button>
          <textarea
            ref={input}
            class="pet-reply-input"
            aria-label={playerCopy('message')}
            aria-keyshortcuts="Enter Shift+Enter Escape"
            placeholder={playerCopy('chat.placeholder')}
            rows={1}
            maxLength={2000}
            spellcheck={false}
            disabled={!inputEnabled}
            onInput={(e) => {
              m.text = (e.currentTarget as HTMLTextAreaElement).value;
              settle();
            }}
            onFocus={() => {
              if (!focus.holds('reply')) void focus.add('reply');
            }}
            onBlur={() => {
              void focus.remove('reply');
              settle();
            }}
            onKeyDown={(e) => {
              if (e.isComposing) return;
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                submit();
              } else if (e.key === 'Escape') {
                e.preventDefault();
                if (m.text === '' && !m.sending) dismiss();
                else {
                  input.current?.blur();
                  void focus.remove('reply');
                  settle();
                }
              }
            }}
          />
          <button
            type="submit"
            class="pet-reply-send"
            aria-label={playerCopy(m.sending ? 'sending' : 'send')}
            title={playerCopy(m.sending ? 'sending' : 'send')}
            disabled={!inputEnabled || m.sending || m.text.trim() === ''}
            onMouseDown={(e) => e.preventDefault()}
          >
            ↑
          </button>
        </form>
      </div>
      <div class="pet-actions" hidden={!!state?.chatOpen}>
        <button
          type="button"
          class="pet-chat-toggle"
          aria-label={playerCopy('talk')}
          title={playerCopy('talk')}
          onClick={() => invoke('set_chat_open', { open: true }).catch(() => showNotice('chatOpenFailed'))}
        >
          ✎
        </button>
        <button
          type="button"
          class="pet-voice-toggle"
          aria-label={playerCopy('voice')}
          title={playerCopy('voice')}
          disabled={!state?.characterId}
          onClick={() => invoke('chat_with_voice').catch(() => showNotice('chatOpenFailed'))}
        >
          <MicrophoneIcon />
        </button>
      </div>
      <p class="pet-notice" role="status" hidden={m.notice === null}>
        <span role="alert" onClick={() => { m.notice = null; redraw(); }}>
          {m.notice ? playerCopy(m.notice) : ''}
        </span>
      </p>
    </div>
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
