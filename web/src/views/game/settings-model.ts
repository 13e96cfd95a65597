// The settings page's state: the saved preferences and the edited copy, the
// names and the content level, the shortcut being captured and the armed
// sign-out. Every save (preferences, names, content level) runs on one chain
// in the order asked for, and a failed save puts the saved values back
// before the next one is sent, so a later save never carries a refused
// value. The component only draws it.
import { errorMessage } from '../../player-errors';
import type { CursorImages, CursorStyle } from '../../widgets/pet-cursor';

export const NAME_LIMIT = 40;

export type ShortcutField = 'summonShortcut' | 'captureShortcut';
export type Settings = Record<string, unknown>;
export interface Names {
  nickname: string;
  familyName: string;
}
export interface ContentLevel {
  level: number;
  max: number;
}

export interface SettingsPorts {
  load(): Promise<unknown>;
  save(settings: Settings): Promise<unknown>;
  contentLevel(): Promise<unknown>;
  setContentLevel(level: number): Promise<unknown>;
  names(): Promise<unknown>;
  saveNames(names: Names): Promise<unknown>;
  signOut(): Promise<unknown>;
  // A toast with this text.
  failed(text: string): void;
  // The load failed: the `settingsLoadFailed` toast.
  loadFailed(error: string): void;
  // The text of `nameRequired`.
  nameRequired(): string;
  warn(event: string, error: string): void;
}

const MODIFIERS: [keyof KeyboardEventLike, string][] = [
  ['metaKey', 'Cmd'],
  ['ctrlKey', 'Ctrl'],
  ['altKey', 'Alt'],
  ['shiftKey', 'Shift'],
];

export interface KeyboardEventLike {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The shortcut text of a key press, or null: at least two modifiers and a
// letter, a digit, F1 to F12, Space or Enter.
export function shortcutFromKey(event: KeyboardEventLike): string | null {
  const held = MODIFIERS.filter(([flag]) => event[flag] === true).map(([, name]) => name);
  if (held.length < 2) return null;
  let key: string | null = null;
  if (/^Key[A-Z]$/.test(event.code)) key = event.code.slice(3);
  else if (/^Digit[0-9]$/.test(event.code)) key = event.code.slice(5);
  else if (/^F([1-9]|1[0-2])$/.test(event.code) || event.code === 'Space' || event.code === 'Enter') key = event.code;
  return key === null ? null : [...held, key].join('+');
}

// "Ctrl+Shift+K" as shown: "Ctrl + Shift + K".
export function shortcutLabel(text: string): string {
  return text.split('+').join(' + ');
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function readNames(v: unknown): Names | null {
  if (!isObject(v) || typeof v.nickname !== 'string') return null;
  return { nickname: v.nickname, familyName: typeof v.familyName === 'string' ? v.familyName : '' };
}

function readLevel(v: unknown): ContentLevel | null {
  if (!isObject(v) || !Number.isInteger(v.level) || !Number.isInteger(v.max)) return null;
  return { level: v.level as number, max: v.max as number };
}

// One pointer option of the settings page: its label key, its preview
// picture and, once made, the hover and pressed pointers it tries on.
export interface CursorOption {
  style: CursorStyle;
  label: `settings.cursor${string}`;
  preview: string | null;
  trial: CursorImages | null;
}

export interface CursorSources {
  preview(style: CursorStyle): string | null;
  images(style: Exclude<CursorStyle, 'system'>): Promise<CursorImages>;
  // `player`/`pet_cursor_failed` {error} at warn.
  failed(error: string): void;
}

// The options without their pointers: the system pointer has no preview (the
// page draws a plain arrow), and a preview that cannot be made leaves its
// option without one.
export function cursorOptions(styles: readonly CursorStyle[], sources: CursorSources): CursorOption[] {
  return styles.map((style) => {
    let preview: string | null = null;
    try {
      preview = sources.preview(style);
    } catch (error) {
      sources.failed(errorMessage(error));
    }
    const label = `settings.cursor${style.charAt(0).toUpperCase()}${style.slice(1)}` as const;
    return { style, label, preview, trial: null };
  });
}

// Each option but the system pointer with the pointers it tries on while
// hovered and pressed; one that cannot be made is logged and stays without.
export async function withCursorTrials(options: CursorOption[], sources: CursorSources): Promise<CursorOption[]> {
  return Promise.all(
    options.map(async (option) => {
      if (option.style === 'system') return option;
      try {
        return { ...option, trial: await sources.images(option.style) };
      } catch (error) {
        sources.failed(errorMessage(error));
        return option;
      }
    }),
  );
}

export interface SettingsState {
  saved: Settings | null;
  edited: Settings | null;
  capturing: ShortcutField | null;
  signOutArmed: boolean;
  names: Names | null;
  editedNames: Names | null;
  contentLevel: ContentLevel | null;
  active: boolean;
  // Between opening and the last of the page's loads answering; the page
  // keeps moving while it is set.
  loading: boolean;
}

type Listener = () => void;

export class SettingsModel {
  state: SettingsState = {
    saved: null,
    edited: null,
    capturing: null,
    signOutArmed: false,
    names: null,
    editedNames: null,
    contentLevel: null,
    active: false,
    loading: false,
  };
  private generation = 0;
  private chain: Promise<void> = Promise.resolve();
  private listeners = new Set<Listener>();

  constructor(private readonly ports: SettingsPorts) {}

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<SettingsState>): void {
    this.state = { ...this.state, ...change };
    for (const l of this.listeners) l();
  }

  // Runs `step` after every save asked for before it; the promise ends with it.
  private queue(step: () => Promise<void>): Promise<void> {
    this.chain = this.chain.then(step, step);
    return this.chain;
  }

  async opened(): Promise<void> {
    const generation = ++this.generation;
    this.set({ active: true, loading: true });
    const settled = () => generation === this.generation && this.set({ loading: false });
    let saved: unknown;
    try {
      saved = await this.ports.load();
    } catch (error) {
      if (generation === this.generation) this.ports.loadFailed(errorMessage(error));
      settled();
      return;
    }
    if (generation !== this.generation) return;
    if (!isObject(saved)) {
      settled();
      return;
    }
    const names = this.state.names;
    this.set({
      saved,
      edited: { ...saved },
      editedNames: names ? { ...names } : null,
      capturing: null,
      signOutArmed: false,
    });
    const level = this.ports.contentLevel().then(
      (answer) => generation === this.generation && this.set({ contentLevel: readLevel(answer) }),
      (error: unknown) => this.ports.warn('content_level_failed', errorMessage(error)),
    );
    const known = names
      ? Promise.resolve()
      : this.ports.names().then(
          (answer) => {
            const read = readNames(answer);
            if (generation === this.generation && read) this.set({ names: read, editedNames: { ...read } });
          },
          () => undefined,
        );
    await Promise.all([level, known]);
    settled();
  }

  closed(): Promise<void> {
    this.generation += 1;
    this.set({ active: false, capturing: null, signOutArmed: false, loading: false });
    return this.saveNames();
  }

  // An input changed the edited copy; nothing is saved yet.
  edit(field: string, value: unknown): void {
    if (this.state.edited) this.set({ edited: { ...this.state.edited, [field]: value } });
  }

  editName(field: keyof Names, value: string): void {
    if (this.state.editedNames) this.set({ editedNames: { ...this.state.editedNames, [field]: value } });
  }

  // Sends the edited copy whole, after the saves before it.
  saveSettings(): Promise<void> {
    return this.queue(async () => {
      const edited = this.state.edited;
      if (!edited) return;
      try {
        const answer = await this.ports.save(edited);
        if (isObject(answer)) this.set({ saved: answer });
      } catch (error) {
        this.ports.failed(errorMessage(error));
        if (this.state.saved) this.set({ edited: { ...this.state.saved } });
      }
    });
  }

  saveNames(): Promise<void> {
    return this.queue(async () => {
      const { names, editedNames } = this.state;
      if (!names || !editedNames) return;
      const wanted = { nickname: editedNames.nickname.trim(), familyName: editedNames.familyName.trim() };
      if (wanted.nickname === names.nickname && wanted.familyName === names.familyName) return;
      try {
        if (wanted.nickname === '') throw new Error(this.ports.nameRequired());
        const answer = readNames(await this.ports.saveNames(wanted));
        const kept = answer ?? wanted;
        // What was typed meanwhile in a field stays; a field still holding
        // what was sent shows what was kept.
        const now = this.state.editedNames ?? wanted;
        const shown = (field: keyof Names) => (now[field].trim() === wanted[field] ? kept[field] : now[field]);
        this.set({ names: kept, editedNames: { nickname: shown('nickname'), familyName: shown('familyName') } });
      } catch (error) {
        this.ports.failed(errorMessage(error));
        this.set({ editedNames: { ...names } });
      }
    });
  }

  chooseLevel(level: number): Promise<void> {
    if (this.state.contentLevel?.level === level) return Promise.resolve();
    return this.queue(async () => {
      try {
        const answer = readLevel(await this.ports.setContentLevel(level));
        if (answer) this.set({ contentLevel: answer });
      } catch (error) {
        this.ports.failed(errorMessage(error));
      }
    });
  }

  capture(field: ShortcutField): void {
    this.set({ capturing: field });
  }

  // A key press while capturing: true when the page takes it. Escape ends
  // the capture; an accepted combination becomes the shortcut and is saved.
  captureKey(event: KeyboardEventLike & { key: string }): boolean {
    const field = this.state.capturing;
    if (!field) return false;
    if (event.key === 'Escape') {
      this.set({ capturing: null });
      return true;
    }
    const shortcut = shortcutFromKey(event);
    if (shortcut === null) return true;
    this.set({ capturing: null });
    this.edit(field, shortcut);
    void this.saveSettings();
    return true;
  }

  async signOut(): Promise<void> {
    if (!this.state.signOutArmed) {
      this.set({ signOutArmed: true });
      return;
    }
    try {
      await this.ports.signOut();
    } catch (error) {
      this.set({ signOutArmed: false });
      this.ports.failed(errorMessage(error));
    }
  }
}
