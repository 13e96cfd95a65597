// The `her` page's state: the character shown with her card (name and its
// renaming, voices and their samples, talk style, persona and its editor),
// and the account's devices beside her. One `HerModel` lives as long as the
// game view: it follows every game state (`update`) and which page is open
// (`opened`), so what it loaded for a character stays while another page is
// shown, while leaving the page stops the sample and closes the lists and
// the editor. Edits show at once and roll back when the save fails; an
// answer that comes for a character no longer shown changes nothing.
// Answers come from the core and are read here without trusting their shape.
import { convertFileSrc, invoke } from '../../bridge';
import type { Bond, DropProgress, GameSnapshot, Persona, PersonaCustom } from '../../bridge-map';
import { formatAgo, formatMonthDay, hasPlayerCopy, playerCopy, type CatalogueKey } from '../../i18n';
import { togetherDays, togetherLabel } from '../../widgets/companion';
import { logEvent } from '../../logging';
import { errorMessage, reasonOr } from '../../player-errors';
import { readList, recordOf, ShapeError } from '../../records';
import type { GamePage } from '../../widgets/game-pages';
import { deviceTitle, readDevice, type Device } from '../../widgets/drop-targets';
import type { IdleClip } from '../../widgets/idle-clips';

export type { Device } from '../../widgets/drop-targets';
import {
  clipCodePoints,
  clipName,
  clipPersonaCustom,
  CUSTOM_TALK_STYLE,
  emptyPersonaCustom,
  PERSONA_LIMITS,
  trimPersonaCustom,
} from '../onboarding/rules';
import { serviceCopy } from '../onboarding/survey';
import { Held, type HeldHost } from './held-state';

// The device list is read again this often while the page is open.
export const DEVICES_REFRESH_MS = 60_000;
// A send's outcome stays on its row this long.
export const SEND_STATE_MS = 4_000;
// A device seen this recently counts as online.
export const ONLINE_MS = 600_000;
// The talk style shown and chosen when there is none.
export const DEFAULT_TALK_STYLE = 'thoughtful';

export interface CharacterInfo {
  name: string;
  pictureUrl: string | null;
  avatarUrl: string | null;
  idle: IdleClip | null;
}

export type SendState = 'sending' | 'sent' | 'failed';
export type SubView = 'voice' | 'talk' | null;
export type EditorBusy = 'import' | 'save' | null;
export type TextKey = Exclude<keyof PersonaCustom, 'examples'>;

export interface EditorDraft {
  // Tells one opening of the editor from the next.
  serial: number;
  style: string;
  custom: PersonaCustom;
  // Field keys the service shortened in an imported card.
  truncated: string[];
  busy: EditorBusy;
  // Counts the times the draft's texts were replaced under its fields
  // (import, clear, a pair removed): the fields take their texts again then.
  fill: number;
}

export interface Sample {
  // The empty id is her own voice.
  voice: string;
  loading: boolean;
}

export interface HerState {
  character: string | null;
  snapshot: GameSnapshot | null;
  open: boolean;
  info: CharacterInfo | null;
  persona: Persona | null;
  talkStyles: string[] | null;
  voices: string[] | null;
  sub: SubView;
  editor: EditorDraft | null;
  renaming: boolean;
  renameText: string;
  sample: Sample | null;
  devices: { self: string; list: Device[] } | null;
  devicesFailed: boolean;
  pendingRemoval: string | null;
  sends: Readonly<Record<string, SendState>>;
}

// What belongs to the character shown, forgotten when she changes.
const CHARACTER_PARTS = {
  info: null,
  persona: null,
  talkStyles: null,
  voices: null,
  sub: null,
  editor: null,
  renaming: false,
  renameText: '',
} satisfies Partial<HerState>;

export const initialHer: HerState = {
  ...CHARACTER_PARTS,
  character: null,
  snapshot: null,
  open: false,
  sample: null,
  devices: null,
  devicesFailed: false,
  pendingRemoval: null,
  sends: {},
};

// A sample being played; `stop` silences it and lets go of its element.
export interface SampleHandle {
  stop(): void;
}
export interface SampleEvents {
  playing(): void;
  ended(): void;
  failed(error: unknown): void;
}
export type PlaySample = (address: string, events: SampleEvents) => SampleHandle;

export interface HerDeps {
  play: PlaySample;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// A member that may be missing (or null); present, it is a text, or the
// answer is refused (ShapeError).
function optionalText(from: Record<string, unknown>, key: string, field: string): string | null {
  const value = from[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new ShapeError(`${field}.${key}`, 'not a text');
  return value;
}

// Her record: null while no character is chosen; else a record with her
// name, anything else refused (ShapeError), never read as no character.
export function readInfo(value: unknown): CharacterInfo | null {
  if (value === null) return null;
  const v = recordOf(value, 'character');
  if (typeof v.name !== 'string') throw new ShapeError('character.name', 'not a text');
  let idle: IdleClip | null = null;
  if (v.idle !== null && v.idle !== undefined) {
    if (!isRecord(v.idle) || typeof v.idle.id !== 'string' || typeof v.idle.url !== 'string')
      throw new ShapeError('character.idle', 'not a clip');
    idle = { id: v.idle.id, url: v.idle.url };
  }
  const picture = optionalText(v, 'pictureUrl', 'character');
  const avatar = optionalText(v, 'avatarUrl', 'character');
  return { name: v.name, pictureUrl: picture || null, avatarUrl: avatar || null, idle };
}

// A persona from the service: null (none saved yet) and missing members
// read as empty; a member of another type is refused (ShapeError), since
// saving the persona back would put an empty one in its place.
export function readPersona(value: unknown): Persona {
  const from = value === null ? {} : recordOf(value, 'persona');
  const bond = from.bond ?? 'friend';
  if (bond !== 'friend' && bond !== 'romance') throw new ShapeError('persona.bond', 'neither friend nor romance');
  const custom = from.custom ?? null;
  if (custom !== null && !isRecord(custom)) throw new ShapeError('persona.custom', 'not an object');
  if (custom && custom.examples !== undefined && custom.examples !== null && !Array.isArray(custom.examples))
    throw new ShapeError('persona.custom.examples', 'not a list');
  // Fields the page does not edit are saved back as they came.
  return {
    ...from,
    talkStyle: optionalText(from, 'talkStyle', 'persona') ?? '',
    bond: bond satisfies Bond,
    role: optionalText(from, 'role', 'persona') ?? '',
    voice: optionalText(from, 'voice', 'persona') ?? '',
    custom: clipPersonaCustom(custom),
  };
}

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : [];

export function readTalkStyles(survey: unknown): string[] {
  return isRecord(survey) && isRecord(survey.persona) ? textList(survey.persona.talkStyles) : [];
}

// The character's voice ids; an answer without its list is refused
// (ShapeError), never read as a character without voices.
export function readVoices(value: unknown): string[] {
  const v = recordOf(value, 'voices answer');
  return readList(v.voices, 'voices', (id) => (typeof id === 'string' ? id : null)).filter((id) => id !== '');
}

export function readDevices(value: unknown): { self: string; list: Device[] } | null {
  if (!isRecord(value) || !Array.isArray(value.devices)) return null;
  return { self: text(value.self), list: value.devices.map(readDevice).filter((d) => d !== null) };
}

// This device first, the others in the order given.
export function orderedDevices(devices: { self: string; list: Device[] }): Device[] {
  const own = devices.list.filter((d) => d.id === devices.self);
  return [...own, ...devices.list.filter((d) => d.id !== devices.self)];
}

export function isOnline(device: Device, self: string, nowMs: number): boolean {
  return device.id === self || nowMs - device.seen * 1000 < ONLINE_MS;
}

// The text of a card's first paragraph: up to its first blank line.
export function firstParagraph(textValue: string): string {
  return (textValue.trim().split(/\n[ \t\r\f\v]*\n/u)[0] ?? '').trim();
}

// The talk style a cleared draft falls back to from the player's own.
export function plainTalkStyle(styles: readonly string[] | null): string {
  return styles?.find((s) => s !== CUSTOM_TALK_STYLE) ?? DEFAULT_TALK_STYLE;
}

export function canSaveDraft(draft: EditorDraft): boolean {
  return draft.busy === null && !(draft.style === CUSTOM_TALK_STYLE && draft.custom.speech.trim() === '');
}

// ---- Words of the card and the device rows.

export function talkStyleName(style: string): string {
  return serviceCopy(`persona.talk.${style || DEFAULT_TALK_STYLE}`, style || DEFAULT_TALK_STYLE);
}

// The small sample under a talk style: her own speech for the player's
// style, else the catalogue's sample lines.
export function talkStyleSample(style: string, persona: Persona | null): string {
  if (style === CUSTOM_TALK_STYLE) return persona?.custom.speech.trim() || playerCopy('persona.custom.speech.hint');
  const key = `persona.talk.${style}.sample`;
  return hasPlayerCopy(key) ? playerCopy(key as CatalogueKey).split('\n').join(' · ') : '';
}

const numberOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// "Closeness Lv.n", then the facts of the time together once they met.
export function closenessLine(snapshot: GameSnapshot | null, nowMs: number = Date.now()): string {
  const intimacy = isRecord(snapshot?.companion.intimacy) ? snapshot.companion.intimacy : {};
  const level = numberOrNull(intimacy.level);
  const parts = [level === null ? playerCopy('intimacy') : `${playerCopy('intimacy')} Lv.${level}`];
  const metAt = numberOrNull(intimacy.metAt);
  if (metAt !== null) {
    const days = togetherDays(metAt, numberOrNull(intimacy.sleptDays) ?? 0, null, nowMs);
    parts.push(togetherLabel(days));
    parts.push(days.birthdayToday ? playerCopy('together.birthdayToday') : playerCopy('together.birthday', { date: formatMonthDay(days.birthday) }));
    if (days.slept) {
      parts.push(
        days.anniversaryToday
          ? playerCopy('together.anniversaryToday')
          : days.metYears > 0
            ? playerCopy('together.metYears', { count: String(days.metYears) })
            : playerCopy('together.metDays', { count: String(days.metDays) }),
      );
    }
  }
  return parts.join(' · ');
}

const PLATFORMS: Readonly<Record<string, string>> = {
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
  android: 'Android',
  ios: 'iOS',
};

export function platformName(platform: string): string {
  return PLATFORMS[platform] ?? platform;
}

export interface DeviceRowView {
  title: string;
  subtitle: string;
  online: boolean;
  phone: boolean;
  // Every device but this one takes files; phones cannot be removed here.
  send: { label: string; disabled: boolean } | null;
  remove: string | null;
}

export function deviceRow(device: Device, state: Pick<HerState, 'devices' | 'sends' | 'pendingRemoval'>, nowMs: number): DeviceRowView {
  const self = state.devices?.self ?? '';
  const own = device.id === self;
  const phone = device.kind === 'phone';
  const parts = own
    ? [device.name, platformName(device.platform), playerCopy('devices.now')]
    : [platformName(device.platform), formatAgo(device.seen, nowMs)];
  const sendState = state.sends[device.id];
  const sendLabel =
    sendState === 'sending'
      ? playerCopy('drops.sendingShort')
      : sendState === 'sent'
        ? playerCopy('drops.sentShort')
        : sendState === 'failed'
          ? playerCopy('drops.failed')
          : playerCopy('drops.sendFile');
  return {
    title: own ? playerCopy('devices.thisComputer') : deviceTitle(device),
    subtitle: parts.filter((p) => p !== '').join(' · '),
    online: isOnline(device, self, nowMs),
    phone,
    send: own ? null : { label: sendLabel, disabled: sendState === 'sending' },
    remove: own || phone ? null : playerCopy(state.pendingRemoval === device.id ? 'devices.confirmRemove' : 'devices.remove'),
  };
}

function copyCustom(custom: PersonaCustom): PersonaCustom {
  return { ...custom, examples: custom.examples.map((pair) => ({ ...pair })) };
}

export class HerModel extends Held<HerState> {
  private editors = 0;
  // The character whose loads are under way.
  private loading: string | null = null;
  // Tells one sample from the next: an answer for an older one is dropped.
  private sampleSerial = 0;
  private sampleHandle: SampleHandle | null = null;
  private refresh: ReturnType<typeof setInterval> | null = null;
  private readonly sendTimers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(
    host: HeldHost<HerState>,
    private readonly deps: HerDeps,
  ) {
    super(initialHer, host);
  }

  private warn(event: string, requestId: string | null, data: Record<string, unknown>): void {
    logEvent('app', event, requestId, data, 'warn');
  }

  private shown(character: string): boolean {
    return !this.disposed && this.state.character === character;
  }

  update(snapshot: GameSnapshot): void {
    this.set({ snapshot });
    if (snapshot.characterId !== this.state.character) this.switchCharacter(snapshot.characterId);
  }

  private switchCharacter(character: string): void {
    this.stopSample();
    this.set({ ...CHARACTER_PARTS, character });
    void this.loadCharacter(character);
  }

  private async loadCharacter(character: string): Promise<void> {
    this.loading = character;
    // An answer of the wrong shape fails its load like a refused command.
    const info = invoke('character')
      .then(readInfo)
      .then(
        (read) => {
          if (this.shown(character)) this.set({ info: read });
        },
        (error: unknown) => this.warn('her_failed', character, { error: errorMessage(error) }),
      );
    const rest = Promise.all([invoke('survey'), invoke('persona', { character }), invoke('voices', { character })])
      .then(([survey, persona, voices]) => ({
        talkStyles: readTalkStyles(survey),
        persona: readPersona(persona),
        voices: readVoices(voices),
      }))
      .then(
        (read) => {
          if (this.shown(character)) this.set(read);
        },
        (error: unknown) => this.warn('persona_failed', character, { error: errorMessage(error) }),
      );
    await Promise.all([info, rest]);
    if (this.loading === character) this.loading = null;
  }

  // The open page changed: entering loads the devices and keeps them fresh
  // while it stays open (and loads again what failed for the character);
  // leaving stops the sample and closes the lists and the editor.
  opened(page: GamePage | null): void {
    const open = page === 'her';
    if (open === this.state.open || this.disposed) return;
    if (!open) {
      this.stopSample();
      this.stopRefresh();
      this.set({ open: false, sub: null, editor: null });
      return;
    }
    this.set({ open: true, pendingRemoval: null });
    void this.loadDevices();
    this.refresh = setInterval(() => void this.loadDevices(), DEVICES_REFRESH_MS);
    const { character, info, persona } = this.state;
    if (character && (!info || !persona) && this.loading !== character) void this.loadCharacter(character);
  }

  private stopRefresh(): void {
    if (this.refresh !== null) clearInterval(this.refresh);
    this.refresh = null;
  }

  override dispose(): void {
    this.stopSample();
    this.stopRefresh();
    for (const timer of this.sendTimers.values()) clearTimeout(timer);
    this.sendTimers.clear();
    super.dispose();
  }

  // ---- Lists beside the card.

  showVoices(): void {
    this.stopSample();
    this.set({ sub: 'voice', editor: null });
  }

  showTalkStyles(): void {
    this.stopSample();
    this.set({ sub: 'talk', editor: null });
  }

  back(): void {
    if (this.state.sub === 'voice') this.stopSample();
    this.set({ sub: null });
  }

  chooseVoice(voice: string): void {
    const { persona } = this.state;
    if (persona && persona.voice !== voice) void this.savePersona({ ...persona, voice });
  }

  chooseTalkStyle(style: string): void {
    const { persona } = this.state;
    if (!persona) return;
    if (style === CUSTOM_TALK_STYLE) this.openEditor(CUSTOM_TALK_STYLE);
    else if (style !== persona.talkStyle) void this.savePersona({ ...persona, talkStyle: style });
  }

  // Shown at once; the one before comes back when the save fails.
  private async savePersona(next: Persona): Promise<void> {
    const character = this.state.character;
    const before = this.state.persona;
    if (!character || !before) return;
    this.set({ persona: next });
    try {
      await invoke('save_persona', { character, persona: next });
    } catch (error) {
      if (!this.shown(character)) return;
      if (this.state.persona === next) this.set({ persona: before });
      this.host.notify(playerCopy('saveFailed'), 'error');
      this.warn('persona_save_failed', character, { error: errorMessage(error) });
    }
  }

  // ---- Voice samples.

  private stopSample(): void {
    this.sampleSerial += 1;
    this.sampleHandle?.stop();
    this.sampleHandle = null;
    if (this.state.sample) this.set({ sample: null });
  }

  // Plays the voice's sample, or stops it when it is the one loading or
  // playing.
  async toggleSample(voice: string): Promise<void> {
    const character = this.state.character;
    if (!character) return;
    if (this.state.sample?.voice === voice) {
      this.stopSample();
      return;
    }
    this.stopSample();
    const serial = this.sampleSerial;
    const current = () => serial === this.sampleSerial && this.shown(character);
    const failed = (error: unknown) => {
      if (!current()) return;
      this.stopSample();
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      this.warn('voice_sample_failed', character, { voice, error: errorMessage(error) });
    };
    this.set({ sample: { voice, loading: true } });
    let path: unknown;
    try {
      path = await invoke('voice_sample', { character, voice: voice === '' ? null : voice });
    } catch (error) {
      failed(error);
      return;
    }
    if (!current()) return;
    if (typeof path !== 'string' || path === '') {
      failed(new Error('the sample has no path'));
      return;
    }
    // The same voice always has the same file: the time keeps a renewed
    // file from being taken from the web view's cache.
    this.sampleHandle = this.deps.play(`${convertFileSrc(path)}?${Date.now()}`, {
      playing: () => {
        if (current()) this.set({ sample: { voice, loading: false } });
      },
      ended: () => {
        if (current()) this.stopSample();
      },
      failed,
    });
  }

  // ---- Renaming.

  startRename(): void {
    if (this.state.info) this.set({ renaming: true, renameText: this.state.info.name });
  }

  cancelRename(): void {
    this.set({ renaming: false, renameText: '' });
  }

  renameInput(value: string): void {
    this.state = { ...this.state, renameText: value };
  }

  async submitRename(value: string = this.state.renameText): Promise<void> {
    const { character, info } = this.state;
    if (!character || !info) return;
    const name = clipName(value);
    if (name === '') {
      this.host.notify(playerCopy('nameRequired'), 'error');
      return;
    }
    this.set({ renaming: false, renameText: '' });
    if (name === info.name) return;
    this.set({ info: { ...info, name } });
    try {
      await invoke('rename_character', { character, name });
    } catch (error) {
      if (!this.shown(character)) return;
      const shownInfo = this.state.info;
      if (shownInfo?.name === name) this.set({ info: { ...shownInfo, name: info.name } });
      this.host.notify(playerCopy('saveFailed'), 'error');
      this.warn('rename_failed', character, { error: errorMessage(error) });
    }
  }

  // ---- The persona editor.

  openEditor(style?: string): void {
    const { persona } = this.state;
    if (!persona) return;
    this.editors += 1;
    this.set({
      editor: {
        serial: this.editors,
        style: style ?? persona.talkStyle,
        custom: copyCustom(persona.custom),
        truncated: [],
        busy: null,
        fill: 0,
      },
    });
  }

  private setEditor(serial: number, change: Partial<EditorDraft>): void {
    const editor = this.state.editor;
    if (editor?.serial === serial) this.set({ editor: { ...editor, ...change } });
  }

  closeEditor(): void {
    if (this.state.editor && this.state.editor.busy === null) this.set({ editor: null });
  }

  editText(key: TextKey, value: string): void {
    const editor = this.state.editor;
    if (editor) this.setEditor(editor.serial, { custom: { ...editor.custom, [key]: value } });
  }

  editExample(index: number, side: 'user' | 'her', value: string): void {
    const editor = this.state.editor;
    if (!editor || !editor.custom.examples[index]) return;
    const examples = editor.custom.examples.map((pair, i) => (i === index ? { ...pair, [side]: value } : pair));
    this.setEditor(editor.serial, { custom: { ...editor.custom, examples } });
  }

  addExample(): void {
    const editor = this.state.editor;
    if (!editor || editor.custom.examples.length >= PERSONA_LIMITS.examples) return;
    const examples = [...editor.custom.examples, { user: '', her: '' }];
    this.setEditor(editor.serial, { custom: { ...editor.custom, examples } });
  }

  // The block's mark goes with the pair; the marks of single fields stay.
  // The pairs after it move up, so the fields take their texts again.
  removeExample(index: number): void {
    const editor = this.state.editor;
    if (!editor) return;
    const examples = editor.custom.examples.filter((_, i) => i !== index);
    this.setEditor(editor.serial, {
      custom: { ...editor.custom, examples },
      truncated: editor.truncated.filter((key) => key !== 'examples'),
      fill: editor.fill + 1,
    });
  }

  clearEditor(): void {
    const editor = this.state.editor;
    if (!editor || editor.busy !== null) return;
    const style = editor.style === CUSTOM_TALK_STYLE ? plainTalkStyle(this.state.talkStyles) : editor.style;
    this.setEditor(editor.serial, { custom: emptyPersonaCustom(), truncated: [], style, fill: editor.fill + 1 });
  }

  async importCard(): Promise<void> {
    const { editor, character } = this.state;
    if (!editor || editor.busy !== null || !character) return;
    const serial = editor.serial;
    const same = () => this.shown(character) && this.state.editor?.serial === serial;
    this.setEditor(serial, { busy: 'import' });
    let answer: unknown;
    try {
      answer = await invoke('import_persona_card', { character });
    } catch (error) {
      const message = errorMessage(error);
      this.warn('persona_import_failed', character, { error: message });
      if (!same()) return;
      const general = playerCopy(message.includes('unknown_card') ? 'persona.custom.import.unknown' : 'persona.custom.import.failed');
      this.host.notify(reasonOr(message, general), 'error');
      this.setEditor(serial, { busy: null });
      return;
    }
    if (!same()) return;
    if (answer === null || answer === undefined) {
      this.setEditor(serial, { busy: null });
      return;
    }
    const card = isRecord(answer) ? answer : {};
    const custom = clipPersonaCustom(card.custom);
    if (custom.speech.trim() === '') custom.speech = clipCodePoints(firstParagraph(custom.personality), PERSONA_LIMITS.speech);
    const truncated = Array.isArray(card.truncated) ? card.truncated.filter((k): k is string => typeof k === 'string') : [];
    const fill = (this.state.editor?.fill ?? 0) + 1;
    this.setEditor(serial, { custom, style: CUSTOM_TALK_STYLE, truncated, busy: null, fill });
  }

  async saveEditor(): Promise<void> {
    const { editor, character, persona } = this.state;
    if (!editor || editor.busy !== null || !character || !persona) return;
    const custom = trimPersonaCustom(editor.custom);
    if (editor.style === CUSTOM_TALK_STYLE && custom.speech === '') return;
    const next: Persona = { ...persona, talkStyle: editor.style, custom };
    const serial = editor.serial;
    this.setEditor(serial, { busy: 'save' });
    try {
      await invoke('save_persona', { character, persona: next });
    } catch (error) {
      this.warn('persona_save_failed', character, { error: errorMessage(error) });
      if (!this.shown(character) || this.state.editor?.serial !== serial) return;
      this.setEditor(serial, { busy: null });
      this.host.notify(playerCopy('saveFailed'), 'error');
      return;
    }
    if (!this.shown(character)) return;
    this.set({ persona: next, editor: this.state.editor?.serial === serial ? null : this.state.editor });
  }

  // ---- Devices.

  async loadDevices(): Promise<void> {
    try {
      const devices = readDevices(await invoke('devices'));
      if (!devices) throw new Error('the device list has another shape');
      this.set({ devices, devicesFailed: false });
    } catch (error) {
      this.warn('devices_failed', null, { error: errorMessage(error) });
      this.set({ devicesFailed: this.state.devices === null });
    }
  }

  // The first press asks; a second press on the same device removes it.
  async removeDevice(id: string): Promise<void> {
    const { devices, pendingRemoval } = this.state;
    if (pendingRemoval !== id) {
      this.set({ pendingRemoval: id });
      return;
    }
    this.set({ pendingRemoval: null });
    if (!devices) return;
    this.set({ devices: { ...devices, list: devices.list.filter((d) => d.id !== id) } });
    try {
      await invoke('remove_device', { device: id });
    } catch (error) {
      this.set({ devices });
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      this.warn('device_remove_failed', null, { error: errorMessage(error) });
    }
  }

  async sendFiles(target: string): Promise<void> {
    try {
      const files = await invoke('pick_drop_files');
      if (!Array.isArray(files)) return;
      const paths = files.filter((f): f is string => typeof f === 'string');
      if (paths.length > 0) await invoke('send_drop', { files: paths, target });
    } catch (error) {
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      this.warn('device_send_file_failed', null, { error: errorMessage(error) });
    }
  }

  async getApp(): Promise<void> {
    try {
      await invoke('open_website');
    } catch (error) {
      this.host.notify(reasonOr(error, playerCopy('game.operationFailed')), 'error');
      this.warn('open_website_failed', null, { error: errorMessage(error) });
    }
  }

  // A send's progress: its outcome stays shown for a while after the last
  // word of it.
  onDropProgress(progress: Pick<DropProgress, 'target' | 'state'>): void {
    if (this.disposed || typeof progress.target !== 'string') return;
    const { target } = progress;
    const timer = this.sendTimers.get(target);
    if (timer !== undefined) clearTimeout(timer);
    this.sendTimers.delete(target);
    const sends = { ...this.state.sends };
    if (progress.state === 'cancelled') delete sends[target];
    else sends[target] = progress.state === 'done' ? 'sent' : progress.state === 'failed' ? 'failed' : 'sending';
    const state = sends[target];
    if (state === 'sent' || state === 'failed') {
      this.sendTimers.set(
        target,
        setTimeout(() => {
          this.sendTimers.delete(target);
          const rest = { ...this.state.sends };
          delete rest[target];
          this.set({ sends: rest });
        }, SEND_STATE_MS),
      );
    }
    this.set({ sends });
  }
}
