// The creation studio in headless Chromium against the mocked bridge, on
// the test page that hosts it as the community page does: the list and a
// new draft, then each tab of a creation (look, profile, voice, idle,
// actions) with what its buttons send and what it shows of the answers.
// With TULV_SCREENSHOTS set to a folder, each screen is saved there.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { motionSettled, readabilityFaults } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { calls, openPage, release, harnessForFile, routeFlow, waitReady } from '../../testing/harness';
import { creationRecord, CREATION_ID, OTHER_CREATION_ID } from './studio-fixture';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const SCREENSHOTS = process.env.TULV_SCREENSHOTS;
const harness = harnessForFile();

const C1 = CREATION_ID;
const C2 = OTHER_CREATION_ID;

// A figure standing in a portrait frame, as a picture address.
const figure = (hue: number) =>
  `data:image/svg+xml,${encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 300"><circle cx="100" cy="80" r="38" fill="hsl(${hue} 60% 75%)"/><path d="M40 300 Q50 140 100 130 Q150 140 160 300Z" fill="hsl(${hue} 55% 55%)"/></svg>`,
  )}`;

const base = creationRecord({ appearance: '', references: ['f1', 'f2'] });

const registered = {
  ...base,
  registered: true,
  hasHub: true,
  masterDraftId: 's1',
  appearance: 'silver hair, white dress',
  sheets: [
    { id: 's1', status: 'ready', fileId: 'x1', cutoutFileId: 'y1', chosen: true, created: 3, framing: 'half', style: 'anime' },
    { id: 's2', status: 'ready', fileId: 'x2', created: 2, framing: 'full', style: 'anime', oversize: true },
    { id: 's3', status: 'uncertain', created: 1, error: '<b>could not matte</b>' },
  ],
  profile: {
    persona: 'Rain is calm and kind.',
    baseOutfit: 'white dress',
    revision: 7,
    voice: 'soft',
    card: { data: { scenario: 'harbour town', first_mes: 'Oh, you came.' } },
  },
  idles: [
    { candidateId: 'i1', seconds: 4.2 },
    { candidateId: 'i2', seconds: 6.8 },
  ],
  pendingIdles: [{ kind: 'posture', queued: 2 }],
  voiceChoice: 'soft',
};

const actionOptions = {
  models: [
    {
      name: 'm1',
      displayName: 'Motion',
      description: 'Smooth motion',
      limits: { minSeconds: 3, maxSeconds: 10, maxReferenceImages: 2, maxReferenceAudios: 0 },
      presets: [{ id: 'p1', name: 'Calm', description: 'Slow and soft', default: true, options: [{ id: 'o1', name: 'Smile' }] }],
      capabilities: { referenceImage: true, referenceAudio: false },
    },
  ],
  upload: { mb: 50, seconds: 10 },
  default: null,
  maxActions: 6,
};

const actionList = {
  actions: [
    { id: 'a1', name: 'Wave', state: 'done', position: 0, seconds: 4.26, line: 'Hello there!', intent: 'waves with her right hand' },
    { id: 'a2', name: 'Spin', state: 'done', position: 1, seconds: 5, line: '', intent: 'spins once' },
    { id: 'a3', name: 'Bow', state: 'working', queued: 3 },
    { id: 'a4', name: 'Jump', state: 'failed' },
    { id: 'a5', name: 'Nod', trigger: 'listening', state: 'done', seconds: 3 },
  ],
};

async function open(answers: Record<string, unknown>): Promise<Page> {
  const page = await openPage(harness(), '', {
    page: 'src/views/game/studio-test-page.html',
    label: 'game',
    context: { viewport: { width: 1180, height: 840 }, reducedMotion: 'reduce' },
    answers: {
      get_player_i18n: catalog,
      log_client_event: null,
      content_level: { level: 0, max: 1 },
      creations: [],
      creation_reference_image: figure(30),
      creation_image: figure(210),
      creation_action_options: actionOptions,
      creation_actions: actionList,
      ...answers,
    },
  });
  await waitReady(page);
  return page;
}

const setAnswer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).__mock.answers[c as string] = v), [command, value] as const);

const commandCalls = async (page: Page, command: string) =>
  (await calls(page)).filter((call) => call.command === command).map((call) => call.args);

const waitCall = (page: Page, command: string, count = 1) =>
  page.waitForFunction(
    ([c, n]) => (window as any).__mock.calls.filter((call: { command: string }) => call.command === c).length >= (n as number),
    [command, count] as const,
  );

const shoot = async (page: Page, name: string) => {
  if (SCREENSHOTS) await page.screenshot({ path: `${SCREENSHOTS}/studio-${name}.png` });
};

// Opens the creation from the list on one tab, once its record is drawn.
async function openCreation(page: Page, tab: string) {
  await page.locator(`[data-cm="open"][data-creation="${C1}"]`).click();
  await page.locator('.st-studio').waitFor();
  await page.locator(`.st-tab[data-value="${tab}"]`).click();
  await page.locator(`[data-pane="${tab}"]`).waitFor();
}

describe('creation studio', () => {
  it('lists the creations, asks before deleting, and makes a new draft from a checked form', async () => {
    const page = await open({
      creations: [
        { ...base, name: '', description: '', appearance: '', talked: false },
        { ...registered, id: C2, name: '<i>Mist</i>', published: true, listed: true, talked: true, pictureUrl: figure(120) },
      ],
      creation_save: { ...base, id: C2, name: 'Dew', references: [] },
      creation: { ...base, id: C2, name: 'Dew', references: [] },
    });
    const cards = page.locator('.st-card');
    await cards.nth(1).waitFor();
    expect(await cards.locator('.st-card-name').allTextContents()).toEqual(['未命名角色', '<i>Mist</i>']);
    expect(await page.locator('.st-card i').count()).toBe(0);
    // Only the creation nobody talked with can be deleted.
    expect(await cards.nth(0).locator('[data-cm="delete-ask"]').count()).toBe(1);
    expect(await cards.nth(1).locator('[data-cm="delete-ask"]').count()).toBe(0);
    expect(await cards.locator('.st-pill').allTextContents()).toEqual(['草稿', '已发布']);
    await cards.nth(0).locator('[data-cm="delete-ask"]').click();
    await cards.nth(0).locator('[data-cm="delete-go"]').waitFor();
    await shoot(page, 'list');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    await cards.nth(0).locator('[data-cm="delete-cancel"]').click();
    expect(await commandCalls(page, 'creation_delete')).toEqual([]);

    await page.locator('[data-cm="new"]').click();
    const form = page.locator('[data-cm-form="save-new"]');
    await form.waitFor();
    // The content-level maximum of 1 offers two ratings.
    expect(await form.locator('[data-cm="create-rating"]').count()).toBe(2);
    await form.locator('[name="create-age"]').fill('17');
    await form.locator('button[type="submit"]').click();
    await page.locator('.g-notice').getByText(zh['community.make.formInvalid']).waitFor();
    expect(await commandCalls(page, 'creation_save')).toEqual([]);
    await form.locator('[name="create-age"]').fill('24');
    await form.locator('[name="create-name"]').fill('  Dew ');
    await form.locator('[data-cm="create-style"][data-value="anime"]').click();
    await form.locator('[data-cm="create-rating"][data-value="1"]').click();
    await shoot(page, 'new');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    await form.locator('button[type="submit"]').click();
    await page.locator('.st-studio [data-pane="look"]').waitFor();
    expect((await commandCalls(page, 'creation_save'))[0].draft).toEqual({
      name: 'Dew',
      gender: 'female',
      style: 'anime',
      framing: 'half',
      age: 24,
      rating: 1,
      description: '',
      appearance: '',
      personality: '',
      locale: 'zh',
    });
    // Without reference photos the look cannot be generated.
    expect(await page.locator('[data-cm="look-gen"]').isDisabled()).toBe(true);
    await release(page);
  });

  it('look tab: references, a generation with its request id, and a replacement that asks first', async () => {
    const page = await open({ creations: [registered], creation: { ...registered, appearance: '', pendingIdles: [] } });
    await openCreation(page, 'look');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    const pane = page.locator('[data-pane="look"]');
    await pane.locator('.st-ref img').nth(1).waitFor();
    expect(await pane.locator('[data-cm="ref-add"]').count()).toBe(1);
    // The failed sheet shows its error as text; the newest sheet comes first.
    expect(await pane.locator('.st-sheet').evaluateAll((els) => els.map((e) => e.getAttribute('data-key')))).toEqual(['sheet:s1', 'sheet:s2', 'sheet:s3']);
    expect(await pane.locator('.st-sheet.is-failed small').textContent()).toBe('<b>could not matte</b>');
    expect(await commandCalls(page, 'creation_image')).toContainEqual({ creation: C1, kind: 'look', sheet: 's1', cutout: true });
    expect(await commandCalls(page, 'creation_image')).toContainEqual({ creation: C1, kind: 'look', sheet: 's2', cutout: false });
    // A reference photo opens in the lightbox; a click beside it closes it.
    await pane.locator('.st-ref [data-cm="zoom"]').first().click();
    const lightbox = page.locator('.cm-review.is-zoom');
    await lightbox.waitFor();
    expect(await lightbox.locator('h3').textContent()).toBe('参考照 1');
    await page.mouse.click(5, 5);
    await lightbox.waitFor({ state: 'detached' });

    const generate = pane.locator('[data-cm="look-gen"]');
    expect(await generate.isDisabled()).toBe(true);
    await pane.locator('[name="look-appearance"]').pressSequentially('red coat');
    expect(await generate.isDisabled()).toBe(false);
    const generating = {
      ...registered,
      appearance: 'red coat',
      pendingIdles: [],
      sheets: [{ id: 's4', status: 'generating', created: 4 }, ...registered.sheets],
    };
    await setAnswer(page, 'creation_sheet', generating);
    // The page polls the creation while a sheet is being made: the service
    // then holds the new sheet too, whenever the poll comes.
    await setAnswer(page, 'creation', generating);
    await generate.click();
    await pane.locator('[data-key="sheet:s4"].is-pending').waitFor();
    const [sent] = await commandCalls(page, 'creation_sheet');
    expect(sent).toMatchObject({ creation: C1, appearance: 'red coat', style: 'anime', framing: 'half' });
    expect(sent.requestId).toMatch(/^[0-9a-f]{32}$/);
    expect(await pane.getByText('生成进行中，完成后可继续生成').count()).toBe(1);
    expect(await generate.isDisabled()).toBe(true);
    await page.evaluate(() => document.getElementById('game-content')?.scrollTo(0, 0));
    await shoot(page, 'look-top');

    // Another look of a registered creation asks before it replaces hers.
    await pane.locator('[data-key="sheet:s2"] [data-cm="apply"]').click();
    await pane.locator('[data-cm="look-replace-cancel"]').waitFor();
    expect(await commandCalls(page, 'creation_apply_sheet')).toEqual([]);
    await shoot(page, 'look');
    await setAnswer(page, 'creation_apply_sheet', { ...registered, pendingIdles: [], masterDraftId: 's2' });
    await pane.locator('[data-key="sheet:s2"] [data-cm="apply"]').click();
    await waitCall(page, 'creation_apply_sheet');
    expect(await commandCalls(page, 'creation_apply_sheet')).toEqual([{ creation: C1, sheet: 's2' }]);
    await release(page);
  });

  it('profile tab: the preview, an edit that sends what changed, and the brief', async () => {
    const page = await open({ creations: [registered], creation: registered });
    await openCreation(page, 'profile');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    const pane = page.locator('[data-pane="profile"]');
    expect(await pane.locator('blockquote').textContent()).toBe('Oh, you came.');
    expect(await pane.locator('.st-meta').textContent()).toContain('22');
    await pane.locator('[data-cm="edit"]').click();
    const edit = page.locator('[data-cm-form="edit"]');
    await edit.waitFor();
    expect(await edit.locator('[name="edit-persona"]').inputValue()).toBe('Rain is calm and kind.');
    await edit.locator('[name="edit-description"]').fill('A girl who loves the sea');
    await setAnswer(page, 'creation_update', { ...registered, description: 'A girl who loves the sea' });
    await edit.locator('button[type="submit"]').click();
    await page.locator('[data-pane="profile"] blockquote').waitFor();
    expect(await commandCalls(page, 'creation_update')).toEqual([
      { creation: C1, update: { expectedRevision: 7, description: 'A girl who loves the sea' } },
    ]);
    await page.locator('[data-cm="reorganize"]').click();
    const brief = page.locator('[data-cm-form="organize"]');
    await brief.waitFor();
    expect(await brief.locator('[name="brief-background"]').inputValue()).toBe('harbour town');
    expect(await brief.locator('[name="brief-opening"]').inputValue()).toBe('Oh, you came.');
    await shoot(page, 'profile');
    await release(page);
  });

  it('voice tab: the rules voices of her gender, a choice, a sample and the clone card', async () => {
    const page = await open({
      creations: [registered],
      creation: { ...registered, voiceChoice: null },
      creation_voice: registered,
      creation_voice_sample: '/tmp/sample.mp3',
    });
    await openCreation(page, 'voice');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    const pane = page.locator('[data-pane="voice"]');
    expect(await pane.locator('.st-voice').evaluateAll((els) => els.map((e) => e.getAttribute('data-key')))).toEqual(['voice:soft', 'voice:bright']);
    await pane.locator('[data-cm="voice"][data-voice="soft"]').click();
    await pane.locator('[data-cm="voice"][data-voice="soft"][aria-pressed="true"]').waitFor();
    expect(await commandCalls(page, 'creation_voice')).toEqual([{ creation: C1, voice: 'soft' }]);
    await pane.locator('[data-cm="listen"][data-voice="bright"]').click();
    await waitCall(page, 'creation_voice_sample');
    expect(await commandCalls(page, 'creation_voice_sample')).toEqual([{ creation: C1, voice: 'bright' }]);
    expect(await pane.locator('[data-cm="clone"]').textContent()).toContain(zh['community.make.cloneUpload']);
    await shoot(page, 'voice');
    await release(page);
  });

  it('idle tab: cards with their lengths, a removal that asks first, the pending clip and its preview', async () => {
    const page = await open({
      creations: [registered],
      creation: registered,
      creation_idle_remove: null,
      creation_idle_media: { afterCall: 'test_never', value: null },
    });
    await openCreation(page, 'idle');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    const pane = page.locator('[data-pane="idle"]');
    expect(await pane.locator('.st-length').allTextContents()).toEqual(['4s', '7s']);
    expect(await pane.locator('.st-clip.is-pending small').textContent()).toBe('排队中，前面还有 2 个');
    // Something is generated: no new idle until it is done.
    expect(await pane.locator('[data-cm="idle-add"]').isDisabled()).toBe(true);
    expect(await pane.locator('[data-cm="idle-remove"]').count()).toBe(2);
    await pane.locator('[data-cm="idle-remove"][data-candidate="i2"]').click();
    await pane.locator('[data-cm="idle-remove-cancel"]').waitFor();
    await pane.locator('[data-cm="idle-remove"][data-candidate="i2"]').click();
    await waitCall(page, 'creation_idle_remove');
    expect(await commandCalls(page, 'creation_idle_remove')).toEqual([{ creation: C1, candidate: 'i2' }]);
    await shoot(page, 'idle');

    await pane.locator('[data-cm="idle-play"][data-index="0"]').click();
    const dialog = page.locator('.cm-review[role="dialog"]');
    await dialog.waitFor();
    expect(await dialog.locator('h3').textContent()).toBe('待机 1');
    expect(await commandCalls(page, 'creation_idle_media')).toEqual([{ creation: C1, candidate: 'i1' }]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // A window of 800 px puts the side column above the tabs.
    const beside = async () => {
      const side = await page.locator('.st-side').boundingBox();
      const main = await page.locator('.st-main').boundingBox();
      return side!.x + side!.width <= main!.x;
    };
    expect(await beside()).toBe(true);
    await page.setViewportSize({ width: 800, height: 840 });
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.st-studio')!).gridTemplateColumns.split(' ').length === 1);
    expect(await beside()).toBe(false);
    const side = await page.locator('.st-side').boundingBox();
    const main = await page.locator('.st-main').boundingBox();
    expect(side!.y + side!.height).toBeLessThanOrEqual(main!.y);
    await release(page);
  });

  it('actions tab: the cards by state, the limit, and a new action from the form', async () => {
    const page = await open({ creations: [registered], creation: registered });
    await openCreation(page, 'actions');
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, '.st-root')).toEqual([]);
    await motionSettled(page);
    expect(await readabilityFaults(page, '.st-root')).toEqual([]);
    const pane = page.locator('[data-pane="actions"]');
    await pane.locator('[data-key="action:a1"]').waitFor();
    expect(await pane.locator('[data-cm="action-tab"]').allTextContents()).toEqual(['菜单动作 (4)', '收到文件', '音乐响起', '聆听 (1)']);
    expect(await pane.locator('[data-key="action:a1"] .st-length').textContent()).toBe('4.3s');
    expect(await pane.locator('[data-key="action:a3"]').textContent()).toContain('排队中，前面还有 3 个');
    // The first position cannot move up, the last cannot move down.
    expect(await pane.locator('[data-key="action:a1"] [data-cm="action-move"][data-to="-1"]').isDisabled()).toBe(true);
    expect(await pane.locator('[data-key="action:a2"] [data-cm="action-move"][data-to="2"]').isDisabled()).toBe(true);

    await pane.locator('[data-cm="action-open"]').click();
    const form = page.locator('[data-cm-form="action-add"]');
    await form.waitFor();
    expect(await form.locator('[name="action-seconds"]').inputValue()).toBe('5');
    await form.locator('[name="action-name"]').fill('Twirl');
    await form.locator('[name="action-intent"]').fill('twirls and laughs');
    await form.locator('[name="action-line"]').fill('Look at me!');
    await form.locator('[data-cm="action-adv"]').click();
    await form.locator('[data-cm="action-option"][data-value="o1"]').click();
    await shoot(page, 'actions-form');
    await setAnswer(page, 'creation_action_add', {
      actions: [...actionList.actions, { id: 'a6', name: 'Twirl', state: 'working', queued: 0 }],
    });
    await form.locator('button[type="submit"]').click();
    await pane.locator('[data-key="action:a6"]').waitFor();
    const [sent] = await commandCalls(page, 'creation_action_add');
    expect(sent.creation).toBe(C1);
    expect(sent.body).toMatchObject({
      locale: 'zh',
      name: 'Twirl',
      intent: 'twirls and laughs',
      line: 'Look at me!',
      generate: { model: 'm1', seconds: 5, preset: 'p1', option: 'o1' },
    });
    expect(sent.body.requestId).toMatch(/^[0-9a-f]{32}$/);
    expect(await form.count()).toBe(0);
    await shoot(page, 'actions');
    // A done action plays in its preview, its media fetched once. The clip
    // is alpha-packed, so it is drawn on the stage through the alpha
    // renderer and never shown as a bare video, picture and matte side by
    // side. Its bytes are held until the test lets them fail.
    const address = 'http://127.0.0.1:9/token/object/a1';
    const asked: string[] = [];
    let failClip = () => {};
    const held = new Promise<void>((resolve) => (failClip = resolve));
    await routeFlow(page, address, async (route) => {
      asked.push(route.request().url());
      await held;
      await route.abort().catch(() => {});
    });
    await setAnswer(page, 'creation_action_media', address);
    const dialog = page.locator('.cm-review.is-action');
    for (let i = 0; i < 2; i += 1) {
      await pane.locator('[data-cm="action-play"][data-act="a1"]').click();
      await dialog.waitFor();
      expect(await dialog.locator('.cm-review-stage').count()).toBe(1);
      expect(await dialog.locator('video').count()).toBe(0);
      expect(await dialog.locator('.cm-review-line').textContent()).toBe('Hello there!');
      if (i === 0) {
        await dialog.locator('[data-cm="close"]').click();
        await dialog.waitFor({ state: 'detached' });
      }
    }
    await page.waitForFunction(() => (window as any).__mock.calls.some((c: any) => c.command === 'creation_action_media'));
    expect(asked[0]).toBe(address);
    // A clip that cannot play closes its preview and says so.
    failClip();
    await dialog.waitFor({ state: 'detached' });
    const failures = (await calls(page)).filter((c) => c.command === 'log_client_event' && c.args.event === 'action_preview_player_failed');
    expect(failures.length).toBe(1);
    expect(await commandCalls(page, 'creation_action_media')).toEqual([{ creation: C1, action: 'a1' }]);
    await release(page);
  });
});
