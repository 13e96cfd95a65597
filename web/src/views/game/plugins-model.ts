// What the plug-in panel reads from the core: the rows of `plugins_list`
// (each stored plug-in with the state of its check) and the entries that a
// pasted or imported configuration gives. Values that are not of that shape
// are left out. The core refuses with short codes, worded here.
import type { PluginEntry } from '../../bridge-map';
import type { CatalogueKey } from '../../catalogue-keys';
import { playerCopy } from '../../i18n';
import { errorMessage } from '../../player-errors';

export type RowState = 'off' | 'checking' | 'ready' | 'too_many' | 'failed';

export interface PluginRowView {
  plugin: PluginEntry;
  state: RowState;
  title: string | null;
  tools: number;
  reason: string | null;
}

const STATES: readonly string[] = ['off', 'checking', 'ready', 'too_many', 'failed'];

const CODES = [
  'name_invalid',
  'command_invalid',
  'env_invalid',
  'name_taken',
  'too_many_plugins',
  'json_invalid',
  'none_found',
] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function readEntry(value: unknown): PluginEntry | null {
  if (!isRecord(value)) return null;
  const { name, command, args, env, enabled } = value;
  if (typeof name !== 'string' || typeof command !== 'string' || typeof enabled !== 'boolean') return null;
  if (!Array.isArray(args) || !args.every((a) => typeof a === 'string')) return null;
  if (!isRecord(env) || !Object.values(env).every((v) => typeof v === 'string')) return null;
  return { name, command, args: args as string[], env: env as Record<string, string>, enabled };
}

export function readEntries(value: unknown): PluginEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map(readEntry).filter((entry): entry is PluginEntry => entry !== null);
}

export function readRows(value: unknown): PluginRowView[] {
  if (!Array.isArray(value)) return [];
  const rows: PluginRowView[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const plugin = readEntry(item.plugin);
    const { state, title, tools, reason } = item;
    if (!plugin || typeof state !== 'string' || !STATES.includes(state)) continue;
    rows.push({
      plugin,
      state: state as RowState,
      title: typeof title === 'string' ? title : null,
      tools: typeof tools === 'number' && Number.isInteger(tools) && tools >= 0 ? tools : 0,
      reason: typeof reason === 'string' ? reason : null,
    });
  }
  return rows;
}

// The line under a plug-in's name.
export function stateLine(row: PluginRowView): string {
  switch (row.state) {
    case 'off':
      return playerCopy('plugins.off');
    case 'checking':
      return playerCopy('plugins.checking');
    case 'ready':
      return playerCopy('plugins.ready', { count: String(row.tools) });
    case 'too_many':
      return playerCopy('plugins.tooMany', { count: String(row.tools) });
    case 'failed':
      return playerCopy('plugins.failed', { reason: row.reason ?? '' });
  }
}

// A refusal in the player's words: the core's code worded, any other text
// (the settings' own sentences) as it came.
export function pluginError(error: unknown): string {
  const text = errorMessage(error);
  const code = CODES.find((c) => c === text);
  return code ? playerCopy(`plugins.error.${code}` as CatalogueKey) : text;
}
