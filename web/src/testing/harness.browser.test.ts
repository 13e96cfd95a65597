// The suite's handed-on pages: a flow that gets a page an earlier flow
// released must find it as a fresh one would be, whatever that flow set or
// left behind; a flow with a context of its own loses it at its release.
import { describe, expect, it } from 'vitest';
import { openPage, release, harnessForFile } from './harness';

const harness = harnessForFile();

const PAGE = 'src/widgets/test-page.html';

// What a flow finds in its page.
async function found(page: Awaited<ReturnType<typeof openPage>>) {
  await page.waitForFunction(() => (window as any).__w);
  return page.evaluate(async () => {
    const routed = await fetch('/routed.txt');
    const ping = await fetch('ipc://localhost/ping', { method: 'POST', body: '{}' });
    return {
      storage: Object.keys(localStorage).sort(),
      reduced: matchMedia('(prefers-reduced-motion: reduce)').matches,
      size: [innerWidth, innerHeight],
      languages: [...navigator.languages],
      routed: routed.ok ? await routed.text() : routed.status,
      ping: await ping.json(),
      pings: (window as any).__mock.calls.filter((c: { command: string }) => c.command === 'ping').length,
    };
  });
}

describe('handed-on pages', () => {
  it('start the next flow as a fresh page, whatever the last one set or left', async () => {
    const first = await openPage(harness(), '', {
      page: PAGE,
      answers: { ping: 'first' },
      storage: { given: '1' },
      languages: ['en-GB'],
      context: { reducedMotion: 'reduce', viewport: { width: 500, height: 400 } },
      routes: [['**/routed.txt', (route) => route.fulfill({ body: 'routed' })]],
    });
    expect(await found(first)).toMatchObject({
      storage: ['given'],
      reduced: true,
      size: [500, 400],
      languages: ['en-GB'],
      routed: 'routed',
      ping: 'first',
      pings: 1,
    });
    // What the flow itself does to its page and context.
    await first.evaluate(() => localStorage.setItem('left', '1'));
    await first.setViewportSize({ width: 640, height: 480 });
    await first.emulateMedia({ reducedMotion: 'reduce' });
    const beside = await first.context().newPage();
    await beside.goto(`${harness().origin}/${PAGE}`);
    await release(first);

    const second = await openPage(harness(), '', { page: PAGE, answers: { ping: 'second' } });
    expect(second).toBe(first);
    expect(beside.isClosed()).toBe(true);
    expect(await found(second)).toEqual({
      storage: [],
      reduced: false,
      size: [1280, 720],
      languages: ['zh-CN'],
      routed: 404,
      ping: 'second',
      pings: 1,
    });
    await release(second);
  });

  it("close a context of the flow's own at its release and hand it to no one", async () => {
    const own = await openPage(harness(), '', { page: PAGE, prepare: (context) => context.clock.install() });
    const context = own.context();
    await release(own);
    expect(harness().browser.contexts()).not.toContain(context);
    const next = await openPage(harness(), '', { page: PAGE });
    expect(next.context()).not.toBe(context);
    await release(next);
  });
});
