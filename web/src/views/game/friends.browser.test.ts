// The friends page in headless Chromium against the mocked bridge: the
// look-up as the player types, late answers, one change at a time, the
// fly-in of an accepted friend and which deliveries are offered. A command
// answered `{ afterCall: 'test_release…' }` waits until the test itself
// calls that name (`release`), so the test decides when the core answers.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { formControlFaults } from '../../testing/controls';
import { openGamePage } from '../../testing/game-page';
import { readabilityFaults, unsizedIcons } from '../../testing/contrast';
import { calls, release, harnessForFile } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const friendsRecord = {
  handle: 'MINE2024',
  friends: [
    { handle: 'LUNA0001', name: 'Luna', since: 2 },
    { handle: 'KAI00002', name: '<b>Kai</b>', since: 1 },
  ],
  incoming: [{ id: 'r1', handle: 'NOVA0003', name: 'Nova' }],
  outgoing: [{ handle: 'SAGE0004', name: 'Sage' }],
  blocked: [],
  waiting: 0,
};

const friendFiles = {
  incoming: [
    { id: 'd1', status: 'ready', handle: 'LUNA0001', name: 'Luna', character: { name: 'Pip' }, files: [{ name: 'a.txt', size: 3 }], expires: 4102444800 },
    { id: 'd2', status: 'sending', handle: 'KAI00002', name: 'Kai', character: { name: 'Rue' }, files: [{ name: 'b.txt', size: 3 }], expires: 4102444800 },
  ],
  outgoing: [
    { handle: 'LUNA0001', status: 'sending', via: 'lan', files: [{ name: 'packing.zip', size: 9 }] },
    { handle: 'LUNA0001', status: 'declined', via: 'cloud', files: [{ name: 'photo.png', size: 9 }] },
  ],
};

async function open(answers: Record<string, unknown> = {}, reducedMotion: 'reduce' | 'no-preference' = 'no-preference'): Promise<Page> {
  const page = await openGamePage(
    harness(),
    'friends',
    { friends: friendsRecord, friend_files: friendFiles, ...answers },
    { reducedMotion, companion: { friendsWaiting: 0 } },
  );
  await page.locator('.fr-slot[data-key="f:LUNA0001"]').waitFor({ state: 'attached' });
  return page;
}

const setAnswer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c as string] = v), [command, value] as const);

// Lets a command answered `{ afterCall: name }` answer now.
const releaseAnswer = (page: Page, name: string) =>
  page.evaluate((n) => fetch(`ipc://localhost/${n}`, { method: 'POST', body: '{}' }).then(() => undefined), name);

// Two frames: what the page does with an answer that has come is drawn.
const frames = (page: Page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

const commandCalls = async (page: Page, command: string) =>
  (await calls(page)).filter((call) => call.command === command).map((call) => call.args);

// Accepts Nova's request; the reload that follows holds her as a friend.
async function acceptNova(page: Page) {
  await setAnswer(page, 'friends', {
    ...friendsRecord,
    friends: [...friendsRecord.friends, { handle: 'NOVA0003', name: 'Nova', since: 3 }],
    incoming: [],
  });
  await page.locator('.fr-request [data-action="accept"]').click();
  await page.locator('.fr-slot[data-key="f:NOVA0003"]').waitFor({ state: 'attached' });
}

describe('friends page', () => {
  it('looks up a typed handle once, drops a late answer, and shows texts as text', async () => {
    const page = await open({
      friend_lookup: { afterCall: 'test_release_lookup', value: { handle: 'ABCDEFGH', name: 'Late', friend: false } },
    });
    const field = page.locator('.fr-field');
    // Lower case, a hyphen and a space are dropped; a ninth is cut.
    await field.pressSequentially('abcd- efghx');
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'friend_lookup'));
    expect(await field.inputValue()).toBe('ABCDEFGH');
    expect(await page.locator('.fr-find .fr-cell').allTextContents()).toEqual([...'ABCDEFGH']);
    expect(await commandCalls(page, 'friend_lookup')).toEqual([{ handleText: 'ABCDEFGH' }]);

    // The handle changes while the first answer is out; the second answers.
    await setAnswer(page, 'friend_lookup', { handle: 'ABCDEFGJ', name: '<i>Jo</i>', friend: false });
    await field.press('Backspace');
    await field.press('j');
    await page.locator('.fr-found strong').getByText('<i>Jo</i>').waitFor();
    await releaseAnswer(page, 'test_release_lookup');
    await frames(page);
    expect(await page.locator('.fr-found strong').allTextContents()).toEqual(['<i>Jo</i>']);
    expect(await page.locator('.fr-found i').count()).toBe(0);
    // The look-up's field stands unseen under its cells; the side column's
    // buttons are the shared ones.
    expect(await formControlFaults(page, '.fr-side')).toEqual([]);
    expect(await commandCalls(page, 'friend_lookup')).toEqual([{ handleText: 'ABCDEFGH' }, { handleText: 'ABCDEFGJ' }]);
    await release(page);
  });

  it('refuses a second change while one runs and clears the look-up after the request', async () => {
    const page = await open({
      friend_lookup: { handle: 'ABCDEFGJ', name: 'Jo', friend: false },
      friend_request: { afterCall: 'test_release_request', value: null },
    });
    await page.locator('.fr-field').pressSequentially('ABCDEFGJ');
    const add = page.locator('.fr-found [data-action="add"]');
    await add.click();
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'friend_request'));
    // A click that reaches a button before it is drawn disabled: the change
    // path itself refuses it.
    await page.evaluate(() => {
      for (const selector of ['.fr-found [data-action="add"]', '.fr-request [data-action="accept"]']) {
        const button = document.querySelector<HTMLButtonElement>(selector)!;
        button.disabled = false;
        button.click();
      }
    });
    await setAnswer(page, 'friends', { ...friendsRecord, outgoing: [...friendsRecord.outgoing, { handle: 'ABCDEFGJ', name: 'Jo' }] });
    const loadsBefore = (await commandCalls(page, 'friends')).length;
    await releaseAnswer(page, 'test_release_request');
    await page.locator('.fr-slot[data-key="o:ABCDEFGJ"]').waitFor({ state: 'attached' });
    expect(await commandCalls(page, 'friend_request')).toEqual([{ handleText: 'ABCDEFGJ' }]);
    expect(await commandCalls(page, 'friend_answer')).toEqual([]);
    expect((await commandCalls(page, 'friends')).length).toBe(loadsBefore + 1);
    expect(await page.locator('.fr-field').inputValue()).toBe('');
    expect(await page.locator('.fr-found').count()).toBe(0);
    await release(page);
  });

  it('flies an accepted friend in from the request card', async () => {
    const page = await open();
    await page.evaluate(() => {
      (window as any).__flew = [];
      new MutationObserver((records) => {
        for (const record of records)
          for (const node of record.addedNodes)
            if (node instanceof HTMLElement && node.classList.contains('fr-flier')) {
              (window as any).__flew.push(node.textContent);
              // How much of the new seat's own ball shows while the flier
              // is on its way, read on the flier's arrival and every frame.
              const body = () => document.querySelector('.fr-slot[data-key="f:NOVA0003"] .fr-body');
              const seen: number[] = ((window as any).__seen = []);
              const look = () => {
                const shown = body();
                if (shown) seen.push(Number(getComputedStyle(shown).opacity));
                if (node.isConnected) requestAnimationFrame(look);
              };
              look();
            }
      }).observe(document.body, { childList: true });
    });
    await acceptNova(page);
    await page.waitForFunction(() => (window as any).__flew.length > 0);
    expect(await page.evaluate(() => (window as any).__flew)).toEqual(['No']);
    expect(await commandCalls(page, 'friend_answer')).toEqual([{ request: 'r1', accept: true }]);
    // The flier lands and leaves the page; until then the seat's ball is
    // not seen at all.
    await page.waitForFunction(() => !document.querySelector('.fr-flier'));
    const seen: number[] = await page.evaluate(() => (window as any).__seen);
    expect(seen.length).toBeGreaterThan(1);
    expect(Math.max(...seen)).toBe(0);
    await release(page);
  });

  it('brings a declined request back when the service refuses, and says why', async () => {
    const page = await open({ friend_answer: { reject: '请求已失效。' } });
    await page.locator('.fr-request [data-action="decline"]').click();
    await page.getByText('请求已失效。', { exact: true }).waitFor();
    // The reload after the refusal is drawn, with the card as it was.
    await page.waitForFunction(() => !document.querySelector<HTMLButtonElement>('.fr-request [data-action="decline"]')!.disabled);
    const card = page.locator('.fr-request[data-request="r1"]');
    expect(await card.evaluate((c) => [getComputedStyle(c).opacity, c.getBoundingClientRect().height > 20])).toEqual(['1', true]);
    await release(page);
  });

  it('removes a friend on the second click of the armed button, and Escape closes the panel first', async () => {
    const page = await open({}, 'reduce');
    await page.locator('.fr-slot[data-key="f:KAI00002"] .fr-seat-ball').click();
    const remove = page.locator('.fr-detail [data-action="remove"]');
    await remove.click();
    await page.locator('.fr-detail [data-action="remove"].is-armed').waitFor();
    expect(await remove.textContent()).toBe(zh['friends.confirmRemove']);
    // Armed, it turns red: the second press looks unlike the first.
    expect(await remove.evaluate((b) => getComputedStyle(b).backgroundColor)).toBe('rgb(192, 57, 43)');
    expect(await readabilityFaults(page, '.fr-detail')).toEqual([]);
    expect(await formControlFaults(page, '.fr-detail')).toEqual([]);
    expect(await commandCalls(page, 'friend_remove')).toEqual([]);
    // Escape closes the panel without removing.
    await page.keyboard.press('Escape');
    await page.locator('.fr-detail').waitFor({ state: 'detached' });
    await page.locator('.fr-slot[data-key="f:KAI00002"] .fr-seat-ball').click();
    // Selecting a friend disarms.
    expect(await remove.textContent()).toBe(zh['friends.remove']);
    await setAnswer(page, 'friends', { ...friendsRecord, friends: [friendsRecord.friends[0]] });
    await remove.click();
    await remove.click();
    await page.locator('.fr-slot[data-key="f:KAI00002"]').waitFor({ state: 'detached' });
    expect(await commandCalls(page, 'friend_remove')).toEqual([{ handleText: 'KAI00002' }]);
    expect(await page.locator('.fr-detail').count()).toBe(0);
    await release(page);
  });

  it('fits its window without a scrollbar or a sideways slide while the outer ring turns', async () => {
    const page = await open();
    // Below 980 px the orbit stacks under the side column and the page
    // scrolls as a whole, downwards only.
    for (const size of [
      { width: 1180, height: 840, stacked: false },
      { width: 1280, height: 800, stacked: false },
      { width: 900, height: 700, stacked: true },
    ]) {
      await page.setViewportSize({ width: size.width, height: size.height });
      await frames(page);
      // A quarter turn of the dashed ring puts its box's corners furthest out.
      await page.evaluate(() => {
        for (const a of document.querySelector('.fr-ring-outer')!.getAnimations()) a.currentTime = 5_000;
      });
      await frames(page);
      const spill = await page.evaluate(() =>
        [document.scrollingElement!, ...document.querySelectorAll('.g-content, .fr-page')]
          .map((el) => ({
            el: el.className || el.tagName,
            x: el.scrollWidth - el.clientWidth,
            y: el.scrollHeight - el.clientHeight,
            left: el.scrollLeft,
          }))
          .filter((s) => s.x > 0 || s.y > 0 || s.left !== 0)
          .map((s) => (s.el === 'g-content' ? { ...s, y: s.y > 0 } : s)),
      );
      const down = size.stacked ? [{ el: 'g-content', x: 0, y: true, left: 0 }] : [];
      expect(spill, `${size.width}×${size.height}`).toEqual(down);
      // The handle card is whole in the view.
      const card = await page.locator('.fr-card').boundingBox();
      expect(card!.x, `${size.width}×${size.height}`).toBeGreaterThanOrEqual(0);
      // The dashed ring stays round the inner one after the window grew.
      const [inner, outer] = await page.evaluate(() =>
        ['.fr-ring-inner', '.fr-ring-outer'].map((s) => {
          const box = document.querySelector(s)!.getBoundingClientRect();
          return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
        }),
      );
      expect(outer, `${size.width}×${size.height}`).toEqual(inner);
      await page.screenshot({ path: `/tmp/friends-${size.width}x${size.height}.png` });
      expect(await readabilityFaults(page), `${size.width}×${size.height}`).toEqual([]);
      expect(await unsizedIcons(page)).toEqual([]);
    }
    await release(page);
  });

  it('shows her avatar in the middle of the ring, else her picture\'s head', async () => {
    for (const [info, picture, figure] of [
      [{ name: 'Mia', avatarUrl: 'https://cdn.example/mia-face.png', pictureUrl: 'https://cdn.example/mia.png' }, 'mia-face.png', false],
      [{ name: 'Mia', avatarUrl: '', pictureUrl: 'https://cdn.example/mia.png' }, 'mia.png', true],
    ] as const) {
      const page = await open({ character: info }, 'reduce');
      await page.locator('.fr-her', { hasText: 'Mia' }).waitFor();
      const face = await page.locator('.fr-face').evaluate((el) => [getComputedStyle(el).backgroundImage, el.classList.contains('is-figure')]);
      expect(face[0]).toContain(picture);
      expect(face[1]).toBe(figure);
      await release(page);
    }
  });

  it('stands the add seat\'s plus in its ring\'s middle', async () => {
    const page = await openGamePage(
      harness(),
      'friends',
      { friends: { ...friendsRecord, friends: [] }, friend_files: friendFiles },
      { reducedMotion: 'reduce', companion: { friendsWaiting: 0 } },
    );
    await page.locator('.is-add .fr-dashed svg').waitFor();
    const [ring, plus] = await page.evaluate(() =>
      ['.is-add .fr-dashed', '.is-add .fr-dashed svg'].map((s) => document.querySelector(s)!.getBoundingClientRect().toJSON()),
    );
    expect(Math.abs(plus.x + plus.width / 2 - (ring.x + ring.width / 2))).toBeLessThanOrEqual(1);
    expect(Math.abs(plus.y + plus.height / 2 - (ring.y + ring.height / 2))).toBeLessThanOrEqual(1);
    await release(page);
  });

  it('keeps the pending seat\'s name and mark clear of its ball and of the other seats', async () => {
    const page = await open({}, 'reduce');
    await page.locator('.fr-slot.is-pending .fr-seat-name').waitFor();
    for (const size of [
      { width: 1280, height: 800 },
      { width: 900, height: 700 },
      { width: 1000, height: 600 },
    ]) {
      await page.setViewportSize(size);
      await frames(page);
      await page.screenshot({ path: `/tmp/friends-pending-${size.width}x${size.height}.png` });
      const faults = await page.evaluate(() => {
        const box = (el: Element) => el.getBoundingClientRect();
        const meet = (a: DOMRect, b: DOMRect) =>
          Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0;
        const parts = [...document.querySelector('.fr-slot.is-pending .fr-body')!.children].map((el) => ({
          name: el.className || el.tagName,
          box: box(el),
        }));
        const others = [...document.querySelectorAll('.fr-slot:not(.is-pending) .fr-body > :not(.fr-tip), .fr-centre > *')].map(box);
        const found: string[] = [];
        parts.forEach((a, i) => parts.slice(i + 1).forEach((b) => meet(a.box, b.box) && found.push(`${a.name} on ${b.name}`)));
        parts.forEach((a) => others.some((o) => meet(a.box, o)) && found.push(`${a.name} on another seat`));
        return found;
      });
      expect(faults, `${size.width}×${size.height}`).toEqual([]);
    }
    await release(page);
  });

  it('without motion nothing flies and nothing turns', async () => {
    const page = await open({}, 'reduce');
    await acceptNova(page);
    expect(await page.locator('.fr-flier').count()).toBe(0);
    expect(await page.evaluate(() => document.querySelector('.fr-turning')!.getAnimations().length)).toBe(0);
    await release(page);
  });

  it('offers a ready delivery, not a sending one, and lists no delivery still sending', async () => {
    const page = await open();
    expect(await page.locator('.fr-file').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-delivery')))).toEqual(['d1']);
    await page.locator('.fr-file[data-delivery="d1"] [data-action="accept-file"]').click();
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'accept_friend_file'));
    expect(await commandCalls(page, 'accept_friend_file')).toEqual([{ id: 'd1', from: 'Luna' }]);

    // The pointer on the orbit holds it still, so the ball can be clicked.
    const turn = () => page.evaluate(() => document.querySelector('.fr-turning')!.getAnimations()[0]?.playState);
    expect(await turn()).toBe('running');
    const panel = (await page.locator('.fr-orbit').boundingBox())!;
    await page.mouse.move(panel.x + 30, panel.y + panel.height / 2);
    await page.waitForFunction(() => document.querySelector('.fr-turning')!.getAnimations()[0]?.playState === 'paused');
    await page.locator('.fr-slot[data-key="f:LUNA0001"] .fr-seat-ball').click();
    const sent = page.locator('.fr-detail .fr-sent-row');
    await sent.first().waitFor();
    expect(await sent.allTextContents()).toEqual([`photo.png${zh['friendFiles.declined']}`]);
    // It stays still while a friend is open, with the pointer gone.
    await page.mouse.move(0, 0);
    await frames(page);
    expect(await turn()).toBe('paused');
    expect(await formControlFaults(page, '.fr-detail')).toEqual([]);

    // The friend's handle copies from the panel, the own one from the card.
    await page.locator('.fr-detail .fr-handle').click();
    await page.locator('.fr-copy').click();
    await page.waitForFunction(() => (window as any).__mock.calls.filter((c: any) => c.command === 'copy_text').length === 2);
    expect(await commandCalls(page, 'copy_text')).toEqual([{ text: 'LUNA0001' }, { text: 'MINE2024' }]);
    await page.getByText(zh['friends.copied'], { exact: true }).first().waitFor();

    const shot = process.env.TULV_FRIENDS_SHOT;
    if (shot) await page.screenshot({ path: shot });
    await release(page);
  });
});
