// The linked accounts card (accounts-model.ts holds its state): a header
// that folds the rows away and sums up how many accounts are linked, and,
// unfolded, one row per account with its state and its switch; an account
// that is linked asks before it is unlinked. The `dark` form is the one of
// the `her` page; the onboarding view shows one account's row alone on a
// light card (`AccountCard`).
import { useEffect } from 'preact/hooks';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { Switch } from '../../widgets/switch';
import {
  accountStatus,
  accountSwitch,
  linkedCount,
  LinkedAccounts,
  TOOLKITS,
  toolkitLabel,
  type AccountsState,
  type Toolkit,
} from './accounts-model';
import { useHeld, type Notify } from './held-state';
import './can-do.css';

function AccountRow({ controller, state, toolkit }: {
  controller: LinkedAccounts;
  state: AccountsState;
  toolkit: (typeof TOOLKITS)[number];
}) {
  const account = state.accounts?.[toolkit.toolkit] ?? { state: 'off' as const };
  const service = toolkitLabel(toolkit.toolkit);
  const toggle = accountSwitch(state.accounts, toolkit.toolkit);
  const status = accountStatus(toolkit.toolkit, account);
  const asking = state.confirming === toolkit.toolkit;
  return (
    <li class="g-account" data-toolkit={toolkit.toolkit} data-state={account.state}>
      <span class="g-account-icon" style={{ background: toolkit.color }}>
        <Icon name={toolkit.icon} />
      </span>
      {asking ? (
        <div class="g-account-text">
          <strong>{playerCopy('integrations.unlinkOneTitle', { service })}</strong>
          <small>{playerCopy('integrations.unlinkOneCopy', { service })}</small>
          <div class="g-account-ask">
            <button type="button" class="g-chip" data-account="keep" onClick={() => controller.keep()}>
              {playerCopy('cancel')}
            </button>
            <button
              type="button"
              class="g-chip is-danger"
              data-account="unlink"
              onClick={() => void controller.unlink(toolkit.toolkit)}
            >
              {playerCopy('integrations.unlink')}
            </button>
          </div>
        </div>
      ) : (
        <div class="g-account-text">
          <strong>{service}</strong>
          {status.line !== null && <small>{status.line}</small>}
          {status.hint !== null && <small class="g-faint">{status.hint}</small>}
        </div>
      )}
      <Switch
        attrs={{ 'data-account': 'toggle' }}
        label={service}
        on={toggle.checked}
        disabled={toggle.disabled}
        onToggle={() => void controller.toggle(toolkit.toolkit)}
      />
    </li>
  );
}

// The controller for the life of the host component: the first answer, the
// two events, the return from the browser (the window's focus), and quiet
// once the host goes.
export function useLinkedAccounts(notify: Notify): [AccountsState, LinkedAccounts] {
  const [shown, controller] = useHeld<AccountsState, LinkedAccounts>((host) => new LinkedAccounts(host), notify);
  useBridgeEvent('connected-accounts', (payload) => controller.onAccounts(payload));
  useBridgeEvent('connected-account-outcome', (payload) => controller.onOutcome(payload));
  useEffect(() => {
    void controller.fetch();
    const back = () => void controller.returned();
    window.addEventListener('focus', back);
    return () => {
      window.removeEventListener('focus', back);
      controller.dispose();
    };
  }, [controller]);
  return [shown, controller];
}

export function LinkedAccountsCard({ dark, notify }: { dark: boolean; notify: Notify }) {
  const [shown, controller] = useLinkedAccounts(notify);
  return (
    <section class={`g-card g-accounts${dark ? ' is-dark' : ''}`} data-key="card-accounts">
      <button
        type="button"
        class="g-plain g-accounts-head"
        data-account="expand"
        aria-expanded={shown.expanded}
        onClick={() => controller.toggleExpanded()}
      >
        <Icon name="mail" />
        <strong>{playerCopy('integrations.accounts')}</strong>
        {!shown.expanded && (
          <small>
            {playerCopy('integrations.accountsSummary', {
              count: String(linkedCount(shown.accounts)),
              total: String(TOOLKITS.length),
            })}
          </small>
        )}
        <Icon name={shown.expanded ? 'down' : 'forward'} />
      </button>
      <p class="g-card-text">{playerCopy('integrations.mailHint')}</p>
      {shown.expanded && (
        <ul class="g-rows">
          {TOOLKITS.map((toolkit) => (
            <AccountRow key={toolkit.toolkit} controller={controller} state={shown} toolkit={toolkit} />
          ))}
        </ul>
      )}
    </section>
  );
}

// One account's row alone on a light card, with a controller its host keeps
// (the onboarding view's Gmail card, whose own button links the same account).
export function AccountCard({ linked, only }: { linked: [AccountsState, LinkedAccounts]; only: Toolkit }) {
  const [shown, controller] = linked;
  const toolkit = TOOLKITS.find((t) => t.toolkit === only) ?? TOOLKITS[0];
  return (
    <section class="g-card g-accounts is-light" data-key="card-accounts">
      <ul class="g-rows">
        <AccountRow controller={controller} state={shown} toolkit={toolkit} />
      </ul>
    </section>
  );
}
