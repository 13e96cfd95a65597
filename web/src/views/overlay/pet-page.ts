// The pet view's browser-test helpers: alpha-packed H.264 clips made with
// ffmpeg the way the development service's are (colour left, matte right),
// a reply as an HLS stream of fragmented MP4 segments, a loopback media
// server that names the page's origin as CORS allows, the pet page with a
// mocked bridge, and a probe that records the colour at the centre of every
// frame drawn on the pet canvas.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { developmentCatalogue } from '../../testing/catalogue';
import { openPage, startHarness, type Harness, type MockOptions } from '../../testing/harness';

export const CHARACTER = '0123456789abcdef0123456789abcdef';

export const TOKEN = 'token';

// Each clip: its colour, seconds, and whether it is an HLS reply. Her idle
// is grainy, as a real picture is: a flat one makes a still frame too small
// for the core to keep as a poster.
export const CLIPS = {
  idle: { colour: '0x3050e0', seconds: 2, hls: false, grain: true },
  action: { colour: '0xe03030', seconds: 2, hls: false },
  replyA: { colour: '0x30e060', seconds: 2, hls: true },
  replyB: { colour: '0xe0c030', seconds: 2, hls: true },
  long: { colour: '0xe030e0', seconds: 8, hls: true },
} as const;
export type ClipName = keyof typeof CLIPS;

function makeClip(dir: string, name: ClipName): void {
  const { colour, seconds, hls } = CLIPS[name];
  const grain = 'grain' in CLIPS[name] ? ',noise=alls=30:allf=t' : '';
  const input = [
    '-f', 'lavfi', '-i', `color=c=${colour}:size=160x240:rate=15:duration=${seconds}${grain}`,
    '-f', 'lavfi', '-i', `color=black:size=160x240:rate=15:duration=${seconds}`,
    '-filter_complex', '[1]drawbox=x=30:y=40:w=100:h=180:color=white:t=fill[m];[0][m]hstack,format=yuv420p',
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '15', '-an',
  ];
  if (!hls) {
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...input, '-movflags', '+faststart', join(dir, `${name}.mp4`)]);
    return;
  }
  const out = join(dir, name);
  execFileSync('mkdir', ['-p', out]);
  execFileSync('ffmpeg', [
    '-loglevel', 'error', '-y', ...input, '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod',
    '-hls_segment_type', 'fmp4', '-hls_segment_filename', join(out, 'seg%d.m4s'), join(out, 'index.m3u8'),
  ]);
}

const TYPES: Record<string, string> = {
  '.mp4': 'video/mp4',
  '.m3u8': 'application/vnd.apple.mpegurl',
  '.m4s': 'video/iso.segment',
  '.wav': 'audio/wav',
  '': 'image/webp',
};

// Serves /<token>/stream/<path> from `dir`, with byte ranges, to any origin.
function serveMedia(dir: string): Server {
  return createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const prefix = `/${TOKEN}/stream/`;
    const file = join(dir, normalize(path.slice(prefix.length)).replace(/^(\.\.[/\\])+/, ''));
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    if (!path.startsWith(prefix) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    const size = statSync(file).size;
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const range = /bytes=(\d+)-(\d*)/.exec(req.headers.range ?? '');
    if (range) {
      const start = Number(range[1]);
      const end = range[2] ? Number(range[2]) : size - 1;
      res.writeHead(206, {
        'Content-Type': type,
        'Content-Range': `bytes ${start}-${end}/${size}`,
        'Content-Length': end - start + 1,
        'Accept-Ranges': 'bytes',
      });
      createReadStream(file, { start, end }).pipe(res);
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': size, 'Accept-Ranges': 'bytes' });
    createReadStream(file).pipe(res);
  });
}

let harness: Harness | null = null;
let media: { server: Server; origin: string; dir: string } | null = null;

export function setUpBrowser(): void {
  beforeAll(async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tulv-pet-'));
    for (const name of Object.keys(CLIPS) as ClipName[]) makeClip(dir, name);
    const server = serveMedia(dir);
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const address = server.address();
    const port = typeof address === 'object' && address ? address.port : 0;
    media = { server, origin: `http://127.0.0.1:${port}`, dir };
    harness = await startHarness();
  });
  afterAll(async () => {
    await harness?.close();
    if (media) {
      const { server, dir } = media;
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

// Puts a file where the media server serves it (a poster of the cache).
export function putMedia(path: string, bytes: Uint8Array): void {
  if (!media) throw new Error('setUpBrowser() first');
  const file = join(media.dir, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, bytes);
}

export const mediaUrl = (path: string) => `${media?.origin}/${TOKEN}/stream/${path}`;
export const clipUrl = (name: ClipName | 'missing') => mediaUrl(`${name}.mp4`);

export interface Snap {
  revision: number;
  // 'missing' names a clip the server does not have.
  ambient?: ClipName | 'missing';
  kind?: 'idle' | 'action';
  repeat?: boolean;
  reply?: ClipName | null;
  overlayVisible?: boolean;
  replyRequestId?: string | null;
  frozen?: boolean;
  // Music wanted, at half the volume (no sound otherwise).
  music?: boolean;
}

// A companion state naming the clips by name (a reply's id is its name).
export function snapshot(s: Snap): Record<string, unknown> {
  const ambient = s.ambient ?? 'idle';
  return {
    revision: s.revision,
    characterId: CHARACTER,
    overlayVisible: s.overlayVisible ?? true,
    frozen: s.frozen ?? false,
    clickThrough: false,
    chatOpen: false,
    replyVolume: s.music ? 50 : 0,
    music: s.music ?? false,
    sounds: false,
    replyRequestId: s.replyRequestId === undefined ? (s.reply ?? null) : s.replyRequestId,
    replyPending: 0,
    replyOptions: [],
    chat: { busy: false },
    scale: 1,
    petCursor: 'system',
    playback: {
      characterId: CHARACTER,
      ambient: { id: ambient, kind: s.kind ?? 'idle', url: clipUrl(ambient), repeat: s.repeat ?? true },
      reply: s.reply ? { requestId: s.reply, stream: s.reply } : null,
      replyLinger: { seconds: 3, msPerCharacter: 50 },
    },
  };
}

// Records, after every draw onto the pet canvas, the colour at its centre
// and the time; and every command's call and answer with their times.
function installProbes() {
  const w = window as any;
  w.__draws = [] as { t: number; rgba: number[] }[];
  w.__wire = [] as { command: string; phase: 'call' | 'answer'; t: number; args: unknown }[];
  const draw = WebGLRenderingContext.prototype.drawArrays;
  WebGLRenderingContext.prototype.drawArrays = function (this: WebGLRenderingContext, ...args) {
    draw.apply(this, args);
    if (this.getParameter(this.FRAMEBUFFER_BINDING) !== null) return;
    const pixel = new Uint8Array(4);
    this.readPixels(this.drawingBufferWidth >> 1, this.drawingBufferHeight >> 1, 1, 1, this.RGBA, this.UNSIGNED_BYTE, pixel);
    w.__draws.push({ t: performance.now(), rgba: [...pixel] });
  };
  // The mock replaces `fetch` after this runs: keep its function as the
  // inner one and wrap the commands around it.
  const original = window.fetch.bind(window);
  let inner = original;
  const wrapped = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.startsWith('ipc://localhost/')) return original(input, init);
    const command = decodeURIComponent(url.slice(16));
    const args = init?.body ? JSON.parse(String(init.body)) : null;
    w.__wire.push({ command, phase: 'call', t: performance.now(), args });
    const response = await inner(input, init);
    w.__wire.push({ command, phase: 'answer', t: performance.now(), args });
    return response;
  };
  Object.defineProperty(window, 'fetch', {
    configurable: true,
    get: () => wrapped,
    set: (f: typeof fetch) => {
      inner = f;
    },
  });
}

// Makes the first upload of every clip (each element and source) come
// before the element has a frame to give, as Chromium's compositor now and
// then lets it (the element reads `loadeddata` or `canplay` while the frame
// is still on its way, more often on a loaded machine). Chromium then
// uploads, measured, a 1 × 1 transparent placeholder without any GL error;
// that is what the probe uploads instead of the frame. A held or slow
// response of the media server cannot bring this about: the element reports
// no data before its first frame is decoded. Counts the uploads it took.
function earlyUploads() {
  const w = window as any;
  w.__earlyUploads = 0;
  const seen = new WeakMap<HTMLVideoElement, string>();
  const upload = WebGLRenderingContext.prototype.texImage2D as (...args: unknown[]) => void;
  (WebGLRenderingContext.prototype as any).texImage2D = function (this: WebGLRenderingContext, ...args: unknown[]) {
    const source = args[5];
    if (args.length === 6 && source instanceof HTMLVideoElement && seen.get(source) !== source.src) {
      seen.set(source, source.src);
      w.__earlyUploads += 1;
      upload.call(this, args[0], args[1], args[2], 1, 1, 0, args[3], args[4], new Uint8Array(4));
      return;
    }
    upload.apply(this, args);
  };
}

export async function withEarlyUploads(context: BrowserContext): Promise<void> {
  await context.addInitScript({ content: `(${earlyUploads.toString()})();` });
}

export async function openPet(first: Snap, options: MockOptions = {}): Promise<Page> {
  if (!harness || !media) throw new Error('setUpBrowser() first');
  const page = await openPage(harness, '?view=pet', {
    mediaOrigin: media.origin,
    ...options,
    answers: { get_player_i18n: developmentCatalogue(), get_snapshot: snapshot(first), acquire_reply: 0, ...options.answers },
    prepare: async (context) => {
      await context.addInitScript({ content: `(${installProbes.toString()})();` });
      await options.prepare?.(context);
    },
  });
  // The pet window's default size.
  await page.setViewportSize({ width: 540, height: 450 });
  return page;
}

export const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);

// Dispatches an event as if it had come `ms` ago: the page's clock reads
// that much earlier while its listeners run, so a test of a time limit
// need not sit through it.
export const dispatchAgo = (page: Page, ms: number, event: string, payload: unknown) =>
  page.evaluate(
    ([ago, e, p]) => {
      const now = performance.now;
      performance.now = () => now.call(performance) - ago;
      try {
        (window as any).__TULV__.dispatch(e, p);
      } finally {
        performance.now = now;
      }
    },
    [ms, event, payload] as const,
  );

export const push = (page: Page, s: Snap) => dispatch(page, 'app-state', snapshot(s));

export const answer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c] = v), [command, value] as const);

export interface Draw {
  t: number;
  rgba: number[];
}

export const draws = (page: Page): Promise<Draw[]> => page.evaluate(() => (window as any).__draws);

export type Wire = { command: string; phase: 'call' | 'answer'; t: number; args: any };
export const wire = (page: Page): Promise<Wire[]> => page.evaluate(() => (window as any).__wire);

export async function waitCall(page: Page, command: string, count = 1, timeout = 20_000): Promise<Wire[]> {
  await page.waitForFunction(
    ([c, n]) => (window as any).__wire.filter((w: Wire) => w.command === c && w.phase === 'call').length >= n,
    [command, count] as const,
    { timeout },
  );
  return (await wire(page)).filter((w) => w.command === command && w.phase === 'call');
}

// Waits for the page's answer to a command (the last one so far).
export async function waitAnswer(page: Page, command: string, timeout = 20_000): Promise<Wire> {
  await page.waitForFunction(
    (c) => (window as any).__wire.some((w: Wire) => w.command === c && w.phase === 'answer'),
    command,
    { timeout },
  );
  return (await wire(page)).filter((w) => w.command === command && w.phase === 'answer').at(-1)!;
}

// The dominant channel of a drawn centre pixel: which clip is on screen.
export function clipOf(rgba: number[]): 'blank' | 'red' | 'green' | 'blue' | 'yellow' | 'magenta' {
  const [r = 0, g = 0, b = 0, a = 0] = rgba;
  if (a < 128) return 'blank';
  if (r > 150 && g > 150) return 'yellow';
  if (r > 150 && b > 150) return 'magenta';
  if (r > g && r > b) return 'red';
  if (g > r && g > b) return 'green';
  return 'blue';
}

export const COLOUR_OF: Record<ClipName, ReturnType<typeof clipOf>> = {
  idle: 'blue',
  action: 'red',
  replyA: 'green',
  replyB: 'yellow',
  long: 'magenta',
};

export const drawnColours = async (page: Page) => (await draws(page)).map((d) => clipOf(d.rgba));

// Which logged events a story of a failed wait spells out: the playback's
// own, and every error, whose message says why the view stopped.
const told = (args: { event?: string; level?: string }) =>
  args.event === 'playback_stuck' || args.event === 'source_requested' || args.level === 'error';

// What the page logged, how many frames it drew and where its videos
// stand: the story of a wait that ran out.
async function pageState(page: Page): Promise<string> {
  const logged = (await wire(page))
    .filter((w) => w.phase === 'call' && w.command === 'log_client_event')
    .map((w) => `${Math.round(w.t)} ${w.args.event} ${told(w.args) ? JSON.stringify(w.args.data ?? w.args) : ''}`);
  const videos = await page.evaluate(() =>
    [...document.querySelectorAll('video')].map((v) => ({ src: v.src, ready: v.readyState, network: v.networkState, at: v.currentTime, paused: v.paused, error: v.error?.code })),
  );
  const drawn = await draws(page);
  const canvas = await page.evaluate(() => {
    const c = document.querySelector<HTMLCanvasElement>('#pet-canvas');
    return c && { width: c.width, height: c.height, box: c.getBoundingClientRect().toJSON(), viewport: [innerWidth, innerHeight] };
  });
  // When the colour at her centre changed, and to what.
  const changes = drawn.filter((d, i) => clipOf(d.rgba) !== clipOf(drawn[i - 1]?.rgba ?? [])).map((d) => `${Math.round(d.t)} ${clipOf(d.rgba)}`);
  return JSON.stringify({ logged, drawn: drawn.length, changes, canvas, videos });
}

// Which frames a wait counts: those drawn after a time of the page, and
// of a clip's colour.
export interface DrawFilter {
  after?: number;
  colour?: ReturnType<typeof clipOf>;
}

// Waits until `count` frames that `filter` names were drawn: a wait
// measured in the page's own frames. The page is asked on a timer and reads
// every frame it drew meanwhile: a check on each animation frame, or of the
// last frame alone, can miss a clip that was on screen for a moment.
export async function waitDraws(page: Page, count: number, filter: DrawFilter, timeout = 20_000): Promise<void> {
  await page
    .waitForFunction(
      ([n, after, colour]) =>
        ((window as any).__draws as Draw[]).filter(({ t, rgba: [r = 0, g = 0, b = 0, a = 0] }) => {
          const name = a < 128 ? 'blank' : r > 150 && g > 150 ? 'yellow' : r > 150 && b > 150 ? 'magenta' : r > g && r > b ? 'red' : g > r && g > b ? 'green' : 'blue';
          return t > after && (colour === null || name === colour);
        }).length >= n,
      [count, filter.after ?? -1, filter.colour ?? null] as const,
      { timeout, polling: 100 },
    )
    .catch(async (error: unknown) => {
      const which = `${count} ${filter.colour ?? ''} frame(s)${filter.after === undefined ? '' : ` after ${Math.round(filter.after)}`}`;
      throw new Error(`no ${which} within ${timeout} ms: ${await pageState(page)}`, { cause: error });
    });
}

// Waits until a frame drawn since the call (or the last one before it)
// shows `colour` at its centre.
export async function waitColour(page: Page, colour: ReturnType<typeof clipOf>, timeout = 20_000): Promise<void> {
  const last = (await draws(page)).at(-2);
  await waitDraws(page, 1, { after: last?.t ?? -1, colour }, timeout);
}

// The commands the page sent (or had answered), without its logs and samples.
export const commands = (list: Wire[], phase: 'call' | 'answer' = 'call') =>
  list.filter((w) => w.phase === phase && w.command !== 'log_client_event' && w.command !== 'perf_sample');
