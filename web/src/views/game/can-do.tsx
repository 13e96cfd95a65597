// The `her` page's block of what the character can do on this computer: the
// linked accounts, the computer-work card (the player's switch that allows
// computer work at all, off for a new player, the coding agents and the
// built-in agent runtime with its install chip), the switches for knowing the apps and
// the activity, and the permissions that still need the player. The state
// and its loads live in can-do-model.ts; it is loaded when the block opens
// and follows the permission and install events while it is shown.
import { useEffect } from 'preact/hooks';
import { invoke } from '../../bridge';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy } from '../../i18n';
import { reportPlayerError } from '../../player-errors';
import { Icon } from '../../widgets/game-icons';
import { permissionIcons } from '../../widgets/permission-icons';
import { Switch } from '../../widgets/switch';
import { AGENT_ROWS, agentRow, CanDo, permissionRows, type CanDoState, type Flag } from './can-do-model';
import { useHeld, type Notify } from './held-state';
import { LinkedAccountsCard } from './linked-accounts';
import './can-do.css';

function ComputerCard({ state, can }: { state: CanDoState; can: CanDo }) {
  return (
    <section class="g-card" data-key="card-computer">
      <div class="g-card-head">
        <h3>{playerCopy('settings.computerWork')}</h3>
        <Switch
          attrs={{ 'data-action': 'computer-work' }}
          label={playerCopy('settings.computerWork')}
          on={state.computerWork === true}
          disabled={state.savingWork || state.computerWork === null}
          onToggle={() => void can.toggleWork()}
        />
      </div>
      <p class="g-card-text">{playerCopy('settings.computerWorkDescription')}</p>
      <ul class="g-rows">
        {AGENT_ROWS.map(({ kind, name, own, icon }) => {
          const row = agentRow(state, kind, own);
          const shown = own ? playerCopy('settings.agentTulv') : name;
          return (
            <li key={kind} class={`g-agent${row.missing ? ' is-missing' : ''}`} data-agent={kind}>
              <span class="g-agent-icon">
                <Icon name={icon} />
              </span>
              <div class="g-account-text">
                <strong>{shown}</strong>
                <small>{row.status}</small>
              </div>
              {row.control?.type === 'install' && (
                <button
                  type="button"
                  class="g-chip"
                  data-action="vuravirode-install"
                  disabled={row.control.disabled}
                  onClick={() => void can.install()}
                >
                  {playerCopy('update.download')}
                </button>
              )}
              {row.control?.type === 'switch' && (
                <Switch
                  attrs={{ 'data-action': 'computer-agent' }}
                  label={shown}
                  on={row.control.on}
                  disabled={row.control.disabled}
                  onToggle={() => void can.toggleAgent(kind)}
                />
              )}
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        class="g-chip"
        data-action="computer-recheck"
        disabled={state.checking}
        onClick={() => void can.check(true)}
      >
        {playerCopy('settings.computerRecheck')}
      </button>
    </section>
  );
}

function FlagCard({ state, can, flag }: { state: CanDoState; can: CanDo; flag: Flag }) {
  const apps = flag === 'appsEnabled';
  const title = playerCopy(apps ? 'settings.appsKnow' : 'profile.activity');
  const value = state[flag];
  const saving = apps ? state.savingApps : state.savingActivity;
  return (
    <section class="g-card" data-key={apps ? 'card-apps' : 'card-activity'}>
      <div class="g-card-head">
        <h3>{title}</h3>
        <Switch
          attrs={{ 'data-action': apps ? 'apps-toggle' : 'activity-toggle' }}
          label={title}
          on={value === true}
          disabled={saving || value === null}
          onToggle={() => void can.toggleFlag(flag)}
        />
      </div>
      <p class="g-card-text">{playerCopy(apps ? 'settings.appsKnowDescription' : 'profile.activityHint')}</p>
    </section>
  );
}

function PermissionsCard({ state }: { state: CanDoState }) {
  const rows = permissionRows(state.permissions);
  if (rows.length === 0) return null;
  return (
    <section class="g-card" data-key="card-permissions">
      <div class="g-card-head">
        <Icon name="lock" />
        <h3>{playerCopy('permissions.title')}</h3>
      </div>
      <ul class="g-rows">
        {rows.map(({ kind, state: kindState }) => {
          const denied = kindState === 'denied';
          return (
            <li key={kind} class="g-agent" data-key={`perm-${kind}`}>
              <span class="g-agent-icon">
                <Icon name={permissionIcons[kind]} />
              </span>
              <div class="g-account-text">
                <strong>{playerCopy(`permissions.${kind}`)}</strong>
                <small>
                  {playerCopy(denied ? 'permissions.denied' : 'permissions.notAsked')} · {playerCopy(`permissions.why.${kind}`)}
                </small>
              </div>
              <button
                type="button"
                class="g-chip"
                data-action="permission-fix"
                onClick={() => invoke('permission_fix', { kind }).catch(reportPlayerError)}
              >
                {playerCopy(denied ? 'permissions.openSettings' : 'permissions.allow')}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function CanDoBlock({ name, notify }: { name: string; notify: Notify }) {
  const [shown, can] = useHeld<CanDoState, CanDo>((host) => new CanDo(host), notify);
  useBridgeEvent('permissions-changed', (payload) => can.onPermissions(payload));
  useBridgeEvent('component-progress', (payload) => can.onProgress(payload));
  useEffect(() => {
    void can.open();
    return () => can.dispose();
  }, [can]);

  return (
    <section class="g-can-do" data-key="block-do">
      <h2>{playerCopy('profile.canDo', { name })}</h2>
      <LinkedAccountsCard dark notify={notify} />
      <ComputerCard state={shown} can={can} />
      <FlagCard state={shown} can={can} flag="appsEnabled" />
      <FlagCard state={shown} can={can} flag="activityEnabled" />
      <PermissionsCard state={shown} />
    </section>
  );
}
