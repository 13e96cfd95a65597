// The scrolling conversation: one wrapper per shown turn (its player line,
// her lines or film card, its media card), the player's echoed lines not yet
// tied to a turn, the history head and the button for older turns. Each
// wrapper skips layout and paint while off screen (`content-visibility`),
// remembering its last height, so a long conversation costs what is seen.
import { Component } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { Bubble, ChatEntry, ChatList, FilmRecord, Mark, MediaRecord } from './chat-list';
import { formatDuration } from './chat-list';

const AT_BOTTOM_PX = 24;
const AT_TOP_PX = 2;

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

// The film issue brings the commands behind the cards; until then a press
// tells the player that it did not work.
function cardUnavailable(event: string, id: string, onFailure: (text: string) => void) {
  logEvent('conversation', event, id, { error: errorMessage(new Error('unavailable')) }, 'warn');
  onFailure(playerCopy('game.operationFailed'));
}

function FilmCard({ film, mark, onFailure }: { film: FilmRecord; mark: Mark; onFailure: (t: string) => void }) {
  return (
    <button
      type="button"
      class={`chat-film${markClass(mark)}`}
      aria-label={film.summary}
      onClick={() => cardUnavailable('moment_play_failed', film.id, onFailure)}
    >
      <span class="chat-film-shot">
        <span class="chat-film-play">▶</span>
        <span class="chat-film-time">{formatDuration(film.seconds)}</span>
      </span>
      <span class="chat-film-summary">{film.summary}</span>
    </button>
  );
}

export const MEDIA_TEXTS = { recording: '录制中', shooting: '拍照中', video: '视频', photo: '照片' } as const;

function MediaCard({ media, mark, onFailure }: { media: MediaRecord; mark: Mark; onFailure: (t: string) => void }) {
  const video = media.kind === 'video';
  if (media.status !== 'ready') {
    return (
      <div class={`chat-film chat-media is-pending${markClass(mark)}`}>
        <div class="chat-media-pending">
          <span class="chat-media-pulse" />
          <span>{video ? MEDIA_TEXTS.recording : MEDIA_TEXTS.shooting}</span>
        </div>
      </div>
    );
  }
  const label = media.caption || (video ? MEDIA_TEXTS.video : MEDIA_TEXTS.photo);
  return (
    <div class={`chat-film chat-media${markClass(mark)}`}>
      <button
        type="button"
        class="chat-media-open"
        aria-label={label}
        onClick={() => cardUnavailable('chat_media_open_failed', media.id, onFailure)}
      >
        <span class="chat-film-shot">
          {video && <span class="chat-film-play">▶</span>}
          {video && media.seconds !== 0 && <span class="chat-film-time">{formatDuration(media.seconds)}</span>}
        </span>
      </button>
      <button
        type="button"
        class="chat-media-delete"
        title={playerCopy('diary.delete')}
        aria-label={playerCopy('diary.delete')}
        onClick={() => cardUnavailable('chat_media_delete_failed', media.id, onFailure)}
      >
        🗑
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
}

// A turn redraws only when it changed: with a long conversation shown, a
// new line must not walk every turn's elements.
class TurnBox extends Component<TurnProps> {
  override shouldComponentUpdate(next: TurnProps) {
    return next.entry !== this.props.entry || next.version !== this.props.version;
  }
  override render() {
    return <TurnView list={this.props.list} entry={this.props.entry} onFailure={this.props.onFailure} />;
  }
}

export interface ChatThreadProps {
  list: ChatList;
  aiName: string | null;
  onMore: () => void;
  onTop: () => void;
  onFailure: (text: string) => void;
}

export function ChatThread({ list, aiName, onMore, onTop, onFailure }: ChatThreadProps) {
  const thread = useRef<HTMLElement>(null);
  const messages = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ id: string; top: number } | null>(null);
  const turns = list.turns();

  // Before a reveal step lands, note where the first shown turn stands.
  const first = turns[0];
  if (list.revealing && first && messages.current) {
    const node = messages.current.querySelector<HTMLElement>(`[data-turn="${CSS.escape(first.id)}"]`);
    if (node) anchor.current = { id: first.id, top: node.getBoundingClientRect().top };
  }

  useLayoutEffect(() => {
    const box = thread.current;
    if (!box) return;
    if (list.anchorReveal && anchor.current) {
      // The older turns went in above: keep the text that was read in place.
      list.anchorReveal = false;
      const node = messages.current?.querySelector<HTMLElement>(`[data-turn="${CSS.escape(anchor.current.id)}"]`);
      const moved = node ? node.getBoundingClientRect().top - anchor.current.top : 0;
      if (Math.abs(moved) > 0.5) box.scrollTop += moved;
      anchor.current = null;
    } else if (list.stickToBottom) {
      box.scrollTop = box.scrollHeight;
    }
    const scrollable = box.scrollHeight - box.clientHeight > 1 || (list.shownCount() > 0 && list.olderRemain());
    box.classList.toggle('is-scrollable', scrollable);
  });

  const atTop = () => (thread.current?.scrollTop ?? 0) <= AT_TOP_PX;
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
        list.stickToBottom = box.scrollHeight - box.scrollTop - box.clientHeight < AT_BOTTOM_PX;
        if (atTop() && list.olderRemain()) onTop();
      }}
      onWheel={(event) => {
        if (event.deltaY >= 0 || (canScroll() && !atTop())) return;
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
        ⌃ {playerCopy('chat.more')}
      </button>
      <div class="chat-messages" ref={messages}>
        {turns.map((entry) => (
          <TurnBox key={entry.id} list={list} entry={entry} version={entry.version} onFailure={onFailure} />
        ))}
        {list.pendingMine.map((b) => (
          <BubbleView key={b.key} list={list} bubble={b} mine />
        ))}
      </div>
    </section>
  );
}
