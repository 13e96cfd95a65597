// What the pet view reads of the companion state, and the playback plan it
// hands to the player. Every field is checked here, once: a snapshot the
// core built wrongly yields defaults (and no playback) instead of a throw
// in the middle of a frame.
import type { AppSnapshot } from '../../../bridge-map';

export interface Ambient {
  id: string;
  kind: string;
  url: string;
  repeat: boolean;
}

export interface Playback {
  characterId: string;
  ambient: Ambient;
  reply: { requestId: string; stream: string } | null;
  replyLinger: { seconds: number; msPerCharacter: number };
}

export interface PetState {
  revision: number;
  characterId: string | null;
  playback: Playback | null;
  overlayVisible: boolean;
  frozen: boolean;
  clickThrough: boolean;
  chatOpen: boolean;
  replyVolume: number;
  music: boolean;
  sounds: boolean;
  replyRequestId: string | null;
  replyPending: number;
  replyOptions: string[];
  chatBusy: boolean;
  scale: number;
  petCursor: string;
}

// One clip as the player loads it.
export interface ClipSource {
  id: string;
  url: string;
  loop: boolean;
  audible: boolean;
}

export interface PlaybackPlan {
  ambient: ClipSource;
  reply: ClipSource | null;
}

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const flag = (value: unknown, fallback = false): boolean => (typeof value === 'boolean' ? value : fallback);
const count = (value: unknown, fallback = 0): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

function readAmbient(value: unknown): Ambient | null {
  if (!isRecord(value)) return null;
  const id = text(value.id);
  const url = text(value.url);
  if (!id || !url) return null;
  return { id, kind: text(value.kind) ?? 'idle', url, repeat: flag(value.repeat) };
}

export function readPlayback(value: unknown): Playback | null {
  if (!isRecord(value)) return null;
  const characterId = text(value.characterId);
  const ambient = readAmbient(value.ambient);
  if (characterId === null || !ambient) return null;
  const reply = isRecord(value.reply) ? value.reply : null;
  const requestId = text(reply?.requestId);
  const stream = text(reply?.stream);
  const linger = isRecord(value.replyLinger) ? value.replyLinger : {};
  return {
    characterId,
    ambient,
    reply: requestId && stream ? { requestId, stream } : null,
    replyLinger: { seconds: Math.max(0, count(linger.seconds)), msPerCharacter: Math.max(0, count(linger.msPerCharacter)) },
  };
}

export function readPetState(snapshot: AppSnapshot): PetState {
  const chat = isRecord(snapshot.chat) ? snapshot.chat : {};
  const options = Array.isArray(snapshot.replyOptions) ? snapshot.replyOptions : [];
  return {
    revision: snapshot.revision,
    characterId: text(snapshot.characterId),
    playback: readPlayback(snapshot.playback),
    overlayVisible: flag(snapshot.overlayVisible),
    frozen: flag(snapshot.frozen),
    clickThrough: flag(snapshot.clickThrough),
    chatOpen: flag(snapshot.chatOpen),
    replyVolume: Math.min(100, Math.max(0, count(snapshot.replyVolume, 100))),
    music: flag(snapshot.music),
    sounds: flag(snapshot.sounds, true),
    replyRequestId: text(snapshot.replyRequestId),
    replyPending: count(snapshot.replyPending),
    replyOptions: options.filter((o): o is string => typeof o === 'string'),
    chatBusy: flag(chat.busy),
    scale: count(snapshot.scale, 1),
    petCursor: text(snapshot.petCursor) ?? 'system',
  };
}

// `streamBase` is the `stream` protocol's base address (a trailing slash).
export function planFromPlayback(playback: Playback, streamBase: string): PlaybackPlan {
  const { ambient, reply } = playback;
  return {
    ambient: { id: ambient.id, url: ambient.url, loop: ambient.repeat, audible: ambient.kind === 'action' },
    reply: reply
      ? { id: reply.requestId, url: `${streamBase}${reply.stream}/index.m3u8`, loop: false, audible: false }
      : null,
  };
}

// Snapshots that leave this key alone cause no playback work.
export function playbackKey(playback: Playback): string {
  return [playback.ambient.id, String(playback.ambient.repeat), playback.reply?.requestId ?? ''].join(':');
}
