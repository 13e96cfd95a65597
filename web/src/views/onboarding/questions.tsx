// The first-run questions inside the cloud: one page per step, from the
// player's name to the service's questions, then a short "building" page
// that hands over to the meeting sheet. Nothing is saved before the last
// question: the questionnaire is saved on leaving it, the basics only when
// the meeting finishes.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { assets } from '../../assets';
import { invoke } from '../../bridge';
import type { Gender } from '../../bridge-map';
import { useEffectEvent } from '../../hooks/use-effect-event';
import { currentLocale, playerCopy, type CatalogueKey } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { TextField } from '../../widgets/text-field';
import type { AccountsState, LinkedAccounts } from '../game/accounts-model';
import { AccountCard } from '../game/linked-accounts';
import type { ToastKind } from '../../widgets/toast';
import { CloudFrame } from './cloud-frame';
import { clipName, isOfAge, NAME_LIMIT, pickOption, prefillFromApps, type Day } from './rules';
import { serviceCopy, type Question, type Survey } from './survey';
import { BirthdayWheel } from './wheel';
import { useKeyDown } from '../../hooks/use-key-down';

export const BUILDING_MS = 1900;
const GENDERS: readonly Gender[] = ['female', 'male', 'other'];
const FAMILY_FIRST = new Set(['zh', 'ja', 'ko']);

export function logScreen(
  event: 'onboarding_screen_enter' | 'onboarding_screen_complete',
  screen: string,
  more: Record<string, unknown> = {},
): void {
  logEvent('app', event, null, { ...more, screen }, 'info');
}

export interface QuestionState {
  nickname: string;
  familyName: string;
  birth: Day;
  gender: Gender | null;
  answers: Record<string, string[]>;
}

interface Props {
  initial: QuestionState;
  survey: { value: Survey | null; get: () => Promise<Survey> };
  notify: (text: string, kind?: ToastKind) => void;
  /** The view's linked accounts, kept for the window's life. */
  linked: [AccountsState, LinkedAccounts];
  onClose: () => void;
  onDone: (state: QuestionState) => void;
  /** Handed over: the cloud fades out, then `onLeft` runs. */
  leaving?: boolean;
  onLeft?: () => void;
}

export function stepList(survey: Survey | null): string[] {
  const quiz = (survey?.questions ?? []).map((_, i) => `quiz_${i}`);
  return ['name', 'head_start', 'helpful', 'birthday', 'pronouns', ...quiz, 'building'];
}

function today(): Day {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

function pickHint(question: Question): string {
  if (question.max === 0) return playerCopy('survey.pickAny');
  if (question.max > 1) return playerCopy('survey.pickUpTo', { count: question.max });
  return playerCopy('survey.pickOne');
}

function Progress({ value }: { value: number }) {
  return (
    <div class="ob-progress" role="progressbar" aria-valuemin={0} aria-valuemax={1} aria-valuenow={value}>
      <span style={{ width: `${Math.round(value * 100)}%` }} />
    </div>
  );
}

export function Questions({ initial, survey, notify, linked, onClose, onDone, leaving = false, onLeft }: Props) {
  const [state, setState] = useState<QuestionState>(initial);
  const [step, setStep] = useState(0);
  const [saving, setSaving] = useState(false);
  const steps = stepList(survey.value);
  const name = steps[Math.min(step, steps.length - 1)]!;
  const lastQuiz = steps.length - 2;
  const update = (change: Partial<QuestionState>) => setState((s) => ({ ...s, ...change }));

  const go = (next: number) => {
    const target = Math.max(0, Math.min(next, steps.length - 1));
    logScreen('onboarding_screen_complete', name);
    logScreen('onboarding_screen_enter', steps[target]!);
    setStep(target);
  };

  // Once, the first time the questions start: what the apps profile tells
  // answers the questions the player left open; a failure changes nothing.
  const prefilled = useRef(false);
  const questions = survey.value?.questions;
  useEffect(() => {
    if (name !== 'quiz_0' || prefilled.current || !questions) return;
    prefilled.current = true;
    invoke('apps_profile').then(
      (profile) =>
        setState((s) => {
          const answers = prefillFromApps(questions, s.answers, profile);
          return answers ? { ...s, answers } : s;
        }),
      (error: unknown) => logEvent('app', 'apps_profile_failed', null, { error: errorMessage(error) }, 'warn'),
    );
  }, [name, questions]);

  // The building page hands over after its time, with the answers as they
  // are then; the time runs from entering the page, whatever changes.
  const handOver = useEffectEvent(() => onDone(state));
  useEffect(() => {
    if (name !== 'building') return undefined;
    const timer = window.setTimeout(() => handOver(), BUILDING_MS);
    return () => window.clearTimeout(timer);
  }, [name]);

  const back = () => {
    if (!saving && step > 0 && name !== 'building') go(step - 1);
  };
  useKeyDown(
    (event) => {
      if (event.key === 'Escape') back();
    },
    { on: 'document' },
  );

  const saveQuestionnaire = async () => {
    setSaving(true);
    const answers = Object.fromEntries(Object.entries(state.answers).filter(([, list]) => list.length > 0));
    try {
      await invoke('save_questionnaire', { answers });
      setSaving(false);
      go(step + 1);
    } catch (error) {
      setSaving(false);
      notify(playerCopy('saveFailed'), 'error');
      logEvent('app', 'questionnaire_save_failed', null, { error: errorMessage(error) }, 'warn');
    }
  };

  const next = () => {
    if (name === 'name' && clipName(state.nickname) === '') {
      notify(playerCopy('nameRequired'), 'error');
      return;
    }
    if (name.startsWith('quiz_') && step === lastQuiz) void saveQuestionnaire();
    else go(step + 1);
  };

  const choosePronoun = (gender: Gender) => {
    update({ gender });
    if (survey.value) {
      go(step + 1);
      return;
    }
    if (saving) return;
    setSaving(true);
    survey.get().then(
      (loaded) => {
        setSaving(false);
        // The step list grew with the questions; the next one is the first.
        const list = stepList(loaded);
        const first = list.indexOf('pronouns') + 1;
        setStep(first);
        logScreen('onboarding_screen_complete', 'pronouns');
        logScreen('onboarding_screen_enter', list[first]!);
      },
      (error: unknown) => {
        setSaving(false);
        logEvent('app', 'survey_failed', null, { error: errorMessage(error) }, 'warn');
        notify(playerCopy('game.connectionFailed'), 'error');
      },
    );
  };

  const birthday = steps.indexOf('birthday');
  const progress = Math.min(1, Math.max(0, (step - birthday + 1) / Math.max(1, lastQuiz - birthday + 2)));
  const primary = (enabled: boolean, label: CatalogueKey = 'onboarding.continue') => (
    <button type="button" class="ob-primary" data-action="next" disabled={saving || !enabled} onClick={next}>
      {playerCopy(label)}
    </button>
  );

  let top: ComponentChildren = null;
  let content: ComponentChildren;
  if (name === 'name') {
    const nameGiven = state.nickname.trim() !== '';
    const confirmName = () => {
      if (nameGiven && !saving) next();
    };
    const first = (
      <label key="first">
        {playerCopy('onboarding.firstNameLabel')}
        <TextField
          name="nickname"
          label={playerCopy('onboarding.firstNameLabel')}
          placeholder=""
          maxLength={NAME_LIMIT}
          autocomplete="given-name"
          autoFocus
          defaultValue={state.nickname}
          onEdit={(field) => update({ nickname: field.value })}
          onEnter={confirmName}
        />
      </label>
    );
    const last = (
      <label key="last">
        {playerCopy('onboarding.lastName')}
        <TextField
          name="familyName"
          label={playerCopy('onboarding.lastName')}
          placeholder=""
          maxLength={NAME_LIMIT}
          autocomplete="family-name"
          defaultValue={state.familyName}
          onEdit={(field) => update({ familyName: field.value })}
          onEnter={confirmName}
        />
      </label>
    );
    content = (
      <>
        <h1>{playerCopy('onboarding.nameTitle')}</h1>
        <div class="ob-fields">{FAMILY_FIRST.has(currentLocale()) ? [last, first] : [first, last]}</div>
        {primary(nameGiven)}
      </>
    );
  } else if (name === 'head_start') {
    top = (
      <button type="button" class="ob-skip" data-action="skip" onClick={() => go(step + 1)}>
        {playerCopy('onboarding.later')}
      </button>
    );
    content = (
      <>
        <img class="t-mark ob-mark" src={assets.brandMark} alt="" width={48} height={48} />
        <h1>{playerCopy('onboarding.headStartTitle')}</h1>
        <p>{playerCopy('onboarding.headStartCopy')}</p>
        <button
          type="button"
          class="ob-pill"
          data-action="connect-email"
          onClick={() => {
            void linked[1].connect();
            go(step + 1);
          }}
        >
          {playerCopy('onboarding.connectEmail')}
        </button>
        <p class="ob-small">{playerCopy('onboarding.privacyNote')}</p>
      </>
    );
  } else if (name === 'helpful') {
    content = (
      <>
        <AccountCard linked={linked} only="gmail" />
        <h1>{playerCopy('onboarding.helpfulTitle')}</h1>
        <p>{playerCopy('onboarding.helpfulCopy')}</p>
        {primary(true)}
      </>
    );
  } else if (name === 'birthday') {
    const adult = isOfAge(state.birth, today());
    top = <Progress value={progress} />;
    content = (
      <>
        <h1>{playerCopy('onboarding.birthdayTitle')}</h1>
        <BirthdayWheel birth={state.birth} onChange={(birth) => update({ birth })} />
        {!adult && <p class="ob-warn">{playerCopy('onboarding.tooYoung')}</p>}
        {primary(adult)}
      </>
    );
  } else if (name === 'pronouns') {
    content = (
      <>
        <h1>{playerCopy('onboarding.pronounsTitle')}</h1>
        <div class="ob-chips is-wide">
          {GENDERS.map((g) => (
            <button
              type="button"
              key={g}
              class="ob-chip"
              data-gender={g}
              aria-pressed={state.gender === g}
              disabled={saving}
              onClick={() => choosePronoun(g)}
            >
              {playerCopy(`onboarding.pronoun.${g}`)}
            </button>
          ))}
        </div>
      </>
    );
  } else if (name.startsWith('quiz_')) {
    const question = survey.value!.questions[Number(name.slice(5))]!;
    const chosen = state.answers[question.id] ?? [];
    top = <Progress value={progress} />;
    content = (
      <>
        <h1>{serviceCopy(`survey.${question.id}.title`, question.id)}</h1>
        <p class="ob-hint">{pickHint(question)}</p>
        <div class={`ob-chips${question.options.length > 8 ? ' is-long' : ''}`}>
          {question.options.map((option) => (
            <button
              type="button"
              key={option}
              class="ob-chip"
              data-option={option}
              aria-pressed={chosen.includes(option)}
              onClick={() =>
                update({ answers: { ...state.answers, [question.id]: pickOption(chosen, option, question.max) } })
              }
            >
              {serviceCopy(`survey.${question.id}.${option}`, option)}
            </button>
          ))}
        </div>
        {primary(chosen.length > 0)}
      </>
    );
  } else {
    content = (
      <div class="ob-badge" aria-hidden="true">
        {Array.from(state.nickname.trim()).slice(0, 2).join('').toLowerCase()}
      </div>
    );
  }

  const canBack = step > 0 && name !== 'building' && name !== 'head_start';
  return (
    <>
      <CloudFrame onClose={onClose} leaving={leaving} onLeft={onLeft}>
        <section
          class="ob-page is-entering"
          key={name}
          data-page={name}
        >
          <div class="ob-top">
            {canBack && (
              <button type="button" class="ob-back" data-action="back" aria-label={playerCopy('back')} onClick={back}>
                ‹
              </button>
            )}
            <div class="ob-middle">{top}</div>
          </div>
          {content}
        </section>
      </CloudFrame>
    </>
  );
}
