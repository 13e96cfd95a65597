// A small view that proves the whole road between the core and a page: it
// paints a known box, records the events it hears, and exposes the bridge to
// scripts the shell evaluates (`window.__tulvTest`). Development builds only.
import { useLayoutEffect } from 'preact/hooks';
import { followAppState } from '../../app';
import { convertFileSrc, currentLabel, emitTo, listen, sendCommand } from '../../bridge';
import type { EventName } from '../../bridge-map';
import type { ViewProps } from '../view-props';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import type { PatchFigures } from './patch-bench';
import './test.css';

export interface TestHooks {
  received: { event: string; payload: unknown }[];
  invoke: typeof sendCommand;
  emitTo: typeof emitTo;
  listen: typeof listen;
  convertFileSrc: typeof convertFileSrc;
  followAppState: typeof followAppState;
  playHls(url: string, video: HTMLVideoElement): Promise<void>;
  measurePatch(cards: number, rounds: number): Promise<PatchFigures>;
  // Plays an idle clip into the stage that `selector` finds: 'live' after
  // its first drawn frame, 'failed' when the player gives up.
  playIdleClip(address: string, selector: string): Promise<'live' | 'failed'>;
}

declare global {
  interface Window {
    __tulvTest?: TestHooks;
  }
}

const hooks: TestHooks = {
  received: [],
  invoke: sendCommand,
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
  // Loaded on demand, like the HLS player: the benchmark and the clip player
  // are no part of the view's own script.
  async measurePatch(cards, rounds) {
    const { measurePatch } = await import('./patch-bench');
    return measurePatch(cards, rounds);
  },
  async playIdleClip(address, selector) {
    const { createIdlePlayer } = await import('../../widgets/idle-clips');
    const stage = document.querySelector(selector);
    if (!stage) return 'failed';
    return new Promise((resolve) => {
      const player = createIdlePlayer(
        address,
        () => resolve('failed'),
        () => resolve('live'),
      );
      player.attach(stage);
    });
  },
};

function useRecorded(event: EventName) {
  useBridgeEvent(event, (payload) => hooks.received.push({ event, payload }));
}

export function TestView(_props: ViewProps) {
  useRecorded('test-event');
  useRecorded('deep-link://new-url');
  useLayoutEffect(() => {
    window.__tulvTest = hooks;
    return () => delete window.__tulvTest;
  }, []);
  return (
    <div class="t-box" id="t-box">
      <span class="t-title">Tulv</span>
      <span class="t-label">{currentLabel()}</span>
    </div>
  );
}
