// What the film page shows, read from its address, and the one close it
// may send: the paths of its poster and media on the `stream` routes, the
// volume, and a closer that sends `close_film` once whatever asks for it
// (the video's end, a click, Escape, a failure).

export interface FilmItem {
  // The id the log names: the chat media id, else the moment's.
  itemId: string;
  // A chat photo: the poster is all there is, shown until clicked.
  imageMode: boolean;
  posterPath: string;
  // The video's path; null in image mode.
  mediaPath: string | null;
  // 0 to 1.
  volume: number;
}

// `volume` is 0 to 100 on the address; anything else is held to that range.
export function filmVolume(text: string | null): number {
  if (text === null || text.trim() === '') return 1;
  const value = Number(text);
  if (!Number.isFinite(value)) return 1;
  return Math.min(1, Math.max(0, value / 100));
}

export function readFilmItem(search: string): FilmItem {
  const params = new URLSearchParams(search);
  const media = params.get('media') ?? '';
  const film = params.get('film') ?? '';
  const volume = filmVolume(params.get('volume'));
  if (media) {
    const imageMode = params.get('kind') === 'image';
    return {
      itemId: media,
      imageMode,
      posterPath: imageMode ? `chat-media-image/${media}` : `chat-media-cover/${media}`,
      mediaPath: imageMode ? null : `chat-media-video/${media}`,
      volume,
    };
  }
  // A window opened without an item has nothing to play (and nothing to fail).
  return { itemId: film, imageMode: false, posterPath: `film-cover/${film}`, mediaPath: film ? `film/${film}` : null, volume };
}

export interface FilmCloser {
  close(): void;
  readonly closed: boolean;
}

// `stop` runs once, before `send`; `send` is the command, whose rejection
// goes to `failed`.
export function filmCloser(stop: () => void, send: () => Promise<unknown>, failed: (error: unknown) => void): FilmCloser {
  let closed = false;
  return {
    get closed() {
      return closed;
    },
    close() {
      if (closed) return;
      closed = true;
      stop();
      send().catch(failed);
    },
  };
}
