// The speech layer's interface sounds through one audio context, each file
// decoded once (a failed fetch or decode is forgotten, so the next use tries
// again). The context is suspended whenever no sound plays: running, it
// renders silence on a thread of its own all the time.
export class InterfaceSounds {
  private context: AudioContext | null = null;
  private decoded = new Map<string, Promise<AudioBuffer>>();
  private playing = 0;

  play(url: string, volume: number): void {
    const context = (this.context ??= new AudioContext());
    if (context.state === 'suspended') void context.resume().catch(() => {});
    let decoded = this.decoded.get(url);
    if (!decoded) {
      decoded = fetch(url)
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(String(r.status)))))
        .then((bytes) => context.decodeAudioData(bytes));
      this.decoded.set(url, decoded);
    }
    decoded.then(
      (buffer) => this.start(context, buffer, volume),
      () => this.decoded.delete(url),
    );
  }

  close(): void {
    void this.context?.close().catch(() => {});
    this.context = null;
    this.decoded.clear();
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
      if (this.playing > 0 || context.state !== 'running') return;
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
