// The chat view in headless Chromium against the mocked bridge: one flow
// from opening on a long history, through scrolling up for older turns, to
// a typed line and its answer as bubbles.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, release, harnessForFile, waitReady, type MockOptions } from '../../testing/harness';
import { openChatPage } from './chat-page';
import { REVEAL_SPACING_MS } from './chat-list';

const harness = harnessForFile();

const turns = (from: number, to: number) =>
  Array.from({ length: from - to + 1 }, (_, i) => ({
    id: `t${from - i}`,
    at: from - i,
    said: `第${from - i}句`,
    reply: `我听到了：第${from - i}句`,
  }));

const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);
const shownTurns = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.chat-turn')].map((t) => t.dataset.turn));

// The chat of character c1, whose stored history is `history` alone.
const openChat = (history: ReturnType<typeof turns>, options: MockOptions = {}) =>
  openChatPage(harness(), { chat_history: { turns: history, more: false } }, options);

// Two animation frames on: the scroll events of a changed layout were
// dispatched (they run in the frame's rendering steps, before its callbacks)
// and the thread placed its view after them.
const settled = (page: Page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

describe('chat view', () => {
  it('opens on the last turns, reveals older ones and shows a typed line with its answer', async () => {
    // The page's clock runs, and jumps where the flow needs time to pass.
    const page = await openChat(turns(30, 21), { prepare: (context) => context.clock.install() });
    await waitReady(page);
    await page.waitForFunction(() => document.querySelectorAll('.chat-turn').length > 0, null, { timeout: 15_000 });
    expect(await shownTurns(page)).toEqual(['t28', 't29', 't30']);

    const thread = await page.locator('.chat-thread').boundingBox();
    await page.mouse.move(thread!.x + thread!.width / 2, thread!.y + thread!.height / 2);
    await page.mouse.wheel(0, -300);
    await page.waitForFunction(() => document.querySelectorAll('.chat-turn').length === 7, null, { timeout: 10_000 });
    expect((await shownTurns(page))[0]).toBe('t24');

    // Hidden, the conversation is trimmed to what fits, and stays so: the
    // list shrinking to its top is no call for older turns.
    await page.click('.chat-more');
    await page.waitForFunction(() => document.querySelectorAll('.chat-turn').length === 10, null, { timeout: 10_000 });
    await page.evaluate(() => {
      const box = document.querySelector('.chat-thread')!;
      box.scrollTop = (box.scrollHeight - box.clientHeight) / 2;
    });
    await settled(page);
    expect(await page.evaluate(() => document.querySelector('.chat-thread')!.scrollTop)).toBeGreaterThan(0);
    // Past the spacing of reveals, so that a call for older turns would reveal.
    await page.clock.fastForward(REVEAL_SPACING_MS + 50);
    await dispatch(page, 'chat-hidden', null);
    await page.waitForFunction(() => document.querySelectorAll('.chat-turn').length === 3);
    // The scroll the shrinking made was handled: a reveal it asked for
    // would show its button loading from then on.
    await settled(page);
    expect(await page.evaluate(() => document.querySelector('.chat-more.is-loading'))).toBeNull();
    expect(await shownTurns(page)).toEqual(['t28', 't29', 't30']);

    await page.fill('.chat-input', '  你好  ');
    await page.press('.chat-input', 'Enter');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'send_message'));
    expect((await calls(page)).filter((c) => c.command === 'send_message').map((c) => c.args)).toEqual([{ text: '你好' }]);

    await dispatch(page, 'brain-message', { role: 'user', text: '你好' });
    await dispatch(page, 'turn-opened', { character: 'c1', id: 'live' });
    await dispatch(page, 'reply-line', { id: 'live', text: '你好呀', voiced: false });
    const last = await page.evaluate(() =>
      [...document.querySelectorAll('.chat-turn:last-child .chat-msg')].map((b) => b.textContent),
    );
    expect(last).toEqual(['你好', '你好呀']);
    await release(page);
  });

  it('keeps only the turns near the view of a long conversation in the page, and the read text in place', async () => {
    const page = await openChat([]);
    await waitReady(page);
    const frames = () => settled(page);
    const push = (list: ReturnType<typeof turns>) =>
      page.evaluate((all) => {
        for (const turn of all) (window as any).__TULV__.dispatch('chat-turn', { character: 'c1', turn });
      }, list);
    await push(turns(1000, 701).reverse());
    await page.waitForFunction(() => document.querySelector('.chat-turn:last-child')?.getAttribute('data-turn') === 't1000');
    await frames();
    const inPage = await shownTurns(page);
    expect(inPage.length).toBeGreaterThan(4);
    expect(inPage.length).toBeLessThan(40);
    // The newest is in view, and a line into the conversation keeps it so.
    await dispatch(page, 'turn-opened', { character: 'c1', id: 'live' });
    await dispatch(page, 'reply-line', { id: 'live', text: '新的一句', voiced: false });
    await frames();
    const newestInView = () =>
      page.evaluate(() => {
        const box = document.querySelector('.chat-thread')!.getBoundingClientRect();
        const last = [...document.querySelectorAll('.chat-msg')].at(-1)!.getBoundingClientRect();
        return last.bottom <= box.bottom + 1 && last.top >= box.top - 1;
      });
    expect(await newestInView()).toBe(true);

    // At the top, the oldest turns are in the page with no room kept above.
    await page.evaluate(() => (document.querySelector('.chat-thread')!.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector('.chat-turn')?.getAttribute('data-turn') === 't701');
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.chat-turns')!).paddingTop)).toBe('0px');

    // In the middle: older turns arriving above leave the turn being read where it was.
    await page.evaluate(() => {
      const box = document.querySelector('.chat-thread')!;
      box.scrollTop = box.scrollHeight / 2;
    });
    await frames();
    const read = await page.evaluate(() => {
      const box = document.querySelector('.chat-thread')!.getBoundingClientRect();
      const seen = [...document.querySelectorAll<HTMLElement>('.chat-turn')].find(
        (t) => t.getBoundingClientRect().top >= box.top,
      )!;
      return { id: seen.dataset.turn!, top: seen.getBoundingClientRect().top };
    });
    // One at a time: each moves the view, and no rounding may add up.
    for (const turn of turns(700, 681)) await dispatch(page, 'chat-turn', { character: 'c1', turn });
    await frames();
    await frames();
    const after = await page.evaluate(
      (id) => document.querySelector<HTMLElement>(`[data-turn="${id}"]`)?.getBoundingClientRect().top ?? null,
      read.id,
    );
    expect(after).not.toBeNull();
    expect(Math.abs(after! - read.top)).toBeLessThanOrEqual(1);
    await release(page);
  });
});
