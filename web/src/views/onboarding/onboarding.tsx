// The view of the first-run window. A new player answers a few questions
// inside a cloud (name, birthday, pronouns, the service's questionnaire);
// the window is cut to the cloud so the desktop stays usable around it.
// Then the meeting sheet takes over: choosing, naming and shaping a
// character, its voiced introduction and the finish. A player whose basics
// are saved opens on the meeting sheet at once.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import type { Basics, Gender, OnboardingViewRecord, Want } from '../../bridge-map';
import { onLocaleSync, playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { Toast, useToast } from '../../widgets/toast';
import { Meeting, type MeetingSetup } from './meeting';
import { useLinkedAccounts } from '../game/linked-accounts';
import { logScreen, Questions, type QuestionState } from './questions';
import { birthDateText, clipName, firstGenderFilter, namesFromDisplayName, type Day } from './rules';
import { EMPTY_PERSONA, readCharacters, readCreations, readSurvey, splitCatalogue, type CharacterItem, type Survey } from './survey';
import './onboarding.css';
import '../../widgets/character-access.css';

export const NOTICE_INFO_MS = 4000;

function warnLog(event: string): (error: unknown) => void {
  return (error) => logEvent('app', event, null, { error: errorMessage(error) }, 'warn');
}

function birthDay(basics: Basics | null): Day {
  const match = basics ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(basics.birthDate) : null;
  if (!match) return { year: 2000, month: 1, day: 1 };
  return { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]) };
}

export function initialQuestions(record: OnboardingViewRecord, answers: Record<string, string[]>): QuestionState {
  const names = namesFromDisplayName(record.displayName);
  return {
    nickname: record.basics?.nickname ?? names.first,
    familyName: record.familyName ?? names.last,
    birth: birthDay(record.basics),
    gender: record.basics?.gender ?? null,
    answers: { ...answers },
  };
}

// One request for a resource in flight at a time, shared by every caller;
// a failure is forgotten so that the next caller asks again. `get` stays the
// same function for the component's life and asks with the latest `load`.
function useShared<T>(load: () => Promise<T>): { value: T | null; get: () => Promise<T> } {
  const [value, setValue] = useState<T | null>(null);
  const held = useRef<T | null>(null);
  const flight = useRef<Promise<T> | null>(null);
  const loader = useRef(load);
  loader.current = load;
  const get = useCallback(() => {
    if (held.current) return Promise.resolve(held.current);
    flight.current ??= loader.current().then(
      (v) => {
        held.current = v;
        setValue(v);
        return v;
      },
      (error: unknown) => {
        flight.current = null;
        throw error;
      },
    );
    return flight.current;
  }, []);
  return { value, get };
}

interface Start {
  record: OnboardingViewRecord;
  questions: QuestionState;
}

export function OnboardingView({ picker }: ViewProps) {
  const toast = useToast({ infoMs: NOTICE_INFO_MS });
  // The linked accounts for the window's life: the head start's button and
  // the helpful step's card link Gmail through it, and an outcome that comes
  // after the questions still reaches the notice.
  const linked = useLinkedAccounts(toast.show);
  const [start, setStart] = useState<Start | null>(null);
  const [failed, setFailed] = useState(false);
  // The meeting shows from the hand-over on; the questions stay while their
  // cloud fades out.
  const [meeting, setMeeting] = useState(false);
  const [questionsGone, setQuestionsGone] = useState(false);
  const [catalog, setCatalog] = useState<'loading' | 'failed' | CharacterItem[]>('loading');
  const survey = useShared<Survey>(async () => readSurvey(await invoke('survey')));
  const getSurvey = survey.get;
  const state = useRef<QuestionState | null>(null);
  // The player's creations as the catalogue was last read with, and whether
  // it was asked for at all.
  const own = useRef<ReturnType<typeof readCreations> | null>(null);

  const loadCatalog = useCallback(() => {
    setCatalog('loading');
    own.current ??= [];
    // The creations only tell the player's own characters apart: without
    // them every character shows as the catalogue's.
    const creations = invoke('creations')
      .then(readCreations)
      .catch((error: unknown) => {
        warnLog('creations_failed')(error);
        return [];
      });
    Promise.all([invoke('list_characters'), creations]).then(
      ([list, mine]) => {
        own.current = mine;
        setCatalog(splitCatalogue(readCharacters(list), mine));
      },
      (error: unknown) => {
        warnLog('onboarding_catalog_failed')(error);
        setCatalog('failed');
      },
    );
  }, []);

  useEffect(() => {
    document.documentElement.classList.add('onboarding-view');
    Promise.all([invoke('onboarding_view'), invoke('questionnaire')])
      .then(([record, answers]) => {
        // The page may show: the shell fades the picker in with it.
        document.documentElement.classList.add('is-formed');
        const questions = initialQuestions(record, answers);
        state.current = questions;
        setStart({ record, questions });
        getSurvey().catch(warnLog('survey_failed'));
        if (record.basics) {
          loadCatalog();
          setMeeting(true);
          setQuestionsGone(true);
        } else {
          logScreen('onboarding_screen_enter', 'name');
        }
      })
      // A start the page cannot read (no record, a broken answer) fails the
      // same way as a refused one: the failure text, never a blank cloud.
      .catch((error: unknown) => {
        warnLog('onboarding_start_failed')(error);
        setFailed(true);
      });
  }, [getSurvey, loadCatalog]);

  // The service names the characters in the player's language: after a
  // change in this window, once it is saved, the catalogue is read again
  // (with the creations as they were), unless a later change came first.
  useEffect(() => {
    let generation = 0;
    return onLocaleSync((pending) => {
      const asked = ++generation;
      if (!own.current) return;
      pending
        .then(() => invoke('list_characters'))
        .then((list) => {
          if (asked === generation) setCatalog(splitCatalogue(readCharacters(list), own.current ?? []));
        })
        .catch(warnLog('locale_refresh_failed'));
    });
  }, []);

  const close = useCallback(() => {
    invoke('plugin:window|close').catch(warnLog('onboarding_close_failed'));
  }, []);

  const handOver = useCallback((answers: QuestionState) => {
    state.current = answers;
    logScreen('onboarding_screen_complete', 'building');
    loadCatalog();
    setMeeting(true);
  }, [loadCatalog]);

  const saveBasics = useCallback(async (partnerGender: Gender | null, wants: Want[] | null) => {
    const q = state.current!;
    const nickname = clipName(q.nickname);
    if (nickname === '') throw new Error(playerCopy('nameRequired'));
    if (!q.gender) throw new Error(playerCopy('saveFailed'));
    await invoke('onboarding_save_basics', {
      basics: { nickname, birthDate: birthDateText(q.birth), gender: q.gender, partnerGender },
      familyName: clipName(q.familyName),
      wants,
    });
  }, []);

  if (failed || !start) {
    return (
      <>
        {failed && <p class="ob-failed">{playerCopy('startupFailed')}</p>}
        {picker}
      </>
    );
  }
  const setup: MeetingSetup = {
    catalog,
    selected: start.record.selected,
    gender: firstGenderFilter(start.record.basics, state.current?.gender ?? null),
    persona: survey.value?.persona ?? EMPTY_PERSONA,
    saveBasics,
    notify: toast.show,
    close,
    retryCatalog: loadCatalog,
  };
  return (
    <>
      {!questionsGone && (
        <Questions
          initial={start.questions}
          survey={survey}
          notify={toast.show}
          linked={linked}
          onClose={close}
          onDone={handOver}
          leaving={meeting}
          onLeft={() => setQuestionsGone(true)}
        />
      )}
      {meeting && <Meeting setup={setup} />}
      {picker}
      <Toast control={toast} class="ob-notice" />
    </>
  );
}
