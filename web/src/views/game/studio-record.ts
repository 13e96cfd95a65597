// The creation records and action lists as the studio reads them from the
// service's answers (passed through by the core): each part read without
// trusting its type, a part that is missing or of another type taking its
// empty value; and what the studio derives from a record.
import { readList } from '../../records';

export const GENDERS = ['female', 'male', 'other'] as const;
export const STYLES = ['realistic', 'anime'] as const;
export const FRAMINGS = ['half', 'three_quarter', 'full'] as const;
export const RATINGS = [0, 1, 2] as const;
export const TABS = ['look', 'profile', 'voice', 'idle', 'actions'] as const;
export const IDLE_MODES = ['random', 'posed', 'inplace'] as const;
export const TRIGGERS = ['menu', 'file_received', 'music_started', 'listening'] as const;
export const MAX_REFERENCES = 6;

export type Gender = (typeof GENDERS)[number];
export type Style = (typeof STYLES)[number];
export type Framing = (typeof FRAMINGS)[number];
export type Tab = (typeof TABS)[number];
export type IdleMode = (typeof IDLE_MODES)[number];
export type Trigger = (typeof TRIGGERS)[number];

export interface Sheet {
  id: string;
  status: string;
  fileId: string | null;
  cutoutFileId: string | null;
  chosen: boolean;
  created: number;
  framing: string;
  style: string;
  oversize: boolean;
  error: string;
}

export interface Profile {
  persona: string;
  baseOutfit: string;
  revision: number;
  voice: string;
  scenario: string;
  firstMes: string;
}

export interface Idle {
  candidateId: string;
  seconds: number | null;
}

export interface PendingIdle {
  kind: string;
  queued: number;
}

export interface Creation {
  id: string;
  name: string;
  description: string;
  personality: string;
  appearance: string;
  gender: Gender;
  age: number | null;
  rating: number;
  style: Style;
  framing: Framing;
  registered: boolean;
  published: boolean;
  listed: boolean;
  delisted: boolean;
  talked: boolean;
  ready: boolean;
  revision: number;
  masterDraftId: string | null;
  hasHub: boolean;
  steps: { step: string; state: string }[];
  sheets: Sheet[];
  references: string[];
  idles: Idle[];
  pendingIdles: PendingIdle[];
  voices: string[];
  voiceChoice: string | null;
  voiceCloned: boolean;
  profile: Profile | null;
  pictureUrl: string | null;
}

export interface Action {
  id: string;
  name: string;
  trigger: string;
  state: string;
  queued: number;
  position: number | null;
  seconds: number | null;
  line: string;
  intent: string;
}

export interface Preset {
  id: string;
  name: string;
  description: string;
  isDefault: boolean;
  options: { id: string; name: string }[];
}

export interface Model {
  name: string;
  displayName: string;
  description: string;
  minSeconds: number;
  maxSeconds: number;
  maxImages: number;
  maxAudios: number;
  presets: Preset[];
  takesImages: boolean;
  takesAudios: boolean;
}

export interface ActionOptions {
  models: Model[];
  upload: { mb: number; seconds: number } | null;
  default: { model: string; preset: string; option: string; minSeconds: number } | null;
  maxActions: number;
}

type Loose = Record<string, unknown>;

const isRecord = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const oneOf = <T extends string>(value: unknown, allowed: readonly T[], otherwise: T): T =>
  allowed.includes(value as T) ? (value as T) : otherwise;
const records = (value: unknown): Loose[] => list(value).filter(isRecord);

function readSheet(value: Loose): Sheet {
  return {
    id: text(value.id),
    status: text(value.status),
    fileId: textOrNull(value.fileId),
    cutoutFileId: textOrNull(value.cutoutFileId),
    chosen: value.chosen === true,
    created: num(value.created) ?? 0,
    framing: text(value.framing),
    style: text(value.style),
    oversize: value.oversize === true,
    error: text(value.error),
  };
}

// A character card's fields sit in `card.data` when that is an object, else
// in the card itself.
function readProfile(value: unknown): Profile | null {
  if (!isRecord(value)) return null;
  const card = isRecord(value.card) ? (isRecord(value.card.data) ? value.card.data : value.card) : {};
  return {
    persona: text(value.persona),
    baseOutfit: text(value.baseOutfit),
    revision: num(value.revision) ?? 0,
    voice: text(value.voice),
    scenario: text(card.scenario),
    firstMes: text(card.first_mes),
  };
}

export function readCreation(value: unknown): Creation | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const rating = num(value.rating);
  return {
    id: value.id,
    name: text(value.name),
    description: text(value.description),
    personality: text(value.personality),
    appearance: text(value.appearance),
    gender: oneOf(value.gender, GENDERS, 'female'),
    age: num(value.age),
    rating: rating === 1 || rating === 2 ? rating : 0,
    style: oneOf(value.style, STYLES, 'realistic'),
    framing: oneOf(value.framing, FRAMINGS, 'half'),
    registered: value.registered === true,
    published: value.published === true,
    listed: value.listed === true,
    delisted: value.delisted === true,
    talked: value.talked === true,
    ready: value.ready === true,
    revision: num(value.revision) ?? 0,
    masterDraftId: textOrNull(value.masterDraftId),
    hasHub: value.hasHub === true,
    steps: records(value.steps).map((s) => ({ step: text(s.step), state: text(s.state) })),
    sheets: records(value.sheets).map(readSheet).filter((s) => s.id !== ''),
    references: list(value.references).filter((f): f is string => typeof f === 'string' && f !== ''),
    idles: records(value.idles)
      .map((i) => ({ candidateId: text(i.candidateId), seconds: num(i.seconds) }))
      .filter((i) => i.candidateId !== ''),
    pendingIdles: records(value.pendingIdles).map((p) => ({ kind: text(p.kind), queued: num(p.queued) ?? 0 })),
    voices: list(value.voices).filter((v): v is string => typeof v === 'string' && v !== ''),
    voiceChoice: textOrNull(value.voiceChoice),
    voiceCloned: value.voiceCloned === true,
    profile: readProfile(value.profile),
    pictureUrl: textOrNull(value.pictureUrl),
  };
}

// Refuses anything but a list with a readable creation, or an empty one
// (ShapeError).
export function readCreations(value: unknown): Creation[] {
  return readList(value, 'creations', readCreation);
}

export function readActions(value: unknown): Action[] | null {
  if (!isRecord(value) || !Array.isArray(value.actions)) return null;
  return records(value.actions)
    .filter((a) => typeof a.id === 'string' && a.id !== '')
    .map((a) => ({
      id: text(a.id),
      name: text(a.name),
      trigger: textOrNull(a.trigger) ?? 'menu',
      state: text(a.state),
      queued: num(a.queued) ?? 0,
      position: num(a.position),
      seconds: num(a.seconds),
      line: text(a.line),
      intent: text(a.intent),
    }));
}

function readModel(value: Loose): Model {
  const limits = isRecord(value.limits) ? value.limits : {};
  const capabilities = isRecord(value.capabilities) ? value.capabilities : {};
  return {
    name: text(value.name),
    displayName: text(value.displayName) || text(value.name),
    description: text(value.description),
    minSeconds: num(limits.minSeconds) ?? 3,
    maxSeconds: num(limits.maxSeconds) ?? 10,
    maxImages: num(limits.maxReferenceImages) ?? 0,
    maxAudios: num(limits.maxReferenceAudios) ?? 0,
    presets: records(value.presets).map((p) => ({
      id: text(p.id),
      name: text(p.name),
      description: text(p.description),
      isDefault: p.default === true,
      options: records(p.options).map((o) => ({ id: text(o.id), name: text(o.name) })),
    })),
    takesImages: capabilities.referenceImage === true,
    takesAudios: capabilities.referenceAudio === true,
  };
}

export function readOptions(value: unknown): ActionOptions | null {
  if (!isRecord(value)) return null;
  const upload = isRecord(value.upload) && num(value.upload.mb) !== null
    ? { mb: num(value.upload.mb) ?? 0, seconds: num(value.upload.seconds) ?? 0 }
    : null;
  const fallback = isRecord(value.default)
    ? { model: text(value.default.model), preset: text(value.default.preset), option: text(value.default.option), minSeconds: num(value.default.minSeconds) ?? 0 }
    : null;
  return {
    models: records(value.models).map(readModel).filter((m) => m.name !== ''),
    upload,
    default: fallback,
    maxActions: num(value.maxActions) ?? 0,
  };
}

// Whole seconds inside a model's limits.
export function secondsRange(model: Model | null): [number, number] {
  if (!model) return [3, 10];
  return [Math.ceil(model.minSeconds), Math.floor(model.maxSeconds)];
}

export function defaultPreset(model: Model | null): Preset | null {
  if (!model) return null;
  return model.presets.find((p) => p.isDefault) ?? model.presets[0] ?? null;
}

export const hubDone = (c: Creation): boolean => c.hasHub || c.steps.some((s) => s.step === 'hub' && s.state === 'done');
export const profileComplete = (c: Creation): boolean => !!c.profile && c.profile.persona !== '' && c.profile.baseOutfit !== '';
export const lookDone = (c: Creation): boolean => c.registered && hubDone(c);
export const hasVoice = (c: Creation): boolean => c.voiceChoice !== null || c.voiceCloned;

// The cloned voice goes by this id wherever a voice id is asked for.
export const OWN_VOICE = 'own';

// The one voice she speaks with, ticked alone: a voice chosen from the list,
// else her own cloned one (a record can carry both; the choice is the later
// word of the service's profile).
export const voiceInUse = (c: Creation): string | null => c.voiceChoice ?? (c.voiceCloned ? OWN_VOICE : null);

export function generationRunning(c: Creation): boolean {
  return (
    c.sheets.some((s) => s.status === 'generating') ||
    c.pendingIdles.length > 0 ||
    c.steps.some((s) => s.state === 'working' || (s.step !== 'hub' && s.state === 'review'))
  );
}

export interface Stage {
  key: string;
  className: string;
}

export function stageOf(c: Creation): Stage {
  if (c.delisted) return { key: 'community.stage.delisted', className: 'is-delisted' };
  if (c.listed) return { key: 'community.stage.listed', className: 'is-listed' };
  if (c.published) return { key: 'community.stage.private', className: 'is-private' };
  return { key: c.registered ? 'community.stage.making' : 'community.stage.draft', className: 'is-making' };
}

// The image-cache keys of a creation's pictures.
export const lookKey = (sheet: Sheet): string => `look:${sheet.id}:${sheet.cutoutFileId ? 'cutout' : 'raw'}`;
export const refKey = (creation: string, file: string): string => `ref:${creation}:${file}`;

// The look that shows the creation: the chosen sheet with a file, else the
// first ready one.
export function thumbnailSheet(c: Creation): Sheet | null {
  return c.sheets.find((s) => s.chosen && s.fileId) ?? c.sheets.find((s) => s.status === 'ready' && s.fileId) ?? null;
}

// Where the creation's picture comes from: its own address (unless the page
// failed to load it, `broken`), else the chosen sheet with a file, else the
// first ready one, else the first reference photo; `cache` is the key of the
// image cache to show, or null.
export function thumbnailOf(c: Creation, broken: readonly string[] = []): { url: string } | { cache: string } | null {
  if (c.pictureUrl && !broken.includes(c.pictureUrl)) return { url: c.pictureUrl };
  const sheet = thumbnailSheet(c);
  if (sheet) return { cache: lookKey(sheet) };
  const first = c.references[0];
  return first ? { cache: refKey(c.id, first) } : null;
}

// A whole age from 18 to 120, or null.
export function readAge(value: string): number | null {
  if (!/^\s*\d+\s*$/.test(value)) return null;
  const age = Number(value);
  return age >= 18 && age <= 120 ? age : null;
}
