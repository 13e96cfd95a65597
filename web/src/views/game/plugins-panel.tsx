// The plug-in panel of the game window: the player's MCP tool plug-ins with
// the state of their check, a switch and a remove button (pressed twice) on
// each, and a box where a configuration is pasted, or imported from the
// desktop application, read (the read button, or Enter; Shift+Enter starts
// a new line), looked at and added. While a plug-in is being checked the list
// is read again every 2 s, until none is.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import type { PluginEntry } from '../../bridge-map';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Switch } from '../../widgets/switch';
import { TextArea, useCompositionGuard } from '../../widgets/text-field';
import { pluginError, readEntries, readRows, stateLine, type PluginRowView } from './plugins-model';

export const RELOAD_MS = 2000;

export function PluginsPanel() {
  const [rows, setRows] = useState<PluginRowView[] | null>(null);
  // The box is the player's: the panel reads it, and writes it only to empty
  // it after an add (never during a composition).
  const paste = useRef<HTMLTextAreaElement>(null);
  const guard = useCompositionGuard();
  const [pasted, setPasted] = useState(false);
  const [offered, setOffered] = useState<PluginEntry[]>([]);
  const [pendingRemoval, setPendingRemoval] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const alive = useRef(true);

  const load = useCallback(() => {
    invoke('plugins_list').then(
      (value) => {
        if (alive.current) setRows(readRows(value));
      },
      (error: unknown) => logEvent('app', 'plugins_list_failed', null, { error: errorMessage(error) }, 'warn'),
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  const checking = rows?.some((row) => row.state === 'checking') ?? false;
  useEffect(() => {
    if (!checking) return;
    const timer = setTimeout(load, RELOAD_MS);
    return () => clearTimeout(timer);
  }, [checking, rows, load]);

  // One change at a time; its refusal is shown, then the list read again.
  const change = (work: () => Promise<unknown>, after?: () => void) => {
    if (busy) return;
    setBusy(true);
    setProblem(null);
    work()
      .then(
        () => after?.(),
        (error: unknown) => setProblem(pluginError(error)),
      )
      .finally(() => {
        setBusy(false);
        load();
      });
  };
  const offer = (work: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    setProblem(null);
    work()
      .then(
        (value) => setOffered(readEntries(value)),
        (error: unknown) => setProblem(pluginError(error)),
      )
      .finally(() => setBusy(false));
  };

  const read = () => {
    const text = paste.current?.value ?? '';
    if (text.trim() !== '') offer(() => invoke('plugins_parse', { text }));
  };

  const remove = (name: string) => {
    if (pendingRemoval !== name) {
      setPendingRemoval(name);
      return;
    }
    setPendingRemoval(null);
    change(() => invoke('plugin_remove', { name }));
  };

  return (
    <section class="st-group g-plugins" data-key="plugins">
      <h2>{playerCopy('plugins.title')}</h2>
      <p class="st-copy g-plugins-hint">{playerCopy('plugins.description')}</p>
      <ul class="g-plugin-rows">
        {rows?.length === 0 && <li class="st-row st-copy g-plugin-empty">{playerCopy('plugins.empty')}</li>}
        {rows?.map((row) => (
          <li key={row.plugin.name} class="st-row g-plugin-row" data-plugin={row.plugin.name} data-state={row.state}>
            <div class="st-text">
              <span class="st-title">{row.title ?? row.plugin.name}</span>
              <span class="st-copy g-plugin-state">{stateLine(row)}</span>
            </div>
            <Switch
              attrs={{ 'data-action': 'plugin-toggle' }}
              label={row.plugin.name}
              on={row.plugin.enabled}
              disabled={busy}
              onToggle={() => change(() => invoke('plugin_toggle', { name: row.plugin.name, enabled: !row.plugin.enabled }))}
            />
            <button type="button" class="g-chip" data-action="plugin-remove" disabled={busy} onClick={() => remove(row.plugin.name)}>
              {playerCopy(pendingRemoval === row.plugin.name ? 'plugins.confirmRemove' : 'plugins.remove')}
            </button>
          </li>
        ))}
      </ul>
      <TextArea
        class="g-field g-plugin-paste"
        label={playerCopy('plugins.pastePlaceholder')}
        spellcheck={false}
        inputRef={paste}
        guard={guard}
        onEdit={(field) => setPasted(field.value.trim() !== '')}
        onEnter={read}
      />
      <div class="g-plugin-actions">
        <button type="button" class="g-chip" data-action="plugins-read" disabled={busy || !pasted} onClick={read}>
          {playerCopy('plugins.read')}
        </button>
        <button
          type="button"
          class="g-chip"
          data-action="plugins-import"
          disabled={busy}
          onClick={() => offer(() => invoke('plugins_claude_desktop'))}
        >
          {playerCopy('plugins.importDesktop')}
        </button>
      </div>
      {offered.length > 0 && (
        <div class="g-plugin-offer" data-key="plugin-offer">
          <ul>
            {offered.map((entry) => (
              <li key={entry.name}>
                <strong>{entry.name}</strong> <code>{[entry.command, ...entry.args].join(' ')}</code>
              </li>
            ))}
          </ul>
          <button
            type="button"
            class="g-primary"
            data-action="plugins-add"
            disabled={busy}
            onClick={() =>
              change(
                () => invoke('plugins_add', { plugins: offered }),
                () => {
                  setOffered([]);
                  guard.write(paste.current, '');
                  setPasted(false);
                },
              )
            }
          >
            {playerCopy('plugins.add', { count: String(offered.length) })}
          </button>
        </div>
      )}
      {problem && (
        <p class="g-plugin-problem" role="alert">
          {problem}
        </p>
      )}
    </section>
  );
}
