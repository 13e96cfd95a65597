// @vitest-environment happy-dom
// The cloud resting at the end of its pass lets go of its video's source and
// keeps its picture: the canvas is not drawn again, the failure that
// dropping the source raises is no fault, a new pixel ratio (which empties
// the canvas) draws the held frame again from the texture, and the player's
// return loads the source again and draws the next pass.
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as logging from '../../logging';
import { FramedVideo, videosMade } from '../../testing/fake-video';
import { settle } from '../../testing/settle';
import { createCloudVideo } from './cloud-video';

const drawn: string[] = [];

vi.mock('../../widgets/alpha-video', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../widgets/alpha-video')>();
  class RecordingRenderer {
    private held = false;
    createTexture = () => ({});
    upload = (_texture: object, video: HTMLVideoElement) => {
      drawn.push(`upload ${video.currentTime}`);
      this.held = true;
    };
    holdsFrame = () => this.held;
    draw = (_texture: object, frame: { videoWidth: number; videoHeight: number }) =>
      drawn.push(`draw ${frame.videoWidth}x${frame.videoHeight}`);
    release = () => drawn.push('release');
  }
  return { ...real, AlphaRenderer: RecordingRenderer };
});

afterEach(() => {
  drawn.length = 0;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the cloud at rest', () => {
  it('lets go of its source at the end of the pass, keeps its picture, and plays on when the player is back', async () => {
    const made = videosMade(true);
    vi.stubGlobal('fetch', async () => ({ ok: true, blob: async () => new Blob() }));
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:cloud');
    const warned = vi.spyOn(logging, 'logEvent');
    const cloud = createCloudVideo(document.createElement('canvas'), '/assets/cloud.mp4')!;
    expect(await cloud.loaded).toBe(true);
    const video = made[0] as FramedVideo;
    video.videoWidth = 1152;
    video.videoHeight = 704;
    await cloud.play();
    video.present(9.9);
    expect(drawn).toEqual(['upload 9.9', 'draw 1152x704']);

    cloud.rest(true);
    video.ended = true;
    video.dispatchEvent(new Event('ended'));
    expect([video.src, video.readyState]).toEqual(['', 0]);
    video.dispatchEvent(new Event('error'));
    expect(warned).not.toHaveBeenCalled();

    cloud.resize(1080, 960);
    cloud.still();
    expect(drawn.slice(2)).toEqual(['draw 1152x704']);

    cloud.rest(false);
    await settle();
    expect([video.src, video.paused]).toEqual(['blob:cloud', false]);
    // The next pass is drawn, once a frame.
    video.present(0.1);
    expect(drawn.slice(3)).toEqual(['upload 0.1', 'draw 1152x704']);
    cloud.stop();
    expect(drawn.at(-1)).toBe('release');
  });
});
