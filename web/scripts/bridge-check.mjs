// Checks the commands the pages call (the `Commands` interface of
// src/bridge-map.ts) against the commands the core answers (one name per
// line, printed by the build's `tulv_command_names`). A command the core
// lacks fails the build, unless it waits in pending-commands.json for the
// work that brings it; a waiting command that has landed, or that no page
// calls any more, fails too, so the list only shrinks.
// Usage: node scripts/bridge-check.mjs <names-file>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

/**
 * The keys of the `Commands` interface, in the order written.
 * @param {string} bridgeSource
 * @returns {string[]}
 */
export function pageCommands(bridgeSource) {
  const body = /export interface Commands \{([\s\S]*?)\n\}/.exec(bridgeSource)?.[1];
  if (body === undefined) throw new Error('bridge-map.ts has no `Commands` interface');
  return [...body.matchAll(/^ {2}'?([A-Za-z0-9_:|-]+)'?\??:/gm)].map((m) => m[1] ?? '');
}

/**
 * Every fault, one line each; none when the pages and the core agree.
 * @param {string[]} coreNames
 * @param {string[]} pageNames
 * @param {Record<string, string>} pending
 * @returns {string[]}
 */
export function bridgeFaults(coreNames, pageNames, pending) {
  const core = new Set(coreNames);
  const pages = new Set(pageNames);
  const faults = [];
  for (const name of pageNames) {
    if (!core.has(name) && !(name in pending)) faults.push(`a page calls "${name}", which the core does not answer`);
  }
  for (const name of Object.keys(pending)) {
    if (core.has(name)) faults.push(`"${name}" has landed: take it out of pending-commands.json`);
    else if (!pages.has(name)) faults.push(`"${name}" waits in pending-commands.json but no page calls it`);
  }
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const web = join(dirname(fileURLToPath(import.meta.url)), '..');
  const coreNames = readFileSync(process.argv[2] ?? '', 'utf8').split('\n').filter(Boolean);
  const pageNames = pageCommands(readFileSync(join(web, 'src/bridge-map.ts'), 'utf8'));
  const pending = JSON.parse(readFileSync(join(web, 'pending-commands.json'), 'utf8')).commands;
  const faults = bridgeFaults(coreNames, pageNames, pending);
  for (const fault of faults) console.error(`bridge check: ${fault}`);
  process.exit(faults.length === 0 ? 0 : 1);
}
