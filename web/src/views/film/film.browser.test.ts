// The film view in headless Chromium with the mocked bridge: its frame comes
// in with the theme's own timing, as the other views' elements do.
import { describe, expect, it } from 'vitest';
import { harnessForFile, openPage, release, waitReady } from '../../testing/harness';

const harness = harnessForFile();

describe('film view', () => {
  it("comes in and fades its spinner with the theme's transition", async () => {
    const page = await openPage(harness(), '?view=film', { answers: { close_film: null } });
    await waitReady(page);
    await page.waitForSelector('.film.is-ready');
    const timing = await page.evaluate(() => {
      const theme = document.createElement('i');
      theme.style.transition = 'opacity var(--t-ui) var(--t-enter)';
      document.body.append(theme);
      const of = (element: Element) => {
        const style = getComputedStyle(element);
        return { duration: style.transitionDuration, easing: style.transitionTimingFunction };
      };
      return { film: of(document.querySelector('.film')!), loading: of(document.querySelector('.film-loading')!), theme: of(theme) };
    });
    const { duration, easing } = timing.theme;
    expect(duration).not.toBe('0s');
    // The frame moves its opacity and its place; the spinner fades.
    expect(timing.film).toEqual({ duration: `${duration}, ${duration}`, easing: `${easing}, ${easing}` });
    expect(timing.loading).toEqual(timing.theme);
    await release(page);
  });
});
