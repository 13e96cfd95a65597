// The game window's `her` page in headless Chromium with the page's own
// styles and the mocked bridge: her card from the service's answers (texts
// drawn as text), a voice sample played from the media server until the
// media element plays it, the persona editor filled from an imported card
// and saved, and the devices block. Screenshots of the page and the editor
// go to /tmp.
import type { Page, Route } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { catalogueTexts, developmentCatalogue } from '../../testing/catalogue';
import { readabilityFaults, unsizedIcons, wrappedLabels } from '../../testing/contrast';
import { formControlFaults } from '../../testing/controls';
import { calls, openPage, release, harnessForFile, waitReady } from '../../testing/harness';

const catalog = developmentCatalogue();
const zh = catalogueTexts(catalog, 'zh');
const harness = harnessForFile();

const C1 = '0190a1b2c3d4e5f60718293a4b5c6d7e';
const MEDIA = 'http://127.0.0.1:9';
const SAMPLE_PATH = '/home/p/.local/share/tulv/work/cache/voice-samples/x-soft-zh-CN.mp3';
// A name that would be markup if it were drawn as such.
const NAME = '<i>Rain</i>';

// Two seconds of a quiet tone as 16-bit mono PCM.
function toneWav(): Buffer {
  const rate = 8000;
  const samples = rate * 2;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) wav.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 3000), 44 + i * 2);
  return wav;
}

// Her picture: a figure drawn as an SVG.
const PICTURE = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 200"><circle cx="50" cy="40" r="24" fill="#f7c6d9"/><path d="M15 200c0-70 15-120 35-120s35 50 35 120z" fill="#c9a0dc"/></svg>',
)}`;

const now = () => Math.floor(Date.now() / 1000);

async function open(answers: Record<string, unknown> = {}): Promise<Page> {
  const wav = toneWav();
  const page = await openPage(harness(), '?view=game&page=her', {
    label: 'game',
    mediaOrigin: MEDIA,
    context: { viewport: { width: 1180, height: 840 } },
    routes: [[`${MEDIA}/**`, (route: Route) => route.fulfill({ status: 200, contentType: 'audio/wav', body: wav })]],
    answers: {
      get_player_i18n: catalog,
      set_player_locale: null,
      'plugin:app|version': '1.2.3',
      get_snapshot: { revision: 1, characterId: C1 },
      game_connect: null,
      update_ready: null,
      character: { name: NAME, pictureUrl: PICTURE, avatarUrl: null, idle: null },
      survey: { questions: [], persona: { talkStyles: ['gentle', 'calm', 'custom'] } },
      persona: { talkStyle: 'gentle', bond: 'friend', role: '', voice: 'soft', custom: { speech: '', examples: [] } },
      voices: { voices: ['soft', 'bright'] },
      voice_sample: SAMPLE_PATH,
      devices: {
        self: 'me',
        devices: [
          { id: 'lap', name: 'Laptop', kind: 'computer', platform: 'windows', seen: now() - 120 },
          { id: 'me', name: 'Desk', kind: 'computer', platform: 'linux', seen: now() },
          { id: 'ph', name: '', kind: 'phone', platform: 'android', seen: now() - 7200 },
        ],
      },
      permission_status: [],
      computer_work: false,
      get_player_settings: { computerAgents: [], appsEnabled: true, activityEnabled: false },
      computer_agents: [],
      component_status: { kind: 'vuravirode', stage: 'idle', percent: 0, error: null },
      connected_accounts: {},
      ...answers,
    },
  });
  await waitReady(page);
  await page.evaluate(
    ([character, metAt]) =>
      (window as any).__TULV__.dispatch('game-state', {
        session: 1,
        snapshot: { accountId: 'a', characterId: character, assetsRevision: 1, companion: { version: 1, intimacy: { level: 4, metAt, sleptDays: 1 } } },
      }),
    [C1, now() - 20 * 86_400] as const,
  );
  await page.locator('[data-her="talk-style"]:not([disabled])').waitFor();
  return page;
}

describe('her page', () => {
  it('shows her card and the devices, and plays a voice sample until the media element plays it', async () => {
    const page = await open();
    const nameButton = page.locator('[data-her="rename"] strong');
    expect(await nameButton.textContent()).toBe(NAME);
    expect(await page.locator('[data-her="rename"] i').count()).toBe(0);
    expect(await page.locator('[data-her="talk-style"] strong').textContent()).toBe(zh['persona.talk.gentle']);
    expect(await page.locator('[data-her-closeness]').textContent()).toContain(`${zh.intimacy} Lv.4`);
    // This computer first, the others in the order given; a phone cannot be removed.
    await page.locator('[data-device="lap"]').waitFor();
    expect(await page.locator('[data-device]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-device')))).toEqual(['me', 'lap', 'ph']);
    expect(await page.locator('[data-device="ph"] [data-her="remove-device"]').count()).toBe(0);
    expect(await page.locator('[data-key="block-channels"] [data-channel]').count()).toBe(2);
    await page.locator('[data-key="block-do"]').waitFor();
    await page.screenshot({ path: '/tmp/her-page.png' });
    expect(await readabilityFaults(page)).toEqual([]);
    expect(await unsizedIcons(page)).toEqual([]);
    // The linked accounts' card is of the same tone as the cards beside it.
    await page.locator('[data-key="card-accounts"]').waitFor();
    const tones = await page.evaluate(() => [...document.querySelectorAll('.h-blocks .g-card')].map((c) => getComputedStyle(c).backgroundColor));
    expect(new Set(tones).size, tones.join(' ')).toBe(1);
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="her"]')).toEqual([]);
    // Renaming in place: save and cancel each on one line beside the field.
    await page.click('[data-her="rename"]');
    await page.locator('[data-her="rename-cancel"]').waitFor();
    expect(await wrappedLabels(page)).toEqual([]);
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="her"]')).toEqual([]);
    await page.click('[data-her="rename-cancel"]');

    await page.click('[data-her="voices"]');
    const play = page.locator('[data-voice="soft"] [data-her="play"]');
    await play.click();
    await page.locator('[data-voice="soft"] [data-sample="playing"]').waitFor();
    const audio = await page.evaluate(() => {
      const element = document.querySelector<HTMLAudioElement>('audio[data-her-sample]')!;
      return { paused: element.paused, src: element.src };
    });
    expect(audio.paused).toBe(false);
    expect(audio.src.startsWith(`${MEDIA}/token/asset/${encodeURIComponent(SAMPLE_PATH)}?`)).toBe(true);
    expect((await calls(page)).filter((c) => c.command === 'voice_sample').map((c) => c.args)).toEqual([{ character: C1, voice: 'soft' }]);
    await page.screenshot({ path: '/tmp/her-voices.png' });
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="her"]')).toEqual([]);
    // A second press stops it and lets the element go.
    await play.click();
    await page.locator('[data-voice="soft"] [data-sample="idle"]').waitFor();
    expect(await page.locator('audio[data-her-sample]').count()).toBe(0);
    await release(page);
  });

  it('fills the persona editor from an imported card and saves it', async () => {
    const card = {
      custom: {
        speech: '',
        personality: 'Quiet, watches the rain.\n\nGrew up by the sea.',
        examples: [{ user: 'Are you there?', her: 'Always.' }],
        nickname: 'Sky',
      },
      truncated: ['examples.0.her', 'personality'],
    };
    const page = await open({ import_persona_card: card, save_persona: null });
    await page.click('[data-her="persona-edit"]');
    const speech = page.locator('[data-key="persona-field-speech"] textarea');
    expect(await speech.inputValue()).toBe('');
    await page.click('[data-her="persona-import"]');
    await page.waitForFunction(
      () => document.querySelector<HTMLTextAreaElement>('[data-key="persona-field-speech"] textarea')?.value === 'Quiet, watches the rain.',
    );
    expect(await page.locator('[data-key="persona-field-personality"] textarea').inputValue()).toBe(card.custom.personality);
    expect(await page.locator('[data-key="persona-ex-0-her"] textarea').inputValue()).toBe('Always.');
    expect(await page.locator('[data-key="persona-field-nickname"] input').inputValue()).toBe('Sky');
    expect(await page.locator('[data-key="persona-field-speech"] .h-count').textContent()).toBe('24/800');
    // The shortened field and pair are marked.
    expect(await page.locator('[data-key="persona-field-personality"] .h-mark').textContent()).toBe(zh['persona.custom.truncated']);
    expect(await page.locator('[data-key="persona-example-0"]').getAttribute('class')).toContain('is-truncated');
    await page.screenshot({ path: '/tmp/her-editor.png' });
    await page.mouse.move(0, 0);
    expect(await formControlFaults(page, 'section[data-page="her"]')).toEqual([]);

    await speech.fill('  Slow and soft.  ');
    // Saved from the foot of the long editor, the column shows its blocks from their top.
    await page.locator('.h-main').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    expect(await page.locator('.h-main').evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    await page.click('[data-her="persona-save"]');
    await page.locator('[data-key="her-editor"]').waitFor({ state: 'detached' });
    expect(await page.locator('.h-main').evaluate((el) => el.scrollTop)).toBe(0);
    const saved = (await calls(page)).filter((c) => c.command === 'save_persona').map((c) => c.args);
    expect(saved).toEqual([
      {
        character: C1,
        persona: {
          talkStyle: 'custom',
          bond: 'friend',
          role: '',
          voice: 'soft',
          custom: {
            speech: 'Slow and soft.',
            examples: [{ user: 'Are you there?', her: 'Always.' }],
            personality: card.custom.personality,
            background: '',
            relationship: '',
            nickname: 'Sky',
            notes: '',
          },
        },
      },
    ]);
    expect(await page.locator('[data-her="talk-style"] strong').textContent()).toBe(zh['persona.talk.custom']);
    await release(page);
  });
});
