// A small view that proves the whole road between the core and a page: it
// paints a known box, records the events it hears, and exposes the bridge to
// scripts the shell evaluates (`window.__tulvTest`). Development builds only.
import { useLayoutEffect } from 'preact/hooks';
import { followAppState } from '../../app';
import { convertFileSrc, currentLabel, emitTo, listen, sendCommand } from '../../bridge';
import type { EventName } from '../../bridge-map';
import type { ViewProps } from '../../shell';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import './test.css';

export interface TestHooks {
  received: { event: string; payload: unknown }[];
  invoke: typeof sendCommand;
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
