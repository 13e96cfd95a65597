// The pet view's still frame and pointer in headless Chromium: a poster is
// captured from the drawn character once her clip has played a while, and
// shows at the next start before any clip plays; a double click, a right
// click and Ctrl with the wheel reach the core as their commands.
import { describe, expect, it } from 'vitest';
import { CHARACTER, openPet, putMedia, push, useBrowser, waitCall, wire } from './pet-page';

useBrowser();

describe('pet view: still frame and pointer', () => {
  it('saves a poster 800 ms after her clip advanced, and shows it at the next start', async () => {
    const page = await openPet({ revision: 1 });
    const [saved] = await waitCall(page, 'save_pet_poster');
    const list = await wire(page);
    const advancing = list.find((w) => w.command === 'log_client_event' && w.args.event === 'playback_advancing');
    expect(saved!.t - advancing!.t).toBeGreaterThanOrEqual(800);
    expect(saved!.args.id).toBe(CHARACTER);
    const bytes = Uint8Array.from(saved!.args.data as number[]);
    const head = new TextDecoder().decode(bytes.slice(0, 16));
    expect(head.startsWith('RIFF') && head.includes('WEBP')).toBe(true);
    await page.context().close();

    // The next start: the clip cannot load, the poster shows meanwhile.
    putMedia(`poster/${CHARACTER}`, bytes);
    const next = await openPet({ revision: 1 }, { answers: {} });
    await push(next, { revision: 2, ambient: 'missing' });
    await next.waitForFunction(() => !document.querySelector<HTMLImageElement>('#pet-poster')!.hidden, null, { timeout: 10_000 });
    await waitCall(next, 'perf_portrait');
    expect((await wire(next)).some((w) => w.command === 'save_pet_poster')).toBe(false);
    // Her clip plays: the poster goes.
    await push(next, { revision: 3, ambient: 'idle' });
    await next.waitForFunction(() => document.querySelector<HTMLImageElement>('#pet-poster')!.hidden, null, { timeout: 15_000 });
    await next.context().close();
  });

  it('turns a double click, a right click and Ctrl+wheel into their commands', async () => {
    const page = await openPet({ revision: 1 }, { answers: { pet_actions: [{ id: 'wave', label: '<b>挥手</b>' }] } });
    await waitCall(page, 'pet_hit_shape');
    const canvas = page.locator('#pet-canvas');
    await canvas.dblclick({ position: { x: 150, y: 250 } });
    await waitCall(page, 'play_double_click');

    await canvas.click({ button: 'right', position: { x: 100, y: 300 } });
    await waitCall(page, 'pet_actions');
    const action = page.locator('[data-action="wave"]');
    await action.waitFor();
    // Texts of the core reach the page as text.
    expect(await action.textContent()).toBe('<b>挥手</b>');
    expect(await page.evaluate(() => document.querySelector('.pet-menu b'))).toBeNull();
    await action.click();
    const [played] = await waitCall(page, 'play_action');
    expect(played!.args).toEqual({ action: 'wave' });
    expect(await page.locator('.pet-menu').isHidden()).toBe(true);

    await page.mouse.move(390, 300);
    await page.keyboard.down('Control');
    for (let i = 0; i < 3; i += 1) await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    const scales = await waitCall(page, 'set_scale');
    expect(scales[0]!.args).toEqual({ scale: 1.05 });
    await page.context().close();
  });
});
