// The view of the forced-update window: three steps (check, install,
// reopen), a meter for the download and a status line, following the core's
// `update-progress` reports; after a failure, a retry and a link to the
// website. The state lives in update-model.ts; this draws it.
import { useCallback, useState } from 'preact/hooks';
import { assets } from '../../assets';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { InlineNotice } from '../../widgets/toast';
import { initialCard, readProgress, retrying, showProgress, type UpdateCard } from './update-model';
import './update.css';

const STEP_KEYS = ['update.stepCheck', 'update.stepInstall', 'update.stepReopen'] as const;

function logFailure(event: string, error: unknown): void {
  logEvent('app', event, null, { message: errorMessage(error) }, 'warn');
}

export function UpdateView(_props: ViewProps) {
  const [card, setCard] = useState<UpdateCard>(initialCard);
  const apply = useCallback((value: unknown) => {
    const progress = readProgress(value);
    if (progress) setCard((current) => showProgress(progress, current.step));
  }, []);

  useBridgeEvent('update-progress', apply, {
    // Asked once the subscription stands, so no report falls between.
    onListening: () => {
      invoke('update_view').then(
        (progress) => {
          if (progress !== null) apply(progress);
        },
        (error) => logFailure('update_view_failed', error),
      );
    },
  });

  const retry = () => {
    setCard((current) => retrying(current));
    invoke('update_retry').catch((error) => {
      logFailure('update_retry_failed', error);
      setCard((current) => showProgress({ stage: 'failed', percent: 0 }, current.step));
    });
  };
  const website = () => {
    invoke('open_website', undefined).catch((error) => logFailure('open_website_failed', error));
  };
  const text = playerCopy(card.status);

  return (
    <main class="up">
      <section class="up-card" data-stage={card.stage}>
        <div class="up-drag" data-drag-region="" />
        <div class="up-brand">
          <img class="up-brand-mark" src={assets.brandMark} alt="" width={22} height={22} />
          <span class="up-wordmark">tulv</span>
        </div>
        <h1 class="up-title">{playerCopy('update.title')}</h1>
        <p class="up-body">{playerCopy('update.body')}</p>
        <ol class="up-steps">
          {STEP_KEYS.map((key, i) => (
            <li
              key={key}
              data-step={i}
              class={`up-step${card.steps[i] === 'ahead' ? '' : ` is-${card.steps[i]}`}`}
            >
              <span class="up-dot" aria-hidden="true">
                <svg viewBox="0 0 12 12" width="10" height="10">
                  <path d="M2.5 6.2l2.3 2.3 4.7-4.9" fill="none" stroke="currentColor" stroke-width="1.8" />
                </svg>
              </span>
              <span class="up-step-name">{playerCopy(key)}</span>
            </li>
          ))}
        </ol>
        <div class={`up-meter${card.meterHidden ? ' is-hidden' : ''}${card.waiting ? ' is-waiting' : ''}`}>
          <div class="up-track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={card.meter}>
            <div class="up-fill" style={card.waiting ? undefined : { width: `${card.meter}%` }} />
          </div>
          <span class="up-percent">{card.percentText ?? ''}</span>
        </div>
        {card.failed ? (
          <InlineNotice class="up-status" text={text} />
        ) : (
          <p class="up-status" role="status" aria-live="polite">
            {text}
          </p>
        )}
        <div class={`up-actions${card.actionsShown ? '' : ' is-hidden'}`}>
          <button type="button" class="up-retry" disabled={!card.retryEnabled} onClick={retry}>
            {playerCopy('update.retry')}
          </button>
          <button type="button" class="up-download" onClick={website}>
            {playerCopy('update.download')}
          </button>
        </div>
      </section>
    </main>
  );
}
