// The linked accounts on a fake bridge: what the first fetch leaves, the
// switch by the account's state, and nothing after disposal.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installCatalog, resetCatalogForTests, setLocale } from '../../i18n';
import { resetLoggerForTests } from '../../logging';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell, type Handler } from '../../testing/fake-shell';
import { accountSwitch, linkedCount, LinkedAccounts } from './accounts-model';

let shell: FakeShell;
let notices: [string, string][];
let model: LinkedAccounts;

const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const warned = () => called('log_client_event').filter((r) => r.level === 'warn').map((r) => [r.event, r.data.error]);

function start(handlers: Record<string, Handler>): void {
  shell = installFakeShell({ log_client_event: () => null, ...handlers });
  model = new LinkedAccounts({ changed: () => {}, notify: (text, kind) => notices.push([text, kind]) });
}

beforeEach(() => {
  installCatalog(developmentCatalogue());
  setLocale('en');
  resetLoggerForTests();
  notices = [];
});

afterEach(() => {
  model.dispose();
  removeFakeShell();
  resetCatalogForTests();
});

describe('linked accounts', () => {
  // Until a readable record came the switches stay disabled and none is
  // counted; an answer of the wrong shape is a failure that says so.
  it.each([
    ['a failed fetch', () => Promise.reject('HTTP 502'), 'HTTP 502'],
    ['a list', () => [], 'connected accounts: not an accounts record'],
    ['an unknown state', () => ({ gmail: { state: 'maybe' }, googlecalendar: { state: 'off' } }), 'connected accounts: not an accounts record'],
  ])('%s leaves the record unknown and is logged', async (_, answer, error) => {
    start({ connected_accounts: answer });
    await model.fetch();
    expect([model.state.accounts, accountSwitch(model.state.accounts, 'gmail').disabled, linkedCount(model.state.accounts)]).toEqual([null, true, 0]);
    expect(warned()).toEqual([['accounts_failed', error]]);
  });

  it('cancels a link without asking, asks before removing one, and is quiet after disposal', async () => {
    start({
      connected_accounts: () => ({ gmail: { state: 'on' }, googlecalendar: { state: 'linking', confirming: false } }),
      cancel_account: () => null,
      disconnect_account: () => null,
    });
    await model.fetch();
    expect(accountSwitch(model.state.accounts, 'gmail')).toEqual({ checked: true, disabled: true });
    await model.toggle('googlecalendar');
    expect(called('cancel_account')).toHaveLength(1);
    await model.toggle('gmail');
    expect([model.state.confirming, called('disconnect_account')]).toEqual(['gmail', []]);
    await model.unlink('gmail');
    expect(called('disconnect_account')).toEqual([{ toolkit: 'gmail' }]);
    await model.connect();
    expect(called('connect_account')).toEqual([]);
    model.dispose();
    model.onOutcome({ toolkit: 'gmail', outcome: 'connected' });
    expect(notices).toEqual([]);
  });
});
