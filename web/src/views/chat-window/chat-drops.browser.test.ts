// The chat's drop tray in headless Chromium against the mocked bridge: a
// drag over the pet, relayed to the chat, arms the form and drops its files
// into the tray; the chips offer the device and the friends; the friend
// chosen takes the files with the typed line.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { developmentCatalogue } from '../../testing/catalogue';
import { calls, release, harnessForFile, waitReady } from '../../testing/harness';
import { openChatPage } from './chat-page';

const harness = harnessForFile();

const zh = developmentCatalogue().messages.zh as Record<string, string>;

const dispatch = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__TULV__.dispatch(e, p), [event, payload] as const);

// The settled computed value of each [selector, property]: transitions under
// way are run to their end first.
const settledStyles = (page: Page, rows: readonly (readonly [string, string])[]) =>
  page.evaluate(
    (list) =>
      list.map(([selector, property]) => {
        const element = document.querySelector(selector)!;
        for (const animation of element.getAnimations()) animation.finish();
        return getComputedStyle(element).getPropertyValue(property);
      }),
    rows,
  );

// The brand blue of the drop: the armed form's halo and the chosen chip.
const BRAND = 'rgb(52, 130, 253)';
const BRAND_LIGHT = 'rgb(143, 184, 255)';

describe('chat view: dropped files', () => {
  it('takes a drag relayed from the pet and hands its files to a friend with the typed line', async () => {
    const page = await openChatPage(harness(), {
        devices: { self: 'me', devices: [{ id: 'study', name: '书房', kind: 'computer', seen: 5 }] },
        nearby_devices: [],
        friends: { friends: [{ handle: 'bob12345', name: 'Bob', since: 2 }, { handle: 'cat12345', name: 'Cat', since: 1 }] },
        drop_preview: [],
        send_friend_files: 'd-1',
        save_chat_draft: null,
    });
    await waitReady(page);
    await page.waitForSelector('.chat-input:not([disabled])');

    await dispatch(page, 'drop-relay', { type: 'enter', paths: ['/home/ana/a.pdf'] });
    await page.waitForSelector('.chat-form.is-drop-ready');
    expect(
      await settledStyles(page, [
        ['.chat-form.is-drop-ready', 'border-top-color'],
        ['.chat-form.is-drop-ready', 'box-shadow'],
      ]),
    ).toEqual([BRAND_LIGHT, expect.stringMatching(/^rgb\(52, 130, 253\) 0px 0px 0px 3px, /)]);
    await dispatch(page, 'drop-relay', { type: 'drop', paths: ['/home/ana/a.pdf', '/home/ana/b.png'] });
    await page.waitForSelector('.chat-form.has-files:not(.is-drop-ready)');
    expect(await page.locator('.chat-drop-file').evaluateAll((f) => f.map((x) => (x as HTMLElement).title))).toEqual([
      'a.pdf',
      'b.png',
    ]);
    await page.waitForSelector('.chat-drop-chip[data-device="study"][data-state="away"]');
    expect(await page.locator('.chat-drop-label').textContent()).toBe(`${zh['drops.sendTo']}：`);
    expect(await page.locator('.chat-drop-name').allTextContents()).toEqual(['书房', 'Bob', 'Cat']);
    // Nothing reachable is chosen for the player, so nothing can be sent yet.
    expect(await page.locator('.chat-send').isDisabled()).toBe(true);

    await page.locator('.chat-drop-chip[data-friend="bob12345"]').focus();
    await page.keyboard.press('Space');
    await page.waitForSelector('.chat-drop-chip.is-selected[data-friend="bob12345"]');
    expect(
      await settledStyles(page, [
        ['.chat-drop-chip.is-selected', 'background-color'],
        ['.chat-drop-chip.is-selected', 'color'],
      ]),
    ).toEqual([BRAND, 'rgb(255, 255, 255)']);
    await page.locator('.chat-drop-file[data-path="/home/ana/b.png"] .chat-drop-x').click();
    await page.locator('.chat-input').fill('给你的');
    await page.locator('.chat-send').click();
    await page.waitForFunction(() =>
      (window as any).__mock.calls.some((c: { command: string }) => c.command === 'send_friend_files'),
    );
    const sent = (await calls(page)).find((c) => c.command === 'send_friend_files');
    expect(sent?.args).toEqual({ files: ['/home/ana/a.pdf'], handle: 'bob12345', said: '给你的' });
    await page.waitForSelector('.chat-form:not(.has-files)');
    expect(await page.locator('.chat-input').inputValue()).toBe('');
    await release(page);
  });
});
