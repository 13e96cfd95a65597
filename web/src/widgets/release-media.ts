// Letting go of a media element's source. A paused or ended element keeps
// its whole pipeline (decoder, queues, threads, decoded frames) until it is
// collected; dropping the source and loading nothing frees it at once. The
// element fails with an aborted load afterwards: its listeners expect that.
export function releaseMedia(media: HTMLMediaElement): void {
  media.pause();
  media.removeAttribute('src');
  media.load();
}
