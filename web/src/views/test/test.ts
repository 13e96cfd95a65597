// A small view that proves the whole road between the core and a page:
// it paints a known box, records the events it hears, and exposes the bridge
// to scripts the shell evaluates.
import { followAppState } from '../../app';
import { convertFileSrc, currentLabel, emitTo, invoke, listen } from '../../bridge';
import './test.css';

export interface TestHooks {
  received: { event: string; payload: unknown }[];
  invoke: typeof invoke;
  emitTo: typeof emitTo;
  listen: typeof listen;
  convertFileSrc: typeof convertFileSrc;
  followAppState: typeof followAppState;
  playHls(url: string, video: HTMLVideoElement): Promise<void>;
}

declare global {
  interface Window {
    __tulvTest?: TestHooks;
  }
}

export async function mountTest(app: HTMLElement): Promise<void> {
  app.innerHTML = `<div class="t-box" id="t-box"><span class="t-title">Tulv</span><span class="t-label"></span></div>`;
  const label = app.querySelector<HTMLElement>('.t-label');
  if (label) label.textContent = currentLabel();
  const hooks: TestHooks = {
    received: [],
    invoke,
    emitTo,
    listen,
    convertFileSrc,
    followAppState,
    async playHls(url, video) {
      // Loaded on demand: the player is the largest script of the build.
      const { default: Hls } = await import('hls.js');
      const hls = new Hls({ enableWorker: false });
      hls.loadSource(url);
      hls.attachMedia(video);
    },
  };
  window.__tulvTest = hooks;
  for (const name of ['test-event', 'deep-link://new-url']) {
    await listen(name, (e) => {
      hooks.received.push({ event: e.event, payload: e.payload });
    });
  }
}
