// The player's linked accounts of other services (Gmail, Google Calendar):
// each account's state as the core reports it, a link started or cancelled,
// a removal after a confirmation, and how a link ended told to the player.
// The linking itself runs in the default browser; the core sends each change
// as `connected-accounts`. `LinkedAccounts` holds the state and runs the
// commands; the card only draws `LinkedAccounts.state` and calls it.
import { invoke } from '../../bridge';
import type { CatalogueKey } from '../../catalogue-keys';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage, reasonOr } from '../../player-errors';
import { ShapeError } from '../../records';
import type { IconName } from '../../widgets/game-icons';
import { Held, type HeldHost } from './held-state';

export const TOOLKITS = [
  { toolkit: 'gmail', label: 'integrations.gmail', icon: 'mail', color: '#ea4335' },
  { toolkit: 'googlecalendar', label: 'integrations.calendar', icon: 'calendar', color: '#4285f4' },
] as const satisfies readonly { toolkit: string; label: CatalogueKey; icon: IconName; color: string }[];

export type Toolkit = (typeof TOOLKITS)[number]['toolkit'];

export type Account =
  | { state: 'off' }
  | { state: 'linking'; confirming: boolean }
  | { state: 'on'; email: string | null };

export type Accounts = Record<Toolkit, Account>;

export interface AccountsState {
  accounts: Accounts | null;
  expanded: boolean;
  // The toolkit whose removal waits for the player's word.
  confirming: Toolkit | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readAccount(value: unknown): Account | null {
  if (!isRecord(value)) return null;
  switch (value.state) {
    case 'off':
      return { state: 'off' };
    case 'linking':
      return { state: 'linking', confirming: value.confirming === true };
    case 'on':
      return { state: 'on', email: typeof value.email === 'string' && value.email !== '' ? value.email : null };
    default:
      return null;
  }
}

export function readAccounts(value: unknown): Accounts | null {
  if (!isRecord(value)) return null;
  const gmail = readAccount(value.gmail);
  const googlecalendar = readAccount(value.googlecalendar);
  return gmail && googlecalendar ? { gmail, googlecalendar } : null;
}

export function toolkitLabel(toolkit: Toolkit): string {
  return playerCopy(TOOLKITS.find((t) => t.toolkit === toolkit)?.label ?? 'integrations.gmail');
}

export function linkingToolkit(accounts: Accounts | null): Toolkit | null {
  return TOOLKITS.find(({ toolkit }) => accounts?.[toolkit].state === 'linking')?.toolkit ?? null;
}

export function linkedCount(accounts: Accounts | null): number {
  return TOOLKITS.filter(({ toolkit }) => accounts?.[toolkit].state === 'on').length;
}

// The status line of a row and, while the browser step is open, its fainter
// second line.
export function accountStatus(toolkit: Toolkit, account: Account): { line: string | null; hint: string | null } {
  switch (account.state) {
    case 'on':
      return { line: account.email ? playerCopy('integrations.linked', { email: account.email }) : null, hint: null };
    case 'linking':
      return account.confirming
        ? { line: playerCopy('integrations.confirming'), hint: null }
        : {
            line: playerCopy('integrations.authorizingOne', { service: toolkitLabel(toolkit) }),
            hint: playerCopy('integrations.cancelHint'),
          };
    case 'off':
      return { line: playerCopy('integrations.notConnected'), hint: null };
  }
}

export function accountSwitch(accounts: Accounts | null, toolkit: Toolkit): { checked: boolean; disabled: boolean } {
  const state = accounts?.[toolkit].state;
  const linking = linkingToolkit(accounts);
  return {
    checked: state === 'on' || state === 'linking',
    disabled: accounts === null || (linking !== null && linking !== toolkit),
  };
}

function warn(event: string, data: Record<string, unknown>): void {
  logEvent('app', event, null, data, 'warn');
}

export class LinkedAccounts extends Held<AccountsState> {
  constructor(host: HeldHost<AccountsState>) {
    super({ accounts: null, expanded: false, confirming: null }, host);
  }

  // An answer that is no accounts record is a failed fetch: logged, and the
  // record stays as it was.
  async fetch(): Promise<void> {
    try {
      const accounts = readAccounts(await invoke('connected_accounts'));
      if (!accounts) throw new ShapeError('connected accounts', 'not an accounts record');
      this.set({ accounts });
    } catch (error) {
      warn('accounts_failed', { error: errorMessage(error) });
    }
  }

  onAccounts(payload: unknown): void {
    const accounts = readAccounts(payload);
    if (accounts) this.set({ accounts });
  }

  onOutcome(payload: unknown): void {
    if (this.disposed || !isRecord(payload)) return;
    const toolkit = TOOLKITS.find((t) => t.toolkit === payload.toolkit)?.toolkit;
    if (!toolkit) return;
    const service = toolkitLabel(toolkit);
    if (payload.outcome === 'connected') this.host.notify(playerCopy('integrations.connectedOne', { service }), 'info');
    else this.host.notify(playerCopy('integrations.failedOne', { service }), 'error');
  }

  // The window has the focus again: the player may be back from the browser.
  async returned(): Promise<void> {
    if (this.disposed || !linkingToolkit(this.state.accounts)) return;
    try {
      await invoke('accounts_returned');
    } catch (error) {
      warn('accounts_return_failed', { error: errorMessage(error) });
    }
  }

  // Links Gmail unless it is linked already (the onboarding view's own
  // button beside the card).
  async connect(): Promise<void> {
    if (this.state.accounts?.gmail.state === 'on') return;
    await this.link('gmail');
  }

  toggleExpanded(): void {
    this.set({ expanded: !this.state.expanded });
  }

  async toggle(toolkit: Toolkit): Promise<void> {
    const accounts = this.state.accounts;
    if (!accounts) return;
    const account = accounts[toolkit];
    if (account.state === 'on') {
      this.set({ confirming: toolkit });
      return;
    }
    if (account.state === 'off') {
      await this.link(toolkit);
      return;
    }
    try {
      await invoke('cancel_account');
    } catch (error) {
      warn('account_cancel_failed', { error: errorMessage(error) });
      await this.fetch();
    }
  }

  keep(): void {
    this.set({ confirming: null });
  }

  async unlink(toolkit: Toolkit): Promise<void> {
    this.set({ confirming: null });
    try {
      await invoke('disconnect_account', { toolkit });
    } catch (error) {
      warn('account_disconnect_failed', { toolkit, error: errorMessage(error) });
      this.host.notify(playerCopy('game.connectionFailed'), 'error');
      await this.fetch();
    }
  }

  private async link(toolkit: Toolkit): Promise<void> {
    const accounts = this.state.accounts;
    if (!accounts) return;
    this.set({ accounts: { ...accounts, [toolkit]: { state: 'linking', confirming: false } } });
    try {
      await invoke('connect_account', { toolkit });
    } catch (error) {
      warn('account_connect_failed', { toolkit, error: errorMessage(error) });
      this.host.notify(reasonOr(error, playerCopy('game.connectionFailed')), 'error');
      await this.fetch();
    }
  }
}
