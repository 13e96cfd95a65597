// The `memory` page: two tabs over one top bar. The diary shows a strip of
// eleven days, a month sheet with lenses and one day's entries on a stage
// (films played in the film window, a diary entry saved as a picture,
// entries forgotten or deleted, the day erased); "about" shows what she
// knows of the player and her memories in three arcs, each to add to,
// rewrite or forget. The state lives in memory-model.ts; this file draws it.
// Texts from the service are drawn as text.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { convertFileSrc } from '../../bridge';
import { formatLongDate, formatNumber, hasPlayerCopy, localeTag, playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { TextArea } from '../../widgets/text-field';
import { InlineNotice } from '../../widgets/toast';
import { WaitNote } from '../../widgets/waiting';
import { drawDiaryPage } from './diary-page';
import type { ViewHost } from './kept-page';
import {
  activityOf,
  entryDraws,
  arcOf,
  dayClasses,
  DiaryModel,
  formatDay,
  formatDuration,
  isMilestoneDay,
  LENSES,
  mediaId,
  MemoryModel,
  MemoryPageModel,
  monthGrid,
  monthOf,
  observationItem,
  questionnairePortrait,
  stripDays,
  SUBJECTS,
  weekdayNames,
  weekStart,
  type DiaryState,
  type Entry,
  type Memory,
  type Subject,
} from './memory-model';
import './memory.css';
import { useKeyDown } from '../../hooks/use-key-down';

const copy = playerCopy as (key: string, params?: Record<string, string>) => string;
const pad2 = (n: number) => String(n).padStart(2, '0');

function timeOf(created: unknown): string {
  if (typeof created !== 'number') return '';
  const at = new Date(created * 1000);
  return `${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

function streamAddress(path: string): string {
  return `${convertFileSrc('', 'stream')}${path}`;
}

function Tabs({ memory, diary }: { memory: MemoryModel; diary: DiaryModel }) {
  const tab = memory.state.tab;
  return (
    <div class="mm-tabs" role="tablist">
      <button
        type="button"
        role="tab"
        aria-selected={tab === 'calendar'}
        class={`g-chip mm-tab${diary.fresh() ? ' has-news' : ''}`}
        data-action="tab-calendar"
        onClick={() => {
          if (tab === 'calendar') return;
          memory.setTab('calendar');
          void diary.open();
        }}
      >
        {playerCopy('calendar.title')}
      </button>
      <button type="button" role="tab" aria-selected={tab === 'about'} class="g-chip mm-tab" data-action="tab-about" onClick={() => memory.setTab('about')}>
        {playerCopy('memory.arc.user')}
      </button>
    </div>
  );
}

// --- The diary ------------------------------------------------------------------

function Confirmation({ diary, text }: { diary: DiaryModel; text: string }) {
  return (
    <div class="dc-confirm" role="alertdialog">
      <span>{text}</span>
      <button type="button" class="g-chip is-danger" data-action="cal-entry-yes" disabled={diary.state.busy} onClick={() => void diary.confirmed()}>
        {playerCopy('diary.delete')}
      </button>
      <button type="button" class="g-chip" data-action="cal-confirm-no" onClick={() => diary.ask(null)}>
        {playerCopy('cancel')}
      </button>
    </div>
  );
}

function EntryTools({ diary, entry, forget }: { diary: DiaryModel; entry: Entry; forget: boolean }) {
  return (
    <span class="dc-tools">
      {forget && (
        <button type="button" class="g-round" data-action="cal-entry-forget" title={playerCopy('calendar.forget')} onClick={() => diary.ask({ entry: entry.id, forget: true })}>
          <Icon name="undo" />
        </button>
      )}
      <button type="button" class="g-round" data-action="cal-entry-delete" title={playerCopy('diary.delete')} onClick={() => diary.ask({ entry: entry.id, forget: false })}>
        <Icon name="trash" />
      </button>
    </span>
  );
}

function pending(state: DiaryState, entry: Entry): 'forget' | 'delete' | null {
  const c = state.confirm;
  return c && 'entry' in c && c.entry === entry.id ? (c.forget ? 'forget' : 'delete') : null;
}

function milestoneTitle(entry: Entry): string {
  const p = entry.payload;
  const num = (v: unknown) => (typeof v === 'number' ? formatNumber(v) : null);
  switch (p.event) {
    case 'gift': {
      const gift = typeof p.gift === 'string' ? p.gift : '';
      return copy('calendar.milestone.gift', { gift: hasPlayerCopy(`game.gift.${gift}`) ? copy(`game.gift.${gift}`) : gift });
    }
    case 'closer':
      return typeof p.level === 'number' ? `${playerCopy('intimacy')} Lv.${p.level}` : entry.title;
    case 'birthday':
      return num(p.years) ? copy('calendar.milestone.birthday', { years: num(p.years)! }) : entry.title;
    case 'anniversary':
      return num(p.years) ? copy('calendar.milestone.anniversary', { years: num(p.years)! }) : entry.title;
    case 'wake':
      return num(p.days) ? copy('calendar.milestone.wake', { days: num(p.days)! }) : entry.title;
    default:
      return entry.title;
  }
}

interface CaptionProps {
  diary: DiaryModel;
  entry: Entry;
  kicker: string;
  action: string;
  open: () => void;
  label: string;
  confirm: ComponentChildren;
  children?: ComponentChildren;
}

// The text beside a film's or a photo's poster: what it is, when, its title,
// the button that opens it, the delete tool and its confirmation.
function MediaCaption({ diary, entry, kicker, action, open, label, confirm, children }: CaptionProps) {
  return (
    <div class="dc-film-text">
      <header>
        <span class="dc-kicker">{kicker}</span>
        <time class="dc-time">{timeOf(entry.created)}</time>
      </header>
      <h3>{entry.title}</h3>
      {children}
      <button type="button" class="g-secondary dc-play" data-action={action} onClick={open}>
        {label}
      </button>
      <EntryTools diary={diary} entry={entry} forget={false} />
      {confirm}
    </div>
  );
}

// A clip's length as minutes and two-digit seconds, when the entry gives it.
function Length({ seconds }: { seconds: unknown }) {
  if (typeof seconds !== 'number') return null;
  return <span class="dc-length">{`${Math.floor(seconds / 60)}:${pad2(Math.round(seconds % 60))}`}</span>;
}

interface PosterProps {
  action: string;
  label: string;
  open: () => void;
  picture: string | null;
  // A clip shows a play badge and its length when known; a photo neither.
  clip: boolean;
  seconds: unknown;
}

// A film's or a photo's picture, pressed to open it: a plain button around
// the picture's frame.
function Poster({ action, label, open, picture, clip, seconds }: PosterProps) {
  return (
    <button type="button" class="g-plain dc-poster" data-action={action} aria-label={label} onClick={open}>
      <span class="dc-frame">
        {picture && <img alt="" src={picture} />}
        {clip && <Icon name="play" />}
        {clip && <Length seconds={seconds} />}
      </span>
    </button>
  );
}

// An entry that draws (`entryDraws`) as its card.
function EntryCard({ diary, entry, name }: { diary: DiaryModel; entry: Entry; name: string }) {
  const state = diary.state;
  const marked = pending(state, entry);
  const confirm = marked && <Confirmation diary={diary} text={playerCopy(marked === 'forget' ? 'calendar.forgetConfirm' : 'calendar.deleteConfirm')} />;
  const time = <time class="dc-time">{timeOf(entry.created)}</time>;
  if (entry.kind === 'film') {
    if (entry.status !== 'ready') {
      return (
        <article class="dc-card dc-filming" data-entry={entry.id}>
          <Icon name="film" />
          <span class="dc-kicker">✦ {playerCopy('calendar.lens.film')}</span>
          <p>{playerCopy('calendar.film.filming')}</p>
        </article>
      );
    }
    const film = mediaId(entry.media.videoUrl, 'films');
    if (!film) return null;
    const cover = mediaId(entry.media.coverUrl, 'films');
    const play = () => void diary.playFilm(film, state.selected ?? '');
    return (
      <article class="dc-card dc-film" data-entry={entry.id}>
        <Poster action="cal-film" label={entry.title || playerCopy('calendar.film.play')} open={play} picture={cover && streamAddress(`film-cover/${cover}`)} clip seconds={entry.payload.seconds} />
        <MediaCaption diary={diary} entry={entry} kicker={`✦ ${playerCopy('calendar.lens.film')}`} action="cal-film" open={play} label={playerCopy('calendar.film.play')} confirm={confirm}>
          {typeof entry.payload.city === 'string' && <p class="dc-city">{entry.payload.city}</p>}
        </MediaCaption>
      </article>
    );
  }
  if (entry.kind === 'chat_media') {
    const video = entry.payload.kind === 'video';
    const kicker = `✦ ${video ? '视频' : '照片'}`;
    if (entry.status !== 'ready') {
      return (
        <article class="dc-card dc-filming" data-entry={entry.id}>
          <span class="dc-kicker">{kicker}</span>
          <h3>{video ? '录制中' : '拍照中'}</h3>
        </article>
      );
    }
    const media = mediaId(entry.media.videoUrl, 'chat-media') ?? mediaId(entry.media.imageUrl, 'chat-media') ?? mediaId(entry.media.coverUrl, 'chat-media');
    if (!media) return null;
    const asVideo = video && mediaId(entry.media.videoUrl, 'chat-media') !== null;
    const open = () => void diary.showMedia(media, asVideo ? 'video' : 'image');
    return (
      <article class="dc-card dc-film" data-entry={entry.id}>
        <Poster
          action="cal-chat-media"
          label={entry.title || (asVideo ? playerCopy('calendar.film.play') : '查看照片')}
          open={open}
          picture={streamAddress(`${asVideo ? 'chat-media-cover' : 'chat-media-image'}/${encodeURIComponent(media)}`)}
          clip={asVideo}
          seconds={entry.payload.seconds}
        />
        <MediaCaption diary={diary} entry={entry} kicker={kicker} action="cal-chat-media" open={open} label={asVideo ? playerCopy('calendar.film.play') : '查看'} confirm={confirm} />
      </article>
    );
  }
  if (entry.kind === 'milestone') {
    const title = milestoneTitle(entry);
    return (
      <article class="dc-card dc-milestone" data-entry={entry.id}>
        <span class="dc-orb">✦</span>
        <span class="dc-kicker">{playerCopy('calendar.lens.milestone')}</span>
        {time}
        <h3>{title}</h3>
      </article>
    );
  }
  if (entry.kind === 'diary') {
    const day = state.selected ?? '';
    return (
      <article class="dc-card dc-journal" data-entry={entry.id}>
        <header>
          <span class="dc-kicker">{playerCopy('diary.title')}</span>
          {time}
          <span class="dc-tools">
            <button
              type="button"
              class="g-round"
              data-action="cal-image"
              title={playerCopy('diary.saveImage')}
              disabled={state.busy}
              onClick={() => void diary.saveImage(name, () => drawDiaryPage(name, formatDay(localeTag(), day, { dateStyle: 'full' }), entry.body, localeTag()))}
            >
              <Icon name="download" />
            </button>
          </span>
          <EntryTools diary={diary} entry={entry} forget={false} />
        </header>
        <p class="dc-body">{entry.body}</p>
        {confirm}
      </article>
    );
  }
  if (entry.kind === 'episode' || entry.kind === 'fact_log') {
    const body = entry.body;
    return (
      <article class="dc-card dc-note" data-entry={entry.id}>
        <header>
          <span class="dc-kicker">{playerCopy(entry.kind === 'episode' ? 'calendar.kind.episode' : 'calendar.kind.fact')}</span>
          {entry.kind === 'fact_log' && entry.payload.action === 'revise' && <span class="dc-tag">{playerCopy('calendar.fact.revise')}</span>}
          {time}
          <EntryTools diary={diary} entry={entry} forget={true} />
        </header>
        {entry.kind === 'episode' && entry.title && <h3>{entry.title}</h3>}
        {body && <p class="dc-body">{body}</p>}
        {confirm}
      </article>
    );
  }
  if (entry.kind === 'activity') return <ActivityCard diary={diary} entry={entry} />;
  return (
    <article class="dc-card" data-entry={entry.id} aria-label={entry.title || undefined}>
      <header>
        {entry.title && <span class="dc-kicker">{entry.title}</span>}
        {time}
      </header>
      {entry.body && <p class="dc-body">{entry.body}</p>}
    </article>
  );
}

function ActivityCard({ diary, entry }: { diary: DiaryModel; entry: Entry }) {
  const { apps, total } = activityOf(entry);
  const tag = localeTag();
  const s = diary.state;
  const largest = Math.max(1, ...apps.map((a) => a.minutes));
  const spans = s.spans?.day === s.selected ? s.spans.list : [];
  return (
    <article class="dc-card dc-activity" data-entry={entry.id}>
      <button type="button" class="g-plain dc-activity-sum" data-action="cal-expand" aria-expanded={s.expanded} onClick={() => void diary.expand()}>
        <strong>{playerCopy('diary.activity')}</strong> · {playerCopy('diary.activityTotal', { duration: formatDuration(total, tag) })}
        <span class="dc-time">{apps.slice(0, 3).map((a) => a.app).join(' · ')}</span>
      </button>
      {s.expanded && (
        <div class="dc-activity-more">
          <ul class="dc-apps">
            {apps.slice(0, 8).map((a) => (
              <li key={a.app}>
                <span>{a.app}</span>
                <span class="dc-bar" style={{ width: `${Math.max(4, Math.round((a.minutes / largest) * 100))}%` }} />
                <span>{formatDuration(a.minutes, tag)}</span>
              </li>
            ))}
          </ul>
          {spans.length > 0 && (
            <ol class="dc-spans">
              {spans.map((span, i) => (
                <li key={i}>
                  <time>{`${timeOf(span.start)}–${timeOf(span.end)}`}</time> <strong>{span.app}</strong> {span.title}
                </li>
              ))}
            </ol>
          )}
        </div>
      )}
    </article>
  );
}

function Strip({ diary }: { diary: DiaryModel }) {
  const s = diary.state;
  const tag = localeTag();
  return (
    <div class="dc-strip">
      <button type="button" class="g-round dc-arrow" data-action="cal-strip" aria-label={playerCopy('calendar.earlier')} onClick={() => diary.moveStrip(-7)}>
        <Icon name="back" />
      </button>
      <ol>
        {stripDays(s.stripLast).map((day) => {
          const summary = diary.summary(day);
          return (
            <li key={day}>
              <button
                type="button"
                class={['g-option', 'dc-day', ...dayClasses(day, summary, s.lens, s.today, s.selected)].join(' ')}
                data-day={day}
                disabled={day > s.today}
                style={summary?.mood ? { '--mood': `var(--t-mood-${summary.mood})` } : undefined}
                onClick={() => void diary.select(day)}
              >
                {day === s.today && <span class="dc-star">✦</span>}
                <small>{formatDay(tag, day, { weekday: 'narrow' })}</small>
                <strong>{Number(day.slice(8))}</strong>
                <span class="dc-mark">{isMilestoneDay(summary, s.lens) ? '★' : ''}</span>
              </button>
            </li>
          );
        })}
      </ol>
      <button type="button" class="g-round dc-arrow" data-action="cal-strip" aria-label={playerCopy('calendar.later')} disabled={s.stripLast >= s.today} onClick={() => diary.moveStrip(7)}>
        <Icon name="forward" />
      </button>
      {(s.selected !== s.today || s.stripLast !== s.today) && (
        <button type="button" class="g-chip" data-action="cal-today" onClick={() => diary.goToday()}>
          {playerCopy('calendar.today')}
        </button>
      )}
    </div>
  );
}

// Picking a day in the sheet closes it at once; the day loads behind it.
function pickDay(diary: DiaryModel, day: string): void {
  diary.toggleSheet(false);
  void diary.select(day);
}

function Sheet({ diary }: { diary: DiaryModel }) {
  const s = diary.state;
  const tag = localeTag();
  const month = s.sheetMonth ?? monthOf(s.today);
  const first = weekStart(tag);
  const grid = monthGrid(month, first);
  return (
    <>
      <div class="dc-scrim" data-action="cal-sheet-close" onClick={() => diary.toggleSheet(false)} />
      <div class="dc-sheet" role="dialog" aria-modal="true">
        <header>
          <button type="button" class="g-round" data-action="cal-month" aria-label={playerCopy('calendar.prevMonth')} disabled={month <= diary.earliestMonth()} onClick={() => diary.showMonth(-1)}>
            <Icon name="back" />
          </button>
          <h2>{formatDay(tag, `${month}-01`, { month: 'long', year: 'numeric' })}</h2>
          <button type="button" class="g-round" data-action="cal-month" aria-label={playerCopy('calendar.nextMonth')} disabled={month >= monthOf(s.today)} onClick={() => diary.showMonth(1)}>
            <Icon name="forward" />
          </button>
          <button type="button" class="g-round" data-action="cal-sheet-toggle" aria-label={playerCopy('cancel')} onClick={() => diary.toggleSheet(false)}>
            <Icon name="close" />
          </button>
        </header>
        {s.onThisDay.length > 0 && (
          <div class="dc-on-this-day">
            <span>{playerCopy('diary.onThisDay')}</span>
            {s.onThisDay.map((day) => (
              <button type="button" class="g-chip" key={day} onClick={() => pickDay(diary, day)}>
                {formatDay(tag, day, { dateStyle: 'medium' })}
              </button>
            ))}
          </div>
        )}
        <div class="dc-grid" data-week-start={first}>
          {weekdayNames(tag, first).map((n, i) => (
            <span class="dc-weekday" key={`w${i}`}>
              {n}
            </span>
          ))}
          {Array.from({ length: grid.blanks }, (_, i) => (
            <span class="dc-blank" key={`b${i}`} />
          ))}
          {grid.days.map((day) => {
            const summary = diary.summary(day);
            return (
              <button
                type="button"
                key={day}
                data-day={day}
                class={['g-option', 'dc-cell', ...dayClasses(day, summary, s.lens, s.today, s.selected)].join(' ')}
                disabled={day > s.today}
                style={summary?.mood ? { '--mood': `var(--t-mood-${summary.mood})` } : undefined}
                onClick={() => pickDay(diary, day)}
              >
                {Number(day.slice(8))}
                {isMilestoneDay(summary, s.lens) && <span class="dc-badge">★</span>}
              </button>
            );
          })}
        </div>
        <div class="dc-lenses" role="radiogroup">
          {LENSES.map((lens) => (
            <button type="button" class="g-chip" role="radio" aria-checked={s.lens === lens} key={lens} data-action="cal-lens" data-lens={lens} onClick={() => diary.setLens(lens)}>
              {copy(`calendar.lens.${lens}`)}
            </button>
          ))}
        </div>
      </div>
    </>
  );
}

function Stage({ diary, name }: { diary: DiaryModel; name: string }) {
  const s = diary.state;
  const tag = localeTag();
  const day = s.selected ?? s.today;
  const record = s.detail?.day === day ? s.detail.record : null;
  const loaded = s.detail?.day === day;
  const mood = record?.mood ?? diary.summary(day)?.mood ?? null;
  const drawn = (record?.entries ?? []).filter(entryDraws);
  const cards = drawn.map((entry) => <EntryCard key={entry.id} diary={diary} entry={entry} name={name} />);
  const shown = drawn.length > 0;
  const peek = (other: string | null | undefined, side: 'prev' | 'next') => (
    <button type="button" class={`g-option dc-peek dc-peek-${side}${other ? '' : ' is-empty'}`} aria-hidden={other ? undefined : 'true'} tabIndex={other ? undefined : -1} title={other ? formatDay(tag, other, { dateStyle: 'full' }) : undefined} onClick={() => other && void diary.select(other)}>
      {other ? formatDay(tag, other, { month: 'short', day: 'numeric' }) : ''}
      {other && diary.summary(other)?.mood && <i class="dc-peek-dot" style={{ '--mood': `var(--t-mood-${diary.summary(other)!.mood})` }} />}
    </button>
  );
  return (
    <div class="dc-stage">
      {peek(loaded ? s.detail?.prev : null, 'prev')}
      <section class="dc-canvas" data-mood={mood ?? undefined} style={mood ? { '--mood': `var(--t-mood-${mood})` } : undefined}>
        <header>
          <h2 data-day={day}>{formatDay(tag, day, { dateStyle: 'full' })}</h2>
          {mood && <span class="dc-mood">{copy(`calendar.mood.${mood}`)}</span>}
          {shown && (
            <button type="button" class="g-chip dc-erase" data-action="cal-erase" onClick={() => diary.ask({ day: true })}>
              {playerCopy('calendar.erase')}
            </button>
          )}
          {record?.headline && <p class="dc-headline">{record.headline}</p>}
          {s.confirm && 'day' in s.confirm && <Confirmation diary={diary} text={playerCopy('calendar.eraseConfirm')} />}
        </header>
        <div class="dc-entries">
          {!loaded ? (
            <span class="dc-dots" aria-busy="true">
              ···
            </span>
          ) : shown ? (
            cards
          ) : (
            <p class="dc-empty">
              <span>✦</span> {playerCopy('calendar.dayEmpty')}
            </p>
          )}
        </div>
        {loaded && shown && (
          <footer>
            <button type="button" class="g-secondary" data-action="cal-talk" onClick={() => void diary.talk()}>
              {playerCopy('calendar.talk')}
            </button>
          </footer>
        )}
      </section>
      {peek(loaded ? s.detail?.next : null, 'next')}
    </div>
  );
}

function DiaryView({ diary, memory, name, metDays }: { diary: DiaryModel; memory: MemoryModel; name: string; metDays: number | null }) {
  const s = diary.state;
  const tag = localeTag();
  const month = s.sheetMonth ?? (s.selected ? monthOf(s.selected) : monthOf(s.today));
  const stats = [
    metDays !== null ? playerCopy('diary.stat.met', { count: formatNumber(metDays) }) : null,
    s.total !== null ? playerCopy('calendar.stat.total', { count: formatNumber(s.total) }) : null,
    s.streak !== null && s.streak > 0 ? playerCopy('diary.stat.streak', { count: formatNumber(s.streak) }) : null,
  ].filter(Boolean);
  const cached = Object.keys(s.months).length > 0;
  return (
    <section class="g-page mm-page" data-page="memory" data-key="memory-calendar">
      <div class="mm-top">
        <button type="button" class="g-plain dc-month" data-action="cal-sheet-toggle" onClick={() => diary.toggleSheet()}>
          {formatDay(tag, `${month}-01`, { month: 'long', year: 'numeric' })}
          {s.lens !== 'all' && <span class="dc-lens-name">{copy(`calendar.lens.${s.lens}`)}</span>}
          <Icon name="down" />
        </button>
        <span class="mm-stats">{stats.join(' · ')}</span>
        <Tabs memory={memory} diary={diary} />
      </div>
      {s.failed && !cached ? (
        <p class="mm-failed">{playerCopy('game.connectionFailed')}</p>
      ) : cached ? (
        <>
          <Strip diary={diary} />
          <Stage diary={diary} name={name} />
          {s.sheetOpen && <Sheet diary={diary} />}
        </>
      ) : (
        <span class="dc-dots" aria-busy="true">
          ···
        </span>
      )}
    </section>
  );
}

// --- About ------------------------------------------------------------------------

function MemoryCard({ memory, model, editing }: { memory: Memory; model: MemoryModel; editing: boolean }) {
  const footer = (
    <footer>
      {memory.written !== null && <time>{formatLongDate(memory.written)}</time>}
      <span>{playerCopy(memory.manual ? 'memory.manual' : 'memory.fromChat')}</span>
    </footer>
  );
  return editing ? (
    <div class="mm-card is-editing" data-memory={memory.id}>
      <button type="button" class="g-plain mm-card-text" data-action="revise" onClick={() => model.revise(memory)}>
        <p>{memory.text}</p>
        {footer}
      </button>
      <button type="button" class="g-round mm-forget" data-action="forget" aria-label={playerCopy('memory.delete')} onClick={() => void model.forget(memory.id)}>
        <Icon name="close" />
      </button>
    </div>
  ) : (
    <div class="mm-card" data-memory={memory.id}>
      <p>{memory.text}</p>
      {footer}
    </div>
  );
}

function AddPill({ model, subject }: { model: MemoryModel; subject: Subject | null }) {
  return (
    <button type="button" class="g-chip mm-add" data-action="add" data-subject={subject ?? undefined} title={subject ? undefined : playerCopy('memory.addTitle')} onClick={() => model.add(subject)}>
      <Icon name="plus" /> {playerCopy('memory.addSomething')}
    </button>
  );
}

function AboutView({ memory, diary, name, metAt, metDays }: { memory: MemoryModel; diary: DiaryModel; name: string; metAt: number | null; metDays: number | null }) {
  const s = memory.state;
  if (s.memories === null) {
    return (
      <section class="g-page mm-page" data-page="memory" data-key="memory-loading">
        <div class="mm-top">
          <span />
          <Tabs memory={memory} diary={diary} />
        </div>
        <WaitNote since={s.waitingSince ?? performance.now()} />
      </section>
    );
  }
  if (s.arc) {
    const list = arcOf(s.memories, s.arc);
    return (
      <section class="g-page mm-page" data-page="memory" data-key={`memory-arc-${s.arc}`}>
        <div class="mm-top">
          <button type="button" class="g-round" data-action="arc-back" aria-label={playerCopy('cancel')} onClick={() => memory.openArc(null)}>
            <Icon name="back" />
          </button>
          <h1>{copy(`memory.arc.${s.arc}`)}</h1>
          <span class="mm-count">{formatNumber(list.length)}</span>
          <span class="mm-grow" />
          <button type="button" class="g-secondary" data-action="edit" onClick={() => memory.toggleEditing()}>
            {playerCopy(s.editing ? 'memory.done' : 'memory.edit')}
          </button>
          <AddPill model={memory} subject={s.arc} />
        </div>
        {list.length ? (
          <div class="mm-list">
            {list.map((m) => (
              <MemoryCard key={m.id} memory={m} model={memory} editing={s.editing} />
            ))}
          </div>
        ) : (
          <p class="mm-empty">
            <span>✦</span> <AddPill model={memory} subject={s.arc} />
          </p>
        )}
      </section>
    );
  }
  const nickname = s.nickname.trim();
  const monogram = nickname ? [...nickname].slice(0, 2).join('').toUpperCase() : 'T';
  const { tagline, summary } = questionnairePortrait(s.answers, localeTag());
  return (
    <section class="g-page mm-page" data-page="memory" data-key="memory-overview">
      <div class="mm-top">
        <h1>{playerCopy('memory.arc.user')}</h1>
        {metAt !== null && (
          <span class="mm-stats">
            {playerCopy('memory.met', { date: formatLongDate(metAt) })}
            {metDays !== null && ` · ${playerCopy('diary.stat.met', { count: formatNumber(metDays) })}`}
          </span>
        )}
        <span class="mm-grow" />
        <AddPill model={memory} subject={null} />
        <Tabs memory={memory} diary={diary} />
      </div>
      <div class="mm-banner">
        <span class="mm-monogram">{monogram}</span>
        <div>
          <h2>{nickname}</h2>
          {tagline && <p class="mm-tagline">{tagline}</p>}
          {summary && <p class="mm-summary">{summary}</p>}
        </div>
      </div>
      {s.portrait && (
        <article class="mm-portrait">
          <h3>✦ {playerCopy('memory.portrait.title', { name })}</h3>
          {s.portrait.written !== null && <time>{playerCopy('memory.portrait.written', { date: formatLongDate(s.portrait.written) })}</time>}
          <p>{s.portrait.text}</p>
        </article>
      )}
      <h2 class="mm-arcs-title">{playerCopy('memory.arcs')}</h2>
      <div class="mm-arcs">
        {SUBJECTS.map((subject) => {
          const list = arcOf(s.memories ?? [], subject);
          const head = (
            <header>
              <h3>{copy(`memory.arc.${subject}`)}</h3>
              <span class="mm-count">{formatNumber(list.length)}</span>
            </header>
          );
          return list.length ? (
            <button type="button" key={subject} class="g-option mm-drawer" data-action="arc" data-subject={subject} onClick={() => memory.openArc(subject)}>
              {head}
              {list.slice(0, 2).map((m) => (
                <p key={m.id}>{m.text}</p>
              ))}
            </button>
          ) : (
            <div key={subject} class="g-option mm-drawer is-empty" data-subject={subject}>
              {head}
              <AddPill model={memory} subject={subject} />
            </div>
          );
        })}
      </div>
      {s.observations.length > 0 && (
        <article class="mm-apps">
          <h3>✦ {playerCopy('memory.apps.title')}</h3>
          <ul>
            {s.observations.map((line, i) => {
              const item = observationItem(line);
              return (
                <li key={i}>
                  <span class="mm-mark">✦</span>
                  {item.label ? (
                    <span>
                      <strong>{item.label}</strong>
                      <br />
                      {item.text}
                    </span>
                  ) : (
                    <span>{item.text}</span>
                  )}
                </li>
              );
            })}
          </ul>
        </article>
      )}
    </section>
  );
}

function NoteSheet({ memory }: { memory: MemoryModel }) {
  const sheet = memory.state.sheet;
  const box = useRef<HTMLTextAreaElement>(null);
  // A blank save keeps the sheet: the keyboard goes back to the box.
  useEffect(() => {
    if (sheet?.blank) box.current?.focus();
  }, [sheet?.blank]);
  if (!sheet) return null;
  return (
    <>
      <div class="mm-backdrop" data-action="sheet-cancel" onClick={() => memory.closeSheet()} />
      <form
        class="mm-note"
        data-key={`memory-note-${sheet.memory ?? 'new'}`}
        onSubmit={(event) => {
          event.preventDefault();
          void memory.save();
        }}
      >
        <h2>{playerCopy(sheet.memory ? 'memory.editTitle' : 'memory.addTitle')}</h2>
        <TextArea
          class="g-field"
          name="text"
          rows={3}
          maxLength={2000}
          autoFocus
          inputRef={box}
          invalid={sheet.blank}
          defaultValue={sheet.text}
          label={playerCopy(sheet.memory ? 'memory.editTitle' : 'memory.addTitle')}
          onEdit={(field) => memory.typed(field.value)}
        />
        <InlineNotice class="mm-note-blank" text={sheet.blank ? playerCopy('memory.addSomething') : ''} />
        <div class="mm-note-buttons">
          <button type="button" class="g-secondary" data-action="sheet-cancel" onClick={() => memory.closeSheet()}>
            {playerCopy('cancel')}
          </button>
          <button type="submit" class="g-primary" disabled={memory.state.saving}>
            {playerCopy('profile.save')}
          </button>
        </div>
      </form>
    </>
  );
}

// The page's state, made once for the game view and kept by it.
export function createMemoryPage(host: ViewHost): MemoryPageModel {
  return new MemoryPageModel(host);
}

export interface MemoryPageProps {
  page: MemoryPageModel;
  name: string;
}

export function MemoryPage({ page, name }: MemoryPageProps) {
  const { memory, diary } = page;
  const { metAt, metDays } = page.met();

  // The arrows step through the days, Escape closes the sheet.
  useKeyDown(
    (event) => {
      if (memory.state.tab !== 'calendar' || event.defaultPrevented || event.altKey || event.metaKey || event.ctrlKey) return;
      if (Object.keys(diary.state.months).length === 0 || document.visibilityState !== 'visible') return;
      if (event.key === 'Escape' && diary.state.sheetOpen) {
        diary.toggleSheet(false);
        return;
      }
      const target = event.target as HTMLElement | null;
      const typing = !!target && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
      if (typing || diary.state.sheetOpen) return;
      if (event.key === 'ArrowLeft') diary.step(-1);
      else if (event.key === 'ArrowRight') diary.step(1);
    },
    { on: 'document' },
  );

  return (
    <>
      {memory.state.tab === 'calendar' ? (
        <DiaryView diary={diary} memory={memory} name={name} metDays={metDays} />
      ) : (
        <AboutView memory={memory} diary={diary} name={name} metAt={metAt} metDays={metDays} />
      )}
      <NoteSheet memory={memory} />
    </>
  );
}
