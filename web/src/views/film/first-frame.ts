// The moment a video's first frame reached the screen. `playing` only says
// that playback started: the media player may still be decoding, and the
// page would show the poster and the spinner for a while after it. The
// engine's frame callback runs once a decoded frame was handed to the
// compositor; without one, the first time update past zero says as much
// (the clock only runs once a frame was shown).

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
  const report = (position: number) => {
    if (done) return;
    done = true;
    stop();
    shown({ position, width: video.videoWidth, height: video.videoHeight });
  };
  let handle: number | null = null;
  const onTime = () => {
    if (video.currentTime > 0) report(video.currentTime);
  };
  if (video.requestVideoFrameCallback) {
    handle = video.requestVideoFrameCallback((_now, metadata) => {
      handle = null;
      report(metadata.mediaTime);
    });
  } else {
    video.addEventListener('timeupdate', onTime);
  }
  function stop() {
    done = true;
    if (handle !== null) video.cancelVideoFrameCallback?.(handle);
    handle = null;
    video.removeEventListener('timeupdate', onTime);
  }
  return stop;
}
