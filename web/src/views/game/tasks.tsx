// The tasks page: the character's tasks by group beside the selected task's
// thread, where the player writes to her about it or starts a new task by
// writing. The state and its rules live in tasks-model.ts; this draws it.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';

import { invoke } from '../../bridge';
import { localeTag, playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { gamePageTitle } from '../../widgets/game-pages';
import { TextArea } from '../../widgets/text-field';
import { WaitEmpty, WaitNote } from '../../widgets/waiting';
import './tasks.css';
import {
  COMPOSER_LIMIT,
  IDEA_LOOP_SECONDS,
  ideaRows,
  NARROW_WIDTH,
  type Said,
  type Task,
  TasksModel,
  type TasksPorts,
  grouped,
  runText,
  scheduleText,
  stoppable,
} from './tasks-model';

// A thread within this distance of its bottom follows new lines.
const PINNED_PX = 48;
const LATEST_PX = 96;
const OLDER_PX = 160;

const GROUP_TITLES = {
  waiting: 'tasks.groupWaiting',
  working: 'tasks.groupWorking',
  kept: 'tasks.groupKept',
  done: 'tasks.groupDone',
} as const;

export interface TasksPageProps {
  character: string | null;
  version: number | null;
  // The character's name, when known.
  name: string | null;
  notify(text: string, kind: 'error' | 'info'): void;
}

const narrowNow = () => window.innerWidth <= NARROW_WIDTH;

export function bridgeTasksPorts(notify: TasksPageProps['notify']): TasksPorts {
  return {
    list: (character) => invoke('tasks_list', { character }),
    thread: (task, before) => invoke('tasks_thread', { task, before }),
    seen: (task) => invoke('tasks_seen', { task }),
    say: (character, task, text) => invoke('tasks_say', { character, task, text }) as Promise<Said>,
    presented: (character, turn) => invoke('tasks_presented', { character, turn }),
    stop: (run) => invoke('tasks_stop', { run }),
    warn: (event, error) => logEvent('app', event, null, { error }, 'warn'),
    sendFailed: () => notify(playerCopy('sendFailed'), 'error'),
    now: () => Date.now() / 1000,
    narrow: narrowNow,
    visible: () => document.visibilityState === 'visible',
  };
}

function subtitle(task: Task, now: number): string {
  if (task.status === 'dropped') return playerCopy('tasks.dropped');
  const format = { locale: localeTag(), everyDay: playerCopy('tasks.everyDay') };
  const schedule = task.status === 'active' ? scheduleText(task.line, now, format) : '';
  if (schedule) return schedule;
  if (task.line?.next) return task.line.next;
  return task.run ? runText(task.run, (key) => playerCopy(key)) : '';
}

function dayHeading(at: number): string {
  const date = new Date(at * 1000);
  const thisYear = date.getFullYear() === new Date().getFullYear();
  return new Intl.DateTimeFormat(localeTag(), {
    month: 'long',
    day: 'numeric',
    weekday: 'long',
    year: thisYear ? undefined : 'numeric',
  }).format(date);
}

// The suggestions of an empty new thread, each row holding its ideas twice so
// that it scrolls on without a seam; the copy is for the eye only.
function Ideas({ rows, onPick }: { rows: string[][]; onPick(idea: string): void }) {
  return (
    <div class="tk-ideas">
      {rows.map((row, r) => (
        <div class="tk-idea-row" key={r} style={{ '--loop': `${row.length * IDEA_LOOP_SECONDS}s` }}>
          <div class="tk-idea-track">
            {[false, true].map((copy) => (
              <div class="tk-idea-set" key={String(copy)} data-copy={copy ? '' : undefined} aria-hidden={copy ? 'true' : undefined}>
                {row.map((idea, i) => (
                  <button
                    type="button"
                    key={i}
                    class="g-chip tk-idea"
                    data-action="idea"
                    tabIndex={copy ? -1 : undefined}
                    onClick={() => onPick(idea)}
                  >
                    {idea}
                  </button>
                ))}
              </div>
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}

// The failed state of the list or the thread, with its retry.
function Unreachable({ since, onRetry }: { since: number; onRetry(): void }) {
  return (
    <WaitEmpty text={playerCopy('game.connectionFailed')} since={since} failed>
      <button type="button" class="g-secondary" data-action="retry" onClick={onRetry}>
        {playerCopy('game.retry')}
      </button>
    </WaitEmpty>
  );
}

export function TasksPage(props: TasksPageProps) {
  const notify = useRef(props.notify);
  notify.current = props.notify;
  const latestProps = useRef(props);
  latestProps.current = props;
  const model = useMemo(() => new TasksModel(bridgeTasksPorts((text, kind) => notify.current(text, kind))), []);
  const [, redraw] = useReducer((n: number, _: undefined) => n + 1, 0);
  const [draft, setDraft] = useState('');
  const [narrow, setNarrow] = useState(narrowNow);
  const [since] = useState(() => performance.now());
  const [latest, setLatest] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const thread = useRef<HTMLDivElement>(null);
  // Whether the next drawing scrolls the thread to its newest line whatever
  // its place, the thread's distance from its bottom just before this
  // drawing (older lines coming in above keep the player's place), and the
  // height it was last drawn at.
  const stick = useRef(true);
  const fromBottom = useRef<number | null>(null);
  const drawnHeight = useRef(0);
  const ideas = useMemo(() => ideaRows(playerCopy('tasks.ideas')), []);
  const showLatest = (el: HTMLElement) => setLatest(el.scrollHeight - el.scrollTop - el.clientHeight > LATEST_PX);

  useEffect(() => {
    const off = model.subscribe(() => redraw(undefined));
    model.sync(latestProps.current.character, latestProps.current.version);
    model.opened();
    const visible = () => model.shownAgain();
    const resized = () => {
      const now = narrowNow();
      setNarrow(now);
      if (!now) model.widened();
    };
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('resize', resized);
    return () => {
      off();
      model.closed();
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('resize', resized);
    };
  }, [model]);

  useEffect(() => model.sync(props.character, props.version), [model, props.character, props.version]);

  const s = model.state;
  const entries = model.shownEntries();
  const awaiting = model.awaiting();

  // Read while drawing, before the new lines are in: a scroll whose event
  // has not come yet counts as well.
  const drawn = thread.current;
  fromBottom.current = drawn ? drawn.scrollHeight - drawn.scrollTop - drawn.clientHeight : null;

  // A new selection, and a thread shown for the first time, open at the
  // newest line.
  const shownKey = s.threadState === 'shown' ? s.selected : '';
  useLayoutEffect(() => {
    stick.current = true;
    drawnHeight.current = 0;
  }, [s.selected, shownKey]);

  // After every drawing: a thread that was within reach of its bottom (or
  // is asked to stick) scrolls to it, any other keeps its distance from the
  // bottom; a thread too short to scroll up to its older lines asks for them
  // itself.
  useLayoutEffect(() => {
    const el = thread.current;
    if (!el) return;
    // Only a change of the content moves the view: a smooth scroll to the
    // latest line runs on through the drawings it causes.
    if (el.scrollHeight !== drawnHeight.current) {
      drawnHeight.current = el.scrollHeight;
      const bottom = el.scrollHeight - el.clientHeight;
      const distance = fromBottom.current;
      const pinned = stick.current || distance === null || distance <= PINNED_PX;
      el.scrollTop = pinned ? bottom : bottom - distance;
      stick.current = false;
    }
    // Not only on scrolling: another thread, or one grown or cut short,
    // may have nothing left below.
    showLatest(el);
    if (s.more && !s.loadingOlder && s.threadState === 'shown' && el.scrollTop <= OLDER_PX) void model.loadOlder();
  });

  // Selecting a task hands the keyboard to the composer on the next frame.
  useEffect(() => {
    if (s.selected === '') return;
    const frame = requestAnimationFrame(() => {
      if (model.state.active && model.state.selected === s.selected && model.state.character) field.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [model, s.selected]);

  const onScroll = () => {
    const el = thread.current;
    if (!el) return;
    showLatest(el);
    if (el.scrollTop <= OLDER_PX) void model.loadOlder();
  };

  const send = async () => {
    const text = draft;
    if (!model.canSend(text)) return;
    setDraft('');
    if (field.current) field.current.value = '';
    stick.current = true;
    const back = await model.send(text);
    if (back !== null && field.current && field.current.value === '') {
      field.current.value = back;
      setDraft(back);
    }
  };

  // A suggestion goes into the composer, the caret after it.
  const pick = (idea: string) => {
    const el = field.current;
    if (!el || el.disabled) return;
    el.value = idea;
    setDraft(idea);
    el.focus();
    el.setSelectionRange(idea.length, idea.length);
  };

  const now = Date.now() / 1000;
  const isNew = s.selected === 'new';
  const hero = isNew && entries.length === 0 && awaiting === 0 && s.listState === 'shown';
  const blank = s.listState === 'shown' && s.tasks.length === 0;
  const task = model.current();
  const title = isNew ? playerCopy('tasks.new') : (task?.title ?? '');
  const status =
    task?.status === 'dropped'
      ? playerCopy('tasks.dropped')
      : task?.kind === 'work' && task.run
        ? runText(task.run, (key) => playerCopy(key))
        : task
          ? subtitle(task, now)
          : '';
  // A list that failed says so where the list would be; the thread's own
  // failure shows in the thread.
  const listFailed = s.listState === 'unreachable';
  const failed = s.threadState === 'unreachable' && s.selected !== '' && s.selected !== 'new';
  const loading = s.listState === 'loading' || (s.selected !== '' && s.threadState === 'loading');
  const retry = () => {
    void model.loadList(false);
    if (s.selected !== '' && s.selected !== 'new') void model.loadThread(false);
  };
  const placeholder = props.name ? playerCopy('messageTo', { name: props.name }) : playerCopy('message');
  const canSend = model.canSend(draft);

  let lastDay = '';
  return (
    <section
      class={[
        'g-page',
        'tk-page',
        s.selected !== '' && 'has-selection',
        hero && 'is-hero',
        blank && 'is-blank',
        listFailed && 'is-failed',
        s.listState === 'loading' && s.selected === '' && 'is-waiting',
      ]
        .filter(Boolean)
        .join(' ')}
      data-page="tasks"
      data-pane={narrow ? s.pane : 'both'}
      key="tasks"
    >
      <h1 class="g-page-title">{gamePageTitle('tasks')}</h1>
      <div class="tk-body">
        <nav class="tk-list" aria-label={gamePageTitle('tasks')}>
          <button
            type="button"
            class="g-option tk-new"
            data-action="new"
            aria-current={isNew ? 'true' : undefined}
            onClick={() => {
              if (!isNew) return model.select('new');
              model.detail();
              field.current?.focus();
            }}
          >
            {playerCopy('tasks.new')}
          </button>
          {listFailed && <Unreachable since={since} onRetry={retry} />}
          {/* A narrow window shows the list alone: it waits there, not in
              the hidden detail. */}
          {narrow && s.listState === 'loading' && <WaitNote since={since} />}
          {grouped(s.tasks).map(({ group, tasks }) => (
            <div class="tk-group" key={group} data-group={group}>
              <h2>{playerCopy(GROUP_TITLES[group])}</h2>
              {tasks.map((t) => (
                <button
                  type="button"
                  key={t.id}
                  class={['g-option', 'tk-task', t.id === s.selected && 'is-selected', group === 'done' && 'is-done']
                    .filter(Boolean)
                    .join(' ')}
                  data-action="open"
                  data-task={t.id}
                  onClick={() => {
                    if (t.id !== s.selected) return model.select(t.id);
                    model.detail();
                    void model.loadThread(true);
                  }}
                >
                  {t.unread && <span class="tk-dot" />}
                  <span class="tk-title">{t.title}</span>
                  <span class="tk-sub">{subtitle(t, now)}</span>
                </button>
              ))}
            </div>
          ))}
        </nav>
        <div class="tk-detail">
          <header class="tk-head">
            {narrow && (
              <button type="button" class="g-secondary tk-back" data-action="back" onClick={() => model.back()}>
                {playerCopy('back')}
              </button>
            )}
            <h2 class="tk-head-title">{title}</h2>
            <span class="tk-status">{status}</span>
            {stoppable(task) && (
              <button
                type="button"
                class="g-secondary tk-stop"
                data-action="stop"
                disabled={!model.canStop()}
                onClick={() => void model.stop()}
              >
                {playerCopy('work.stop')}
              </button>
            )}
          </header>
          <div class="tk-thread" ref={thread} onScroll={onScroll}>
            {hero ? (
              props.name && <p class="tk-hero">{playerCopy('tasks.newHint', { name: props.name })}</p>
            ) : failed ? (
              <Unreachable since={since} onRetry={retry} />
            ) : loading ? (
              <WaitNote since={since} />
            ) : (
              <>
                {entries.map((e, i) => {
                  const day = dayHeading(e.at);
                  const heading = day !== lastDay;
                  lastDay = day;
                  return (
                    <div key={`${e.at}-${i}`}>
                      {heading && <h3 class="tk-day">{day}</h3>}
                      <p class={`tk-entry tk-${e.kind}`}>{e.text}</p>
                    </div>
                  );
                })}
                {awaiting > 0 && (
                  <p class="tk-typing" aria-hidden="true">
                    <span />
                    <span />
                    <span />
                  </p>
                )}
              </>
            )}
          </div>
          <div class="tk-composer">
            {/* In the composer's row, not over the thread: it never covers a
                line, and its showing changes nothing of the thread's size. */}
            {latest && s.threadState === 'shown' && (
              <button
                type="button"
                class="g-chip tk-latest"
                data-action="latest"
                onClick={() => thread.current?.scrollTo({ top: thread.current.scrollHeight, behavior: 'smooth' })}
              >
                {playerCopy('tasks.latest')}
              </button>
            )}
            <TextArea
              class="g-field"
              inputRef={field}
              rows={1}
              label={placeholder}
              maxLength={COMPOSER_LIMIT}
              disabled={!props.character || s.selected === ''}
              onEdit={(el) => setDraft(el.value)}
              onEnter={() => void send()}
            />
            <button type="button" class="g-primary tk-send" data-action="send" disabled={!canSend} onClick={() => void send()}>
              {playerCopy('send')}
            </button>
          </div>
          {hero && <Ideas rows={ideas} onPick={pick} />}
        </div>
      </div>
    </section>
  );
}
