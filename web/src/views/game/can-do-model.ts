// What the character can do on this computer, as the `her` page shows it:
// the coding agents and the built-in agent runtime with its install, the two
// switches of what she may know about the computer, and the operating-system
// permissions that still need the player. `CanDo` holds the state and runs
// the loads and saves; the component only draws `CanDo.state` and calls it.
// Answers and event payloads come from the core and are read here: values of
// another shape are left out.
import { invoke } from '../../bridge';
import { PERMISSION_KINDS, type PermissionKind } from '../../bridge-map';
import type { CatalogueKey } from '../../catalogue-keys';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { IconName } from '../../widgets/game-icons';
import { Held, type HeldHost } from './held-state';

export const RUNTIME_COMPONENT = 'vuravirode';

export const AGENT_ROWS: readonly { kind: string; name: string | CatalogueKey; own: boolean; icon: IconName }[] = [
  { kind: 'tulv', name: 'settings.agentTulv', own: true, icon: 'her' },
  { kind: 'claude', name: 'Claude Code', own: false, icon: 'asterisk' },
  { kind: 'codex', name: 'Codex', own: false, icon: 'terminal' },
  { kind: 'qwen', name: 'Qwen Code', own: false, icon: 'bolt' },
];

export interface AgentInfo {
  kind: string;
  installed: boolean;
  version: string | null;
  ready: boolean;
}

export interface InstallProgress {
  stage: 'downloading' | 'extracting';
  percent: number;
}

export interface PermissionItem {
  kind: PermissionKind;
  state: string;
}

export type Flag = 'appsEnabled' | 'activityEnabled';

export interface CanDoState {
  agents: AgentInfo[] | null;
  checking: boolean;
  progress: InstallProgress | null;
  // Each unknown (null) until the settings were read.
  computerAgents: string[] | null;
  appsEnabled: boolean | null;
  activityEnabled: boolean | null;
  // The player's consent to computer work: unknown (null) until read.
  computerWork: boolean | null;
  savingWork: boolean;
  savingAgents: boolean;
  savingApps: boolean;
  savingActivity: boolean;
  permissions: PermissionItem[];
}

export const initialCanDo: CanDoState = {
  agents: null,
  checking: false,
  progress: null,
  computerAgents: null,
  appsEnabled: null,
  activityEnabled: null,
  computerWork: null,
  savingWork: false,
  savingAgents: false,
  savingApps: false,
  savingActivity: false,
  permissions: [],
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function readAgents(value: unknown): AgentInfo[] | null {
  if (!Array.isArray(value)) return null;
  const agents: AgentInfo[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.kind !== 'string') continue;
    agents.push({
      kind: item.kind,
      installed: item.installed === true,
      version: typeof item.version === 'string' ? item.version : null,
      ready: item.ready === true,
    });
  }
  return agents;
}

// The install under way of a progress record; none for any other stage.
export function readProgress(value: unknown): InstallProgress | null {
  if (!isRecord(value)) return null;
  const { stage, percent } = value;
  if (stage !== 'downloading' && stage !== 'extracting') return null;
  const shown = typeof percent === 'number' && Number.isFinite(percent) ? Math.min(100, Math.max(0, Math.round(percent))) : 0;
  return { stage, percent: shown };
}

export function readPermissions(value: unknown): PermissionItem[] | null {
  if (!Array.isArray(value)) return null;
  return value.flatMap((item) =>
    isRecord(item) &&
    typeof item.kind === 'string' &&
    (PERMISSION_KINDS as readonly string[]).includes(item.kind) &&
    typeof item.state === 'string'
      ? [{ kind: item.kind as PermissionKind, state: item.state }]
      : [],
  );
}

// The permissions that still need the player; no card without any.
export function permissionRows(items: readonly PermissionItem[]): PermissionItem[] {
  return items.filter((item) => item.state === 'denied' || item.state === 'notAsked');
}

function readSettings(value: unknown): Pick<CanDoState, 'computerAgents' | 'appsEnabled' | 'activityEnabled'> {
  const settings = isRecord(value) ? value : {};
  const { computerAgents, appsEnabled, activityEnabled } = settings;
  return {
    computerAgents:
      Array.isArray(computerAgents) && computerAgents.every((k) => typeof k === 'string') ? (computerAgents as string[]) : null,
    appsEnabled: typeof appsEnabled === 'boolean' ? appsEnabled : null,
    activityEnabled: typeof activityEnabled === 'boolean' ? activityEnabled : null,
  };
}

export function toggledAgents(list: readonly string[], kind: string): string[] {
  return list.includes(kind) ? list.filter((k) => k !== kind) : [...list, kind];
}

export type AgentControl =
  | { type: 'install'; disabled: boolean }
  | { type: 'switch'; on: boolean; disabled: boolean }
  | null;

export interface AgentRowView {
  status: string;
  missing: boolean;
  control: AgentControl;
}

export function agentRow(s: CanDoState, kind: string, own: boolean): AgentRowView {
  const agent = s.agents?.find((a) => a.kind === kind) ?? null;
  const installing = own && s.progress !== null;
  let status: string;
  if (installing && s.progress) {
    const stage = playerCopy(s.progress.stage === 'extracting' ? 'update.installing' : 'update.downloading');
    status = `${stage} ${s.progress.percent}%`;
  } else if (s.checking || !agent) status = playerCopy('settings.computerChecking');
  else if (agent.installed && agent.ready) status = agent.version ? `v${agent.version}` : '';
  else if (agent.installed) status = playerCopy('settings.computerAgentSignedOut');
  else status = playerCopy('settings.computerAgentMissing');
  const missing = !s.checking && agent !== null && !agent.installed && !installing;
  let control: AgentControl = null;
  if (own) {
    if (agent && !agent.installed && !s.checking) control = { type: 'install', disabled: installing };
  } else {
    const installed = agent?.installed === true;
    control = {
      type: 'switch',
      on: installed && (s.computerAgents ?? []).includes(kind),
      disabled: s.savingAgents || !installed,
    };
  }
  return { status, missing, control };
}

function warn(event: string, error: unknown): void {
  logEvent('app', event, null, { error: errorMessage(error) }, 'warn');
}

const SAVING: Record<Flag, 'savingApps' | 'savingActivity'> = { appsEnabled: 'savingApps', activityEnabled: 'savingActivity' };
const FLAG_FAILED: Record<Flag, string> = { appsEnabled: 'apps_switch_failed', activityEnabled: 'activity_switch_failed' };

export class CanDo extends Held<CanDoState> {
  constructor(host: HeldHost<CanDoState>) {
    super(initialCanDo, host);
  }

  // The page was opened: permissions, then settings, then the agents.
  async open(): Promise<void> {
    try {
      const items = readPermissions(await invoke('permission_status'));
      if (items) this.set({ permissions: items });
    } catch (error) {
      warn('permission_status_failed', error);
    }
    try {
      const work = await invoke('computer_work');
      if (typeof work === 'boolean') this.set({ computerWork: work });
    } catch (error) {
      warn('computer_work_failed', error);
    }
    try {
      this.set(readSettings(await invoke('get_player_settings')));
    } catch (error) {
      warn('computer_settings_failed', error);
    }
    await this.check(false);
  }

  async check(refresh: boolean): Promise<void> {
    if (this.state.checking || this.disposed) return;
    if (refresh || this.state.agents === null) this.set({ checking: true });
    try {
      const agents = readAgents(await invoke('computer_agents', { refresh }));
      if (agents) this.set({ agents });
      this.set({ progress: readProgress(await invoke('component_status', { kind: RUNTIME_COMPONENT })) });
    } catch (error) {
      warn('computer_agents_failed', error);
    }
    this.set({ checking: false });
  }

  // The settings are read afresh before each save, so that the save carries
  // every other setting as it stands now.
  private async saveSettings(change: (settings: Record<string, unknown>) => Record<string, unknown>) {
    const fresh = await invoke('get_player_settings');
    const saved = await invoke('save_player_settings', { settings: change(isRecord(fresh) ? fresh : {}) });
    return readSettings(saved);
  }

  async toggleAgent(kind: string): Promise<void> {
    const s = this.state;
    if (s.savingAgents || s.computerAgents === null) return;
    this.set({ savingAgents: true });
    try {
      const saved = await this.saveSettings((settings) => {
        const current = readSettings(settings).computerAgents ?? [];
        return { ...settings, computerAgents: toggledAgents(current, kind) };
      });
      if (saved.computerAgents) this.set({ computerAgents: saved.computerAgents });
    } catch (error) {
      this.host.notify(playerCopy('saveFailed'), 'error');
      warn('computer_agent_failed', error);
    }
    this.set({ savingAgents: false });
  }

  // Off, the core also ends the shell calls and the run that execute now.
  async toggleWork(): Promise<void> {
    const value = this.state.computerWork;
    if (this.state.savingWork || value === null) return;
    this.set({ savingWork: true });
    try {
      const saved = await invoke('set_computer_work', { on: !value });
      if (typeof saved === 'boolean') this.set({ computerWork: saved });
    } catch (error) {
      this.host.notify(playerCopy('saveFailed'), 'error');
      warn('computer_work_switch_failed', error);
    }
    this.set({ savingWork: false });
  }

  async toggleFlag(flag: Flag): Promise<void> {
    const value = this.state[flag];
    const saving = SAVING[flag];
    if (this.state[saving] || value === null) return;
    this.set({ [saving]: true });
    try {
      const saved = await this.saveSettings((settings) => ({ ...settings, [flag]: !value }));
      if (saved[flag] !== null) this.set({ [flag]: saved[flag] });
    } catch (error) {
      this.host.notify(playerCopy('saveFailed'), 'error');
      warn(FLAG_FAILED[flag], error);
    }
    this.set({ [saving]: false });
  }

  async install(): Promise<void> {
    if (this.state.progress) return;
    this.set({ progress: { stage: 'downloading', percent: 0 } });
    try {
      await invoke('install_component', { kind: RUNTIME_COMPONENT });
      this.set({ progress: null });
      await this.check(true);
    } catch (error) {
      this.set({ progress: null });
      this.host.notify(playerCopy('update.failed'), 'error');
      warn('vuravirode_install_failed', error);
    }
  }

  onProgress(payload: { kind: string; stage: string; percent: number }): void {
    if (payload.kind !== RUNTIME_COMPONENT) return;
    if (payload.stage === 'ready') {
      this.set({ progress: null });
      void this.check(true);
      return;
    }
    const progress = readProgress(payload);
    if (progress) this.set({ progress });
  }

  onPermissions(payload: unknown): void {
    const items = readPermissions(typeof payload === 'string' ? safeParse(payload) : payload);
    if (items) this.set({ permissions: items });
  }
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
