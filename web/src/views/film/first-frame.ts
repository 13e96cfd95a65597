// The moment a video's first frame reached the screen. `playing` only says
// that playback started: the media player may still be decoding, and the
// page would show the poster and the spinner for a while after it. The
// engine's frame callback runs once a decoded frame was handed to the
// compositor; without one, the first time update past zero says as much
// (the clock only runs once a frame was shown). A busy engine can show that
// frame before it has told the page the video's size: the report then waits
// for the size, which comes with a `resize` event.

export interface FirstFrame {
  // The media time of that frame, in seconds.
  position: number;
  // The video's own size.
  width: number;
  height: number;
}

type FrameVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (callback: (now: number, metadata: { mediaTime: number }) => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

// Calls `shown` once; the returned function stops watching (a later frame
// then calls nothing).
export function watchFirstFrame(element: HTMLVideoElement, shown: (frame: FirstFrame) => void): () => void {
  const video = element as FrameVideo;
  let done = false;
  let position: number | null = null;
  const report = () => {
    if (done || position === null || !video.videoWidth || !video.videoHeight) return;
    const frame = { position, width: video.videoWidth, height: video.videoHeight };
    stop();
    shown(frame);
  };
  const presented = (at: number) => {
    if (position === null) position = at;
    report();
  };
  let handle: number | null = null;
  const onTime = () => {
    if (video.currentTime > 0) presented(video.currentTime);
  };
  if (video.requestVideoFrameCallback) {
    handle = video.requestVideoFrameCallback((_now, metadata) => {
      handle = null;
      presented(metadata.mediaTime);
    });
  } else {
    video.addEventListener('timeupdate', onTime);
  }
  video.addEventListener('resize', report);
  function stop() {
    done = true;
    if (handle !== null) video.cancelVideoFrameCallback?.(handle);
    handle = null;
    video.removeEventListener('timeupdate', onTime);
    video.removeEventListener('resize', report);
  }
  return stop;
}
