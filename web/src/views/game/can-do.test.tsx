// @vitest-environment happy-dom
// The `her` page's block of what the character can do, on a fake bridge: the
// agent rows as the core reports them, the runtime install and its events,
// switches saved over fresh settings, the permissions card following its
// event, and the linked accounts card.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog, playerCopy, resetCatalogForTests, setLocale } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../testing/fake-shell';
import { CanDoBlock } from './can-do';
import { agentRow, initialCanDo, type CanDoState } from './can-do-model';
import { settle } from '../../testing/settle';

let shell: FakeShell;
let root: HTMLElement;
let notices: [string, string][];
const q = <T extends Element>(selector: string) => root.querySelector(selector) as T | null;
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);
const rowStatus = (kind: string) => q(`[data-agent="${kind}"] small`)?.textContent;

const agent = (kind: string, installed: boolean, ready = installed, version: string | null = '1.2') => ({
  kind,
  installed,
  version,
  ready,
});

let settings: Record<string, unknown>;
let agents: unknown[];
let work: boolean;

function mount(extra: Record<string, (args: any) => unknown> = {}) {
  shell = installFakeShell({
    log_client_event: () => null,
    permission_status: () => [
      { kind: 'screen', state: 'granted' },
      { kind: 'microphone', state: 'unknown' },
    ],
    get_player_settings: () => ({ ...settings }),
    save_player_settings: ({ settings: next }: { settings: Record<string, unknown> }) => {
      settings = { ...next };
      return settings;
    },
    computer_agents: () => agents,
    computer_work: () => work,
    set_computer_work: ({ on }: { on: boolean }) => {
      work = on;
      return work;
    },
    component_status: () => ({ kind: 'vuravirode', stage: 'idle', percent: 0, error: null }),
    permission_fix: () => null,
    connected_accounts: () => ({ gmail: { state: 'off' }, googlecalendar: { state: 'on', email: 'p@example.com' } }),
    ...extra,
  });
  render(<CanDoBlock name="Rain" notify={(text, kind) => notices.push([text, kind])} />, root);
}

beforeEach(() => {
  vi.useFakeTimers();
  installCatalog(developmentCatalogue());
  setLocale('en');
  notices = [];
  work = false;
  settings = { computerAgents: ['claude'], appsEnabled: true, activityEnabled: false, volume: 0.5 };
  agents = [agent('tulv', false), agent('claude', true), agent('codex', true, false), agent('qwen', false)];
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  removeFakeShell();
  resetCatalogForTests();
  vi.useRealTimers();
});

describe('agent rows', () => {
  it('word each state', () => {
    installCatalog(developmentCatalogue());
    setLocale('en');
    const listed: CanDoState = {
      ...initialCanDo,
      agents: [agent('tulv', false), agent('claude', true, true, null), agent('codex', true, false), agent('qwen', false)],
      computerAgents: ['claude', 'qwen'],
    };
    const cases: { name: string; s: CanDoState; kind: string; own: boolean; want: object }[] = [
      { name: 'not listed yet', s: initialCanDo, kind: 'claude', own: false, want: { status: 'Checking…', missing: false } },
      { name: 'checking', s: { ...listed, checking: true }, kind: 'tulv', own: true, want: { status: 'Checking…', control: null } },
      { name: 'ready without a version', s: listed, kind: 'claude', own: false, want: { status: '', control: { type: 'switch', on: true, disabled: false } } },
      { name: 'signed out', s: listed, kind: 'codex', own: false, want: { status: 'Installed, not signed in', control: { type: 'switch', on: false, disabled: false } } },
      // Switched on in the settings, but not installed: off and disabled.
      { name: 'missing', s: listed, kind: 'qwen', own: false, want: { status: 'Not installed', missing: true, control: { type: 'switch', on: false, disabled: true } } },
      { name: 'runtime missing', s: listed, kind: 'tulv', own: true, want: { missing: true, control: { type: 'install', disabled: false } } },
      { name: 'downloading', s: { ...listed, progress: { stage: 'downloading', percent: 40 } }, kind: 'tulv', own: true, want: { status: 'Downloading 40%', missing: false, control: { type: 'install', disabled: true } } },
      { name: 'extracting', s: { ...listed, progress: { stage: 'extracting', percent: 100 } }, kind: 'tulv', own: true, want: { status: 'Installing… 100%' } },
      { name: 'saving the switches', s: { ...listed, savingAgents: true }, kind: 'claude', own: false, want: { control: { type: 'switch', on: true, disabled: true } } },
    ];
    for (const c of cases) expect(agentRow(c.s, c.kind, c.own), c.name).toMatchObject(c.want);
  });
});

describe('what she can do', () => {
  it('loads permissions, settings and then the agents, and draws them', async () => {
    mount();
    await settle(4, 20);
    expect(q('[data-key="block-do"] h2')?.textContent).toBe('What Rain can do');
    expect(called('computer_agents')).toEqual([{ refresh: false }]);
    expect(called('component_status')).toEqual([{ kind: 'vuravirode' }]);
    expect(rowStatus('claude')).toBe('v1.2');
    expect(rowStatus('codex')).toBe('Installed, not signed in');
    expect(q('[data-agent="tulv"] [data-action="vuravirode-install"]')).not.toBeNull();
    expect(q<HTMLInputElement>('[data-agent="claude"] input')?.checked).toBe(true);
    expect(q<HTMLInputElement>('[data-action="apps-toggle"]')?.checked).toBe(true);
    expect(q<HTMLInputElement>('[data-action="activity-toggle"]')?.checked).toBe(false);
    // Every permission granted or unknown: no card, until one is denied.
    expect(q('[data-key="card-permissions"]')).toBeNull();
    shell.emit('permissions-changed', [{ kind: 'screen', state: 'denied' }]);
    await settle(4, 20);
    expect(q('[data-key="perm-screen"] small')?.textContent).toBe(
      `${playerCopy('permissions.denied')} · ${playerCopy('permissions.why.screen')}`,
    );
    q<HTMLButtonElement>('[data-key="perm-screen"] [data-action="permission-fix"]')?.click();
    await settle(4, 20);
    expect(called('permission_fix')).toEqual([{ kind: 'screen' }]);
    // A forced check again.
    q<HTMLButtonElement>('[data-action="computer-recheck"]')?.click();
    await settle(4, 20);
    expect(called('computer_agents')).toEqual([{ refresh: false }, { refresh: true }]);
  });

  it('saves a switch over the settings as they stand now', async () => {
    mount();
    await settle(4, 20);
    // Changed elsewhere after the page read them.
    settings = { ...settings, volume: 0.9 };
    q<HTMLInputElement>('[data-agent="codex"] input')?.click();
    await settle(4, 20);
    expect(called('save_player_settings')).toEqual([
      { settings: { computerAgents: ['claude', 'codex'], appsEnabled: true, activityEnabled: false, volume: 0.9 } },
    ]);
    expect(q<HTMLInputElement>('[data-agent="codex"] input')?.checked).toBe(true);
    q<HTMLInputElement>('[data-action="activity-toggle"]')?.click();
    await settle(4, 20);
    expect(settings.activityEnabled).toBe(true);
    expect(q<HTMLInputElement>('[data-action="activity-toggle"]')?.checked).toBe(true);
  });

  it('leaves a switch as it was when the save fails', async () => {
    mount({
      save_player_settings: () => {
        throw new Error('disk full');
      },
    });
    await settle(4, 20);
    q<HTMLInputElement>('[data-action="apps-toggle"]')?.click();
    await settle(4, 20);
    expect(notices).toEqual([[playerCopy('saveFailed'), 'error']]);
    expect(q<HTMLInputElement>('[data-action="apps-toggle"]')?.checked).toBe(true);
    expect(q<HTMLInputElement>('[data-action="apps-toggle"]')?.disabled).toBe(false);
    expect(called('log_client_event').map((r) => r.event)).toContain('apps_switch_failed');
  });

  it('keeps computer work off for a new player until the switch turns it on, and off again', async () => {
    mount();
    const sw = () => q<HTMLInputElement>('[data-action="computer-work"]');
    expect(sw()?.disabled).toBe(true);
    await settle(4, 20);
    expect(sw()?.checked).toBe(false);
    expect(sw()?.disabled).toBe(false);
    sw()?.click();
    await settle(4, 20);
    expect(called('set_computer_work')).toEqual([{ on: true }]);
    expect(sw()?.checked).toBe(true);
    sw()?.click();
    await settle(4, 20);
    expect(called('set_computer_work')).toEqual([{ on: true }, { on: false }]);
    expect(sw()?.checked).toBe(false);
  });

  it('installs the runtime, following its progress and checking again when it is ready', async () => {
    let finish: (ok: boolean) => void = () => {};
    mount({
      install_component: () =>
        new Promise((resolve, reject) => {
          finish = (ok) => (ok ? resolve(null) : reject(new Error('no space')));
        }),
    });
    await settle(4, 20);
    q<HTMLButtonElement>('[data-action="vuravirode-install"]')?.click();
    await settle(4, 20);
    expect(called('install_component')).toEqual([{ kind: 'vuravirode' }]);
    expect(rowStatus('tulv')).toBe('Downloading 0%');
    shell.emit('component-progress', { kind: 'voice', stage: 'downloading', percent: 70 });
    shell.emit('component-progress', { kind: 'vuravirode', stage: 'downloading', percent: 35 });
    await settle(4, 20);
    expect(rowStatus('tulv')).toBe('Downloading 35%');
    expect(q<HTMLButtonElement>('[data-action="vuravirode-install"]')?.disabled).toBe(true);
    // Ready while the command still runs: checked at once, and again when
    // the command ends.
    agents = [agent('tulv', true, true, '0.9'), agent('claude', true)];
    shell.emit('component-progress', { kind: 'vuravirode', stage: 'ready', percent: 100 });
    await settle(4, 20);
    expect(rowStatus('tulv')).toBe('v0.9');
    finish(true);
    await settle(4, 20);
    expect(called('computer_agents')).toEqual([{ refresh: false }, { refresh: true }, { refresh: true }]);
    expect(notices).toEqual([]);
  });

  it('tells a failed install and offers the download again', async () => {
    mount({
      install_component: () => {
        throw new Error('no space');
      },
    });
    await settle(4, 20);
    q<HTMLButtonElement>('[data-action="vuravirode-install"]')?.click();
    await settle(4, 20);
    expect(notices).toEqual([[playerCopy('update.failed'), 'error']]);
    expect(rowStatus('tulv')).toBe('Not installed');
    expect(q<HTMLButtonElement>('[data-action="vuravirode-install"]')?.disabled).toBe(false);
  });
});

describe('linked accounts', () => {
  const switchOf = (toolkit: string) => q<HTMLInputElement>(`[data-toolkit="${toolkit}"] input`);

  it('stays disabled and reads 0 of 2 before the first answer', async () => {
    mount({ connected_accounts: () => new Promise(() => {}) });
    await settle(4, 20);
    expect(q('[data-account="expand"] small')?.textContent).toBe('0 of 2 linked');
    q<HTMLButtonElement>('[data-account="expand"]')?.click();
    await settle(4, 20);
    expect(switchOf('gmail')?.disabled).toBe(true);
    expect(switchOf('googlecalendar')?.disabled).toBe(true);
  });

  it('links, cancels without asking, and unlinks only after the player confirms', async () => {
    mount({
      connect_account: () => null,
      cancel_account: () => null,
      disconnect_account: () => null,
      accounts_returned: () => null,
    });
    await settle(4, 20);
    expect(q('[data-account="expand"] small')?.textContent).toBe('1 of 2 linked');
    q<HTMLButtonElement>('[data-account="expand"]')?.click();
    await settle(4, 20);
    expect(q('[data-toolkit="googlecalendar"] small')?.textContent).toBe('Linked as p@example.com');

    // Back in the window while nothing is linking: nothing asked.
    window.dispatchEvent(new Event('focus'));
    await settle(4, 20);
    expect(called('accounts_returned')).toEqual([]);

    switchOf('gmail')?.click();
    await settle(4, 20);
    expect(called('connect_account')).toEqual([{ toolkit: 'gmail' }]);
    expect(q('[data-toolkit="gmail"]')?.getAttribute('data-state')).toBe('linking');
    // The other switch waits while one account links.
    expect(switchOf('googlecalendar')?.disabled).toBe(true);
    window.dispatchEvent(new Event('focus'));
    await settle(4, 20);
    expect(called('accounts_returned')).toEqual([{}]);
    switchOf('gmail')?.click();
    await settle(4, 20);
    expect(called('cancel_account')).toEqual([{}]);

    shell.emit('connected-accounts', { gmail: { state: 'off' }, googlecalendar: { state: 'on' } });
    await settle(4, 20);
    // Linked without an address: no status line, the switch on.
    expect(q('[data-toolkit="googlecalendar"] small')).toBeNull();
    switchOf('googlecalendar')?.click();
    await settle(4, 20);
    expect(called('disconnect_account')).toEqual([]);
    expect(q('[data-toolkit="googlecalendar"] strong')?.textContent).toBe('Unlink Google Calendar?');
    q<HTMLButtonElement>('[data-account="unlink"]')?.click();
    await settle(4, 20);
    expect(called('disconnect_account')).toEqual([{ toolkit: 'googlecalendar' }]);

    shell.emit('connected-account-outcome', { toolkit: 'gmail', outcome: 'failed' });
    await settle(4, 20);
    expect(notices).toEqual([['Gmail could not be linked', 'error']]);
    // Gone with the page: an outcome reaches nobody.
    render(null, root);
    shell.emit('connected-account-outcome', { toolkit: 'gmail', outcome: 'connected' });
    await settle(4, 20);
    expect(notices).toHaveLength(1);
  });

  // A refusal the player can mend (no browser to open) is said in the core's
  // words; any other says the service could not be reached.
  const refusals: [string, () => string][] = [
    ['offline', () => playerCopy('game.connectionFailed')],
    ['网络请求失败：连接在应答前关闭，请求未重发。', () => playerCopy('game.connectionFailed')],
    ['无法打开系统默认浏览器。', () => '无法打开系统默认浏览器。'],
  ];
  for (const [refusal, shown] of refusals) {
    it(`shows the real state again after a link refused with ${refusal}`, async () => {
      let answers = 0;
      mount({
        connected_accounts: () => {
          answers += 1;
          return { gmail: { state: 'off' }, googlecalendar: { state: 'off' } };
        },
        connect_account: () => Promise.reject(refusal),
      });
      await settle(4, 20);
      q<HTMLButtonElement>('[data-account="expand"]')?.click();
      await settle(4, 20);
      switchOf('gmail')?.click();
      await settle(4, 20);
      expect(notices).toEqual([[shown(), 'error']]);
      expect(answers).toBe(2);
      expect(q('[data-toolkit="gmail"]')?.getAttribute('data-state')).toBe('off');
    });
  }
});
