// The build's check of the commands the pages call against the core's.
import { describe, expect, it } from 'vitest';
import { bridgeFaults, coreCommands, pageArguments, pageCommands } from './bridge-check.mjs';

const BRIDGE = `
type Plain = unknown;
export interface Commands {
  // The shell's own.
  'plugin:event|ready': Plain;
  get_snapshot: Plain;
  send_message: Command<
    { text: string },
    null
  >;
  open_website?: Plain;
}
export interface Events {
  'app-state': unknown;
}
`;

describe('bridge check', () => {
  it('reads the command names of the map, not its events or nested fields', () => {
    expect(pageCommands(BRIDGE)).toEqual(['plugin:event|ready', 'get_snapshot', 'send_message', 'open_website']);
    expect(() => pageCommands('export interface Events {}')).toThrow('no `Commands` interface');
  });

  it('fails on a command the core lacks, and keeps the waiting list shrinking', () => {
    const pages = ['get_snapshot', 'open_website'];
    const table: { name: string; core: string[]; pending: Record<string, string>; faults: string[] }[] = [
      { name: 'all answered', core: ['get_snapshot', 'open_website'], pending: {}, faults: [] },
      { name: 'one waits for its work', core: ['get_snapshot'], pending: { open_website: 'website' }, faults: [] },
      {
        name: 'an unknown command',
        core: ['get_snapshot'],
        pending: {},
        faults: ['a page calls "open_website", which the core does not answer'],
      },
      {
        name: 'a waiting command that landed',
        core: ['get_snapshot', 'open_website'],
        pending: { open_website: 'website' },
        faults: ['"open_website" has landed: take it out of pending-commands.json'],
      },
      {
        name: 'a waiting command no page calls',
        core: ['get_snapshot', 'open_website'],
        pending: { pin_close: 'screenshots' },
        faults: ['"pin_close" waits in pending-commands.json but no page calls it'],
      },
    ];
    for (const row of table) {
      const core = new Map(row.core.map((name) => [name, null]));
      expect(bridgeFaults(core, pages, row.pending), row.name).toEqual(row.faults);
    }
  });

  const ARGS = `
type Command<Args, Result> = { args: Args; result: Result };
type Plain<Result = null> = Command<undefined, Result>;
interface Record {
  level: string;
  data?: unknown;
}
type Alias = Record;
export interface Commands {
  'plugin:event|listen': Command<{ event: string }, null>;
  get_snapshot: Plain<unknown>;
  send_drop: Command<
    { files: string[]; target: string },
    string
  >;
  write_log: Command<Alias, null>;
  save_picture: Command<Uint8Array, null>;
  find: Command<{ query: string; cursor?: string | null }, unknown>;
  open_page: Command<{ page: string } | undefined, null>;
}
`;

  it('reads the keys each command is passed, through named types', () => {
    const read = pageArguments(ARGS);
    const keys = (name: string) => {
      const args = read.get(name);
      return args?.kind === 'keys' ? Object.fromEntries(args.keys) : args;
    };
    expect(keys('plugin:event|listen')).toEqual({ event: false });
    expect(keys('get_snapshot')).toEqual({ kind: 'none' });
    expect(keys('send_drop')).toEqual({ files: false, target: false });
    expect(keys('write_log')).toEqual({ level: false, data: true });
    expect(keys('save_picture')).toEqual({ kind: 'body' });
    expect(keys('find')).toEqual({ query: false, cursor: true });
    expect(keys('open_page')).toEqual({ page: true });
    expect(coreCommands('send_drop\tfiles target\nget_snapshot\t\nfind\tquery cursor?\nplugin:app|version\n')).toEqual(
      new Map([
        ['send_drop', ['files', 'target']],
        ['get_snapshot', []],
        ['find', ['query', 'cursor?']],
        ['plugin:app|version', null],
      ]),
    );
  });

  it('fails on an argument the two sides name differently', () => {
    const pages = pageCommands(ARGS);
    const args = pageArguments(ARGS);
    const agreeing =
      'plugin:event|listen\nget_snapshot\t\nsend_drop\tfiles target\nwrite_log\tlevel data?\nsave_picture\t*\nfind\tquery cursor?\nopen_page\tpage?\n';
    const table: { name: string; core: string; faults: string[] }[] = [
      { name: 'all agree', core: agreeing, faults: [] },
      {
        name: 'a key renamed in the core',
        core: agreeing.replace('files target', 'paths target'),
        faults: ['a page passes "files" to "send_drop", which the core does not read', '"send_drop" needs "paths", which no page passes'],
      },
      {
        name: 'a key the core needs that a page may leave out',
        core: agreeing.replace('level data?', 'level data'),
        faults: ['"write_log" needs "data", which a page may leave out'],
      },
      { name: 'an optional key no page passes', core: agreeing.replace('\t\n', '\tsince?\n'), faults: [] },
      {
        name: 'a command without arguments given one',
        core: agreeing.replace('get_snapshot\t', 'get_snapshot\tid'),
        faults: ['"get_snapshot" needs "id", which no page passes'],
      },
      {
        name: 'a key needed where a page may pass nothing',
        core: agreeing.replace('page?', 'page'),
        faults: ['"open_page" needs "page", which a page may leave out'],
      },
      {
        name: 'a body read as keys',
        core: agreeing.replace('save_picture\t*', 'save_picture\tbody'),
        faults: ['a page sends "save_picture" a whole body, which the core reads as keys'],
      },
    ];
    for (const row of table) expect(bridgeFaults(coreCommands(row.core), pages, {}, args), row.name).toEqual(row.faults);
  });
});
