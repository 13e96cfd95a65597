// The speech layer's interface sounds through one audio context, each file
// decoded once per context (a failed fetch or decode is forgotten, so the
// next use tries again). Running, a context renders silence on threads of its
// own all the time, and even suspended it holds its decoder and media
// pipeline in the web process every lasting window shares: it is suspended
// when no sound plays and closed once none has played for `CLOSE_AFTER_MS`,
// so a burst of chat sounds shares one and a quiet pet holds none.
export const CLOSE_AFTER_MS = 15_000;

export class InterfaceSounds {
  private context: AudioContext | null = null;
  private decoded = new Map<string, Promise<AudioBuffer>>();
  private playing = 0;
  private closeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly makeContext: () => AudioContext = () => new AudioContext()) {}

  play(url: string, volume: number): void {
    this.cancelClose();
    const context = (this.context ??= this.makeContext());
    if (context.state === 'suspended') void context.resume().catch(() => {});
    let decoded = this.decoded.get(url);
    if (!decoded) {
      decoded = fetch(url)
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(String(r.status)))))
        .then((bytes) => context.decodeAudioData(bytes));
      this.decoded.set(url, decoded);
    }
    const decodes = this.decoded;
    decoded.then(
      // A context closed while this file was decoding plays nothing.
      (buffer) => {
        if (this.context === context) this.start(context, buffer, volume);
      },
      () => decodes.delete(url),
    );
  }

  close(): void {
    this.cancelClose();
    void this.context?.close().catch(() => {});
    this.context = null;
    this.decoded = new Map();
  }

  private cancelClose(): void {
    if (this.closeTimer !== null) clearTimeout(this.closeTimer);
    this.closeTimer = null;
  }

  private start(context: AudioContext, buffer: AudioBuffer, volume: number): void {
    const source = context.createBufferSource();
    const gain = context.createGain();
    gain.gain.value = volume;
    source.buffer = buffer;
    source.connect(gain).connect(context.destination);
    this.playing += 1;
    source.onended = () => {
      this.playing -= 1;
      if (this.playing > 0 || this.context !== context) return;
      this.closeTimer = setTimeout(() => this.close(), CLOSE_AFTER_MS);
      if (context.state !== 'running') return;
      // A sound that began while the suspension was under way plays on.
      void context
        .suspend()
        .then(() => (this.playing > 0 ? context.resume() : undefined))
        .catch(() => {});
    };
    if (context.state === 'suspended') void context.resume().catch(() => {});
    source.start();
  }
}
