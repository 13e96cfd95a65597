// The pet view's reply hand-shake with the core (acquire, release, started,
// finished) in headless Chromium with real alpha-packed H.264 clips and HLS
// replies (pet-page.ts): switching without an empty frame, a refused reply,
// the order of releases and acquisitions, hiding and showing.
import { describe, expect, it } from 'vitest';
import {
  answer,
  COLOUR_OF,
  commands,
  drawnColours,
  openPet,
  push,
  setUpBrowser,
  waitAnswer,
  waitCall,
  waitColour,
  waitDraws,
  wire,
  withEarlyUploads,
} from '../pet-page';
import { release } from '../../../testing/harness';

setUpBrowser();

describe('pet view: replies', () => {
  it('draws the ambient, then its reply without an empty frame, then the ambient again', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    // The start benchmark's mark: the first frame drawn, logged and reported once.
    await waitCall(page, 'perf_first_frame');
    const logged = (await wire(page)).filter(
      (w) => w.phase === 'call' && w.command === 'log_client_event' && w.args.event === 'first_frame_drawn',
    );
    expect(logged).toHaveLength(1);
    await push(page, { revision: 2, reply: 'replyA' });
    const [acquired] = await waitCall(page, 'acquire_reply');
    expect(acquired?.args).toEqual({ requestId: 'replyA' });
    await waitColour(page, COLOUR_OF.replyA);
    await waitCall(page, 'reply_playback_started');
    // The reply ends: released, finished, and the ambient is back.
    const [released] = await waitCall(page, 'release_reply');
    expect(released?.args.requestId).toBe('replyA');
    expect(released?.args.position).toBeGreaterThan(1.5);
    const [finished] = await waitCall(page, 'reply_playback_finished');
    expect(finished?.args).toEqual({ requestId: 'replyA', failed: false });
    await waitColour(page, COLOUR_OF.idle);
    const colours = await drawnColours(page);
    expect(colours).not.toContain('blank');
    // Blue, then green, then blue: one switch each way.
    expect(colours.filter((c, i) => c !== colours[i - 1])).toEqual(['blue', 'green', 'blue']);
    await release(page);
  });

  it('draws her when the first upload of each clip comes before its frame', async () => {
    const page = await openPet({ revision: 1 }, { prepare: withEarlyUploads });
    // The ambient in one slot, a reply in the other, the ambient again, and
    // a second reply of the same size in the slot the first one left.
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'replyA' });
    await waitColour(page, COLOUR_OF.replyA);
    await waitCall(page, 'reply_playback_finished');
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 3, reply: 'replyB' });
    await waitColour(page, COLOUR_OF.replyB);
    expect(await page.evaluate(() => (window as any).__earlyUploads)).toBe(3);
    // Nothing is drawn from an upload that took no frame: no empty canvas
    // between her clips.
    expect(await drawnColours(page)).not.toContain('blank');
    await release(page);
  });

  it('drops a reply the core refuses, and keeps the ambient', async () => {
    const page = await openPet({ revision: 1 }, { answers: { acquire_reply: null } });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'replyA' });
    // The refusal's answer reached the page; a reply it went on to show
    // would be drawn within the next two seconds of her clip.
    await waitCall(page, 'acquire_reply');
    const refused = await waitAnswer(page, 'acquire_reply');
    await waitDraws(page, 30, { after: refused.t });
    const sent = commands(await wire(page)).map((w) => w.command);
    expect(sent).not.toContain('release_reply');
    expect(sent).not.toContain('reply_playback_started');
    expect(new Set(await drawnColours(page))).toEqual(new Set(['blue']));
    await release(page);
  });

  it('answers each release before the next acquisition, and never plays a retired reply again', async () => {
    const page = await openPet({ revision: 1 }, { answers: { release_reply: { delayMs: 1500, value: null } } });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'replyA' });
    await waitCall(page, 'release_reply');
    // The ambient changes while the core still names the ended reply: that
    // reply is not acquired again.
    await push(page, { revision: 3, ambient: 'action', kind: 'action', repeat: false, reply: 'replyA' });
    await waitColour(page, COLOUR_OF.action);
    await push(page, { revision: 4, reply: 'replyB' });
    await waitCall(page, 'acquire_reply', 2);
    const list = await wire(page);
    const acquires = list.filter((w) => w.command === 'acquire_reply' && w.phase === 'call');
    expect(acquires.map((w) => w.args.requestId)).toEqual(['replyA', 'replyB']);
    const releaseAnswered = list.find((w) => w.command === 'release_reply' && w.phase === 'answer');
    expect(releaseAnswered).toBeDefined();
    expect(acquires[1]!.t).toBeGreaterThanOrEqual(releaseAnswered!.t);
    await release(page);
  });

  it('releases a reply when hidden, with its position, and resumes there when shown', async () => {
    const page = await openPet({ revision: 1 });
    await waitColour(page, COLOUR_OF.idle);
    await push(page, { revision: 2, reply: 'long' });
    await waitCall(page, 'reply_playback_started');
    // 21 of its frames drawn: the reply's own time is past 1.3 s (15 a second).
    await waitDraws(page, 21, { colour: COLOUR_OF.long });
    await push(page, { revision: 3, reply: 'long', overlayVisible: false });
    const [released] = await waitCall(page, 'release_reply');
    const position = released!.args.position as number;
    expect(position).toBeGreaterThan(1);
    await answer(page, 'acquire_reply', position);
    await push(page, { revision: 4, reply: 'long' });
    await waitCall(page, 'acquire_reply', 2);
    await waitCall(page, 'reply_playback_started', 2);
    // Hidden again at once: the release carries a position at or past the resumed one.
    await push(page, { revision: 5, reply: 'long', overlayVisible: false });
    const releases = await waitCall(page, 'release_reply', 2);
    expect(releases[1]!.args.position).toBeGreaterThanOrEqual(position);
    await release(page);
  });
});
