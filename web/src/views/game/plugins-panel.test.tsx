// @vitest-environment happy-dom
// The plug-in panel on a fake bridge: rows as the core gives them, a paste
// read and added, refusals worded, the two-press removal, and the reload
// while a check runs.
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCatalog, resetCatalogForTests, setLocale } from '../../i18n';
import { developmentCatalogue } from '../../testing/catalogue';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../testing/fake-shell';
import { pluginError, readRows } from './plugins-model';
import { PluginsPanel, RELOAD_MS } from './plugins-panel';
import { settle } from '../../testing/settle';

let shell: FakeShell;
let root: HTMLElement;
// Effects run after a frame, answers a turn later.
const q = <T extends Element>(selector: string) => root.querySelector(selector) as T;
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);

const entry = (name: string, enabled = true) => ({ name, command: 'npx', args: ['-y', name], env: {}, enabled });
const row = (name: string, state: string, extra: Record<string, unknown> = {}) => ({
  plugin: entry(name, state !== 'off'),
  state,
  title: null,
  tools: 0,
  reason: null,
  ...extra,
});

let rows: unknown[];

beforeEach(() => {
  vi.useFakeTimers();
  installCatalog(developmentCatalogue());
  setLocale('en');
  rows = [];
  shell = installFakeShell({
    plugins_list: () => rows,
    log_client_event: () => null,
  });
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

describe('plug-in rows', () => {
  it('keeps only rows of the known shape', () => {
    const read = readRows([
      row('a', 'ready', { title: 'A', tools: 3 }),
      row('b', 'sleeping'),
      { plugin: { name: 'c' }, state: 'off' },
      row('d', 'failed', { reason: 'boom', tools: -1 }),
      'text',
    ]);
    expect(read.map((r) => [r.plugin.name, r.state, r.title, r.tools, r.reason])).toEqual([
      ['a', 'ready', 'A', 3, null],
      ['d', 'failed', null, 0, 'boom'],
    ]);
  });

  it('words the core codes and passes other texts on', () => {
    installCatalog(developmentCatalogue());
    setLocale('en');
    expect(pluginError('name_taken')).toBe('A plug-in with that name exists already.');
    expect(pluginError(new Error('插件最多 20 个。'))).toBe('插件最多 20 个。');
  });
});

describe('plug-in panel', () => {
  it('shows each state and reads the list again while a check runs', async () => {
    rows = [row('fs', 'checking'), row('web', 'ready', { title: 'Web Tools', tools: 4 }), row('off', 'off')];
    render(<PluginsPanel />, root);
    await settle(2, 50);
    const lines = () => [...root.querySelectorAll('.g-plugin-row')].map((li) => li.textContent);
    expect(lines()).toEqual(['fsChecking…Remove', 'Web Tools4 toolsRemove', 'offOffRemove']);
    expect(called('plugins_list')).toHaveLength(1);
    rows = [row('fs', 'failed', { reason: 'fs was not found' }), rows[1], rows[2]];
    await vi.advanceTimersByTimeAsync(RELOAD_MS);
    expect(called('plugins_list')).toHaveLength(2);
    expect(lines()[0]).toBe('fsNot working: fs was not foundRemove');
    // Nothing is being checked: no more reads.
    await vi.advanceTimersByTimeAsync(RELOAD_MS * 3);
    expect(called('plugins_list')).toHaveLength(2);
  });

  it('reads a paste, shows what it found and adds it', async () => {
    shell.handlers.plugins_parse = () => [entry('github'), entry('fs')];
    shell.handlers.plugins_add = () => null;
    render(<PluginsPanel />, root);
    await settle(2, 50);
    const box = q<HTMLTextAreaElement>('.g-plugin-paste');
    box.value = '{"mcpServers":{}}';
    box.dispatchEvent(new Event('input'));
    await settle(2, 50);
    q<HTMLButtonElement>('[data-action="plugins-read"]').click();
    await settle(2, 50);
    expect(called('plugins_parse')).toEqual([{ text: '{"mcpServers":{}}' }]);
    const add = q<HTMLButtonElement>('[data-action="plugins-add"]');
    expect(add.textContent).toBe('Add 2 plug-ins');
    add.click();
    await settle(2, 50);
    expect(called('plugins_add')).toEqual([{ plugins: [entry('github'), entry('fs')] }]);
    expect(q('[data-key="plugin-offer"]')).toBeNull();
    expect(q<HTMLTextAreaElement>('.g-plugin-paste').value).toBe('');
    expect(called('plugins_list')).toHaveLength(2);
  });

  it('reads the paste on an Enter that no input method takes, once', async () => {
    shell.handlers.plugins_parse = () => [entry('github')];
    render(<PluginsPanel />, root);
    await settle(2, 50);
    const box = q<HTMLTextAreaElement>('.g-plugin-paste');
    const enter = (init: KeyboardEventInit = {}) =>
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
    box.dispatchEvent(new CompositionEvent('compositionstart'));
    box.value = '{"mcpServers":{}}';
    // The Enter that confirms the composition, then its end.
    enter({ isComposing: true });
    box.dispatchEvent(new CompositionEvent('compositionend'));
    await settle(2, 50);
    expect(called('plugins_parse')).toEqual([]);
    // Shift+Enter is a new line; the box is the player's, never rewritten.
    expect(enter({ shiftKey: true })).toBe(true);
    expect(enter()).toBe(false);
    await settle(2, 50);
    expect(called('plugins_parse')).toEqual([{ text: '{"mcpServers":{}}' }]);
    expect(box.value).toBe('{"mcpServers":{}}');
  });

  it('shows a refusal in words and keeps what was offered', async () => {
    shell.handlers.plugins_claude_desktop = () => Promise.reject('none_found');
    render(<PluginsPanel />, root);
    await settle(2, 50);
    q<HTMLButtonElement>('[data-action="plugins-import"]').click();
    await settle(2, 50);
    expect(q('[role="alert"]').textContent).toBe('No usable MCP server was found.');
    expect(q('[data-key="plugin-offer"]')).toBeNull();
  });

  it('removes on the second press and switches a plug-in', async () => {
    rows = [row('a', 'ready'), row('b', 'off')];
    shell.handlers.plugin_remove = () => null;
    shell.handlers.plugin_toggle = () => null;
    render(<PluginsPanel />, root);
    await settle(2, 50);
    const removeOf = (name: string) => q<HTMLButtonElement>(`[data-plugin="${name}"] [data-action="plugin-remove"]`);
    removeOf('a').click();
    await settle(2, 50);
    expect(removeOf('a').textContent).toBe('Confirm');
    removeOf('b').click();
    await settle(2, 50);
    expect(removeOf('a').textContent).toBe('Remove');
    removeOf('b').click();
    await settle(2, 50);
    expect(called('plugin_remove')).toEqual([{ name: 'b' }]);
    q<HTMLInputElement>('[data-plugin="a"] [data-action="plugin-toggle"]').click();
    await settle(2, 50);
    expect(called('plugin_toggle')).toEqual([{ name: 'a', enabled: false }]);
  });
});
