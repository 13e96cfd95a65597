// What a page of the real program holds in its script heap, by class: a
// heap snapshot through WebKit's inspector (the program started with
// `WEBKIT_INSPECTOR_HTTP_SERVER=ADDRESS`), summed by each object's class,
// largest first, with the page's document counts beside it. Optionally the
// whole snapshot is kept for a closer look.
//
//   node --experimental-websocket bench/page_heap.mjs ADDRESS VIEW [--top N] [--save FILE]
//
// ADDRESS is "127.0.0.1:<port>", VIEW the page's `view=` (pet, chat, ...).
// Prints one line per class: objects, MB (10^6 bytes), class; the total first.
import { writeFileSync } from 'node:fs';

const [address, view, ...rest] = process.argv.slice(2);
if (!address || !view) {
  console.error('usage: page_heap.mjs ADDRESS VIEW [--top N] [--save FILE]');
  process.exit(2);
}
const option = (name, fallback) => {
  const at = rest.indexOf(name);
  return at >= 0 && at + 1 < rest.length ? rest[at + 1] : fallback;
};
const top = Number(option('--top', '25'));
const save = option('--save', '');
const LIMIT_MS = 120_000;

// The inspector lists its pages as an HTML table; each row holds the page's
// address and its session's socket path.
async function socketPath() {
  const listing = await (await fetch(`http://${address}/`)).text();
  const marker = `view=${view}`;
  for (let at = listing.indexOf(marker); at >= 0; at = listing.indexOf(marker, at + 1)) {
    const next = listing[at + marker.length];
    if (next !== '<' && next !== '&') continue;
    const start = listing.indexOf('/socket/', at);
    if (start < 0) break;
    return listing.slice(start, listing.indexOf("'", start));
  }
  throw new Error(`no page shows the view ${view}`);
}

// One session: messages go wrapped for the page's target and come back so.
async function session(path) {
  const ws = new WebSocket(`ws://${address}${path}`);
  let target = null;
  let last = 0;
  const waiting = new Map();
  const opened = new Promise((resolve, reject) => {
    ws.onerror = () => reject(new Error('the page inspector refused the session'));
    ws.onmessage = (event) => {
      const message = JSON.parse(String(event.data));
      if (message.method === 'Target.targetCreated') {
        target = message.params.targetInfo.targetId;
        resolve();
        return;
      }
      if (message.method !== 'Target.dispatchMessageFromTarget') return;
      const inner = JSON.parse(message.params.message);
      const wait = waiting.get(inner.id);
      if (!wait) return;
      waiting.delete(inner.id);
      if (inner.error) wait.reject(new Error(JSON.stringify(inner.error)));
      else wait.resolve(inner.result ?? {});
    };
  });
  await opened;
  const call = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = ++last;
      const timer = setTimeout(() => reject(new Error(`${method}: no answer`)), LIMIT_MS);
      waiting.set(id, {
        resolve: (v) => (clearTimeout(timer), resolve(v)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      const message = JSON.stringify({ id, method, params });
      ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
    });
  return { call, close: () => ws.close() };
}

// The snapshot's nodes are flat: id, size, class index, flags, and in a
// debugging snapshot three more (label, cell, wrapped address).
function byClass(snapshot) {
  const width = snapshot.type === 'GCDebugging' ? 7 : 4;
  const classes = new Map();
  let count = 0;
  let bytes = 0;
  for (let i = 0; i + width <= snapshot.nodes.length; i += width) {
    const size = snapshot.nodes[i + 1];
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]];
    const entry = classes.get(name) ?? { count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += size;
    classes.set(name, entry);
    count += 1;
    bytes += size;
  }
  return { count, bytes, classes: [...classes].sort((a, b) => b[1].bytes - a[1].bytes) };
}

const DOCUMENT = `JSON.stringify({
  elements: document.getElementsByTagName('*').length,
  videos: document.getElementsByTagName('video').length,
  canvases: [...document.getElementsByTagName('canvas')].map((c) => c.width + 'x' + c.height),
  images: document.images.length,
})`;

const page = await session(await socketPath());
try {
  const documentCounts = await page.call('Runtime.evaluate', { expression: DOCUMENT, returnByValue: true });
  await page.call('Heap.enable');
  await page.call('Heap.gc');
  const taken = await page.call('Heap.snapshot');
  if (save) writeFileSync(save, taken.snapshotData);
  const summary = byClass(JSON.parse(taken.snapshotData));
  const mb = (b) => (b / 1e6).toFixed(2).padStart(9);
  console.log(`document ${documentCounts.result?.value ?? '?'}`);
  console.log(`${String(summary.count).padStart(9)} ${mb(summary.bytes)} all`);
  for (const [name, { count, bytes }] of summary.classes.slice(0, top))
    console.log(`${String(count).padStart(9)} ${mb(bytes)} ${name}`);
} finally {
  page.close();
}
