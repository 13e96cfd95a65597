// The creation studio's state: the player's own creations, the form of a
// new draft, and the studio of one creation with its five tabs. The studio
// keeps no creation of its own: every change is a creation command, and
// each command that changes a creation answers with the whole new record,
// which replaces the one shown. One action runs at a time (`busy`); a
// generation keeps its request id until the service answered, so a retry
// after a lost answer is recognised as the same request. While a creation
// is open a timer reads it again as long as something is being generated.
// Answers for a creation no longer open are dropped.
import { convertFileSrc, invoke } from '../../bridge';
import type { GameSnapshot } from '../../bridge-map';
import { currentLocale, playerCopy } from '../../i18n';
import { newRequestId } from '../../identifiers';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { clipName, codePointLength } from '../onboarding/rules';
import { Held, type HeldHost } from './held-state';
import type { PlaySample, SampleHandle } from './her-model';
import { creationErrorText, isServiceCode, studioCopy } from './studio-copy';
import {
  defaultPreset,
  generationRunning,
  hasVoice,
  lookKey,
  profileComplete,
  readActions,
  readAge,
  readCreation,
  readCreations,
  readOptions,
  refKey,
  secondsRange,
  thumbnailOf,
  thumbnailSheet,
  type Action,
  type ActionOptions,
  type Creation,
  type Framing,
  type Gender,
  type IdleMode,
  type Model,
  type Sheet,
  type Style,
  type Tab,
  type Trigger,
} from './studio-record';

export const POLL_MS = 3_000;
export const ACTION_NAME_LIMIT = 24;
export const INTENT_RANGE = [4, 500] as const;
export const LINE_LIMIT = 200;
// Pictures and audio files given to a generated action, in MB.
export const REFERENCE_FILE_MB = 10;

export interface NewForm {
  name: string;
  gender: Gender;
  age: string;
  style: Style;
  framing: Framing;
  rating: number;
}
export interface LookForm {
  appearance: string;
  style: Style;
  framing: Framing;
}
export interface DraftForm {
  name: string;
  gender: Gender;
  age: string;
  rating: number;
  description: string;
  personality: string;
}
export interface BriefForm {
  name: string;
  personality: string;
  speech: string;
  background: string;
  opening: string;
}
export interface EditForm {
  name: string;
  description: string;
  persona: string;
  baseOutfit: string;
  rating: number;
}
export interface Picked {
  fileId: string;
  filename: string;
}
export interface ActionForm {
  // Tells one opening of the form from the next.
  serial: number;
  trigger: Trigger;
  name: string;
  source: 'generate' | 'upload';
  upload: Picked | null;
  model: string;
  preset: string;
  option: string;
  seconds: string;
  images: Picked[];
  audios: Picked[];
  intent: string;
  line: string;
  advanced: boolean;
}
export type Review =
  | { serial: number; kind: 'idle'; title: string; candidate: string; address: string | null }
  | { serial: number; kind: 'action'; title: string; address: string; line: string }
  | { serial: number; kind: 'zoom'; title: string; src: string };
type NewReview = Review extends infer R ? (R extends Review ? Omit<R, 'serial'> : never) : never;
export type ProfileMode = 'view' | 'edit' | 'organize';

export interface StudioState {
  list: Creation[] | null;
  listFailed: boolean;
  listSince: number;
  open: string | null;
  record: Creation | null;
  recordFailed: boolean;
  recordSince: number;
  tab: Tab;
  busy: string | null;
  // Image addresses by cache key; the empty text while one is fetched.
  images: Readonly<Record<string, string>>;
  // Picture addresses of the service that the page could not load: a
  // creation's own picture that failed gives way to its looks.
  brokenPictures: readonly string[];
  maxRating: number;
  snapshot: GameSnapshot | null;
  newForm: NewForm;
  look: LookForm;
  draft: DraftForm;
  brief: BriefForm;
  edit: EditForm;
  // Grows each time the forms took a record's values: their fields show them.
  fill: number;
  profileMode: ProfileMode;
  sheetConfirm: string | null;
  deleteConfirm: string | null;
  idleConfirm: string | null;
  idleMode: IdleMode;
  actions: Action[] | null;
  actionsFailed: boolean;
  options: ActionOptions | null;
  actionTab: Trigger;
  actionForm: ActionForm | null;
  renaming: { id: string; name: string } | null;
  actionConfirm: string | null;
  sample: string | null;
  review: Review | null;
}

const emptyLook: LookForm = { appearance: '', style: 'realistic', framing: 'half' };
const emptyDraft: DraftForm = { name: '', gender: 'female', age: '22', rating: 0, description: '', personality: '' };
const emptyBrief: BriefForm = { name: '', personality: '', speech: '', background: '', opening: '' };
const emptyEdit: EditForm = { name: '', description: '', persona: '', baseOutfit: '', rating: 0 };

// What belongs to the creation open, put back when another opens.
const PER_CREATION = {
  profileMode: 'view',
  idleConfirm: null,
  actions: null,
  actionsFailed: false,
  actionForm: null,
  renaming: null,
  actionConfirm: null,
  sheetConfirm: null,
  deleteConfirm: null,
  review: null,
} satisfies Partial<StudioState>;

export const initialStudio: StudioState = {
  ...PER_CREATION,
  list: null,
  listFailed: false,
  listSince: 0,
  open: null,
  record: null,
  recordFailed: false,
  recordSince: 0,
  tab: 'look',
  busy: null,
  images: {},
  brokenPictures: [],
  maxRating: 0,
  snapshot: null,
  newForm: { name: '', gender: 'female', age: '22', style: 'realistic', framing: 'half', rating: 0 },
  look: emptyLook,
  draft: emptyDraft,
  brief: emptyBrief,
  edit: emptyEdit,
  fill: 0,
  idleMode: 'random',
  options: null,
  actionTab: 'menu',
  sample: null,
};

export interface StudioHost extends HeldHost<StudioState> {
  // Makes the character the companion (the page's own flow).
  choose(character: string): void;
  // The community listing may have changed.
  listingChanged(): void;
}

export interface StudioDeps {
  play: PlaySample;
  // The page clock of the waiting placeholders.
  now(): number;
}

// A generation's request id, kept from the first send until the service
// answered: a retry after a transport failure sends the same id.
class KeptIds {
  private readonly ids = new Map<string, string>();

  take(key: string): string {
    const id = this.ids.get(key) ?? newRequestId();
    this.ids.set(key, id);
    return id;
  }

  drop(key: string): void {
    this.ids.delete(key);
  }

  async send<T>(key: string, task: (requestId: string) => Promise<T>): Promise<T> {
    const requestId = this.take(key);
    try {
      const answer = await task(requestId);
      this.drop(key);
      return answer;
    } catch (error) {
      if (isServiceCode(errorMessage(error))) this.drop(key);
      throw error;
    }
  }
}

export type StudioField =
  | 'create-name'
  | 'create-age'
  | 'look-appearance'
  | 'draft-name'
  | 'draft-age'
  | 'draft-description'
  | 'draft-personality'
  | 'brief-name'
  | 'brief-personality'
  | 'brief-speech'
  | 'brief-background'
  | 'brief-opening'
  | 'edit-name'
  | 'edit-description'
  | 'edit-persona'
  | 'edit-outfit'
  | 'action-name'
  | 'action-seconds'
  | 'action-intent'
  | 'action-line'
  | 'action-rename';

const FIELDS: Record<StudioField, [form: 'newForm' | 'look' | 'draft' | 'brief' | 'edit', key: string] | null> = {
  'create-name': ['newForm', 'name'],
  'create-age': ['newForm', 'age'],
  'look-appearance': ['look', 'appearance'],
  'draft-name': ['draft', 'name'],
  'draft-age': ['draft', 'age'],
  'draft-description': ['draft', 'description'],
  'draft-personality': ['draft', 'personality'],
  'brief-name': ['brief', 'name'],
  'brief-personality': ['brief', 'personality'],
  'brief-speech': ['brief', 'speech'],
  'brief-background': ['brief', 'background'],
  'brief-opening': ['brief', 'opening'],
  'edit-name': ['edit', 'name'],
  'edit-description': ['edit', 'description'],
  'edit-persona': ['edit', 'persona'],
  'edit-outfit': ['edit', 'baseOutfit'],
  'action-name': null,
  'action-seconds': null,
  'action-intent': null,
  'action-line': null,
  'action-rename': null,
};

const ACTION_FIELDS = {
  'action-name': 'name',
  'action-seconds': 'seconds',
  'action-intent': 'intent',
  'action-line': 'line',
} as const;

// The voices offered: the creation's own, else the companion rules' voices
// of the creation's gender, each once, in their order.
// Why a creation cannot be deleted, when it cannot: somebody has chatted
// with her, or she is the companion on the desktop (deleting her would
// leave a character there that no longer exists).
export function deleteRefusal(c: Creation, snapshot: GameSnapshot | null): string | null {
  if (c.talked) return 'community.studio.deleteHasHistory';
  if (snapshot?.characterId === c.id) return 'community.studio.deleteCurrent';
  return null;
}

export function offeredVoices(record: Creation, snapshot: GameSnapshot | null): string[] {
  if (record.voices.length > 0) return record.voices;
  const rules = snapshot?.companion.rules;
  const voices = typeof rules === 'object' && rules !== null ? (rules as { voices?: unknown }).voices : null;
  const ids: string[] = [];
  for (const voice of Array.isArray(voices) ? voices : []) {
    if (typeof voice !== 'object' || voice === null) continue;
    const { id, gender } = voice as { id?: unknown; gender?: unknown };
    if (typeof id === 'string' && id !== '' && gender === record.gender && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

// The number of actions counted against the limit: every trigger but the
// double click, failed ones left out.
export function countedActions(actions: readonly Action[]): number {
  return actions.filter((a) => a.trigger !== 'double_click' && a.state !== 'failed').length;
}

export function atActionLimit(state: Pick<StudioState, 'options' | 'actions'>): boolean {
  return !!state.options && countedActions(state.actions ?? []) >= state.options.maxActions;
}

export function formModel(state: Pick<StudioState, 'options'>, form: ActionForm | null): Model | null {
  return state.options?.models.find((m) => m.name === form?.model) ?? null;
}

const clamp = (value: number, [low, high]: [number, number]) => Math.min(high, Math.max(low, value));

export class StudioModel extends Held<StudioState> {
  private readonly lookIds = new KeptIds();
  private readonly idleIds = new KeptIds();
  private readonly actionIds = new KeptIds();
  private poll: ReturnType<typeof setInterval> | null = null;
  // The creation whose record is being read: a second read of it waits for
  // that one, while opening another creation reads that one at once.
  private loading: string | null = null;
  private sampleHandle: SampleHandle | null = null;
  private serial = 0;
  // Marks that the forms took the values of a record of the open creation.
  private taken = { look: false, draft: false, brief: false };

  constructor(
    host: StudioHost,
    private readonly deps: StudioDeps,
  ) {
    super(initialStudio, host);
  }

  private get studioHost(): StudioHost {
    return this.host as StudioHost;
  }

  override dispose(): void {
    this.closed();
    super.dispose();
  }

  // ---- hooks of the hosting page ----

  update(snapshot: GameSnapshot): void {
    const before = this.state.snapshot?.characterId;
    this.set({ snapshot });
    const record = this.state.record;
    if (snapshot.characterId !== before && record && snapshot.characterId === record.id && !record.talked) {
      void this.loadOpen();
    }
  }

  opened(): void {
    void this.loadMaxRating();
    if (this.state.open && this.state.open !== 'new') {
      void this.loadOpen();
      this.startPolling();
    } else {
      void this.loadList();
    }
  }

  closed(): void {
    this.stopPolling();
    this.stopSample();
    if (this.state.review) this.set({ review: null });
  }

  refresh(): void {
    void this.loadOpen();
    void this.loadList();
  }

  // ---- the shared rules ----

  private async run(action: string, task: () => Promise<void>): Promise<void> {
    if (this.state.busy) return;
    this.set({ busy: action });
    try {
      await task();
    } catch (error) {
      const text = errorMessage(error);
      this.host.notify(creationErrorText(text), 'error');
      logEvent('app', 'creation_action_failed', this.openId(), { action, error: text }, 'warn');
      void this.loadOpen();
    } finally {
      this.set({ busy: null });
    }
  }

  private openId(): string | null {
    const open = this.state.open;
    return open && open !== 'new' ? open : null;
  }

  private startPolling(): void {
    this.stopPolling();
    this.poll = setInterval(() => {
      const { record, actions } = this.state;
      if (record && generationRunning(record)) void this.loadOpen();
      if (actions?.some((a) => a.state === 'working')) void this.loadActions();
    }, POLL_MS);
  }

  private stopPolling(): void {
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
  }

  private resetPerCreation(): void {
    this.taken = { look: false, draft: false, brief: false };
    this.set({ ...PER_CREATION });
  }

  private async loadMaxRating(): Promise<void> {
    try {
      const answer = (await invoke('content_level')) as { max?: unknown } | null;
      const max = answer?.max;
      if (typeof max === 'number' && Number.isInteger(max)) this.set({ maxRating: Math.min(2, Math.max(0, max)) });
    } catch (error) {
      logEvent('app', 'content_level_failed', null, { error: errorMessage(error) }, 'warn');
    }
  }

  async loadList(): Promise<void> {
    if (this.state.list === null && !this.state.listFailed) this.set({ listSince: this.deps.now() });
    if (this.state.listFailed) this.set({ listFailed: false });
    try {
      const list = readCreations(await invoke('creations'));
      this.set({ list, listFailed: false });
      for (const creation of list) this.fetchThumbnail(creation);
    } catch (error) {
      this.set({ listFailed: true, listSince: this.deps.now() });
      logEvent('app', 'creations_failed', null, { error: errorMessage(error) }, 'warn');
    }
  }

  async loadOpen(): Promise<void> {
    const id = this.openId();
    if (!id || this.loading === id) return;
    if (!this.state.record && this.state.recordFailed) this.set({ recordFailed: false, recordSince: this.deps.now() });
    this.loading = id;
    try {
      const record = readCreation(await invoke('creation', { creation: id }));
      if (!record) throw new Error('the creation answer is not a creation');
      this.apply(record);
    } catch (error) {
      if (this.state.open === id && !this.state.record) this.set({ recordFailed: true, recordSince: this.deps.now() });
      logEvent('app', 'creation_failed', id, { error: errorMessage(error) }, 'warn');
    } finally {
      if (this.loading === id) this.loading = null;
    }
  }

  // Shows a record of the open creation; the forms take its values the
  // first time only, so a form being edited is not overwritten.
  apply(record: Creation): void {
    if (record.id !== this.state.open) return;
    const change: Partial<StudioState> = { record, recordFailed: false };
    let filled = false;
    if (!this.taken.look) {
      change.look = { appearance: record.appearance, style: record.style, framing: record.framing };
      this.taken.look = filled = true;
    }
    if (!this.taken.draft) {
      change.draft = {
        name: record.name,
        gender: record.gender,
        age: record.age === null ? '22' : String(record.age),
        rating: record.rating,
        description: record.description,
        personality: record.personality,
      };
      this.taken.draft = filled = true;
    }
    if (!this.taken.brief) {
      change.brief = {
        name: record.name,
        personality: record.personality,
        speech: record.profile?.voice ?? '',
        background: record.profile?.scenario ?? '',
        opening: record.profile?.firstMes ?? '',
      };
      this.taken.brief = filled = true;
    }
    if (filled) change.fill = this.state.fill + 1;
    this.set(change);
    this.fetchImages(record);
    if (record.registered && record.idles.length > 0 && this.state.actions === null && !this.state.actionsFailed) {
      void this.loadActions();
    }
  }

  private forgetImage(key: string): void {
    const { [key]: _gone, ...rest } = this.state.images;
    this.set({ images: rest });
  }

  // Each image is fetched once; one that failed is forgotten, so that the
  // next record applied fetches it again.
  private async fetchImage(key: string, fetch: () => Promise<unknown>, failure: string, creation: string): Promise<void> {
    if (key in this.state.images) return;
    this.set({ images: { ...this.state.images, [key]: '' } });
    try {
      const address = await fetch();
      if (typeof address !== 'string' || address === '') throw new Error('the image answer is not an address');
      this.set({ images: { ...this.state.images, [key]: address } });
    } catch (error) {
      this.forgetImage(key);
      logEvent('app', failure, creation, { error: errorMessage(error) }, 'warn');
    }
  }

  private fetchReference(creation: string, file: string): void {
    void this.fetchImage(refKey(creation, file), () => invoke('creation_reference_image', { creation, file }), 'creation_ref_image_failed', creation);
  }

  // A look's picture: its cut-out when it has one.
  private fetchLook(creation: string, sheet: Sheet): void {
    const cutout = sheet.cutoutFileId !== null;
    void this.fetchImage(
      lookKey(sheet),
      () => invoke('creation_image', { creation, kind: 'look', sheet: sheet.id, cutout }),
      'look_image_failed',
      creation,
    );
  }

  private fetchImages(record: Creation): void {
    for (const file of record.references) this.fetchReference(record.id, file);
    for (const sheet of record.sheets) if (sheet.fileId) this.fetchLook(record.id, sheet);
  }

  private fetchThumbnail(creation: Creation): void {
    if (creation.pictureUrl) return;
    const sheet = thumbnailSheet(creation);
    if (sheet) {
      this.fetchLook(creation.id, sheet);
    } else if (creation.references[0]) {
      this.fetchReference(creation.id, creation.references[0]);
    }
  }

  // The address of a creation's picture, once there is one.
  thumbnail(creation: Creation): string | null {
    const from = thumbnailOf(creation, this.state.brokenPictures);
    if (!from) return null;
    return 'url' in from ? from.url : this.state.images[from.cache] || null;
  }

  // A picture the page failed to load; only a creation's own address is
  // noted (a cached look that fails is fetched again by its own path).
  pictureFailed(src: string): void {
    const { record, list, brokenPictures } = this.state;
    if (brokenPictures.includes(src)) return;
    if ([record, ...(list ?? [])].some((c) => c?.pictureUrl === src)) this.set({ brokenPictures: [...brokenPictures, src] });
  }

  // ---- screens ----

  openCreation(id: string, tab: Tab = 'look'): void {
    this.stopSample();
    this.resetPerCreation();
    this.set({ open: id, record: null, recordFailed: false, recordSince: this.deps.now(), tab });
    void this.loadOpen();
    this.startPolling();
  }

  back(): void {
    this.stopPolling();
    this.stopSample();
    this.resetPerCreation();
    this.set({ open: null, record: null });
    void this.loadList();
  }

  retryView(): void {
    void this.loadOpen();
  }

  retryList(): void {
    void this.loadList();
  }

  newCreation(): void {
    this.stopPolling();
    this.set({ open: 'new', record: null, deleteConfirm: null });
  }

  input(field: StudioField, value: string): void {
    const place = FIELDS[field];
    if (place) {
      const [form, key] = place;
      this.set({ [form]: { ...this.state[form], [key]: value } } as Partial<StudioState>);
      return;
    }
    if (field === 'action-rename') {
      if (this.state.renaming) this.set({ renaming: { ...this.state.renaming, name: value } });
    } else if (field in ACTION_FIELDS) {
      this.changeForm({ [ACTION_FIELDS[field as keyof typeof ACTION_FIELDS]]: value });
    }
  }

  setNewForm(change: Partial<NewForm>): void {
    this.set({ newForm: { ...this.state.newForm, ...change } });
  }

  async saveNew(): Promise<void> {
    const form = this.state.newForm;
    const age = readAge(form.age);
    if (age === null) {
      this.host.notify(studioCopy('community.make.formInvalid'), 'error');
      return;
    }
    const rating = Math.min(form.rating, this.state.maxRating);
    await this.run('save-new', async () => {
      const record = readCreation(
        await invoke('creation_save', {
          draft: {
            name: clipName(form.name),
            gender: form.gender,
            style: form.style,
            framing: form.framing,
            age,
            rating,
            description: '',
            appearance: '',
            personality: '',
            locale: currentLocale(),
          },
        }),
      );
      if (!record) throw new Error('the saved draft is not a creation');
      this.setNewForm({ name: '', age: '22', rating });
      this.resetPerCreation();
      this.set({ open: record.id, record: null, recordFailed: false, tab: 'look' });
      this.apply(record);
      this.startPolling();
    });
  }

  showTab(tab: Tab): void {
    this.set({ tab, sheetConfirm: null });
    const record = this.state.record;
    if (tab === 'actions' && record?.registered && this.state.actions === null && !this.state.actionsFailed) {
      void this.loadActions();
    }
  }

  // Runs a command that answers with the open creation's new record; the
  // forms named in `retake` take that record's values.
  private async change(
    action: string,
    task: (creation: string) => Promise<unknown>,
    after?: (record: Creation) => void,
    retake: readonly ('draft' | 'brief')[] = [],
  ): Promise<void> {
    const creation = this.openId();
    if (!creation) return;
    await this.run(action, async () => {
      const answer = await task(creation);
      if (answer === null) return;
      const record = readCreation(answer);
      if (!record) throw new Error('the answer is not a creation');
      for (const form of retake) this.taken[form] = false;
      this.apply(record);
      after?.(record);
    });
  }

  async finish(): Promise<void> {
    if (!this.state.record?.ready) return;
    await this.change('finish', (creation) => invoke('creation_finish', { creation }), () =>
      this.host.notify(studioCopy('community.make.finished'), 'info'),
    );
  }

  async setListed(listed: boolean): Promise<void> {
    await this.change('listing', (creation) => invoke('creation_listing', { creation, listed }), () => {
      this.host.notify(studioCopy(listed ? 'community.published' : 'community.withdrawn'), 'info');
      this.studioHost.listingChanged();
    });
  }

  tryCreation(): void {
    const record = this.state.record;
    if (record?.published) this.studioHost.choose(record.id);
  }

  askDelete(id: string | null): void {
    this.set({ deleteConfirm: id });
  }

  async deleteCreation(id: string): Promise<void> {
    const creation = this.state.record?.id === id ? this.state.record : this.state.list?.find((c) => c.id === id);
    const refusal = creation ? deleteRefusal(creation, this.state.snapshot) : null;
    if (refusal) {
      this.set({ deleteConfirm: null });
      this.host.notify(studioCopy(refusal), 'error');
      return;
    }
    await this.run('delete', async () => {
      await invoke('creation_delete', { creation: id });
      this.set({ deleteConfirm: null });
      this.host.notify(studioCopy('community.studio.deleted'), 'info');
      this.studioHost.listingChanged();
      if (this.state.open === id) this.back();
      else void this.loadList();
    });
  }

  // ---- review dialogs ----

  private openReview(review: NewReview): number {
    this.serial += 1;
    this.set({ review: { ...review, serial: this.serial } as Review });
    return this.serial;
  }

  closeReview(): void {
    if (this.state.review) this.set({ review: null });
  }

  zoom(src: string, title: string): void {
    if (src) this.openReview({ kind: 'zoom', src, title });
  }

  // ---- look tab ----

  setLook(change: Partial<LookForm>): void {
    this.set({ look: { ...this.state.look, ...change } });
  }

  async addReference(): Promise<void> {
    await this.change('ref-add', (creation) => invoke('creation_reference_add', { creation }));
  }

  async removeReference(file: string): Promise<void> {
    await this.change('ref-remove', async (creation) => {
      const answer = await invoke('creation_reference_remove', { creation, file });
      this.forgetImage(refKey(creation, file));
      return answer;
    });
  }

  canGenerateLook(): boolean {
    const record = this.state.record;
    return (
      !!record &&
      record.references.length > 0 &&
      this.state.look.appearance.trim() !== '' &&
      !generationRunning(record) &&
      this.state.busy === null
    );
  }

  async generateLook(): Promise<void> {
    const record = this.state.record;
    if (!record) return;
    if (record.references.length === 0) {
      this.host.notify(studioCopy('community.studio.lookNeedRefs'), 'error');
      return;
    }
    const { appearance, style, framing } = this.state.look;
    if (appearance.trim() === '') {
      this.host.notify(studioCopy('community.studio.lookNeedDesc'), 'error');
      return;
    }
    await this.change('look-gen', (creation) =>
      this.lookIds.send(creation, (requestId) =>
        invoke('creation_sheet', { creation, requestId, appearance: appearance.trim(), style, framing }),
      ),
    );
  }

  async applySheet(sheet: string): Promise<void> {
    const record = this.state.record;
    if (!record) return;
    if (record.registered && record.masterDraftId !== null && record.masterDraftId !== sheet && this.state.sheetConfirm !== sheet) {
      this.set({ sheetConfirm: sheet });
      return;
    }
    await this.change(
      'look-apply',
      (creation) => invoke('creation_apply_sheet', { creation, sheet }),
      (next) => {
        this.set({ sheetConfirm: null, actions: null, actionsFailed: false });
        if (!profileComplete(next)) this.set({ tab: 'profile' });
      },
    );
  }

  cancelSheet(): void {
    this.set({ sheetConfirm: null });
  }

  // ---- profile tab ----

  setDraft(change: Partial<DraftForm>): void {
    this.set({ draft: { ...this.state.draft, ...change } });
  }

  setEdit(change: Partial<EditForm>): void {
    this.set({ edit: { ...this.state.edit, ...change } });
  }

  async saveDraft(): Promise<void> {
    const record = this.state.record;
    if (!record || record.registered) return;
    const draft = this.state.draft;
    const age = readAge(draft.age);
    if (age === null) {
      this.host.notify(studioCopy('community.make.formInvalid'), 'error');
      return;
    }
    const look = this.state.look;
    await this.change(
      'save-draft',
      (creation) =>
        invoke('creation_edit', {
          creation,
          update: {
            name: clipName(draft.name),
            gender: draft.gender,
            age,
            rating: Math.min(draft.rating, this.state.maxRating),
            description: draft.description.trim(),
            personality: draft.personality.trim(),
            appearance: look.appearance.trim(),
            style: look.style,
            framing: look.framing,
            expectedRevision: record.revision,
          },
        }),
      () => this.host.notify(studioCopy('community.studio.saved'), 'info'),
      ['draft', 'brief'],
    );
  }

  async organize(): Promise<void> {
    const record = this.state.record;
    if (!record?.profile) return;
    const brief = this.state.brief;
    const name = clipName(brief.name);
    if (name === '') {
      this.host.notify(playerCopy('nameRequired'), 'error');
      return;
    }
    if (brief.personality.trim() === '') {
      this.host.notify(studioCopy('community.make.formInvalid'), 'error');
      return;
    }
    const revision = record.profile.revision;
    await this.change(
      'organize',
      async (creation) => {
        if (name !== record.name) await invoke('creation_update', { creation, update: { expectedRevision: revision, name } });
        return invoke('creation_organize', {
          creation,
          personality: brief.personality.trim(),
          speech: brief.speech.trim(),
          background: brief.background.trim(),
          opening: brief.opening.trim(),
        });
      },
      () => this.set({ profileMode: 'view' }),
      ['brief'],
    );
  }

  startEdit(): void {
    const record = this.state.record;
    if (!record) return;
    this.set({
      profileMode: 'edit',
      edit: {
        name: record.name,
        description: record.description,
        persona: record.profile?.persona ?? '',
        baseOutfit: record.profile?.baseOutfit ?? '',
        rating: record.rating,
      },
      fill: this.state.fill + 1,
    });
  }

  setProfileMode(mode: ProfileMode): void {
    this.set({ profileMode: mode });
  }

  async saveEdit(): Promise<void> {
    const record = this.state.record;
    if (!record?.profile) return;
    const form = this.state.edit;
    const name = clipName(form.name);
    const description = form.description.trim();
    const persona = form.persona.trim();
    const baseOutfit = form.baseOutfit.trim();
    if (name === '' || description === '' || persona === '') {
      this.host.notify(studioCopy('community.make.formInvalid'), 'error');
      return;
    }
    const update: Record<string, unknown> = { expectedRevision: record.profile.revision };
    if (name !== record.name) update.name = name;
    if (description !== record.description) update.description = description;
    if (persona !== record.profile.persona) update.persona = persona;
    if (baseOutfit !== record.profile.baseOutfit) update.baseOutfit = baseOutfit;
    if (form.rating !== record.rating) update.rating = form.rating;
    if (Object.keys(update).length === 1) {
      this.set({ profileMode: 'view' });
      return;
    }
    const wasListed = record.listed;
    await this.change('edit', (creation) => invoke('creation_update', { creation, update }), () => {
      this.set({ profileMode: 'view' });
      this.host.notify(studioCopy('community.studio.saved'), 'info');
      if (wasListed) this.studioHost.listingChanged();
    });
  }

  // ---- voice tab ----

  async chooseVoice(voice: string): Promise<void> {
    await this.change('voice', (creation) => invoke('creation_voice', { creation, voice }));
  }

  async cloneVoice(): Promise<void> {
    await this.change('clone', (creation) => invoke('creation_voice_clone', { creation }), () => this.stopSample());
  }

  stopSample(): void {
    this.sampleHandle?.stop();
    this.sampleHandle = null;
    if (this.state.sample !== null) this.set({ sample: null });
  }

  async listen(voice: string): Promise<void> {
    const creation = this.openId();
    if (!creation) return;
    if (this.state.sample === voice) {
      this.stopSample();
      return;
    }
    this.stopSample();
    this.set({ sample: voice });
    const failed = (error: unknown) => {
      if (this.state.sample === voice) {
        this.sampleHandle = null;
        this.set({ sample: null });
        this.host.notify(playerCopy('game.operationFailed'), 'error');
      }
      logEvent('app', 'voice_sample_failed', null, { voice, error: errorMessage(error) }, 'warn');
    };
    let path: unknown;
    try {
      path = await invoke('creation_voice_sample', { creation, voice });
      if (typeof path !== 'string' || path === '') throw new Error('the sample answer is not a path');
    } catch (error) {
      failed(error);
      return;
    }
    if (this.state.sample !== voice || this.disposed) return;
    this.sampleHandle = this.deps.play(`${convertFileSrc(path)}?${Date.now()}`, {
      playing: () => {},
      ended: () => {
        if (this.state.sample === voice) {
          this.sampleHandle = null;
          this.set({ sample: null });
        }
      },
      failed,
    });
  }

  // ---- idle tab ----

  setIdleMode(mode: IdleMode): void {
    this.set({ idleMode: mode });
  }

  async addIdle(): Promise<void> {
    const record = this.state.record;
    if (!record || generationRunning(record)) return;
    const mode = this.state.idleMode;
    await this.change('idle-add', (creation) =>
      this.idleIds.send(creation, (requestId) => invoke('creation_step', { creation, step: 'idle', requestId, mode })),
    );
  }

  askIdleRemoval(candidate: string | null): void {
    this.set({ idleConfirm: candidate });
  }

  async removeIdle(candidate: string): Promise<void> {
    await this.change('idle-remove', async (creation) => {
      try {
        await invoke('creation_idle_remove', { creation, candidate });
        return await invoke('creation', { creation });
      } finally {
        this.set({ idleConfirm: null });
      }
    });
  }

  async playIdle(index: number): Promise<void> {
    const creation = this.openId();
    const idle = this.state.record?.idles[index];
    if (!creation || !idle) return;
    const serial = this.openReview({
      kind: 'idle',
      title: studioCopy('community.make.idleItem', { n: index + 1 }),
      candidate: idle.candidateId,
      address: null,
    });
    try {
      const address = await invoke('creation_idle_media', { creation, candidate: idle.candidateId });
      if (typeof address !== 'string' || address === '') throw new Error('the idle answer is not an address');
      const review = this.state.review;
      if (review?.serial !== serial || review.kind !== 'idle') return;
      this.set({ review: { ...review, address } });
    } catch (error) {
      if (this.state.review?.serial !== serial) return;
      this.host.notify(playerCopy('game.operationFailed'), 'error');
      logEvent('app', 'idle_preview_failed', idle.candidateId, { error: errorMessage(error) }, 'warn');
      this.closeReview();
    }
  }

  // The preview's player could not play its clip.
  clipPreviewFailed(serial: number): void {
    const review = this.state.review;
    if (review?.serial !== serial || review.kind === 'zoom') return;
    this.host.notify(playerCopy('game.operationFailed'), 'error');
    if (review.kind === 'idle') logEvent('app', 'idle_preview_player_failed', review.candidate, {}, 'warn');
    else logEvent('app', 'action_preview_player_failed', null, {}, 'warn');
    this.closeReview();
  }

  // ---- actions tab ----

  async loadActions(): Promise<void> {
    const creation = this.openId();
    if (!creation) return;
    try {
      const actions = readActions(await invoke('creation_actions', { creation }));
      if (!actions) throw new Error('the actions answer has no list');
      if (this.state.open !== creation) return;
      this.set({ actionsFailed: false });
      if (!this.state.options) await this.loadOptions(creation);
      const before = this.state.actions ?? [];
      const finished = actions.find((a) => a.state === 'done' && before.some((b) => b.id === a.id && b.state === 'working'));
      if (finished) {
        this.host.notify(studioCopy(finished.trigger === 'menu' ? 'community.action.kept' : 'community.reaction.kept'), 'info');
      }
      if (JSON.stringify(actions) === JSON.stringify(this.state.actions)) return;
      this.set({ actions });
    } catch (error) {
      logEvent('app', 'creation_actions_failed', creation, { error: errorMessage(error) }, 'warn');
      if (this.state.open === creation && this.state.actions === null) this.set({ actionsFailed: true });
    }
  }

  private async loadOptions(creation: string): Promise<void> {
    try {
      const options = readOptions(await invoke('creation_action_options'));
      if (options) this.set({ options });
    } catch (error) {
      logEvent('app', 'creation_action_options_failed', creation, { error: errorMessage(error) }, 'warn');
    }
  }

  showActionTab(trigger: Trigger): void {
    this.set({ actionTab: trigger, actionForm: null });
  }

  async openActionForm(trigger: Trigger): Promise<void> {
    if (this.state.busy || atActionLimit(this.state)) return;
    const creation = this.openId();
    if (!creation) return;
    await this.run('action-options', async () => {
      const options = readOptions(await invoke('creation_action_options'));
      if (!options) throw new Error('the options answer is not options');
      this.actionIds.drop(creation);
      const fallback = options.default;
      const model = options.models.find((m) => m.name === fallback?.model) ?? options.models[0] ?? null;
      const range = secondsRange(model);
      const start = fallback ? fallback.minSeconds || 5 : 5;
      const named = fallback !== null && model !== null && fallback.model === model.name;
      this.serial += 1;
      this.set({
        options,
        actionForm: {
          serial: this.serial,
          trigger,
          name: '',
          source: model ? 'generate' : options.upload ? 'upload' : 'generate',
          upload: null,
          model: model?.name ?? '',
          preset: named ? fallback.preset : (defaultPreset(model)?.id ?? ''),
          option: named ? fallback.option : '',
          seconds: model ? String(clamp(start, range)) : '',
          images: [],
          audios: [],
          intent: '',
          line: '',
          advanced: false,
        },
      });
    });
  }

  // A change of the form: a new request from then on.
  changeForm(change: Partial<ActionForm>): void {
    const form = this.state.actionForm;
    const creation = this.openId();
    if (!form || !creation) return;
    this.actionIds.drop(creation);
    this.set({ actionForm: { ...form, ...change } });
  }

  chooseModel(name: string): void {
    const model = this.state.options?.models.find((m) => m.name === name) ?? null;
    const form = this.state.actionForm;
    if (!model || !form) return;
    const current = Number(form.seconds);
    this.changeForm({
      model: name,
      preset: defaultPreset(model)?.id ?? '',
      option: '',
      images: [],
      audios: [],
      seconds: String(clamp(Number.isFinite(current) && form.seconds.trim() !== '' ? current : 5, secondsRange(model))),
    });
  }

  choosePreset(preset: string): void {
    this.changeForm({ preset, option: '' });
  }

  chooseOption(option: string): void {
    this.changeForm({ option: this.state.actionForm?.option === option ? '' : option });
  }

  dropPicked(kind: 'image' | 'audio', index: number): void {
    const form = this.state.actionForm;
    if (!form) return;
    const key = kind === 'image' ? 'images' : 'audios';
    this.changeForm({ [key]: form[key].filter((_, i) => i !== index) });
  }

  toggleAdvanced(): void {
    const form = this.state.actionForm;
    if (form) this.set({ actionForm: { ...form, advanced: !form.advanced } });
  }

  closeActionForm(): void {
    const creation = this.openId();
    if (creation) this.actionIds.drop(creation);
    this.set({ actionForm: null });
  }

  async pickFile(kind: 'video' | 'image' | 'audio'): Promise<void> {
    const form = this.state.actionForm;
    const creation = this.openId();
    const maxMb = kind === 'video' ? this.state.options?.upload?.mb : REFERENCE_FILE_MB;
    if (!form || !creation || !maxMb) return;
    await this.run('action-pick', async () => {
      const answer = (await invoke('creation_action_upload', { creation, kind, maxMb })) as Partial<Picked> | null;
      if (answer === null) return;
      if (typeof answer.fileId !== 'string' || typeof answer.filename !== 'string') throw new Error('the upload answer has no file');
      const picked = { fileId: answer.fileId, filename: answer.filename };
      const now = this.state.actionForm;
      if (now?.serial !== form.serial) return;
      if (kind === 'video') this.changeForm({ upload: picked });
      else if (kind === 'image') this.changeForm({ images: [...now.images, picked] });
      else this.changeForm({ audios: [...now.audios, picked] });
    });
  }

  // The request body of the form, or the key of the text that refuses it.
  actionBody(): { body: Record<string, unknown> } | { refused: string } {
    const form = this.state.actionForm;
    const record = this.state.record;
    if (!form || !record) return { refused: 'community.action.invalid' };
    const name = form.name.trim();
    const nameOk = codePointLength(name) >= 1 && codePointLength(name) <= ACTION_NAME_LIMIT;
    const body: Record<string, unknown> = { locale: currentLocale(), name };
    if (form.trigger !== 'menu') body.trigger = form.trigger;
    if (form.source === 'upload') {
      if (!nameOk || !form.upload) return { refused: 'community.action.invalid' };
      body.upload = { fileId: form.upload.fileId, filename: form.upload.filename };
      return { body };
    }
    const model = formModel(this.state, form);
    const [low, high] = secondsRange(model);
    const seconds = form.seconds.trim() === '' ? NaN : Number(form.seconds);
    const intent = form.intent.trim();
    const line = form.line.trim();
    const intentLength = codePointLength(intent);
    if (
      !nameOk ||
      !model ||
      !Number.isInteger(seconds) ||
      seconds < low ||
      seconds > high ||
      intentLength < INTENT_RANGE[0] ||
      intentLength > INTENT_RANGE[1] ||
      codePointLength(line) > LINE_LIMIT
    ) {
      return { refused: 'community.action.invalid' };
    }
    if (line !== '' && !hasVoice(record)) return { refused: 'community.studio.err.noVoice' };
    body.intent = intent;
    if (line !== '') body.line = line;
    const generate: Record<string, unknown> = { model: model.name, seconds };
    if (form.preset) generate.preset = form.preset;
    if (form.option) generate.option = form.option;
    if (model.takesImages && form.images.length > 0) generate.images = form.images.map((p) => p.fileId);
    if (model.takesAudios && form.audios.length > 0) generate.audios = form.audios.map((p) => p.fileId);
    body.generate = generate;
    return { body };
  }

  async addAction(): Promise<void> {
    const form = this.state.actionForm;
    const creation = this.openId();
    if (!form || !creation) return;
    const made = this.actionBody();
    if ('refused' in made) {
      this.host.notify(studioCopy(made.refused), 'error');
      return;
    }
    await this.run('action-add', async () => {
      const answer = await this.actionIds.send(creation, (requestId) =>
        invoke('creation_action_add', { creation, body: { ...made.body, requestId } }),
      );
      this.takeActions(creation, answer);
      if (this.state.actionForm?.serial === form.serial) this.set({ actionForm: null });
      this.host.notify(studioCopy('community.action.started'), 'info');
    });
  }

  private takeActions(creation: string, answer: unknown): void {
    const actions = readActions(answer);
    if (!actions) throw new Error('the actions answer has no list');
    if (this.state.open === creation) this.set({ actions });
  }

  startRename(action: Action | null): void {
    this.set({ renaming: action ? { id: action.id, name: action.name } : null, actionConfirm: null });
  }

  async rename(): Promise<void> {
    const renaming = this.state.renaming;
    const creation = this.openId();
    if (!renaming || !creation) return;
    const name = renaming.name.trim();
    if (codePointLength(name) < 1 || codePointLength(name) > ACTION_NAME_LIMIT) {
      this.host.notify(studioCopy('community.action.invalid'), 'error');
      return;
    }
    await this.run('action-rename', async () => {
      this.takeActions(
        creation,
        await invoke('creation_action_edit', { creation, action: renaming.id, update: { name, locale: currentLocale() } }),
      );
      this.set({ renaming: null });
    });
  }

  async moveAction(action: string, to: number): Promise<void> {
    const creation = this.openId();
    if (!creation || to < 0) return;
    await this.run('action-move', async () =>
      this.takeActions(creation, await invoke('creation_action_edit', { creation, action, update: { position: to } })),
    );
  }

  askActionRemoval(action: string | null): void {
    this.set({ actionConfirm: action, renaming: null });
  }

  async removeAction(action: string): Promise<void> {
    const creation = this.openId();
    if (!creation) return;
    await this.run('action-remove', async () => {
      this.takeActions(creation, await invoke('creation_action_remove', { creation, action }));
      this.set({ actionConfirm: null });
      this.forgetImage(`act:${action}`);
    });
  }

  async playAction(action: Action): Promise<void> {
    const creation = this.openId();
    if (!creation) return;
    const key = `act:${action.id}`;
    let address = this.state.images[key];
    if (!address) {
      try {
        const answer = await invoke('creation_action_media', { creation, action: action.id });
        if (typeof answer !== 'string' || answer === '') throw new Error('the action answer is not an address');
        address = answer;
        this.set({ images: { ...this.state.images, [key]: address } });
      } catch (error) {
        this.host.notify(playerCopy('game.operationFailed'), 'error');
        logEvent('app', 'action_media_failed', action.id, { error: errorMessage(error) }, 'warn');
        return;
      }
    }
    this.openReview({ kind: 'action', title: action.name, address, line: action.line });
  }
}
