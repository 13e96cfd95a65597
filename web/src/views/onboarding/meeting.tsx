// The meeting sheet: the characters with their living idle clips; the
// player opens one, chooses it, names it, picks how it talks, the bond and
// its role, hears its voiced introduction and finishes. Finishing saves
// everything in a fixed order (rules.ts) and closes the window; a failure
// shows its text and the player can press again. Where each press leads,
// what is enabled and what the grid shows are decided in meeting-model.ts;
// this file holds the sheet's state and draws it in small blocks.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { convertFileSrc, invoke } from '../../bridge';
import type { Gender, IntroLine, Persona, Want } from '../../bridge-map';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { useNewPageInView } from '../../hooks/use-new-page-in-view';
import { onLocaleSync, playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Icon } from '../../widgets/game-icons';
import { closeIdleClips, idleAttrs, syncIdleClips } from '../../widgets/idle-clips';
import { KeyedList } from '../../widgets/keyed-list';
import { TextField } from '../../widgets/text-field';
import type { ToastKind } from '../../widgets/toast';
import { fitWindow } from './cloud';
import { playLine } from './intro-voice';
import {
  arrivalPlays,
  backTo,
  catalogueLists,
  dotMark,
  fallbackScript,
  finishWants,
  freshItem,
  gridBody,
  initialDraft,
  keyMovesOn,
  lineAfter,
  MEETING_TABS,
  nameAfterChoice,
  nameAfterRefresh,
  namingSteps,
  nameRefusal,
  openingTab,
  plazaKeyOf,
  primaryEnabled,
  roleGender,
  screenOf,
  stepAfter,
  tabLoadsPlaza,
  withBond,
  withRole,
  type Catalog,
  type GridBody,
  type MeetingItem,
  type MeetingTab,
  type MeetingView,
  type NamingStep,
} from './meeting-model';
import { logScreen } from './questions';
import { clipName, IntroRequests, NAME_LIMIT, partnerFromFilter, personaToSave, runFinish, type FinishChoice, type FinishStep } from './rules';
import { serviceCopy, type PersonaOptions } from './survey';
import { TalkStyle } from './talk-style';
import {
  factsLine,
  GENDER_FILTERS,
  GENDER_KEYS,
  initialPlaza,
  PlazaLoader,
  PLAZA_SORTS,
  readProfile,
  SEARCH_LIMIT,
  type GenderFilter,
  type PlazaFilter,
  type PlazaState,
} from '../game/community-plaza';
import { useKeyDown } from '../../hooks/use-key-down';

export { namingSteps } from './meeting-model';

const WAIT_CARDS = 8;

export interface MeetingSetup {
  catalog: Catalog;
  selected: string | null;
  // The gender filter the sheet opens with.
  gender: Gender | null;
  persona: PersonaOptions;
  saveBasics: (partnerGender: Gender | null, wants: Want[] | null) => Promise<void>;
  notify: (text: string, kind?: ToastKind) => void;
  close: () => void;
  retryCatalog: () => void;
}

// What the grid browses: the tab, the filter and the square as the sheet
// pages it, with the filter its last first page was asked with.
function useBrowsing(gender: GenderFilter, retryCatalog: () => void) {
  const [tab, setTab] = useState<MeetingTab>('featured');
  const [filter, setFilter] = useState<PlazaFilter>(() => ({ sort: 'new', gender, query: '' }));
  const [plaza, setPlaza] = useState<PlazaState>(initialPlaza);
  const held = useRef(plaza);
  const [loader] = useState(
    () =>
      new PlazaLoader({
        state: () => held.current,
        set: (next) => {
          held.current = next;
          setPlaza(next);
        },
        now: () => performance.now(),
      }),
  );
  useEffect(() => () => loader.drop(), [loader]);
  const asked = useRef<string | null>(null);
  const loadPlaza = (more: boolean, wanted = filter) => {
    asked.current = plazaKeyOf(wanted);
    void loader.load(wanted, more);
  };
  const showTab = (next: MeetingTab) => {
    setTab(next);
    if (tabLoadsPlaza(next, plaza, asked.current, filter)) loadPlaza(false);
  };
  const filterBy = (change: Partial<PlazaFilter>) => {
    const next = { ...filter, ...change };
    setFilter(next);
    if (tab === 'plaza') loadPlaza(false, next);
  };
  const retry = (what: 'catalog' | 'first' | 'next') => (what === 'catalog' ? retryCatalog() : loadPlaza(what === 'next'));
  return { tab, filter, plaza, showTab, filterBy, retry };
}

// The character the detail shows and her opening message, which only the
// square's characters and the player's own have; a profile that comes for
// a character no longer open is dropped.
function useDetail() {
  const [item, setItem] = useState<MeetingItem | null>(null);
  const [firstMes, setFirstMes] = useState<string | null>(null);
  const opened = useRef<string | null>(null);
  const show = (next: MeetingItem) => {
    opened.current = next.id;
    setItem(next);
    setFirstMes(null);
    if (next.chatting === undefined && !next.mine) return;
    invoke('community_profile', { character: next.id }).then(
      (answer) => {
        if (opened.current === next.id) setFirstMes(readProfile(answer)?.firstMes ?? null);
      },
      (error: unknown) => logEvent('app', 'community_profile_failed', next.id, { error: errorMessage(error) }, 'warn'),
    );
  };
  const close = () => {
    opened.current = null;
  };
  return { item, firstMes, show, close };
}

// Her voice on the intro: one clip at a time; the step of the line whose
// clip plays now (its replay button shows bars), and the clips that played
// since the intro was entered.
function useIntroVoice() {
  const stopLine = useRef<(() => void) | null>(null);
  const [playing, setPlaying] = useState<number | null>(null);
  const played = useRef(new Set<string>());
  const stop = () => {
    stopLine.current?.();
    stopLine.current = null;
    setPlaying(null);
  };
  const play = (line: IntroLine | undefined) => {
    stop();
    if (!line?.audioPath) return;
    played.current.add(line.audioPath);
    setPlaying(line.step);
    const done = () => {
      if (stopLine.current !== mine) return;
      stopLine.current = null;
      setPlaying(null);
    };
    const mine = playLine(convertFileSrc(line.audioPath, 'asset'), {
      // Whether the player heard her voice, for the logs of a first run.
      heard: () => {
        done();
        logEvent('app', 'intro_clip_heard', null, { step: line.step });
      },
      failed: (code) => {
        done();
        logEvent('app', 'intro_play_failed', null, { step: line.step, code }, 'warn');
      },
      refused: (error) => {
        done();
        logEvent('app', 'intro_play_failed', null, { error }, 'warn');
      },
    });
    stopLine.current = mine;
  };
  useEffect(() => stop, []);
  return { playing, played: played.current, play, stop };
}

// The intro's script: the fallback lines until the service's are in; a
// newer request drops what an older one answers, and the sheet's end stops
// the asking.
function useIntroScript() {
  const [lines, setLines] = useState<IntroLine[]>(fallbackScript);
  const [requests] = useState(
    () =>
      new IntroRequests({
        ask: (characterId) => invoke('onboarding_intro', { characterId }),
        show: (script) => setLines(script.lines),
        failed: (characterId, error) => logEvent('app', 'onboarding_intro_failed', characterId, { error: errorMessage(error) }, 'warn'),
      }),
  );
  useEffect(() => () => requests.dispose(), [requests]);
  const request = (characterId: string) => {
    setLines(fallbackScript());
    requests.request(characterId);
  };
  return { lines, request, cancel: () => requests.cancel() };
}

// The sheet has started: the root says so, and the sheet may show from
// then on (before the window is cut to it, so that the cut finds it).
function useStartedRoot(): void {
  useLayoutEffect(() => {
    const root = document.documentElement.classList;
    root.add('is-meeting');
    return () => root.remove('is-meeting');
  }, []);
}

// The window is cut to the sheet (and the picker), again whenever a part
// of the page says the kept elements changed or the window's size did.
// The sheet shows and takes the pointer only once the core holds its
// shape: before that a press on a part of it beyond the cloud's shape
// would reach the desktop.
function useCutWindow(): boolean {
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const refit = () => void fitWindow();
    void fitWindow().then(() => setCut(true));
    document.addEventListener('cloud-keep', refit);
    window.addEventListener('resize', refit);
    return () => {
      document.removeEventListener('cloud-keep', refit);
      window.removeEventListener('resize', refit);
      closeIdleClips();
    };
  }, []);
  return cut;
}

function Stage({ item, clip }: { item: MeetingItem; clip: string }) {
  return (
    <div class="mt-stage idle-stage" {...idleAttrs(item.idle, clip)}>
      {item.pictureUrl && <img src={item.pictureUrl} alt="" />}
    </div>
  );
}

function Primary({ enabled, onClick, label }: { enabled: boolean; onClick: () => void; label: string }) {
  return (
    <button type="button" class="ob-primary" data-action="next" disabled={!enabled} onClick={onClick}>
      {label}
    </button>
  );
}

function StepDots({ keys, now }: { keys: readonly (string | number)[]; now: number }) {
  return (
    <ol class="mt-dots">
      {keys.map((key, i) => (
        <li key={key} class={dotMark(i, now)} />
      ))}
    </ol>
  );
}

function Cards({ list, onOpen }: { list: MeetingItem[]; onOpen: (item: MeetingItem) => void }) {
  return (
    <ul class="mt-grid">
      <KeyedList items={list} keyOf={(c) => c.id}>
        {(c) => (
          <li>
            <button type="button" class="mt-card" data-character={c.id} onClick={() => onOpen(c)}>
              <Stage item={c} clip={c.id} />
              <span>{c.name}</span>
              {c.description && <small class="mt-desc">{c.description}</small>}
              {factsLine(c) && <small class="mt-facts">{factsLine(c)}</small>}
              {c.mine && <span class="mt-mine">{playerCopy('onboarding.mine')}</span>}
            </button>
          </li>
        )}
      </KeyedList>
    </ul>
  );
}

function WaitingCards() {
  return (
    <ul class="mt-grid" aria-busy="true">
      {Array.from({ length: WAIT_CARDS }, (_, i) => (
        <li key={i} class="mt-card is-waiting" />
      ))}
    </ul>
  );
}

function RetryNote({ onRetry }: { onRetry: () => void }) {
  return (
    <p class="mt-wait">
      {playerCopy('community.loadFailed')}{' '}
      <button type="button" data-action="retry" onClick={onRetry}>
        {playerCopy('retry')}
      </button>
    </p>
  );
}

interface HeadProps {
  tab: MeetingTab;
  filter: PlazaFilter;
  // The search field's text, kept as typed until it is submitted.
  search: { current: string };
  onTab: (tab: MeetingTab) => void;
  onFilter: (change: Partial<PlazaFilter>) => void;
}

function GridHead({ tab, filter, search, onTab, onFilter }: HeadProps) {
  return (
    <div class="mt-head">
      <div class="mt-tabs">
        {MEETING_TABS.map((t) => (
          <button key={t} type="button" class="ob-chip" data-tab={t} aria-pressed={tab === t} onClick={() => onTab(t)}>
            {playerCopy(`community.tab.${t}`)}
          </button>
        ))}
      </div>
      <div class="mt-filters">
        {GENDER_FILTERS.map((g) => (
          <button key={g || 'all'} type="button" class="ob-chip" data-gender={g} aria-pressed={filter.gender === g} onClick={() => onFilter({ gender: g })}>
            {playerCopy(GENDER_KEYS[g])}
          </button>
        ))}
        {tab === 'plaza' &&
          PLAZA_SORTS.map((s) => (
            <button key={s} type="button" class="ob-chip" data-sort={s} aria-pressed={filter.sort === s} onClick={() => onFilter({ sort: s })}>
              {playerCopy(s === 'new' ? 'community.sort.new' : 'community.sort.hot')}
            </button>
          ))}
        {tab === 'plaza' && (
          <form
            class="mt-search"
            onSubmit={(event) => {
              event.preventDefault();
              onFilter({ query: search.current.trim() });
            }}
          >
            <TextField
              name="search"
              label={playerCopy('community.search')}
              maxLength={SEARCH_LIMIT}
              defaultValue={search.current}
              onEdit={(field) => (search.current = field.value)}
            />
            <button type="submit" class="ob-chip">
              {playerCopy('community.searchGo')}
            </button>
          </form>
        )}
      </div>
    </div>
  );
}

interface BodyProps {
  body: GridBody;
  loading: boolean;
  onOpen: (item: MeetingItem) => void;
  onRetry: (retry: 'catalog' | 'first' | 'next') => void;
}

function GridBodyView({ body, loading, onOpen, onRetry }: BodyProps) {
  switch (body.kind) {
    case 'waiting':
      return <WaitingCards />;
    case 'retry':
      return <RetryNote onRetry={() => onRetry(body.retry)} />;
    case 'cards':
      return <Cards list={body.list} onOpen={onOpen} />;
    case 'note':
      return <p class="mt-wait">{playerCopy(body.note)}</p>;
    case 'plaza':
      return (
        <>
          <div class={body.stale ? 'mt-stale' : undefined}>
            <Cards list={body.list} onOpen={onOpen} />
          </div>
          {body.retry && <RetryNote onRetry={() => onRetry(body.retry!)} />}
          {body.more && (
            <button
              type="button"
              class="ob-chip mt-more"
              data-action="more"
              disabled={loading}
              aria-busy={loading}
              onClick={() => onRetry('next')}
            >
              {playerCopy('community.more')}
            </button>
          )}
        </>
      );
  }
}

function Detail({ item, firstMes, children }: { item: MeetingItem; firstMes: string | null; children: ComponentChildren }) {
  return (
    <div class="mt-detail" data-character={item.id}>
      <Stage item={item} clip={`detail-${item.id}`} />
      <div class="mt-detail-side">
        <h1>{item.name}</h1>
        {factsLine(item) && <p class="mt-facts">{factsLine(item)}</p>}
        <p>{item.description}</p>
        {firstMes && (
          <>
            <h2>{playerCopy('community.firstMes')}</h2>
            <blockquote class="mt-first">{firstMes}</blockquote>
          </>
        )}
        {children}
      </div>
    </div>
  );
}

function BondCards({ draft, picked, onBond }: { draft: Persona; picked: boolean; onBond: (bond: Persona['bond']) => void }) {
  return (
    <div class="mt-bonds">
      {(['friend', 'romance'] as const).map((bond) => (
        <button type="button" key={bond} class="mt-bond" data-bond={bond} aria-pressed={picked && draft.bond === bond} onClick={() => onBond(bond)}>
          <strong>{playerCopy(`persona.bond.${bond}`)}</strong>
          <span>{playerCopy(bond === 'friend' ? 'onboarding.bondFriend' : 'onboarding.bondRomance')}</span>
        </button>
      ))}
    </div>
  );
}

function RoleChips({ roles, role, gender, onRole }: { roles: readonly string[]; role: string; gender: string; onRole: (role: string) => void }) {
  return (
    <div class="ob-chips">
      {roles.map((r) => (
        <button type="button" key={r} class="ob-chip" data-role={r} aria-pressed={role === r} onClick={() => onRole(r)}>
          {serviceCopy(`persona.role.${r}.${gender}`, r)}
        </button>
      ))}
    </div>
  );
}

function IntroScript({ lines, index, playing, onReplay }: { lines: IntroLine[]; index: number; playing: number | null; onReplay: (line: IntroLine) => void }) {
  return (
    <div class="mt-script">
      {lines.slice(0, index + 1).map((line, i) => (
        <div key={line.step}>
          <p class={`mt-her${i === index ? ' is-now' : ''}`}>
            {line.text}
            {line.audioPath && (
              <button
                type="button"
                class={`mt-replay${playing === line.step ? ' is-playing' : ''}`}
                aria-label={playerCopy('intro.replay')}
                onClick={() => onReplay(line)}
              >
                {playing === line.step ? (
                  <span class="mt-replay-bars">
                    <i />
                    <i />
                    <i />
                  </span>
                ) : (
                  <Icon name="play" />
                )}
              </button>
            )}
          </p>
          {i < index && <p class="mt-me">{line.reply}</p>}
        </div>
      ))}
    </div>
  );
}

export function Meeting({ setup }: { setup: MeetingSetup }) {
  const { catalog, persona, notify } = setup;
  const [view, setView] = useState<MeetingView>('grid');
  const [chosenItem, setChosenItem] = useState<MeetingItem | null>(null);
  const { tab, filter, plaza, showTab, filterBy, retry } = useBrowsing(setup.gender ?? '', setup.retryCatalog);
  const search = useRef('');
  const detail = useDetail();
  const [name, setName] = useState('');
  const [draft, setDraft] = useState<Persona>(initialDraft);
  const [bondPicked, setBondPicked] = useState(false);
  const { lines, request: requestIntro, cancel: cancelIntro } = useIntroScript();
  const [index, setIndex] = useState(0);
  const [finishing, setFinishing] = useState(false);
  // Choose runs: the basics are being saved.
  const [choosing, setChoosing] = useState(false);
  const choice = useRef<FinishChoice>({ chosen: '', selected: setup.selected });
  const voice = useIntroVoice();
  const sheet = useRef<HTMLDivElement>(null);
  useStartedRoot();
  const cut = useCutWindow();
  useNewPageInView(plaza, () => sheet.current?.querySelectorAll('.mt-panel .mt-card'));
  const characters = Array.isArray(catalog) ? catalog : [];
  // A catalogue refresh gives an open or chosen character its new record.
  const open = freshItem(detail.item, characters);
  const chosen = freshItem(chosenItem, characters);
  const chosenId = chosenItem?.id ?? null;
  const { gender } = filter;

  // The chosen character keeps her refreshed record; her new name reaches
  // the name field only while it still holds the old one, never over what
  // the player typed.
  const catalogArrived = useEffectEvent(() => {
    if (!chosenItem || !chosen) return;
    setName((typed) => nameAfterRefresh(typed, chosenItem, chosen));
    setChosenItem(chosen);
  });
  useEffect(() => catalogArrived(), [catalog]);

  // She introduces herself in the player's language: a change of it, once
  // saved, asks for the chosen character's introduction again.
  const introAgain = useEffectEvent(() => {
    if (chosenId) requestIntro(chosenId);
  });
  useEffect(() => onLocaleSync((pending) => void pending.then(introAgain, () => {})), []);

  // With nothing featured for the filter, the sheet opens on the square.
  const startedOn = useRef(false);
  useEffect(() => {
    if (startedOn.current || !Array.isArray(catalog)) return;
    startedOn.current = true;
    if (openingTab(catalogueLists(characters, gender).featured.length) === 'plaza') showTab('plaza');
  });

  const openCharacter = (item: MeetingItem) => {
    detail.show(item);
    setView('detail');
  };

  useEffect(() => {
    if (sheet.current) syncIdleClips(sheet.current);
  });
  useEffect(() => {
    logScreen('onboarding_screen_enter', screenOf(view), { view });
  }, [view]);
  // Whether the player had characters to choose from, and from when: the
  // sheet shows and the catalogue is in.
  useEffect(() => {
    if (cut && Array.isArray(catalog)) logEvent('app', 'onboarding_catalog_shown', null, { count: catalog.length });
  }, [cut, catalog]);

  const goTo = (next: MeetingView) => {
    logScreen('onboarding_screen_complete', screenOf(view));
    if (view === 'intro') voice.stop();
    if (next === 'intro') {
      setIndex(0);
      voice.played.clear();
      voice.play(lines[0]);
    }
    setView(next);
  };

  // Lines that arrive while the intro shows: the current one plays unless it
  // did. Only an arrival does this; moving on plays its own line.
  const linesArrived = useEffectEvent((arrived: IntroLine[]) => {
    const line = arrived[index];
    if (arrivalPlays(view, line, voice.played)) voice.play(line);
  });
  useEffect(() => linesArrived(lines), [lines]);

  const refuse = (why: 'nameRequired') => notify(playerCopy(why), 'error');
  const next = () => {
    const refused = view === 'name_her' ? nameRefusal(name) : null;
    if (refused) refuse(refused);
    else goTo(stepAfter(view, draft.bond));
  };
  const back = () => {
    const to = backTo(view, draft.bond, finishing || choosing);
    if (to === 'grid') {
      detail.close();
      setView('grid');
    } else if (to) goTo(to);
  };

  // Choosing saves the basics first, with the partner the player browsed
  // for; a refusal keeps the detail open with its text.
  const choose = async (character: MeetingItem) => {
    if (choosing) return;
    setChoosing(true);
    try {
      await setup.saveBasics(partnerFromFilter(gender), null);
    } catch (error) {
      setChoosing(false);
      notify(errorMessage(error), 'error');
      logEvent('app', 'plaza_choose_failed', character.id, { error: errorMessage(error) }, 'warn');
      return;
    }
    setChoosing(false);
    setChosenItem(character);
    choice.current.chosen = character.id;
    setName(nameAfterChoice(name, chosenId, character));
    requestIntro(character.id);
    goTo('name_her');
  };

  // The talk style's step holds the player back while its speech is blank,
  // so a persona that cannot be saved never reaches the finish.
  const savedPersona = (): Persona => {
    const persona = personaToSave(draft);
    if (!persona) throw new Error(playerCopy('saveFailed'));
    return persona;
  };

  const finish = async () => {
    if (!chosen || finishing) return;
    const refused = nameRefusal(name);
    if (refused) {
      refuse(refused);
      return;
    }
    const clipped = clipName(name);
    voice.stop();
    cancelIntro();
    setFinishing(true);
    const run = async (step: FinishStep) => {
      if (step === 'basics') await setup.saveBasics(partnerFromFilter(gender), finishWants(draft.bond));
      else if (step === 'choice') await invoke('select_character', { characterId: chosen.id });
      else if (step === 'name') await invoke('onboarding_name_character', { characterId: chosen.id, name: clipped });
      else if (step === 'persona') await invoke('save_persona', { character: chosen.id, persona: savedPersona() });
      else {
        logScreen('onboarding_screen_complete', 'intro');
        // The window closes with this command and her entrance starts in the
        // same web process: no clip of this page may still be playing then.
        closeIdleClips();
        await invoke('onboarding_finish', { bond: draft.bond });
      }
    };
    try {
      await runFinish(run, choice.current);
    } catch (error) {
      setFinishing(false);
      notify(errorMessage(error), 'error');
    }
  };

  const nextLine = () => {
    if (finishing) return;
    const after = lineAfter(index, lines.length);
    if (after === 'finish') {
      void finish();
      return;
    }
    setIndex(after);
    voice.play(lines[after]);
  };

  useKeyDown(
    (event) => {
      const target = event.target as HTMLElement | null;
      if (event.key === 'Escape') back();
      else if (keyMovesOn(view, { ...keyOf(event), onButton: target?.tagName === 'BUTTON' })) {
        event.preventDefault();
        nextLine();
      }
    },
    { on: 'document' },
  );

  const enabled = primaryEnabled(view, { name, draft, bondPicked, choosing, finishing });
  const herName = clipName(name) || chosen?.name || '';
  const steps = namingSteps(draft.bond);
  const dots = <StepDots keys={steps.slice(0, -1)} now={steps.indexOf(view as NamingStep)} />;
  const onward = <Primary enabled={enabled} onClick={next} label={playerCopy('onboarding.continue')} />;

  let panel;
  if (view === 'grid') {
    panel = (
      <>
        <GridHead tab={tab} filter={filter} search={search} onTab={showTab} onFilter={filterBy} />
        <GridBodyView body={gridBody(tab, catalog, gender, plaza, filter.query)} loading={plaza.loading} onOpen={openCharacter} onRetry={retry} />
      </>
    );
  } else if (view === 'detail' && open) {
    panel = (
      <Detail item={open} firstMes={detail.firstMes}>
        <Primary enabled={enabled} onClick={() => void choose(open)} label={playerCopy('community.choose')} />
      </Detail>
    );
  } else if (view === 'name_her') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.nameHerTitle')}</h1>
        <TextField
          class="mt-name"
          name="herName"
          label={playerCopy('onboarding.herNamePlaceholder')}
          maxLength={NAME_LIMIT}
          spellcheck={false}
          autocomplete="off"
          value={name}
          onEdit={(field) => setName(field.value)}
          onEnter={next}
        />
        {onward}
      </>
    );
  } else if (view === 'talk_style') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.talkTitle', { name: herName })}</h1>
        <TalkStyle styles={persona.talkStyles} draft={draft} name={herName} onDraft={setDraft} />
        {onward}
      </>
    );
  } else if (view === 'bond') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.bondTitle')}</h1>
        <BondCards
          draft={draft}
          picked={bondPicked}
          onBond={(bond) => {
            setBondPicked(true);
            setDraft(withBond(draft, bond));
          }}
        />
        {onward}
      </>
    );
  } else if (view === 'role') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.roleTitle', { name: herName })}</h1>
        <RoleChips roles={persona.roles} role={draft.role} gender={roleGender(chosen)} onRole={(role) => setDraft(withRole(draft, role))} />
        <button type="button" class="ob-skip" data-action="skip" onClick={next}>
          {playerCopy('onboarding.skip')}
        </button>
        {onward}
      </>
    );
  } else {
    panel = (
      <>
        <StepDots keys={lines.map((l) => l.step)} now={index} />
        <IntroScript lines={lines} index={index} playing={voice.playing} onReplay={voice.play} />
        <p class="mt-ai">{playerCopy('chat.aiNotice', { name: herName })}</p>
        <Primary enabled={enabled} onClick={nextLine} label={lines[index]?.reply ?? ''} />
      </>
    );
  }

  return (
    <div class="ob-meet" data-cloud-keep ref={sheet} data-view={view} data-cut={cut ? '' : undefined}>
      <div class="mt-bar">
        {view !== 'grid' && view !== 'intro' && (
          <button type="button" class="ob-back" data-action="back" aria-label={playerCopy('back')} onClick={back}>
            ‹
          </button>
        )}
        <button type="button" class="ob-quit" aria-label={playerCopy('close')} onClick={() => (voice.stop(), cancelIntro(), setup.close())}>
          ×
        </button>
      </div>
      {chosen && view !== 'grid' && view !== 'detail' && (
        <div class="mt-figure" data-bond={bondPicked ? draft.bond : undefined}>
          <Stage item={chosen} clip={`chosen-${chosen.id}`} />
          {name.trim() !== '' && <span class="mt-tag">{name.trim()}</span>}
        </div>
      )}
      <section class="mt-panel" data-page={view}>
        {panel}
      </section>
    </div>
  );
}

function keyOf(event: KeyboardEvent) {
  return { key: event.key, ctrlKey: event.ctrlKey, altKey: event.altKey, metaKey: event.metaKey };
}
