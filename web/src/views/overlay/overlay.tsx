// The view of the pet window: the character on the desktop. The stage's
// canvas, poster and effect layers are driven imperatively (stage.ts); the
// speech layer and the menu are components fed by the same companion state.
// The view follows the state with `useAppState` and hands every snapshot
// to both sides; nothing of the character's behaviour is decided here.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useAppState } from '../../hooks/use-app-state';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage, reportPlayerError } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { Drops } from './drops/drops';
import { PetMenu, usePetPointer, useScales, type MenuControl } from './menu/menu';
import { focusRequests } from './menu/pointer';
import { readPetState, type PetState } from './stage/plan';
import { SpeechLayer } from './speech/speech';
import { createStage, type Stage } from './stage/stage';
import './stage/stage.css';


const pageVisible = () => document.visibilityState !== 'hidden';

export function OverlayView(_props: ViewProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const posterRef = useRef<HTMLImageElement>(null);
  const backRef = useRef<HTMLCanvasElement>(null);
  const frontRef = useRef<HTMLCanvasElement>(null);
  const stageControl = useRef<Stage | null>(null);
  const menu = useRef<MenuControl | null>(null);
  const [state, setState] = useState<PetState | null>(null);
  const [near, setNear] = useState(false);
  const [startedReply, setStartedReply] = useState<string | null>(null);
  const focus = useMemo(focusRequests, []);
  const scales = useScales();

  useLayoutEffect(() => {
    const stage = createStage(
      {
        stage: stageRef.current!,
        canvas: canvasRef.current!,
        poster: posterRef.current!,
        fxBack: backRef.current!,
        fxFront: frontRef.current!,
      },
      { onPointerNear: setNear, onReplyStarted: setStartedReply },
    );
    stageControl.current = stage;
    const unload = () => stage.dispose();
    window.addEventListener('beforeunload', unload);
    return () => {
      window.removeEventListener('beforeunload', unload);
      stage.dispose();
      stageControl.current = null;
    };
  }, []);

  useAppState(
    (snapshot) => {
      const next = readPetState(snapshot);
      stageControl.current?.apply(next);
      setState(next);
    },
    {
      onFailure: (error) => {
        logEvent('app', 'mount_failed', null, { message: errorMessage(error) }, 'error');
        reportPlayerError(error);
        stageControl.current?.dispose();
      },
    },
  );

  useBridgeEvent('reaction-played', (payload) => stageControl.current?.reaction(payload));
  useBridgeEvent('entrance-cue', (payload) => stageControl.current?.entranceCue(payload));

  const covers = useCallback((x: number, y: number) => stageControl.current?.hitShape.covers(x, y) ?? false, []);
  const pointer = usePetPointer(
    state,
    menu,
    scales,
    covers,
    () => stageControl.current?.cursor ?? null,
    () => stageControl.current?.moved(),
  );

  return (
    <div class="pet-stage" ref={stageRef}>
      <Drops
        stage={stageRef}
        chatOpen={state?.chatOpen ?? false}
        character={state?.characterId ?? null}
        visible={pageVisible}
      />
      <canvas class="pet-fx" ref={backRef} hidden aria-hidden="true" />
      <div class="pet-her">
        <img id="pet-poster" class="pet-poster" ref={posterRef} hidden alt="" aria-hidden="true" />
        <canvas
          id="pet-canvas"
          ref={canvasRef}
          aria-label={playerCopy('companionCharacter')}
          tabIndex={0}
          aria-haspopup="menu"
          aria-controls="pet-menu"
          aria-expanded="false"
          {...pointer}
        />
      </div>
      <canvas class="pet-fx" ref={frontRef} hidden aria-hidden="true" />
      <SpeechLayer state={state} near={near} startedReply={startedReply} focus={focus} />
      <PetMenu state={state} control={menu} canvas={canvasRef} stage={stageRef} scales={scales} focus={focus} />
    </div>
  );
}
