// The build's check of the commands the pages call against the core's.
import { describe, expect, it } from 'vitest';
import { bridgeFaults, pageCommands } from './bridge-check.mjs';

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
    for (const row of table) expect(bridgeFaults(row.core, pages, row.pending), row.name).toEqual(row.faults);
  });
});
