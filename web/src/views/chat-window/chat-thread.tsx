// The scrolling conversation: one wrapper per shown turn (its player line,
// her lines or film card, its media card), the player's echoed lines not yet
// tied to a turn, the history head and the button for older turns. Only the
// turns near the view are in the page (chat-span.ts), so a long
// conversation costs what is seen.
import { Component } from 'preact';
import { useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { convertFileSrc, invoke } from '../../bridge';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Icon } from '../../widgets/game-icons';
import { KeyedList } from '../../widgets/keyed-list';
import type { Bubble, ChatEntry, ChatList, FilmRecord, Mark, MediaRecord } from './chat-list';
import { filmPicture, formatDuration, mediaPicture } from './chat-list';
import { type Span, turnAt, turnSpan, turnTops, TurnHeights } from './chat-span';

const AT_BOTTOM_PX = 24;
const AT_TOP_PX = 2;

// A card's picture, loaded only when the card comes near the view. The stream
// path's id part is already encoded, so it is put after the base as it is.
function Shot({ path, video, time }: { path: string; video: boolean; time: string | null }) {
  return (
    <span class="chat-film-shot">
      <img class="chat-film-picture" src={convertFileSrc('', 'stream') + path} alt="" loading="lazy" decoding="async" />
      {video && (
        <span class="chat-film-play">
          <Icon name="play" />
        </span>
      )}
      {time !== null && <span class="chat-film-time">{time}</span>}
    </span>
  );
}

const markClass = (mark: Mark) => (mark === 'arriving' ? ' is-arriving' : mark === 'revealed' ? ' is-revealed' : '');

function BubbleView({ list, bubble, mine }: { list: ChatList; bubble: Bubble; mine: boolean }) {
  const cls = `chat-msg ${mine ? 'is-mine' : 'is-hers'}${markClass(bubble.mark)}`;
  if (!bubble.words) return <div class={cls}>{bubble.text}</div>;
  return (
    <div class={cls}>
      {bubble.words.map((word) => {
        const mark = list.wordMark(bubble, word);
        return (
          <span key={word.start} class={`chat-word${mark ? ` is-${mark}` : ''}`}>
            {word.text + (word.spaced ? ' ' : '')}
          </span>
        );
      })}
    </div>
  );
}

// A card's command, one request at a time per card and action: a second
// press while the first is under way sends nothing (a double click would
// open the film window twice). A refusal is logged with its own words; the
// player reads the chat's own notice.
function useCardCommand(event: string, id: string, onFailure: (text: string) => void) {
  const running = useRef(false);
  return (run: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    run()
      .catch((error: unknown) => {
        logEvent('conversation', event, id, { error: errorMessage(error) }, 'warn');
        onFailure(playerCopy('game.operationFailed'));
      })
      .finally(() => {
        running.current = false;
      });
  };
}

// The cards' own words: the catalogue carries no keys for them.
const MEDIA_TEXT = { recording: '录制中', shooting: '拍照中', video: '视频', photo: '照片' } as const;

function FilmCard({ film, mark, onFailure }: { film: FilmRecord; mark: Mark; onFailure: (t: string) => void }) {
  const play = useCardCommand('moment_play_failed', film.id, onFailure);
  return (
    <button
      type="button"
      class={`chat-film${markClass(mark)}`}
      aria-label={film.summary}
      onClick={() => play(() => invoke('play_moment', { film: film.id }))}
    >
      <Shot path={filmPicture(film)} video time={formatDuration(film.seconds)} />
      <span class="chat-film-summary">{film.summary}</span>
    </button>
  );
}

function MediaCard({ media, mark, onFailure }: { media: MediaRecord; mark: Mark; onFailure: (t: string) => void }) {
  const video = media.kind === 'video';
  const open = useCardCommand('chat_media_open_failed', media.id, onFailure);
  const remove = useCardCommand('chat_media_delete_failed', media.id, onFailure);
  if (media.status !== 'ready') {
    return (
      <div class={`chat-film chat-media is-pending${markClass(mark)}`}>
        <div class="chat-media-pending">
          <span class="chat-media-pulse" />
          <span>{video ? MEDIA_TEXT.recording : MEDIA_TEXT.shooting}</span>
        </div>
      </div>
    );
  }
  const label = media.caption || (video ? MEDIA_TEXT.video : MEDIA_TEXT.photo);
  return (
    <div class={`chat-film chat-media${markClass(mark)}`}>
      <button
        type="button"
        class="chat-media-open"
        aria-label={label}
        onClick={() => open(() => invoke('show_chat_media', { media: media.id, kind: video ? 'video' : 'image' }))}
      >
        <Shot
          path={mediaPicture(media)}
          video={video}
          time={video && media.seconds !== 0 ? formatDuration(media.seconds) : null}
        />
      </button>
      <button
        type="button"
        class="chat-media-delete"
        title={playerCopy('diary.delete')}
        aria-label={playerCopy('diary.delete')}
        onClick={() => remove(() => invoke('delete_chat_media', { media: media.id }))}
      >
        <Icon name="trash" />
      </button>
    </div>
  );
}

function TurnView({ list, entry, onFailure }: { list: ChatList; entry: ChatEntry; onFailure: (t: string) => void }) {
  return (
    <div class="chat-turn" data-turn={entry.id}>
      {entry.said.map((b) => (
        <BubbleView key={b.key} list={list} bubble={b} mine />
      ))}
      {entry.film ? (
        <FilmCard film={entry.film.record} mark={entry.film.mark} onFailure={onFailure} />
      ) : (
        entry.hers.map((b) => <BubbleView key={b.key} list={list} bubble={b} mine={false} />)
      )}
      {entry.media && (
        <MediaCard key={entry.mediaKey} media={entry.media.record} mark={entry.media.mark} onFailure={onFailure} />
      )}
    </div>
  );
}

interface TurnProps {
  list: ChatList;
  entry: ChatEntry;
  version: number;
  onFailure: (t: string) => void;
  // After the turn redrew alone (a line arrived in it).
  onDrawn: () => void;
}

// A turn redraws only when it changed: with a long conversation shown, a
// new line must not walk every turn's elements. A line into the turn
// redraws it alone (`watchTurn`), not the list.
class TurnBox extends Component<TurnProps> {
  private stopWatching: (() => void) | null = null;
  private alone = false;

  override componentDidMount() {
    this.watch();
  }
  override componentDidUpdate(previous: TurnProps) {
    if (previous.entry.id !== this.props.entry.id) this.watch();
    if (!this.alone) return;
    this.alone = false;
    this.props.onDrawn();
  }
  override componentWillUnmount() {
    this.stopWatching?.();
  }
  override shouldComponentUpdate(next: TurnProps) {
    return next.entry !== this.props.entry || next.version !== this.props.version;
  }
  private watch() {
    this.stopWatching?.();
    this.stopWatching = this.props.list.watchTurn(this.props.entry.id, () => {
      this.alone = true;
      this.forceUpdate();
    });
  }
  override render() {
    return <TurnView list={this.props.list} entry={this.props.entry} onFailure={this.props.onFailure} />;
  }
}

export interface ChatThreadProps {
  list: ChatList;
  // Set to what redraws the thread alone, for the list's changes.
  drawing: { current: () => void };
  aiName: string | null;
  onMore: () => void;
  onTop: () => void;
  onFailure: (text: string) => void;
}

// The window's height, until the thread was measured.
const FALLBACK_VIEW_PX = 560;

interface Drawn {
  turns: readonly ChatEntry[];
  tops: number[];
  span: Span;
}

// The turn at the view's top and how far into it the view begins; kept in
// place when turns above it come, go or change height.
interface Anchor {
  id: string;
  within: number;
}

const sameSpan = (a: Span, b: Span) => a.from === b.from && a.to === b.to;

export function ChatThread({ list, drawing, aiName, onMore, onTop, onFailure }: ChatThreadProps) {
  const [, redraw] = useReducer((n: number, _: number) => n + 1, 0);
  drawing.current = () => redraw(0);
  const thread = useRef<HTMLElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  const heights = useMemo(() => new TurnHeights(), []);
  // The view in the list's coordinates, as last read.
  const view = useRef({ top: 0, height: 0 });
  const anchor = useRef<Anchor | null>(null);
  const sizer = useRef<ResizeObserver | null>(null);
  const observed = useRef(new WeakSet<Element>());
  // The drawing came from new heights, read when the page was laid out.
  const measured = useRef(false);
  const frame = useRef(0);
  // The player turned the wheel and the scroll it brings is not placed yet.
  // Any drawing (the window's state changes often) leaves a placement
  // pending until the next frame; a scroll then is taken only when it is
  // the player's, or the placement would put the view back where it was.
  const wheeled = useRef(false);

  const turns = list.turns();
  const tops = turnTops(heights.sizes(turns.map((e) => e.id)));
  const viewHeight = () => view.current.height || FALLBACK_VIEW_PX;
  const span = turnSpan(tops, view.current.top, viewHeight(), list.stickToBottom);
  const drawn = useRef<Drawn>({ turns, tops, span });
  drawn.current = { turns, tops, span };

  // Reads the view (the scroll position and the list's place in the thread)
  // and notes the turn at its top. Only the turns in the page are laid out,
  // so the reads cost the same for any length of conversation.
  const noteView = (box: HTMLElement) => {
    const listTop = rows.current?.offsetTop ?? 0;
    view.current = { top: box.scrollTop - listTop, height: box.clientHeight };
    const { turns: shown, tops: at } = drawn.current;
    const index = turnAt(at, view.current.top);
    const entry = shown[index];
    const within = view.current.top - (at[index] ?? 0);
    // Less than a pixel off is the rounding of a scroll position set here,
    // not a scroll: kept, it cannot add up over many changes.
    const kept = anchor.current;
    if (kept && entry && kept.id === entry.id && Math.abs(kept.within - within) < 1) return;
    anchor.current = entry ? { id: entry.id, within } : null;
  };

  // Heights come from the turns in the page as they are laid out.
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const node = entry.target as HTMLElement;
        if (!node.isConnected) {
          observer.unobserve(node);
          observed.current.delete(node);
          continue;
        }
        const size = entry.borderBoxSize?.[0]?.blockSize ?? node.getBoundingClientRect().height;
        if (node.dataset.turn && heights.set(node.dataset.turn, size)) changed = true;
      }
      if (!changed) return;
      measured.current = true;
      redraw(0);
    });
    sizer.current = observer;
    return () => observer.disconnect();
  }, [heights]);

  // After every drawing: the new turns are measured, and the view sticks to
  // the bottom or keeps the turn that was read in place. That reads the
  // layout, so after a new line or turn it waits for the frame (before it is
  // painted) instead of laying the page out at once; after new heights the
  // page was just laid out, and it places the view at once.
  const settle = () => {
    for (const node of rows.current?.children ?? []) {
      if (observed.current.has(node)) continue;
      observed.current.add(node);
      sizer.current?.observe(node);
    }
    if (measured.current || typeof requestAnimationFrame === 'undefined') {
      measured.current = false;
      place();
    } else if (frame.current === 0) {
      frame.current = requestAnimationFrame(() => {
        frame.current = 0;
        place();
      });
    }
  };
  useLayoutEffect(() => () => cancelAnimationFrame(frame.current), []);
  const place = () => {
    const box = thread.current;
    if (!box) return;
    const { turns, tops, span } = drawn.current;
    if (list.stickToBottom) {
      box.scrollTop = box.scrollHeight;
    } else if (anchor.current) {
      // Turns came, went or were measured above the one at the top of the
      // view: keep the text that was read in place.
      const { id, within } = anchor.current;
      const index = turns.findIndex((e) => e.id === id);
      const want = (rows.current?.offsetTop ?? 0) + (tops[index] ?? 0) + within;
      if (index >= 0 && Math.abs(box.scrollTop - want) > 0.5) box.scrollTop = want;
    }
    noteView(box);
    wheeled.current = false;
    const scrollable = box.scrollHeight - box.clientHeight > 1 || (list.shownCount() > 0 && list.olderRemain());
    box.classList.toggle('is-scrollable', scrollable);
    // Drawn for a view read before: draw again when the view asks for other turns.
    if (!sameSpan(span, turnSpan(tops, view.current.top, viewHeight(), list.stickToBottom))) redraw(0);
  };
  useLayoutEffect(settle);

  const atTop = () => (thread.current?.scrollTop ?? 0) <= AT_TOP_PX;
  const atBottom = () => {
    const box = thread.current;
    return !box || box.scrollHeight - box.scrollTop - box.clientHeight < 1;
  };
  const canScroll = () => {
    const box = thread.current;
    return !!box && box.scrollHeight - box.clientHeight > 1;
  };

  return (
    <section
      ref={thread}
      class="chat-thread"
      aria-label={playerCopy('companionReply')}
      aria-live="polite"
      onScroll={(event) => {
        const box = event.currentTarget;
        // The page changed and its view is not placed yet: unless the
        // player scrolled, this position is the old one's, against the new
        // content.
        if (frame.current !== 0 && !wheeled.current) return;
        wheeled.current = false;
        list.stickToBottom = box.scrollHeight - box.scrollTop - box.clientHeight < AT_BOTTOM_PX;
        noteView(box);
        const { tops: at, span: shown } = drawn.current;
        if (!sameSpan(shown, turnSpan(at, view.current.top, viewHeight(), list.stickToBottom))) redraw(0);
        // A list that cannot scroll reaches its top by shrinking (the trim
        // on hide), not by the player: the wheel asks for older turns there.
        if (atTop() && canScroll() && list.olderRemain()) onTop();
      }}
      onWheel={(event) => {
        if (event.deltaY >= 0 || (canScroll() && !atTop())) {
          // A scroll follows, unless the view stands at that end already.
          wheeled.current = event.deltaY < 0 || (event.deltaY > 0 && !atBottom());
          return;
        }
        if (!list.olderRemain() && !list.busy()) return;
        event.preventDefault();
        onTop();
      }}
    >
      <div class="chat-thread-head" hidden={!list.headShown() || list.shownCount() === 0}>
        <span class="chat-today">{playerCopy('chat.today')}</span>
        <p hidden={!aiName}>{aiName ? playerCopy('chat.aiNotice', { name: aiName }) : ''}</p>
      </div>
      <button
        type="button"
        class={`chat-more${list.busy() ? ' is-loading' : ''}`}
        hidden={!list.moreShown()}
        disabled={list.busy()}
        onClick={onMore}
      >
        {list.busy() ? <span class="chat-more-spinner" /> : <Icon name="down" />}
        {playerCopy('chat.more')}
      </button>
      <div class="chat-messages">
        <div class="chat-turns" ref={rows} style={{ paddingTop: `${span.before}px`, paddingBottom: `${span.after}px` }}>
          <KeyedList items={turns.slice(span.from, span.to)} keyOf={(entry) => entry.id}>
            {(entry) => <TurnBox list={list} entry={entry} version={entry.version} onFailure={onFailure} onDrawn={settle} />}
          </KeyedList>
        </div>
        <KeyedList items={list.pendingMine} keyOf={(b) => String(b.key)}>
          {(b) => <BubbleView list={list} bubble={b} mine />}
        </KeyedList>
      </div>
    </section>
  );
}
