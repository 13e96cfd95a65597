// Her ambient clips, played from memory. WebKitGTK's player loses a clip
// loaded over HTTP once it seeks back after the clip's end: every loop
// (and every replay of an action) asks the media server for a range again,
// and after that range the player waits for data forever (`waiting`, then
// `stalled`, on the last frames of the second pass). The same clip as a
// Blob loops and replays without a stall, so each clip is read once from
// the media server and played through an object URL. Clips are small (a
// few seconds of a small frame); one too large for memory, or one the
// server answers only in part, is played from its address as before.
//
// Object URLs are revoked only when no video element plays them: the player
// reads the Blob again at every loop.

// How many clips stay in memory (her idles, actions and the last
// character's few).
export const CLIP_MEMORY_ENTRIES = 12;
// A clip above this plays from its address.
export const CLIP_MEMORY_MAX_BYTES = 24 * 1024 * 1024;

export class ClipMemory {
  // Clip address → its object URL, oldest use first.
  private readonly entries = new Map<string, Promise<string>>();
  private readonly made = new Map<string, string>();
  private disposed = false;

  // `inUse` tells whether a video element plays an object URL now.
  constructor(private readonly inUse: (objectUrl: string) => boolean) {}

  // The object URL of the clip at `url`, read once; rejects with the reason
  // the clip cannot be kept in memory (the caller plays it from `url`).
  objectUrl(url: string): Promise<string> {
    if (this.disposed) return Promise.reject(new Error('播放器已关闭。'));
    const known = this.entries.get(url);
    if (known) {
      this.entries.delete(url);
      this.entries.set(url, known);
      return known;
    }
    const made = this.read(url).then(
      (objectUrl) => {
        if (this.disposed || this.entries.get(url) !== made) {
          URL.revokeObjectURL(objectUrl);
          throw new Error('视频缓存已更新。');
        }
        this.made.set(url, objectUrl);
        return objectUrl;
      },
      (error: unknown) => {
        if (this.entries.get(url) === made) this.entries.delete(url);
        throw error;
      },
    );
    this.entries.set(url, made);
    this.evict();
    return made;
  }

  // Forgets the clip at `url` (its bytes did not play), so that the next
  // load reads it from the media server again.
  forget(url: string): void {
    const objectUrl = this.made.get(url);
    this.entries.delete(url);
    this.made.delete(url);
    if (objectUrl && !this.inUse(objectUrl)) URL.revokeObjectURL(objectUrl);
  }

  dispose(): void {
    this.disposed = true;
    for (const objectUrl of this.made.values()) URL.revokeObjectURL(objectUrl);
    this.made.clear();
    this.entries.clear();
  }

  private async read(url: string): Promise<string> {
    const response = await fetch(url, { mode: 'cors', credentials: 'omit' });
    // A 206 to a request without a range is the server's first part of a
    // clip too large to answer whole.
    if (response.status !== 200) throw new Error(`视频读取失败（HTTP ${response.status}）。`);
    const declared = Number(response.headers.get('Content-Length') ?? 0);
    if (declared > CLIP_MEMORY_MAX_BYTES) {
      await response.body?.cancel();
      throw new Error('视频过大，无法放入内存。');
    }
    const blob = await response.blob();
    if (blob.size === 0) throw new Error('视频为空。');
    if (blob.size > CLIP_MEMORY_MAX_BYTES) throw new Error('视频过大，无法放入内存。');
    return URL.createObjectURL(blob);
  }

  // Drops the oldest clips beyond the limit that no element plays; one
  // still loading is kept (its reader drops nothing it has not stored).
  private evict(): void {
    for (const url of this.entries.keys()) {
      if (this.entries.size <= CLIP_MEMORY_ENTRIES) return;
      const objectUrl = this.made.get(url);
      if (!objectUrl || this.inUse(objectUrl)) continue;
      this.entries.delete(url);
      this.made.delete(url);
      URL.revokeObjectURL(objectUrl);
    }
  }
}
