// The pet's speech layer as data: the current line and how far it is shown
// and said, its voice, its linger and dismissal, the delivery card, the quick
// reply's text and sending, and the error notice. The view (speech.tsx)
// draws `drawing()` and forwards events; everything the layer does outside
// itself (commands, the chat window's heard count, sounds, the voice, the
// text box, the window's focus) goes through `PetSayHooks`.
//
// Time comes from `hooks.now()`. Timers are deadlines kept here: after each
// change the layer asks to be woken at the next one (`hooks.wake`), and
// `tick()` runs every deadline that has passed, in order, each at its own
// time, so a late wake-up neither drops a step nor shifts the next ones.
import type { InvokeArgsFor } from '../../../bridge-map';
import type { CatalogueKey } from '../../../i18n';
import { splitWords, type Word } from '../../../widgets/words';
import type { PetState } from '../stage/plan';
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

export const NOTICE_MS = 5000;

// The line being shown: one at a time.
export interface Line {
  id: string | null;
  words: Word[];
  // For each word, the index of its bubble.
  bubble: number[];
  // For each word, the code points before it.
  onset: number[];
  bubbles: number;
  total: number;
  voiced: boolean;
  // The bubble at which the pet claims an entrance line, until claimed.
  claim: number | null;
}

export interface Card {
  run: string;
  title: string;
}

export type SpeechCommand =
  | 'reply_said'
  | 'entrance_claim'
  | 'send_message'
  | 'pick_reply_option'
  | 'open_delivery'
  | 'set_chat_open'
  | 'chat_with_voice';

export type SpeechLogEvent =
  | 'reply_heard_failed'
  | 'entrance_claim_failed'
  | 'reply_said_failed'
  | 'delivery_open_failed'
  | 'reply_option_failed'
  | 'reply_input_failed'
  | 'reply_line_cut';

export type InterfaceSound = 'sent' | 'received';

// What a playing voice reports: its time on every frame while it plays, and
// once its end (or that it cannot play).
export interface VoiceListener {
  time(seconds: number): void;
  ended(): void;
}

// The pet window's focus requests under the reason "reply".
export interface ReplyFocus {
  add(reason: 'reply'): Promise<void>;
  remove(reason: 'reply'): Promise<void>;
  holds(reason: 'reply'): boolean;
}

// The quick reply's text box (uncontrolled: the layer keeps its text).
export interface ReplyBox {
  focus(): void;
  blur(): void;
  // Puts the text into the box (not while an input method composes there).
  write(text: string): void;
  // An input method composes in the box: its text is not final.
  composing(): boolean;
}

export interface PetSayHooks {
  now(): number;
  // The layer changed: draw it again.
  changed(): void;
  // Call `tick()` at this time; null: nothing is due.
  wake(at: number | null): void;
  invoke<C extends SpeechCommand>(command: C, ...args: InvokeArgsFor<C>): Promise<unknown>;
  heard(id: string, heard: number): Promise<void>;
  sound(sound: InterfaceSound, volume: number): void;
  // Starts a voice; answers the function that stops it.
  voice(url: string, volume: number, listener: VoiceListener): () => void;
  focus: ReplyFocus;
  box: ReplyBox;
  reducedMotion(): boolean;
  log(event: SpeechLogEvent, id: string | null, error: unknown): void;
}

export interface WordDrawing {
  index: number;
  text: string;
  spaced: boolean;
  unsaid: boolean;
  reading: boolean;
}

// A bubble with no word shown yet stays hidden.
export interface BubbleDrawing {
  index: number;
  words: WordDrawing[];
}

export interface SpeechDrawing {
  bubbles: BubbleDrawing[];
  // Counts the lines begun: a new one scrolls the thread to its end and
  // forgets the player's scrolling.
  lineCount: number;
  // The shown word to keep in view (its index), or null without a line.
  keep: number | null;
  // A line exists (the thought bubble hides).
  speaking: boolean;
  // Words are still appearing.
  busy: boolean;
  leaving: boolean;
  dismissing: boolean;
  card: Card | null;
  cardShows: boolean;
  opening: boolean;
  formShows: boolean;
  // The answer options shown (none while they are hidden).
  options: readonly string[];
  inputEnabled: boolean;
  sendEnabled: boolean;
  sending: boolean;
  notice: CatalogueKey | null;
  chatOpen: boolean;
  voiceEnabled: boolean;
}

// --- Reading what the core sends ---------------------------------------------------------------

type Fields = Record<string, unknown>;
const fields = (value: unknown): Fields | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;

export function readCard(value: unknown): Card | null {
  const v = fields(value);
  return v && typeof v.run === 'string' && typeof v.title === 'string' ? { run: v.run, title: v.title } : null;
}

export function buildLine(text: string, id: unknown, voiced: unknown, claim: unknown): Line {
  const words = splitWords(text);
  const starts = bubbleStarts(text);
  return {
    id: typeof id === 'string' ? id : null,
    words,
    bubble: bubbleOf(words, starts),
    onset: words.map((w) => w.points - codePoints(w.text)),
    bubbles: starts.length,
    total: codePoints(text),
    voiced: voiced === true,
    claim: typeof claim === 'number' && claim >= 1 && claim <= starts.length ? claim - 1 : null,
  };
}

// The word being read: the last shown word whose first character is said.
export function readingWord(onsets: readonly number[], shown: number, said: number): number {
  let found = -1;
  onsets.forEach((onset, i) => {
    if (i < shown && onset < said) found = i;
  });
  return found;
}

// How far the thread's edges fade, following its scroll position: nothing
// at an end it rests against, so a short first line stands at full strength,
// and at most 80 px above and 48 px below once there is more to scroll to.
export const FADE_TOP_PX = 80;
export const FADE_BOTTOM_PX = 48;

export function threadFade(scrollTop: number, scrollHeight: number, clientHeight: number): { top: number; bottom: number } {
  const below = scrollHeight - clientHeight - scrollTop;
  return {
    top: Math.min(FADE_TOP_PX, Math.max(0, scrollTop)),
    bottom: Math.min(FADE_BOTTOM_PX, Math.max(0, below)),
  };
}

// The thought bubble, while no line shows: she is thinking unless the pet is
// hidden, the chat window is open or her reply video has begun.
export function isThinking(state: PetState | null, startedReply: string | null): boolean {
  if (!state || !state.overlayVisible || state.chatOpen) return false;
  if (state.replyRequestId !== null && state.replyRequestId === startedReply) return false;
  return state.chatBusy || state.replyPending > 0;
}

// --- The layer ---------------------------------------------------------------------------------

interface PlayingVoice {
  stop: () => void;
}

export class PetSay {
  private snapshot: PetState | null = null;
  // The character of the last snapshot; undefined before the first.
  private character: string | null | undefined = undefined;
  private near = false;
  private line: Line | null = null;
  private lineCount = 0;
  private shown = 0;
  private said = 0;
  private expectingVoice = false;
  private heardSent = 0;
  private lastSaid: string | null = null;
  private voice: PlayingVoice | null = null;
  private marks: number[] | null = null;
  private card: Card | null = null;
  private opening = false;
  private dismissing = false;
  private leaving = false;
  private text = '';
  private sending = false;
  private notice: CatalogueKey | null = null;
  private wordDue: number | null = null;
  private lingerDue: number | null = null;
  private endDue: number | null = null;
  private noticeDue: number | null = null;
  // The deadline being run by `tick`: the time of what it starts.
  private firing: number | null = null;
  private disposed = false;

  constructor(private readonly hooks: PetSayHooks) {}

  // --- What the view reads

  drawing(): SpeechDrawing {
    const state = this.snapshot;
    const line = this.line;
    const said = this.isSaid();
    // The word being read, -1 for none: the bubbles mark it, the thread keeps it in view.
    const reading = line && this.said < line.total ? readingWord(line.onset, this.shown, this.said) : -1;
    const formShows =
      !this.dismissing &&
      this.canCompose() &&
      !!state?.characterId &&
      (this.composing() || (this.near && (!!line || !!this.card)));
    const optionsShow = formShows && !!line && said && (state?.replyOptions.length ?? 0) > 0;
    const inputEnabled = !!state?.characterId && !state.clickThrough;
    return {
      bubbles: line ? this.bubbleDrawings(line, reading) : [],
      lineCount: this.lineCount,
      keep: line ? this.keptWord(line, reading) : null,
      speaking: !!line,
      busy: !!line && this.shown < line.words.length,
      leaving: this.leaving,
      dismissing: this.dismissing,
      card: this.card,
      cardShows: !!this.card && (said || !line),
      opening: this.opening,
      formShows,
      options: optionsShow ? state!.replyOptions : [],
      inputEnabled,
      sendEnabled: inputEnabled && !this.sending && this.text.trim() !== '',
      sending: this.sending,
      notice: this.notice,
      chatOpen: !!state?.chatOpen,
      voiceEnabled: !!state?.characterId,
    };
  }

  // When `tick` has something to do; null when nothing is due.
  nextDue(): number | null {
    const due = [this.wordDue, this.lingerDue, this.endDue, this.noticeDue].filter((d): d is number => d !== null);
    return due.length > 0 ? Math.min(...due) : null;
  }

  // --- Time

  // Runs every deadline that has passed, earliest first, then asks to be
  // woken for the next. The page's clock is coarse (whole milliseconds, with
  // rounding noise), so a timer may fire while it still reads a hair before
  // the deadline it was set for: nothing runs then, and unless it asks again
  // the line stays on screen for good.
  tick(): void {
    const now = this.hooks.now();
    for (let due = this.nextDue(); due !== null && due <= now && !this.disposed; due = this.nextDue()) {
      this.firing = due;
      try {
        this.fire(due);
      } finally {
        this.firing = null;
      }
    }
    if (!this.disposed) this.hooks.wake(this.nextDue());
  }

  private fire(due: number): void {
    if (this.wordDue === due) {
      this.wordDue = null;
      this.nextWord();
    } else if (this.endDue === due) {
      this.endDue = null;
      this.endLine();
    } else if (this.lingerDue === due) {
      this.lingerDue = null;
      this.leaving = true;
      this.endDue = due + LEAVING_MS;
      this.commit();
    } else if (this.noticeDue === due) {
      this.noticeDue = null;
      this.notice = null;
      this.commit();
    }
  }

  private moment(): number {
    return this.firing ?? this.hooks.now();
  }

  // --- The companion state and the pointer

  // A new snapshot: a new character or a hidden pet ends the line; a chat
  // window or click-through takes the text box's focus back.
  render(snapshot: PetState | null): void {
    if (!snapshot || this.disposed) return;
    this.snapshot = snapshot;
    const changed = this.character !== snapshot.characterId;
    this.character = snapshot.characterId;
    if (changed) {
      this.setText('');
      this.endLine('character_changed');
      this.releaseFocus();
    } else if (!snapshot.overlayVisible) {
      this.endLine('pet_hidden');
      this.releaseFocus();
    } else {
      if (snapshot.chatOpen || snapshot.clickThrough) this.releaseFocus();
      this.settle();
    }
  }

  setPointerNear(near: boolean): void {
    if (near === this.near || this.disposed) return;
    this.near = near;
    if (!this.dismissing) this.settle();
  }

  // --- Events of the core

  replyLine(payload: unknown): void {
    const p = fields(payload);
    if (typeof p?.text !== 'string' || this.disposed) return;
    this.endLine('next_line');
    this.playSound('received');
    const line = buildLine(p.text, p.id, p.voiced, p.claim);
    this.card = readCard(p.delivery);
    this.line = line;
    this.lineCount += 1;
    this.expectingVoice = line.voiced;
    this.said = line.voiced ? 0 : line.total;
    this.heardSent = 0;
    this.shown = this.hooks.reducedMotion() ? line.words.length : 0;
    this.nextWord();
  }

  replyVoice(payload: unknown): void {
    const p = fields(payload);
    const line = this.line;
    if (this.dismissing || !this.snapshot || !line || p?.id !== line.id) return;
    this.stopVoice();
    if (typeof p.audio !== 'string') {
      this.finishVoice();
      return;
    }
    this.marks = Array.isArray(p.marks) ? p.marks.filter((x): x is number => typeof x === 'number') : null;
    const voice: PlayingVoice = { stop: () => {} };
    this.voice = voice;
    voice.stop = this.hooks.voice(p.audio, this.snapshot.replyVolume / 100, {
      time: (seconds) => {
        if (this.voice === voice) this.followVoice(seconds);
      },
      ended: () => {
        if (this.voice === voice) this.finishVoice();
      },
    });
  }

  replyCards(payload: unknown): void {
    if (this.disposed) return;
    this.card = readCard(fields(payload)?.delivery);
    this.settle();
  }

  brainMessage(payload: unknown): void {
    const p = fields(payload);
    if (this.disposed) return;
    if (p?.role === 'user') {
      // The player sent something (here or in the chat window): a draft the
      // player is not working on goes.
      if (!this.sending && !this.hooks.focus.holds('reply')) this.setText('');
      this.notice = null;
      this.endLine('player_message');
      this.playSound('sent');
    } else if (p?.role === 'character' && typeof p.text === 'string' && p.text.trim() !== '') {
      this.notice = null;
      if (p.delivery === 'video') {
        this.endLine('video_reply');
        this.playSound('received');
      } else {
        this.commit();
      }
    } else if (p?.role === 'system') {
      this.showNotice('replyFailed');
    }
  }

  // --- The player

  // The collapse button, or Escape in an empty text box.
  dismiss(): void {
    if (this.disposed || this.dismissing || !(this.line || this.card || this.composing())) return;
    if (!this.sending) this.setText('');
    this.wordDue = null;
    this.lingerDue = null;
    this.stopVoice();
    this.expectingVoice = false;
    if (this.hooks.reducedMotion()) {
      this.endLine();
    } else {
      this.dismissing = true;
      this.leaving = true;
      this.endDue = this.moment() + DISMISS_MS;
      this.commit();
    }
    // Last: the box's blur comes back as `boxBlurred` and finds the
    // dismissal in place.
    if (this.hooks.focus.holds('reply')) this.releaseFocus();
  }

  // Enter in the text box, or the form's submit.
  submit(): void {
    const text = this.text.trim();
    const state = this.snapshot;
    if (!state?.characterId || state.clickThrough || this.sending || text === '') return;
    // The box's text is not final while an input method composes in it.
    if (this.hooks.box.composing()) return;
    this.notice = null;
    this.sending = true;
    this.commit();
    this.hooks.invoke('send_message', { text }).then(
      () => {
        this.sending = false;
        if (this.disposed) return;
        if (this.text.trim() === text) this.text = '';
        this.hooks.box.write(this.text);
        if (this.text === '') this.releaseFocus();
        this.settle();
      },
      (error: unknown) => {
        this.sending = false;
        if (this.disposed) return;
        this.hooks.log('reply_input_failed', null, error);
        this.showNotice('sendFailed');
        const { formShows, inputEnabled } = this.drawing();
        if (formShows && inputEnabled) this.hooks.box.focus();
      },
    );
  }

  // A finished edit of the text box.
  edit(text: string): void {
    this.text = text;
    this.settle();
  }

  // Escape in the text box: an empty box dismisses, else it only lets go.
  escape(): void {
    if (this.text === '' && !this.sending) {
      this.dismiss();
      return;
    }
    this.releaseFocus();
    this.settle();
  }

  boxFocused(): void {
    if (!this.hooks.focus.holds('reply')) void this.hooks.focus.add('reply');
  }

  boxBlurred(): void {
    void this.hooks.focus.remove('reply');
    this.settle();
  }

  // A press on the form outside its buttons: the window takes the focus,
  // then the box does (a box that has it already keeps it as it is).
  formPressed(): void {
    if (!this.drawing().inputEnabled) return;
    void this.hooks.focus.add('reply').then(() => {
      const { formShows, inputEnabled } = this.drawing();
      if (!this.disposed && formShows && inputEnabled) this.hooks.box.focus();
    });
  }

  pickOption(option: string): void {
    this.hooks.invoke('pick_reply_option', { text: option }).catch((error: unknown) => {
      this.hooks.log('reply_option_failed', null, error);
      this.showNotice('sendFailed');
    });
  }

  openCard(): void {
    const card = this.card;
    if (!card || this.opening) return;
    this.opening = true;
    this.commit();
    this.hooks
      .invoke('open_delivery', { run: card.run })
      .catch((error: unknown) => {
        this.hooks.log('delivery_open_failed', card.run, error);
        if (this.card === card) this.showNotice('work.openFailed');
      })
      .finally(() => {
        this.opening = false;
        this.commit();
      });
  }

  openChat(): void {
    this.hooks.invoke('set_chat_open', { open: true }).catch(() => this.showNotice('chatOpenFailed'));
  }

  chatWithVoice(): void {
    this.hooks.invoke('chat_with_voice').catch(() => this.showNotice('chatOpenFailed'));
  }

  closeNotice(): void {
    this.notice = null;
    this.noticeDue = null;
    this.commit();
  }

  // Ends the line without drawing and lets go of the focus; nothing is
  // shown or sent afterwards.
  dispose(): void {
    if (this.disposed) return;
    this.stopVoice();
    this.line = null;
    this.card = null;
    this.notice = null;
    this.wordDue = this.lingerDue = this.endDue = this.noticeDue = null;
    this.disposed = true;
    this.hooks.wake(null);
    void this.hooks.focus.remove('reply');
  }

  // --- Inside

  private canCompose(): boolean {
    const state = this.snapshot;
    return !!state && state.overlayVisible && !state.chatOpen && !state.clickThrough;
  }

  // The player works on a quick reply.
  private composing(): boolean {
    return this.hooks.focus.holds('reply') || this.sending || this.text.trim() !== '';
  }

  // A held line does not linger away.
  private held(): boolean {
    return (this.near && this.canCompose()) || this.composing();
  }

  // Every word shown and its timer past, no voice still to come, every
  // character said.
  private isSaid(): boolean {
    const line = this.line;
    return (
      !!line &&
      this.shown >= line.words.length &&
      this.wordDue === null &&
      !this.expectingVoice &&
      this.said === line.total
    );
  }

  private nextWord(): void {
    const line = this.line;
    if (line && this.shown < line.words.length) {
      const word = line.words[this.shown]!;
      this.shown += 1;
      this.wordDue = this.moment() + wordDelayMs(word, line.voiced);
    }
    this.settle();
  }

  private followVoice(seconds: number): void {
    const line = this.line;
    if (!line) return;
    const said = saidAt(this.marks, seconds, line.total);
    if (said === this.said) return;
    this.said = said;
    this.settle();
  }

  // The voice ended, failed or never came: the line counts as said.
  private finishVoice(): void {
    this.stopVoice();
    this.expectingVoice = false;
    if (this.line) this.said = this.line.total;
    this.settle();
  }

  private stopVoice(): void {
    const voice = this.voice;
    this.voice = null;
    voice?.stop();
  }

  // After every change: the entrance, the core and the chat window hear of
  // it, and the line starts or stops lingering.
  private settle(): void {
    if (this.disposed) return;
    const line = this.line;
    this.claimBubble();
    this.sendHeard();
    if (line?.id && this.isSaid() && line.id !== this.lastSaid) {
      const id = line.id;
      this.lastSaid = id;
      this.hooks.invoke('reply_said', { id }).catch((error: unknown) => this.hooks.log('reply_said_failed', id, error));
    }
    // Held while lingering or leaving: the line stays, and lingers from the
    // start once let go.
    if (this.held() && !this.dismissing && (this.lingerDue !== null || this.endDue !== null)) {
      this.lingerDue = null;
      this.endDue = null;
      this.leaving = false;
    }
    const lingers = line && this.isSaid() && !this.held() && !this.card && !this.dismissing;
    if (lingers && this.lingerDue === null && this.endDue === null && this.snapshot?.playback) {
      this.lingerDue = this.moment() + lingerMs(this.snapshot.playback.replyLinger, line.total);
    }
    this.commit();
  }

  // The claim goes out once, when the first word of its bubble shows (all at
  // once under reduced motion).
  private claimBubble(): void {
    const line = this.line;
    if (!line?.id || line.claim === null) return;
    const first = line.bubble.indexOf(line.claim);
    if (first < 0 || this.shown <= first) return;
    line.claim = null;
    const id = line.id;
    this.hooks.invoke('entrance_claim', { id }).catch((error: unknown) => this.hooks.log('entrance_claim_failed', id, error));
  }

  private sendHeard(): void {
    const line = this.line;
    if (!line?.voiced || !line.id || this.said === this.heardSent) return;
    const id = line.id;
    this.heardSent = this.said;
    this.hooks.heard(id, this.said).catch((error: unknown) => this.hooks.log('reply_heard_failed', id, error));
  }

  // `cut`: why a line may end before it was said (logged when it was not).
  private endLine(cut?: string): void {
    const line = this.line;
    if (cut && line?.id && line.id !== this.lastSaid) this.hooks.log('reply_line_cut', line.id, cut);
    if (line) {
      this.said = line.total;
      this.sendHeard();
    }
    this.wordDue = this.lingerDue = this.endDue = null;
    this.dismissing = false;
    this.leaving = false;
    this.stopVoice();
    this.line = null;
    this.card = null;
    this.settle();
  }

  private showNotice(key: CatalogueKey): void {
    if (this.disposed) return;
    this.notice = key;
    this.noticeDue = this.moment() + NOTICE_MS;
    this.commit();
  }

  // The composer's text, written into the box as well, so that the box never
  // shows a draft the layer has dropped.
  private setText(text: string): void {
    this.text = text;
    this.hooks.box.write(text);
  }

  private releaseFocus(): void {
    void this.hooks.focus.remove('reply');
    this.hooks.box.blur();
  }

  private playSound(sound: InterfaceSound): void {
    const state = this.snapshot;
    if (state?.sounds && state.replyVolume !== 0) this.hooks.sound(sound, state.replyVolume / 100);
  }

  private commit(): void {
    if (this.disposed) return;
    this.hooks.wake(this.nextDue());
    this.hooks.changed();
  }

  // The word being read (`reading`, -1 for none); before a voiced line
  // starts, its first word; else the last word shown.
  private keptWord(line: Line, reading: number): number | null {
    if (reading >= 0) return reading;
    if (line.voiced && this.said === 0 && this.shown > 0) return 0;
    return this.shown > 0 ? this.shown - 1 : null;
  }

  private bubbleDrawings(line: Line, reading: number): BubbleDrawing[] {
    const bubbles: BubbleDrawing[] = Array.from({ length: line.bubbles }, (_, index) => ({ index, words: [] }));
    line.words.slice(0, this.shown).forEach((word, i) => {
      bubbles[line.bubble[i]!]?.words.push({
        index: i,
        text: word.text,
        spaced: word.spaced,
        unsaid: this.said <= line.onset[i]!,
        reading: i === reading,
      });
    });
    return bubbles;
  }
}
