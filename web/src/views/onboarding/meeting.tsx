// The meeting sheet: the characters with their living idle clips; the
// player opens one, chooses it, names it, picks how it talks, the bond and
// its role, hears its voiced introduction and finishes. Finishing saves
// everything in a fixed order (rules.ts) and closes the window; a failure
// shows its text and the player can press again.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { convertFileSrc, invoke } from '../../bridge';
import type { Bond, Gender, IntroLine, Persona, Want } from '../../bridge-map';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { useNewPageInView } from '../../hooks/use-new-page-in-view';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Icon } from '../../widgets/game-icons';
import { closeIdleClips, idleAttrs, syncIdleClips } from '../../widgets/idle-clips';
import { KeyedList } from '../../widgets/keyed-list';
import { TextField } from '../../widgets/text-field';
import type { ToastKind } from '../../widgets/toast';
import { fitWindow } from './cloud';
import { logScreen } from './questions';
import {
  clipName,
  emptyPersonaCustom,
  partnerFromFilter,
  introWhenReady,
  NAME_LIMIT,
  personaToSave,
  runFinish,
  speechMissing,
  type FinishChoice,
  type FinishStep,
} from './rules';
import { serviceCopy, type CharacterItem, type PersonaOptions } from './survey';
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
  type PlazaSort,
  type PlazaState,
} from '../game/community-plaza';

export const INTRO_PAUSE_MS = 2000;
const FALLBACK_LINES = 5;

export interface MeetingSetup {
  catalog: 'loading' | 'failed' | CharacterItem[];
  selected: string | null;
  // The gender filter the sheet opens with.
  gender: Gender | null;
  persona: PersonaOptions;
  saveBasics: (partnerGender: Gender | null, wants: Want[] | null) => Promise<void>;
  notify: (text: string, kind?: ToastKind) => void;
  close: () => void;
  retryCatalog: () => void;
}

type NamingStep = 'name_her' | 'talk_style' | 'bond' | 'role' | 'intro';
type MeetingTab = 'featured' | 'plaza' | 'mine';
const MEETING_TABS: MeetingTab[] = ['featured', 'plaza', 'mine'];
const WAIT_CARDS = 8;

// A card of the sheet: a catalogue character, or one of the square's, which
// carries its creator and how many chat with it.
type MeetingItem = CharacterItem & { creator?: string | null; chatting?: number | null };

// The square as the sheet pages it: the list, its loader and the filter
// the last first page was asked with.
function usePlaza() {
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
  return { plaza, loader };
}
type MeetingView = 'grid' | 'detail' | NamingStep;

export function namingSteps(bond: Bond): NamingStep[] {
  return bond === 'friend' ? ['name_her', 'talk_style', 'bond', 'intro'] : ['name_her', 'talk_style', 'bond', 'role', 'intro'];
}

function fallbackScript(): IntroLine[] {
  return Array.from({ length: FALLBACK_LINES }, (_, i) => ({
    step: i,
    text: serviceCopy(`intro.${i}.line`, '…'),
    reply: serviceCopy(`intro.${i}.reply`, '…'),
    audioPath: null,
  }));
}

function screenOf(view: MeetingView): string {
  return view === 'grid' || view === 'detail' ? 'plaza' : view;
}

export function Meeting({ setup }: { setup: MeetingSetup }) {
  const { catalog, persona, notify } = setup;
  const [view, setView] = useState<MeetingView>('grid');
  const [openItem, setOpenItem] = useState<MeetingItem | null>(null);
  const [chosenItem, setChosenItem] = useState<MeetingItem | null>(null);
  // The opening message of the square's character open in the detail.
  const [firstMes, setFirstMes] = useState<string | null>(null);
  const [tab, setTab] = useState<MeetingTab>('featured');
  const [gender, setGender] = useState<GenderFilter>(setup.gender ?? '');
  const [sort, setSort] = useState<PlazaSort>('new');
  const [query, setQuery] = useState('');
  const search = useRef('');
  const { plaza, loader } = usePlaza();
  // Sort, gender and query of the last first page asked for.
  const plazaKey = useRef<string | null>(null);
  // The character the detail shows; a profile for another one is dropped.
  const openedId = useRef<string | null>(null);
  const [name, setName] = useState('');
  const [draft, setDraft] = useState<Persona>(() => ({
    talkStyle: 'thoughtful',
    bond: 'romance',
    role: '',
    voice: '',
    custom: emptyPersonaCustom(),
  }));
  const [bondPicked, setBondPicked] = useState(false);
  const [lines, setLines] = useState<IntroLine[]>(fallbackScript);
  const [index, setIndex] = useState(0);
  const [finishing, setFinishing] = useState(false);
  // Choose runs: the basics are being saved.
  const [choosing, setChoosing] = useState(false);
  const choice = useRef<FinishChoice>({ chosen: '', selected: setup.selected });
  const generation = useRef(0);
  const audio = useRef<HTMLAudioElement | null>(null);
  // The step of the line whose clip plays now: its replay button shows bars.
  const [playing, setPlaying] = useState<number | null>(null);
  // The clips that played since the intro was entered.
  const played = useRef(new Set<string>());
  const sheet = useRef<HTMLDivElement>(null);
  useNewPageInView(plaza, () => sheet.current?.querySelectorAll('.mt-panel .mt-card'));
  const characters = Array.isArray(catalog) ? catalog : [];
  // A catalogue refresh gives an open or chosen character its new record.
  const fresh = (item: MeetingItem | null): MeetingItem | undefined =>
    item ? { ...item, ...characters.find((c) => c.id === item.id) } : undefined;
  const open = fresh(openItem);
  const chosen = fresh(chosenItem);
  const chosenId = chosenItem?.id ?? null;
  const byGender = (list: MeetingItem[]) => (gender === '' ? list : list.filter((c) => c.gender === gender));
  const featured = byGender(characters.filter((c) => !c.mine));
  const mine = byGender(characters.filter((c) => c.mine));

  const loadPlaza = (more: boolean, filter = { sort, gender, query }) => {
    plazaKey.current = `${filter.sort}|${filter.gender}|${filter.query}`;
    void loader.load(filter, more);
  };
  const showTab = (next: MeetingTab) => {
    setTab(next);
    if (next === 'plaza' && !plaza.loading && (!plaza.loaded || plazaKey.current !== `${sort}|${gender}|${query}`))
      loadPlaza(false);
  };
  const filterBy = (change: Partial<{ sort: PlazaSort; gender: GenderFilter; query: string }>) => {
    const filter = { sort, gender, query, ...change };
    setSort(filter.sort);
    setGender(filter.gender);
    setQuery(filter.query);
    if (tab === 'plaza') loadPlaza(false, filter);
  };
  // With nothing featured for the filter, the sheet opens on the square.
  const startedOn = useRef(false);
  useEffect(() => {
    if (startedOn.current || !Array.isArray(catalog)) return;
    startedOn.current = true;
    if (featured.length === 0) showTab('plaza');
  });

  const openCharacter = (item: MeetingItem) => {
    openedId.current = item.id;
    setOpenItem(item);
    setFirstMes(null);
    setView('detail');
    if (item.chatting === undefined && !item.mine) return;
    invoke('community_profile', { character: item.id }).then(
      (answer) => {
        if (openedId.current === item.id) setFirstMes(readProfile(answer)?.firstMes ?? null);
      },
      (error: unknown) => logEvent('app', 'community_profile_failed', item.id, { error: errorMessage(error) }, 'warn'),
    );
  };

  // The window is cut to the sheet (and the picker), again whenever a part
  // of the page says the kept elements changed or the window's size did.
  // The sheet shows and takes the pointer only once the core holds its
  // shape: before that a press on a part of it beyond the cloud's shape
  // would reach the desktop.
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

  const stopAudio = () => {
    audio.current?.pause();
    audio.current = null;
    setPlaying(null);
  };
  const play = (line: IntroLine | undefined) => {
    stopAudio();
    if (!line?.audioPath) return;
    played.current.add(line.audioPath);
    const player = new Audio(convertFileSrc(line.audioPath, 'asset'));
    audio.current = player;
    setPlaying(line.step);
    const done = () => {
      if (audio.current === player) setPlaying(null);
    };
    // Whether the player heard her voice, for the logs of a first run.
    player.addEventListener('ended', () => {
      done();
      logEvent('app', 'intro_clip_heard', null, { step: line.step });
    });
    player.addEventListener('error', () => {
      done();
      logEvent('app', 'intro_play_failed', null, { step: line.step, code: player.error?.code ?? null }, 'warn');
    });
    player.play().catch((error: unknown) => {
      done();
      logEvent('app', 'intro_play_failed', null, { error: errorMessage(error) }, 'warn');
    });
  };
  useEffect(() => stopAudio, []);

  const requestIntro = (characterId: string) => {
    generation.current += 1;
    const mine = generation.current;
    setLines(fallbackScript());
    const pause = () => new Promise<void>((resolve) => window.setTimeout(resolve, INTRO_PAUSE_MS));
    const ask = async () => {
      const script = await invoke('onboarding_intro', { characterId });
      if (mine === generation.current && script.lines.length > 0) setLines(script.lines);
      return mine === generation.current ? script : { lines: [], ready: true };
    };
    introWhenReady(ask, pause).catch((error: unknown) =>
      logEvent('app', 'onboarding_intro_failed', characterId, { error: errorMessage(error) }, 'warn'),
    );
  };

  const goTo = (next: MeetingView) => {
    logScreen('onboarding_screen_complete', screenOf(view));
    if (view === 'intro') stopAudio();
    if (next === 'intro') {
      setIndex(0);
      played.current.clear();
      play(lines[0]);
    }
    setView(next);
  };

  // Lines that arrive while the intro shows: the current one plays unless it
  // did. Only an arrival does this; moving on plays its own line.
  const linesArrived = useEffectEvent((arrived: IntroLine[]) => {
    const line = arrived[index];
    if (view === 'intro' && line?.audioPath && !played.current.has(line.audioPath)) play(line);
  });
  useEffect(() => linesArrived(lines), [lines]);

  const steps = namingSteps(draft.bond);
  const stepAt = steps.indexOf(view as NamingStep);
  const next = () => {
    if (view === 'name_her' && clipName(name) === '') {
      notify(playerCopy('nameRequired'), 'error');
      return;
    }
    goTo(steps[stepAt + 1]!);
  };
  const back = () => {
    if (finishing || choosing || view === 'intro' || view === 'grid') return;
    if (view === 'detail') {
      openedId.current = null;
      setView('grid');
    }
    else goTo(stepAt === 0 ? 'detail' : steps[stepAt - 1]!);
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
    if (chosenId !== character.id) setName(character.name);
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
    const clipped = clipName(name);
    if (clipped === '') {
      notify(playerCopy('nameRequired'), 'error');
      return;
    }
    stopAudio();
    setFinishing(true);
    const run = async (step: FinishStep) => {
      if (step === 'basics') await setup.saveBasics(partnerFromFilter(gender), [draft.bond === 'romance' ? 'romance' : 'company']);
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
    if (index >= lines.length - 1) {
      void finish();
      return;
    }
    setIndex(index + 1);
    play(lines[index + 1]);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (event.key === 'Escape') back();
      else if (
        view === 'intro' &&
        (event.key === 'Enter' || event.key === ' ') &&
        !event.ctrlKey &&
        !event.altKey &&
        !event.metaKey &&
        target?.tagName !== 'BUTTON'
      ) {
        event.preventDefault();
        nextLine();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  });

  const primary = (enabled: boolean, onClick: () => void, label: string) => (
    <button type="button" class="ob-primary" data-action="next" disabled={finishing || !enabled} onClick={onClick}>
      {label}
    </button>
  );
  const herName = clipName(name) || chosen?.name || '';
  const dots = (
    <ol class="mt-dots">
      {steps.slice(0, -1).map((s, i) => (
        <li key={s} class={i < stepAt ? 'is-done' : i === stepAt ? 'is-now' : ''} />
      ))}
    </ol>
  );

  let panel;
  if (view === 'grid') {
    const cards = (list: MeetingItem[]) => (
      <ul class="mt-grid">
        <KeyedList items={list} keyOf={(c) => c.id}>
          {(c) => (
            <li>
              <button type="button" class="mt-card" data-character={c.id} onClick={() => openCharacter(c)}>
                <div class="mt-stage idle-stage" {...idleAttrs(c.idle, c.id)}>
                  {c.pictureUrl && <img src={c.pictureUrl} alt="" />}
                </div>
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
    const waiting = (
      <ul class="mt-grid" aria-busy="true">
        {Array.from({ length: WAIT_CARDS }, (_, i) => (
          <li key={i} class="mt-card is-waiting" />
        ))}
      </ul>
    );
    const retryNote = (retry: () => void) => (
      <p class="mt-wait">
        {playerCopy('community.loadFailed')}{' '}
        <button type="button" data-action="retry" onClick={retry}>
          {playerCopy('retry')}
        </button>
      </p>
    );
    const head = (
      <div class="mt-head">
        <div class="mt-tabs">
          {MEETING_TABS.map((t) => (
            <button key={t} type="button" class="ob-chip" data-tab={t} aria-pressed={tab === t} onClick={() => showTab(t)}>
              {playerCopy(`community.tab.${t}`)}
            </button>
          ))}
        </div>
        <div class="mt-filters">
          {GENDER_FILTERS.map((g) => (
            <button key={g || 'all'} type="button" class="ob-chip" data-gender={g} aria-pressed={gender === g} onClick={() => filterBy({ gender: g })}>
              {playerCopy(GENDER_KEYS[g])}
            </button>
          ))}
          {tab === 'plaza' &&
            PLAZA_SORTS.map((s) => (
              <button key={s} type="button" class="ob-chip" data-sort={s} aria-pressed={sort === s} onClick={() => filterBy({ sort: s })}>
                {playerCopy(s === 'new' ? 'community.sort.new' : 'community.sort.hot')}
              </button>
            ))}
          {tab === 'plaza' && (
            <form
              class="mt-search"
              onSubmit={(event) => {
                event.preventDefault();
                filterBy({ query: search.current.trim() });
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
    let body;
    if (tab !== 'plaza') {
      const list = tab === 'featured' ? featured : mine;
      body =
        catalog === 'loading'
          ? waiting
          : catalog === 'failed' && featured.length === 0 && mine.length === 0
            ? retryNote(setup.retryCatalog)
            : list.length > 0
              ? cards(list)
              : (
                  <p class="mt-wait">
                    {playerCopy(tab === 'mine' && !characters.some((c) => c.mine) ? 'onboarding.mineEmpty' : 'community.empty')}
                  </p>
                );
    } else if (plaza.items.length > 0) {
      body = (
        <>
          <div class={plaza.loading && !plaza.more ? 'mt-stale' : undefined}>{cards(plaza.items)}</div>
          {plaza.failed && retryNote(() => loadPlaza(plaza.cursor !== null))}
          {(plaza.loading && plaza.more) || (!plaza.loading && !plaza.failed && plaza.cursor !== null) ? (
            <button
              type="button"
              class="ob-chip mt-more"
              data-action="more"
              disabled={plaza.loading}
              aria-busy={plaza.loading}
              onClick={() => loadPlaza(true)}
            >
              {playerCopy('community.more')}
            </button>
          ) : null}
        </>
      );
    } else if (plaza.failed && !plaza.loading) {
      body = retryNote(() => loadPlaza(false));
    } else if (plaza.loading || !plaza.loaded) {
      body = waiting;
    } else {
      body = <p class="mt-wait">{playerCopy(query ? 'community.emptySearch' : 'community.empty')}</p>;
    }
    panel = (
      <>
        {head}
        {body}
      </>
    );
  } else if (view === 'detail' && open) {
    panel = (
      <div class="mt-detail" data-character={open.id}>
        <div class="mt-stage idle-stage" {...idleAttrs(open.idle, `detail-${open.id}`)}>
          {open.pictureUrl && <img src={open.pictureUrl} alt="" />}
        </div>
        <div class="mt-detail-side">
          <h1>{open.name}</h1>
          {factsLine(open) && <p class="mt-facts">{factsLine(open)}</p>}
          <p>{open.description}</p>
          {firstMes && (
            <>
              <h2>{playerCopy('community.firstMes')}</h2>
              <blockquote class="mt-first">{firstMes}</blockquote>
            </>
          )}
          {primary(!choosing, () => void choose(open), playerCopy('community.choose'))}
        </div>
      </div>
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
          defaultValue={name}
          onEdit={(field) => setName(field.value)}
          onEnter={next}
        />
        {primary(name.trim() !== '', next, playerCopy('onboarding.continue'))}
      </>
    );
  } else if (view === 'talk_style') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.talkTitle', { name: herName })}</h1>
        <TalkStyle styles={persona.talkStyles} draft={draft} name={herName} onDraft={setDraft} />
        {primary(!speechMissing(draft), next, playerCopy('onboarding.continue'))}
      </>
    );
  } else if (view === 'bond') {
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.bondTitle')}</h1>
        <div class="mt-bonds">
          {(['friend', 'romance'] as const).map((bond) => (
            <button
              type="button"
              key={bond}
              class="mt-bond"
              data-bond={bond}
              aria-pressed={bondPicked && draft.bond === bond}
              onClick={() => {
                setBondPicked(true);
                setDraft({ ...draft, bond, role: bond === 'friend' ? '' : draft.role });
              }}
            >
              <strong>{playerCopy(`persona.bond.${bond}`)}</strong>
              <span>{playerCopy(bond === 'friend' ? 'onboarding.bondFriend' : 'onboarding.bondRomance')}</span>
            </button>
          ))}
        </div>
        {primary(bondPicked, next, playerCopy('onboarding.continue'))}
      </>
    );
  } else if (view === 'role') {
    const gender = chosen?.gender === 'female' || chosen?.gender === 'male' ? chosen.gender : 'other';
    panel = (
      <>
        {dots}
        <h1>{playerCopy('onboarding.roleTitle', { name: herName })}</h1>
        <div class="ob-chips">
          {persona.roles.map((role) => (
            <button
              type="button"
              key={role}
              class="ob-chip"
              data-role={role}
              aria-pressed={draft.role === role}
              onClick={() => setDraft({ ...draft, role: draft.role === role ? '' : role })}
            >
              {serviceCopy(`persona.role.${role}.${gender}`, role)}
            </button>
          ))}
        </div>
        <button type="button" class="ob-skip" data-action="skip" onClick={next}>
          {playerCopy('onboarding.skip')}
        </button>
        {primary(draft.role !== '', next, playerCopy('onboarding.continue'))}
      </>
    );
  } else {
    panel = (
      <>
        <ol class="mt-dots">
          {lines.map((l, i) => (
            <li key={l.step} class={i < index ? 'is-done' : i === index ? 'is-now' : ''} />
          ))}
        </ol>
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
                    onClick={() => play(line)}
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
        <p class="mt-ai">{playerCopy('chat.aiNotice', { name: herName })}</p>
        {primary(true, nextLine, lines[index]?.reply ?? '')}
      </>
    );
  }

  return (
    <div class="mt" data-cloud-keep ref={sheet} data-view={view} data-cut={cut ? '' : undefined}>
      <div class="mt-bar">
        {view !== 'grid' && view !== 'intro' && (
          <button type="button" class="ob-back" data-action="back" aria-label={playerCopy('back')} onClick={back}>
            ‹
          </button>
        )}
        <button type="button" class="ob-quit" aria-label={playerCopy('close')} onClick={() => (stopAudio(), setup.close())}>
          ×
        </button>
      </div>
      {chosen && view !== 'grid' && view !== 'detail' && (
        <div class="mt-figure" data-bond={bondPicked ? draft.bond : undefined}>
          <div class="mt-stage idle-stage" {...idleAttrs(chosen.idle, `chosen-${chosen.id}`)}>
            {chosen.pictureUrl && <img src={chosen.pictureUrl} alt="" />}
          </div>
          {name.trim() !== '' && <span class="mt-tag">{name.trim()}</span>}
        </div>
      )}
      <section class="mt-panel" data-page={view}>
        {panel}
      </section>
    </div>
  );
}
