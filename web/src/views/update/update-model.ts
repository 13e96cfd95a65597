// The forced-update window's state: which of the three steps the update
// reached, the meter and the status line, from the core's progress reports.
// A failure keeps the step it reached (marked failed), hides the meter and
// offers the retry; the retry shows "checking" at once and stays disabled
// until the next report arrives.
export type StatusKey = 'update.checking' | 'update.downloading' | 'update.installing' | 'update.reopening' | 'update.failed';

export interface UpdateProgress {
  stage: string;
  percent: number;
}

export type StepState = 'done' | 'current' | 'failed' | 'ahead';

export interface UpdateCard {
  stage: string;
  step: number;
  steps: [StepState, StepState, StepState];
  meter: number;
  // The percent text beside the meter; none outside the download.
  percentText: string | null;
  waiting: boolean;
  meterHidden: boolean;
  status: StatusKey;
  failed: boolean;
  actionsShown: boolean;
  retryEnabled: boolean;
}

const STEP_OF: Record<string, number> = { checking: 0, downloading: 1, installing: 1, reopening: 2 };
const STATUS_OF: Record<string, StatusKey> = {
  checking: 'update.checking',
  downloading: 'update.downloading',
  installing: 'update.installing',
  reopening: 'update.reopening',
};

function clampPercent(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, Math.round(value)));
}

// A payload from the core, checked: an unknown stage counts as checking.
export function readProgress(value: unknown): UpdateProgress | null {
  if (typeof value !== 'object' || value === null) return null;
  const { stage, percent } = value as Record<string, unknown>;
  if (typeof stage !== 'string') return null;
  return { stage, percent: clampPercent(percent) };
}

export function showProgress(progress: UpdateProgress, previousStep: number): UpdateCard {
  const failed = progress.stage === 'failed';
  const step = failed ? previousStep : (STEP_OF[progress.stage] ?? 0);
  const steps = [0, 1, 2].map((i): StepState => {
    if (i < step) return 'done';
    if (i === step) return failed ? 'failed' : 'current';
    return 'ahead';
  }) as UpdateCard['steps'];
  let meter = 0;
  if (progress.stage === 'downloading') meter = clampPercent(progress.percent);
  else if (progress.stage === 'installing' || progress.stage === 'reopening') meter = 100;
  return {
    stage: progress.stage,
    step,
    steps,
    meter,
    percentText: progress.stage === 'downloading' ? `${meter}%` : null,
    waiting: progress.stage === 'checking',
    meterHidden: failed,
    status: failed ? 'update.failed' : (STATUS_OF[progress.stage] ?? 'update.checking'),
    failed,
    actionsShown: failed,
    retryEnabled: true,
  };
}

export const initialCard = (): UpdateCard => showProgress({ stage: 'checking', percent: 0 }, 0);

// The retry pressed: "checking" at once, the button off until a report.
export function retrying(card: UpdateCard): UpdateCard {
  return { ...showProgress({ stage: 'checking', percent: 0 }, card.step), retryEnabled: false };
}
