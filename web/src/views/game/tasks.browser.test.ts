// The tasks page in headless Chromium against the mocked bridge: a first
// message starts a task and the thread moves to its id without a reload,
// a narrow window opens on the list, a long thread scrolls in its own pane
// and pages back to its first line, a failed list says so where the list
// would be, an empty new thread offers its suggestions, and the page
// reloads when shown again. A command answered
// `{ afterCall: 'test_release…' }` waits until the test calls that name.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { type GamePageOptions, openGamePage } from '../../testing/game-page';
import { titleFaults, wrappedLabels } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { calls, release, harnessForFile } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const T9 = '0190a5b2c3d47abca123456789abcdef';
const working = {
  id: 'w1',
  title: '整理下载文件夹',
  group: 'working',
  unread: false,
  kind: 'work',
  run: { id: 'r1', status: 'running', step: '' },
};

const open = (answers: Record<string, unknown>, width = 1280, options: GamePageOptions = {}): Promise<Page> =>
  openGamePage(harness(), 'tasks', { tasks_seen: null, tasks_presented: null, ...answers }, { width, ...options });

const setAnswer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c as string] = v), [command, value] as const);
const releaseAnswer = (page: Page, name: string) =>
  page.evaluate((n) => fetch(`ipc://localhost/${n}`, { method: 'POST', body: '{}' }).then(() => undefined), name);
const commandCalls = async (page: Page, command: string) =>
  (await calls(page)).filter((call) => call.command === command).map((call) => call.args);

describe('tasks page', () => {
  it('starts a task by writing and moves the thread to its id', async () => {
    const page = await open({
      tasks_list: { tasks: [] },
      tasks_say: { afterCall: 'test_release_say', value: { task: T9, reply: { turn: 'turn1', text: '<b>好</b>' } } },
    });
    await page.locator('.tk-page.is-hero.is-blank').waitFor();
    const field = page.locator('.tk-composer textarea');
    await field.fill('  帮我整理照片 ');
    await field.press('Enter');
    await page.locator('.tk-said').getByText('帮我整理照片').waitFor();
    await page.locator('.tk-typing').waitFor();
    expect(await page.locator('.tk-send').isDisabled()).toBe(true);
    expect(await commandCalls(page, 'tasks_say')).toEqual([{ character: 'c1', task: 'new', text: '帮我整理照片' }]);

    await setAnswer(page, 'tasks_list', { tasks: [{ id: T9, title: '帮我整理照片', group: 'waiting', unread: false }] });
    await setAnswer(page, 'tasks_thread', {
      task: { id: T9, title: '帮我整理照片', group: 'waiting' },
      entries: [
        { kind: 'reply', at: 1700000001, text: '<b>好</b>' },
        { kind: 'said', at: 1700000000, text: '帮我整理照片' },
      ],
      more: false,
    });
    await releaseAnswer(page, 'test_release_say');
    await page.locator(`.tk-task.is-selected[data-task="${T9}"]`).waitFor();
    await page.locator('.tk-reply').getByText('<b>好</b>').waitFor();
    expect(await page.locator('.tk-reply b').count()).toBe(0);
    expect(await page.locator('.tk-typing').count()).toBe(0);
    expect(await commandCalls(page, 'tasks_presented')).toEqual([{ character: 'c1', turn: 'turn1' }]);
    expect(await commandCalls(page, 'tasks_thread')).toEqual([{ task: T9, before: null }]);
    await page.screenshot({ path: '/tmp/tasks-page.png' });
    await release(page);
  });

  it('opens on the list in a narrow window and stops a running piece of work', async () => {
    const page = await open(
      {
        tasks_list: { afterCall: 'test_release_list', value: { tasks: [working] } },
        tasks_thread: { task: working, entries: [], more: false },
        tasks_stop: { afterCall: 'test_release_stop', value: null },
      },
      900,
    );
    // The list pane, shown alone, says that it waits for the list.
    await page.locator('.tk-list .wt-note').waitFor({ state: 'visible' });
    await releaseAnswer(page, 'test_release_list');
    await page.locator('.tk-task[data-task="w1"]').waitFor();
    expect(await page.locator('.wt-note').count()).toBe(0);
    expect(await page.locator('.tk-page').getAttribute('data-pane')).toBe('list');
    expect(await page.locator('.tk-page.has-selection').count()).toBe(0);
    expect(await page.locator('.tk-group[data-group="working"] h2').textContent()).toBe(zh['tasks.groupWorking']);
    await page.locator('.tk-task[data-task="w1"]').click();
    await page.locator('.tk-page[data-pane="detail"]').waitFor();
    // Selecting it hands the keyboard to the composer.
    await page.waitForFunction(() => document.activeElement?.matches('.tk-composer textarea'));
    // The back and stop buttons, the composer and its send button are the
    // game window's shared controls, whole on one line.
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.tk-page')).toEqual([]);
    expect(await wrappedLabels(page)).toEqual([]);
    await page.locator('.tk-stop').click();
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'tasks_stop'));
    // One request at a time: the button waits for the answer.
    expect(await page.locator('.tk-stop').isDisabled()).toBe(true);
    await releaseAnswer(page, 'test_release_stop');
    await page.locator('.tk-stop:enabled').waitFor();
    expect(await commandCalls(page, 'tasks_stop')).toEqual([{ run: 'r1' }]);
    await page.locator('[data-action="back"]').click();
    await page.locator('.tk-page[data-pane="list"]').waitFor();
    await release(page);
  });

  it('offers scrolling suggestions in an empty new thread and puts a clicked one into the composer', async () => {
    const page = await open({ tasks_list: { tasks: [] } });
    await page.locator('.tk-page.is-hero .tk-idea').first().waitFor();
    const ideas = zh['tasks.ideas']!.split('\n');
    const rows = await page.locator('.tk-idea-row').evaluateAll((rows) =>
      rows.map((row) => {
        const buttons = [...row.querySelectorAll<HTMLButtonElement>('.tk-idea')];
        const [loop] = row.querySelector('.tk-idea-track')!.getAnimations();
        const timing = loop?.effect?.getComputedTiming();
        return {
          texts: buttons.map((b) => b.textContent),
          copies: buttons.map((b) => b.closest('[aria-hidden="true"]') !== null && b.tabIndex === -1),
          duration: timing?.duration,
          direction: timing?.direction,
        };
      }),
    );
    // Six ideas: the even ones in the first row, the odd ones in the second,
    // each row twice over, seven seconds a suggestion.
    const even = ideas.filter((_, i) => i % 2 === 0);
    const odd = ideas.filter((_, i) => i % 2 === 1);
    expect(rows.map((r) => r.texts)).toEqual([
      [...even, ...even],
      [...odd, ...odd],
    ]);
    expect(rows.map((r) => r.copies)).toEqual([
      [false, false, false, true, true, true],
      [false, false, false, true, true, true],
    ]);
    expect(rows.map((r) => [r.duration, r.direction])).toEqual([
      [21_000, 'normal'],
      [21_000, 'reverse'],
    ]);
    await page.screenshot({ path: '/tmp/tasks-ideas.png' });
    expect(await formControlFaults(page, '.tk-page')).toEqual([]);

    // The pointer over the suggestions holds them still.
    await page.locator('.tk-ideas').hover();
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.tk-idea-track')].every((t) => t.getAnimations().every((a) => a.playState === 'paused')),
    );
    // A suggestion standing wholly inside its row, under the pointer.
    const target = await page.locator('.tk-idea-row').nth(1).evaluate((row) => {
      const box = row.getBoundingClientRect();
      const idea = [...row.querySelectorAll('.tk-idea')].find((b) => {
        const r = b.getBoundingClientRect();
        return r.left >= box.left && r.right <= box.right;
      })!;
      const r = idea.getBoundingClientRect();
      return { text: idea.textContent!, x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    expect(odd).toContain(target.text);
    await page.mouse.click(target.x, target.y);
    const field = page.locator('.tk-composer textarea');
    await page.waitForFunction(() => document.activeElement?.matches('.tk-composer textarea'));
    expect(
      await field.evaluate((el: HTMLTextAreaElement) => [el.value, el.selectionStart, el.selectionEnd]),
    ).toEqual([target.text, target.text.length, target.text.length]);
    expect(await page.locator('.tk-send').isEnabled()).toBe(true);
    await release(page);
  });

  it('without motion shows each suggestion once, wrapped in place', async () => {
    const page = await open({ tasks_list: { tasks: [] } }, 1280, { reducedMotion: 'reduce' });
    await page.locator('.tk-page.is-hero .tk-idea').first().waitFor();
    expect(await page.locator('.tk-idea:visible').count()).toBe(6);
    expect(await page.locator('[data-copy] .tk-idea:visible').count()).toBe(0);
    expect(await page.evaluate(() => document.querySelector('.tk-ideas')!.getAnimations({ subtree: true }).length)).toBe(0);
    await release(page);
  });

  it('reads a 45-entry thread in its own pane from its newest line up to its first', async () => {
    const long = { id: 'l1', title: '读完这封长信', group: 'working', unread: true };
    const short = { id: 's1', title: '一句话的事', group: 'working', unread: false };
    const page = await open({ tasks_list: { afterCall: 'test_release_list', value: { tasks: [long, short] } } });
    // The thread answers a page of 20 before the asked time, newest first,
    // as the service does.
    await page.evaluate(() => {
      const mock = (window as any).__mock;
      const all = Array.from({ length: 45 }, (_, i) => ({
        kind: i % 2 === 0 ? 'said' : 'reply',
        at: 1_700_000_000 + i * 60,
        text: `第${i}句`,
      }));
      Object.defineProperty(mock.answers, 'tasks_thread', {
        get() {
          const asked = mock.calls.filter((c: any) => c.command === 'tasks_thread').at(-1).args;
          if (asked.task === 's1') return { task: 's1', entries: [{ kind: 'said', at: 1_700_000_000, text: '只有一句' }], more: false };
          const older = all.filter((e) => asked.before === null || e.at < asked.before);
          return { task: 'l1', entries: older.slice(-20).reverse(), more: older.length > 20 };
        },
      });
    });
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'tasks_list'));
    // While the list is on its way the page shows that it waits.
    await page.locator('.tk-detail .wt-note').waitFor({ state: 'visible' });
    await releaseAnswer(page, 'test_release_list');
    await page.locator('.tk-reply').getByText('第43句').waitFor();
    const view = () =>
      page.evaluate(() => {
        const thread = document.querySelector<HTMLElement>('.tk-thread')!;
        const content = document.querySelector<HTMLElement>('.g-content')!;
        const composer = document.querySelector('.tk-composer textarea')!.getBoundingClientRect();
        return {
          fromBottom: thread.scrollHeight - thread.scrollTop - thread.clientHeight,
          scrollTop: thread.scrollTop,
          scrolls: thread.scrollHeight > thread.clientHeight,
          pageScrolls: content.scrollHeight > content.clientHeight,
          composerShown: composer.top >= 0 && composer.bottom <= window.innerHeight,
          entries: document.querySelectorAll('.tk-entry').length,
          focused: document.activeElement?.matches('.tk-composer textarea') ?? false,
        };
      });
    // It opens at its newest line, the composer in view with the keyboard,
    // and only the thread scrolls.
    await page.waitForFunction(() => document.activeElement?.matches('.tk-composer textarea'));
    expect(await view()).toMatchObject({ fromBottom: 0, scrolls: true, pageScrolls: false, composerShown: true, entries: 20 });
    expect(await page.locator('.tk-latest').count()).toBe(0);

    // Up to its top: the next older page comes in above, and the line that
    // was at the top stays where the player saw it.
    const topOf = (text: string) =>
      page.locator('.tk-entry', { hasText: new RegExp(`^${text}$`) }).evaluate((el) => el.getBoundingClientRect().top);
    for (const [oldest, entries] of [
      ['第25句', 40],
      ['第5句', 45],
    ] as const) {
      // Read in the same turn as the scroll, before the page can answer it.
      const before = await page.locator('.tk-thread').evaluate((el, text) => {
        el.scrollTo({ top: 0 });
        return [...el.querySelectorAll('.tk-entry')].find((e) => e.textContent === text)!.getBoundingClientRect().top;
      }, oldest);
      await page.waitForFunction((n) => document.querySelectorAll('.tk-entry').length === n, entries);
      expect(Math.abs((await topOf(oldest)) - before)).toBeLessThanOrEqual(1);
    }
    await page.locator('.tk-thread').evaluate((el) => el.scrollTo({ top: 0 }));
    await page.locator('.tk-said').getByText('第0句').waitFor();
    expect(await view()).toMatchObject({ scrollTop: 0, entries: 45 });
    const asked = await commandCalls(page, 'tasks_thread');
    expect(asked.map((a: any) => a.before)).toEqual([null, 1_700_000_000 + 25 * 60, 1_700_000_000 + 5 * 60]);
    await page.screenshot({ path: '/tmp/tasks-thread-top.png' });

    // Far from the bottom the latest button shows, over none of the thread,
    // and takes her back down.
    const [latest, shown] = await page.evaluate(() =>
      ['.tk-latest', '.tk-thread'].map((s) => document.querySelector(s)!.getBoundingClientRect().toJSON()),
    );
    expect(latest.top).toBeGreaterThanOrEqual(shown.bottom);
    expect(await titleFaults(page)).toEqual([]);
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.tk-page')).toEqual([]);
    await page.locator('.tk-latest').click();
    await page.waitForFunction(() => {
      const el = document.querySelector<HTMLElement>('.tk-thread')!;
      return el.scrollHeight - el.scrollTop - el.clientHeight <= 1;
    });
    await page.locator('.tk-latest').waitFor({ state: 'detached' });

    // Scrolled up again, then another task with nothing to scroll: nothing
    // is left below, so the button goes with the thread it belonged to.
    await page.locator('.tk-thread').evaluate((el) => el.scrollTo({ top: 0 }));
    await page.locator('.tk-latest').waitFor();
    await page.locator('.tk-task[data-task="s1"]').click();
    await page.locator('.tk-said').getByText('只有一句').waitFor();
    await page.locator('.tk-latest').waitFor({ state: 'detached' });
    await release(page);
  });

  it('shows the failed state where the list would be, for a refused and a malformed list', async () => {
    for (const answer of [{ reject: 'HTTP 502' }, { tasks: 'none' }]) {
      const page = await open({ tasks_list: answer });
      const failed = page.locator('.tk-page.is-failed .tk-list').getByText(zh['game.connectionFailed']!);
      await failed.waitFor();
      expect(await failed.isVisible()).toBe(true);
      // Nothing else offers itself while the list is unknown.
      expect(await page.locator('.tk-new').isVisible()).toBe(false);
      expect(await formControlFaults(page, '.tk-page')).toEqual([]);
      await page.screenshot({ path: '/tmp/tasks-list-failed.png' });
      await setAnswer(page, 'tasks_list', { tasks: [working] });
      await setAnswer(page, 'tasks_thread', { task: working, entries: [], more: false });
      await page.locator('[data-action="retry"]').click();
      await page.locator('.tk-task[data-task="w1"]').waitFor();
      expect(await page.locator('.tk-page.is-failed').count()).toBe(0);
      await release(page);
    }
  });

  it('loads the list and the open thread again when the window is shown again', async () => {
    const page = await open({
      tasks_list: { tasks: [working] },
      tasks_thread: { task: working, entries: [{ kind: 'said', at: 1700000000, text: '开始吧' }], more: false },
    });
    await page.locator('.tk-said').getByText('开始吧').waitFor();
    const before = (await calls(page)).length;
    await setAnswer(page, 'tasks_thread', {
      task: working,
      entries: [
        { kind: 'reply', at: 1700000100, text: '整理好一半了' },
        { kind: 'said', at: 1700000000, text: '开始吧' },
      ],
      more: false,
    });
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.locator('.tk-reply').getByText('整理好一半了').waitFor();
    const again = (await calls(page)).slice(before).map((c) => c.command);
    expect(again.filter((c) => c === 'tasks_list' || c === 'tasks_thread').sort()).toEqual(['tasks_list', 'tasks_thread']);
    await release(page);
  });
});
