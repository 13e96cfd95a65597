// Reads a WAVE file of 16-bit PCM samples into one float channel per channel
// of the file, as an audio buffer holds them (-1 to 1). The login ambience is
// such a file: read here, it goes into the audio graph without the page's
// decoder, which starts a media pipeline (type finding, demuxing, converting)
// in the web process for a file that needs none of it.

export interface PcmWave {
  sampleRate: number;
  channels: Float32Array<ArrayBuffer>[];
}

const PCM = 1;

function tag(view: DataView, at: number): string {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

export function readPcmWave(bytes: ArrayBuffer): PcmWave {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12 || tag(view, 0) !== 'RIFF' || tag(view, 8) !== 'WAVE') {
    throw new Error('not a WAVE file');
  }
  let format: { channels: number; sampleRate: number } | null = null;
  // Chunks follow the header, each padded to an even length.
  for (let at = 12; at + 8 <= bytes.byteLength; ) {
    const id = tag(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (body + size > bytes.byteLength) throw new Error(`the WAVE chunk "${id}" is cut short`);
    if (id === 'fmt ') {
      if (size < 16) throw new Error('the WAVE format chunk is cut short');
      const code = view.getUint16(body, true);
      const bits = view.getUint16(body + 14, true);
      if (code !== PCM || bits !== 16) throw new Error(`the WAVE file is not 16-bit PCM (format ${code}, ${bits} bits)`);
      format = { channels: view.getUint16(body + 2, true), sampleRate: view.getUint32(body + 4, true) };
      if (format.channels < 1 || format.sampleRate < 1) throw new Error('the WAVE file has no channels or no rate');
    } else if (id === 'data') {
      if (!format) throw new Error('the WAVE samples come before their format');
      const count = format.channels;
      const frames = Math.floor(size / (2 * count));
      if (frames === 0) throw new Error('the WAVE file holds no samples');
      // Samples are interleaved: frame by frame, one of each channel.
      const channels = Array.from({ length: count }, (_, c) =>
        Float32Array.from({ length: frames }, (_unused, frame) => view.getInt16(body + 2 * (frame * count + c), true) / 32768),
      );
      return { sampleRate: format.sampleRate, channels };
    }
    at = body + size + (size % 2);
  }
  throw new Error('the WAVE file holds no samples');
}
