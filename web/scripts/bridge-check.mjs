// Checks the commands the pages call (the `Commands` interface of
// src/bridge-map.ts) against the commands the core answers (printed by the
// build's `tulv_command_names`: one command a line, a row of the core's
// command table as its name, a tab and its argument keys, an optional one
// ending in "?" and the whole request body as "*"; a shell operation as its
// bare name). A command the core lacks fails the build, unless it waits in
// pending-commands.json for the work that brings it; a waiting command that
// has landed, or that no page calls any more, fails too, so the list only
// shrinks. For a row of the command table the arguments must agree as well:
// a key a page passes that the core does not read, a key the core needs that
// a page does not pass (or may leave out), and a body the one side sends
// whole and the other as keys each fail the build.
// Usage: node scripts/bridge-check.mjs <names-file>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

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
 * What a page passes to one command: `none` (no arguments), `body` (the
 * whole request body), the keys with whether each may be left out, or the
 * reason its arguments cannot be read.
 * @typedef {{ kind: 'none' } | { kind: 'body' } | { kind: 'keys', keys: Map<string, boolean> } | { kind: 'unread', why: string }} PageArguments
 */

/**
 * @param {ts.Node} name
 * @returns {string}
 */
function nameText(name) {
  return ts.isIdentifier(name) || ts.isStringLiteral(name) ? name.text : name.getText();
}

/**
 * The arguments each command of the `Commands` interface takes, read from
 * the `Command<Args, Result>` and `Plain<Result>` forms; named argument types
 * are looked up among the interfaces and type aliases of the same file.
 * @param {string} bridgeSource
 * @returns {Map<string, PageArguments>}
 */
export function pageArguments(bridgeSource) {
  const file = ts.createSourceFile('bridge-map.ts', bridgeSource, ts.ScriptTarget.Latest, true);
  /** @type {Map<string, ts.InterfaceDeclaration | ts.TypeAliasDeclaration>} */
  const named = new Map();
  /** @type {ts.InterfaceDeclaration | undefined} */
  let commands;
  for (const statement of file.statements) {
    if (ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement))
      named.set(statement.name.text, statement);
    if (ts.isInterfaceDeclaration(statement) && statement.name.text === 'Commands') commands = statement;
  }
  if (commands === undefined) throw new Error('bridge-map.ts has no `Commands` interface');

  /**
   * @param {readonly ts.TypeElement[]} members
   * @returns {PageArguments}
   */
  const keysOf = (members) => {
    const keys = new Map();
    for (const member of members) {
      if (!ts.isPropertySignature(member)) return { kind: 'unread', why: `a member that is not a key: ${member.getText()}` };
      keys.set(nameText(member.name), member.questionToken !== undefined);
    }
    return { kind: 'keys', keys };
  };
  /**
   * @param {ts.TypeNode} type
   * @param {number} depth
   * @returns {PageArguments}
   */
  const argumentsOf = (type, depth) => {
    if (type.kind === ts.SyntaxKind.UndefinedKeyword) return { kind: 'none' };
    if (ts.isTypeLiteralNode(type)) return keysOf(type.members);
    // Arguments or none at all: every key may be left out.
    if (ts.isUnionTypeNode(type)) {
      const others = type.types.filter((t) => t.kind !== ts.SyntaxKind.UndefinedKeyword);
      const other = others[0];
      if (others.length === 1 && other !== undefined && type.types.length === 2) {
        const inner = argumentsOf(other, depth + 1);
        if (inner.kind !== 'keys') return inner;
        return { kind: 'keys', keys: new Map([...inner.keys.keys()].map((key) => [key, true])) };
      }
    }
    if (ts.isTypeReferenceNode(type) && ts.isIdentifier(type.typeName)) {
      const name = type.typeName.text;
      if (name === 'Uint8Array') return { kind: 'body' };
      const declaration = named.get(name);
      if (declaration !== undefined && depth < 8) {
        if (ts.isInterfaceDeclaration(declaration)) return keysOf(declaration.members);
        return argumentsOf(declaration.type, depth + 1);
      }
    }
    return { kind: 'unread', why: `arguments of type ${type.getText()}` };
  };

  /** @type {Map<string, PageArguments>} */
  const out = new Map();
  for (const member of commands.members) {
    if (!ts.isPropertySignature(member) || member.type === undefined) continue;
    const name = nameText(member.name);
    const type = member.type;
    if (ts.isTypeReferenceNode(type) && ts.isIdentifier(type.typeName)) {
      const form = type.typeName.text;
      const first = type.typeArguments?.[0];
      if (form === 'Plain') {
        out.set(name, { kind: 'none' });
        continue;
      }
      if (form === 'Command' && first !== undefined) {
        out.set(name, argumentsOf(first, 0));
        continue;
      }
    }
    out.set(name, { kind: 'unread', why: `a command type ${type.getText()}` });
  }
  return out;
}

/**
 * The core's list: each command with its argument keys (an optional one
 * ending in "?", the whole body "*"), or null for a shell operation, whose
 * arguments are not recorded.
 * @param {string} text
 * @returns {Map<string, string[] | null>}
 */
export function coreCommands(text) {
  /** @type {Map<string, string[] | null>} */
  const out = new Map();
  for (const line of text.split('\n')) {
    if (line === '') continue;
    const tab = line.indexOf('\t');
    if (tab < 0) {
      out.set(line, null);
      continue;
    }
    out.set(line.slice(0, tab), line.slice(tab + 1).split(' ').filter(Boolean));
  }
  return out;
}

/**
 * The faults of one command's arguments; none when they agree.
 * @param {string} name
 * @param {string[]} core
 * @param {PageArguments} page
 * @returns {string[]}
 */
function argumentFaults(name, core, page) {
  if (page.kind === 'unread') return [`cannot read the arguments a page passes to "${name}" (${page.why})`];
  const body = core.includes('*');
  if (body !== (page.kind === 'body'))
    return [body ? `"${name}" takes the whole request body, which a page sends as keys` : `a page sends "${name}" a whole body, which the core reads as keys`];
  if (body) return [];
  const pageKeys = page.kind === 'keys' ? page.keys : new Map();
  /** @type {Map<string, boolean>} */
  const coreKeys = new Map(core.map((key) => (key.endsWith('?') ? [key.slice(0, -1), true] : [key, false])));
  const faults = [];
  for (const key of pageKeys.keys())
    if (!coreKeys.has(key)) faults.push(`a page passes "${key}" to "${name}", which the core does not read`);
  for (const [key, optional] of coreKeys) {
    if (optional) continue;
    if (!pageKeys.has(key)) faults.push(`"${name}" needs "${key}", which no page passes`);
    else if (pageKeys.get(key) === true) faults.push(`"${name}" needs "${key}", which a page may leave out`);
  }
  return faults;
}

/**
 * Every fault, one line each; none when the pages and the core agree.
 * @param {Map<string, string[] | null>} core
 * @param {string[]} pageNames
 * @param {Record<string, string>} pending
 * @param {Map<string, PageArguments>} [pageArgs] the arguments, when checked
 * @returns {string[]}
 */
export function bridgeFaults(core, pageNames, pending, pageArgs) {
  const pages = new Set(pageNames);
  const faults = [];
  for (const name of pageNames) {
    if (!core.has(name) && !(name in pending)) faults.push(`a page calls "${name}", which the core does not answer`);
    const keys = core.get(name);
    const passed = pageArgs?.get(name);
    if (keys && passed !== undefined) faults.push(...argumentFaults(name, keys, passed));
  }
  for (const name of Object.keys(pending)) {
    if (core.has(name)) faults.push(`"${name}" has landed: take it out of pending-commands.json`);
    else if (!pages.has(name)) faults.push(`"${name}" waits in pending-commands.json but no page calls it`);
  }
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const web = join(dirname(fileURLToPath(import.meta.url)), '..');
  const core = coreCommands(readFileSync(process.argv[2] ?? '', 'utf8'));
  const bridge = readFileSync(join(web, 'src/bridge-map.ts'), 'utf8');
  const pending = JSON.parse(readFileSync(join(web, 'pending-commands.json'), 'utf8')).commands;
  const faults = bridgeFaults(core, pageCommands(bridge), pending, pageArguments(bridge));
  for (const fault of faults) console.error(`bridge check: ${fault}`);
  process.exit(faults.length === 0 ? 0 : 1);
}
