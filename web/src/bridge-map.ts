// Every command a page sends to the core (its arguments and its result) and
// every event a page hears (its payload), in one place: `invoke`, `listen`
// and `useBridgeEvent` take their names from here, so a wrong name or a
// wrong shape fails the type check. A value that comes from outside and is
// checked where it is used (a reply the core builds from the service's
// answer, an event another window sent) is typed `unknown` or with optional
// fields of `unknown` type, so that the check cannot be skipped.

export interface AppSnapshot {
  revision: number;
  [field: string]: unknown;
}

// The state of restoring a saved session: "connecting", "offline",
// "update_required", any failure code, or null once it ended.
export type RestoreState = string | null;

export const PERMISSION_KINDS = ['downloads', 'screen', 'microphone', 'notifications'] as const;
export type PermissionKind = (typeof PERMISSION_KINDS)[number];
export type PermissionState = 'notAsked' | 'asking' | 'denied' | 'clear';

export interface PermissionCard {
  kind: string;
  state: string;
}

export type LogModule = 'app' | 'conversation' | 'player' | 'entrance';
export type LogLevel = 'info' | 'warn' | 'error';

export interface ClientLogRecord {
  module: LogModule;
  level: LogLevel;
  event: string;
  requestId: string | null;
  data: Record<string, unknown>;
}

export interface LoginViewState {
  restore: RestoreState;
  route: string;
  endpoint: string;
}

export type SignInMethod = 'google' | 'apple' | 'facebook';
export type RelayProvider = 'apple' | 'facebook';

// The game progress. A snapshot is the service's own record; the windows
// read a few members and carry the rest along.
export interface GameSnapshot {
  accountId: string;
  characterId: string;
  assetsRevision: number;
  serverNow?: number;
  companion: { version: number; [field: string]: unknown };
  [field: string]: unknown;
}
export interface GameStatePayload {
  session: number;
  snapshot: GameSnapshot;
}
export interface GameConnection {
  session: number;
  connected: boolean;
  // A text when the connection failed or was dropped; null or absent otherwise.
  error?: string | null;
}
// One chat turn as the service sent it: `id` and `synced` are always text.
export interface ChatTurn {
  id: string;
  synced: string;
  [field: string]: unknown;
}
export type OpenGamePage = 'her' | 'tasks' | 'memory' | 'friends' | 'community';

// The first run's records, as the onboarding commands take and give them.
export type Gender = 'female' | 'male' | 'other';
export const WANTS = ['company', 'romance', 'flirt', 'growth', 'curious'] as const;
export type Want = (typeof WANTS)[number];
export type Bond = 'friend' | 'romance';
export interface Basics {
  nickname: string;
  birthDate: string;
  gender: Gender;
  partnerGender: Gender | null;
}
// How a character talks to this player; `custom` is what the player wrote.
export interface ExamplePair {
  user: string;
  her: string;
}
export interface PersonaCustom {
  speech: string;
  examples: ExamplePair[];
  personality: string;
  background: string;
  relationship: string;
  nickname: string;
  notes: string;
}
export interface Persona {
  talkStyle: string;
  bond: Bond;
  role: string;
  voice: string;
  custom: PersonaCustom;
}
export interface OnboardingViewRecord {
  basics: Basics | null;
  displayName: string;
  familyName: string | null;
  selected: string | null;
}
export interface IntroLine {
  step: number;
  text: string;
  reply: string;
  audioPath: string | null;
}
export interface IntroScript {
  lines: IntroLine[];
  ready: boolean;
}

// The capture windows' shared editing state (views/capture/capture-model.ts).
export type CaptureSyncState = import('./views/capture/capture-model').CaptureState;

// One MCP tool plug-in as the core stores it.
export interface PluginEntry {
  name: string;
  command: string;
  args: string[];
  env: Record<string, string>;
  enabled: boolean;
}

type Command<Args, Result> = { args: Args; result: Result };
// A command that takes no arguments (an empty object goes over the wire).
type Plain<Result = null> = Command<undefined, Result>;

export interface Commands {
  // The shell's own.
  'plugin:app|version': Plain<string>;
  'plugin:event|listen': Command<{ event: string }, null>;
  'plugin:event|ready': Plain;
  'plugin:event|emit_to': Command<{ target: string; event: string; payload: unknown }, null>;
  'plugin:window|start_dragging': Plain;
  'plugin:window|close': Plain;
  'plugin:window|outer_position': Plain<unknown>;
  'plugin:window|minimize': Plain;
  'plugin:window|hide': Plain;
  'plugin:window|current_monitor': Plain<unknown>;
  // Page shell, catalogue, state.
  get_player_i18n: Plain<unknown>;
  set_player_locale: Command<{ locale: string }, null>;
  // The questionnaire's prefill from the software the player uses.
  apps_profile: Plain<unknown>;
  // The player's own characters (their `id` and `published`).
  creations: Plain<unknown>;
  // The creation studio (views/game/studio-model.ts reads the answers): a
  // creation's record, which every change answers with; its draft, looks,
  // reference photos, persona, voice, idle clips and actions; the account's
  // content-level maximum. Ids are creation, sheet, file, idle and action
  // ids as the service gives them; `null` answers a cancelled file dialog.
  creation: Command<{ creation: string }, unknown>;
  creation_save: Command<{ draft: Record<string, unknown> }, unknown>;
  creation_finish: Command<{ creation: string }, unknown>;
  creation_listing: Command<{ creation: string; listed: boolean }, unknown>;
  creation_delete: Command<{ creation: string }, unknown>;
  creation_reference_add: Command<{ creation: string }, unknown>;
  creation_reference_remove: Command<{ creation: string; file: string }, unknown>;
  creation_reference_image: Command<{ creation: string; file: string }, unknown>;
  creation_image: Command<{ creation: string; kind: 'look' | 'hub'; sheet: string; cutout: boolean }, unknown>;
  creation_sheet: Command<{ creation: string; requestId: string; appearance: string; style: string; framing: string }, unknown>;
  creation_apply_sheet: Command<{ creation: string; sheet: string }, unknown>;
  creation_edit: Command<{ creation: string; update: Record<string, unknown> }, unknown>;
  creation_update: Command<{ creation: string; update: Record<string, unknown> }, unknown>;
  creation_organize: Command<{ creation: string; personality: string; speech: string; background: string; opening: string }, unknown>;
  creation_voice: Command<{ creation: string; voice: string }, unknown>;
  creation_voice_clone: Command<{ creation: string }, unknown>;
  creation_voice_sample: Command<{ creation: string; voice: string }, unknown>;
  creation_step: Command<{ creation: string; step: 'idle'; requestId: string; mode: string }, unknown>;
  creation_idle_remove: Command<{ creation: string; candidate: string }, unknown>;
  creation_idle_media: Command<{ creation: string; candidate: string }, unknown>;
  creation_actions: Command<{ creation: string }, unknown>;
  creation_action_options: Plain<unknown>;
  creation_action_upload: Command<{ creation: string; kind: 'video' | 'image' | 'audio'; maxMb: number }, unknown>;
  creation_action_add: Command<{ creation: string; body: Record<string, unknown> }, unknown>;
  creation_action_edit: Command<{ creation: string; action: string; update: Record<string, unknown> }, unknown>;
  creation_action_remove: Command<{ creation: string; action: string }, unknown>;
  creation_action_media: Command<{ creation: string; action: string }, unknown>;
  // The account's devices (`devices`, this one's id as `self`) and the
  // removal of one of them.
  devices: Plain<unknown>;
  remove_device: Command<{ device: string }, null>;
  // LAN drops: the devices that answered a probe, a send and its card's
  // buttons, a received file's buttons and its notification.
  nearby_devices: Plain<string[]>;
  send_drop: Command<{ files: string[]; target: string }, string>;
  cancel_drop: Command<{ id: string }, null>;
  retry_drop: Command<{ id: string }, string>;
  open_drop: Command<{ path: string }, null>;
  reveal_drop: Command<{ path: string }, null>;
  notify_drop: Command<{ title: string; body: string }, null>;
  // The dropped paths whose pictures the chat's tray may show.
  drop_preview: Command<{ paths: string[] }, unknown>;
  // Friend files: the friends (`friends`, each with `handle`, `name`,
  // `since`), a send and its card's buttons, the deliveries offered and the
  // size limits (`incoming`, `outgoing`, `limits`), an offer's answers.
  friends: Plain<unknown>;
  send_friend_files: Command<{ files: string[]; handle: string; said: string }, unknown>;
  retry_friend_files: Command<{ id: string }, unknown>;
  cancel_friend_files: Command<{ id: string }, null>;
  friend_files: Plain<unknown>;
  // The friendships themselves (views/game/friends-model.ts reads the
  // answers): a look-up by handle, a request, the answer to one received,
  // a removal and a block.
  friend_lookup: Command<{ handleText: string }, unknown>;
  friend_request: Command<{ handleText: string }, null>;
  friend_answer: Command<{ request: string; accept: boolean }, null>;
  friend_remove: Command<{ handleText: string }, null>;
  friend_block: Command<{ handleText: string; blocked: boolean }, null>;
  // Files picked in a dialog of the game window, to send to a friend or
  // another device (none when the dialog was cancelled).
  pick_drop_files: Plain<string[] | null>;
  // A text handed to the chat window's input line.
  compose_to_her: Command<{ text: string }, null>;
  // Any window's text on the system clipboard; the community's invite.
  copy_text: Command<{ text: string }, null>;
  open_discord: Plain;
  // "here", "elsewhere" or "cloud".
  accept_friend_file: Command<{ id: string; from: string }, unknown>;
  decline_friend_file: Command<{ id: string }, null>;
  // The player's MCP tool plug-ins (views/game/plugins-model.ts reads the
  // rows and entries).
  plugins_list: Plain<unknown>;
  plugin_save: Command<{ original: string | null; plugin: PluginEntry }, null>;
  plugin_toggle: Command<{ name: string; enabled: boolean }, null>;
  plugin_remove: Command<{ name: string }, null>;
  plugins_parse: Command<{ text: string }, unknown>;
  plugins_add: Command<{ plugins: PluginEntry[] }, null>;
  plugins_claude_desktop: Plain<unknown>;
  // What the character can do here (views/game/can-do-model.ts reads the
  // answers): the coding agents and the runtime component, the player's
  // settings, the operating-system permissions, and the linked accounts of
  // other services (views/game/accounts-model.ts).
  computer_agents: Command<{ refresh: boolean }, unknown>;
  computer_work: Plain<boolean>;
  set_computer_work: Command<{ on: boolean }, boolean>;
  component_status: Command<{ kind: string }, unknown>;
  install_component: Command<{ kind: string }, null>;
  get_player_settings: Plain<unknown>;
  // The settings page: the account's names and content level, sign-out.
  account_names: Plain<{ nickname: string; familyName: string }>;
  save_names: Command<{ nickname: string; familyName: string }, { nickname: string; familyName: string }>;
  content_level: Plain<{ level: number; max: number }>;
  set_content_level: Command<{ level: number }, { level: number; max: number }>;
  sign_out: Plain;
  save_player_settings: Command<{ settings: Record<string, unknown> }, unknown>;
  permission_status: Plain<unknown>;
  permission_fix: Command<{ kind: PermissionKind }, null>;
  connected_accounts: Plain<unknown>;
  connect_account: Command<{ toolkit: string }, null>;
  cancel_account: Plain;
  disconnect_account: Command<{ toolkit: string }, null>;
  accounts_returned: Plain;
  get_snapshot: Plain<AppSnapshot>;
  log_client_event: Command<ClientLogRecord, null>;
  perf_sample: Command<{ sample: Record<string, number> }, null>;
  perf_hang: Command<{ durationMs: number; context: string }, null>;
  perf_first_frame: Plain;
  perf_portrait: Plain;
  // Windows that close themselves when their view cannot start.
  capture_cancel: Plain;
  pin_close: Plain;
  entrance_close: Plain;
  // The capture windows: their texts, readiness, the shared editing state,
  // the selection kept before an output, and the four outputs, each taking
  // the rendered picture as its raw body.
  capture_texts: Plain<Record<string, string>>;
  capture_ready: Plain;
  capture_sync: Command<{ state: CaptureSyncState }, null>;
  capture_remember: Command<{ x: number; y: number; width: number; height: number }, null>;
  capture_to_clipboard: Command<Uint8Array, null>;
  capture_to_file: Command<Uint8Array, null>;
  capture_open_with: Command<Uint8Array, null>;
  capture_to_pin: Command<Uint8Array, null>;
  // The pin windows.
  pin_ready: Plain;
  pin_drag: Plain;
  pin_zoom: Command<{ width: number; height: number; anchorX: number; anchorY: number }, null>;
  // The film window beside the character: opened from the pet, chat and game
  // pages, put away by its own page, which asks why its video was refused.
  show_chat_media: Command<{ media: string; kind: 'image' | 'video' }, null>;
  play_moment: Command<{ film: string }, null>;
  delete_chat_media: Command<{ media: string }, null>;
  close_film: Plain;
  // The entrance window.
  entrance_stage: Plain<unknown>;
  entrance_ready: Plain;
  entrance_reveal: Plain;
  entrance_folded: Plain;
  // The login window.
  login_view: Plain<unknown>;
  login_ready: Plain;
  login_left: Plain;
  retry_restore: Plain;
  cancel_restore: Plain;
  cancel_browser_sign_in: Plain;
  open_website: Command<{ page: 'terms' | 'privacy' } | undefined, null>;
  google_oauth: Plain<unknown>;
  bridge_oauth: Command<{ provider: RelayProvider }, unknown>;
  login: Command<{ token: string; method: SignInMethod }, null>;
  email_code_send: Command<{ email: string; turnstileToken: string }, null>;
  email_code_verify: Command<{ email: string; code: string }, null>;
  // The chat window's voice input, every step under the input's request id.
  voice_input_config: Command<{ requestId: string }, { maxSeconds: number; silenceSeconds: number; maxBytes: number }>;
  voice_microphone_permission: Command<{ requestId: string; grant: boolean }, boolean>;
  start_voice_detection: Command<{ requestId: string }, null>;
  voice_activity: Command<{ requestId: string; samples: number[] }, number[]>;
  transcribe_voice: Command<{ requestId: string; audioBase64: string }, string>;
  cancel_voice: Command<{ requestId: string }, null>;
  // The pet window's permission cards.
  permission_cards: Plain<unknown>;
  permission_dismiss: Command<{ kind: PermissionKind }, null>;
  // The kind's state after the request ("granted", "denied", "notAsked",
  // "unknown"); the cards follow the events instead.
  permission_request: Command<{ kind: PermissionKind }, string>;
  permission_open_settings: Command<{ kind: PermissionKind }, null>;
  // The pet window: its outline, its playback hand-shake, its pointer, menu
  // and scale, its still frames, its speech.
  pet_hit_shape: Command<{ width: number; height: number; rects: [number, number, number, number][] }, null>;
  acquire_reply: Command<{ requestId: string }, unknown>;
  release_reply: Command<{ requestId: string; position: number }, null>;
  reply_playback_started: Command<{ requestId: string }, null>;
  reply_playback_finished: Command<{ requestId: string; failed: boolean }, null>;
  ambient_finished: Command<{ ambientId: string }, null>;
  entrance_held: Plain;
  save_pet_poster: Command<{ id: string; data: number[] }, null>;
  drag_pet: Plain;
  set_scale: Command<{ scale: number }, null>;
  pet_cursor: Plain<unknown>;
  set_pet_focusable: Command<{ focusable: boolean }, null>;
  pet_actions: Plain<unknown>;
  play_action: Command<{ action: string }, null>;
  play_double_click: Plain;
  // The core opens five of the pages this way (`OpenGamePage`); others are refused.
  open_game: Command<{ page?: string; focus?: string }, null>;
  game_remembered: Plain<Record<string, unknown> | null>;
  game_connect: Plain;
  // The character catalogue and the account's choice of character.
  list_characters: Plain<unknown>;
  owned_characters: Plain<unknown>;
  // The entrance runs for a first meeting, with the bond it opens with; a
  // name, nickname and bond given here are saved with the choice.
  select_character: Command<
    { characterId: string; entrance?: { bond: Bond | null } | null; name?: string; nickname?: string; bond?: Bond },
    unknown
  >;
  // The community square: a page of its characters and one character's
  // profile, as the service answered.
  community_plaza: Command<{ sort: string; gender: string | null; query: string; cursor: string | null }, unknown>;
  community_profile: Command<{ character: string }, unknown>;
  // A character's idle clip into the media cache; the address to play it from.
  character_idle: Command<{ id: string; url: string }, string>;
  // The onboarding window: its start, its cloud clip, the first-run saves,
  // the chosen character's voiced introduction and the way out.
  onboarding_view: Plain<OnboardingViewRecord>;
  questionnaire: Plain<Record<string, string[]>>;
  survey: Plain<unknown>;
  save_questionnaire: Command<{ answers: Record<string, string[]> }, null>;
  onboarding_fit_window: Command<{ width: number; height: number; rects: [number, number, number, number][] }, null>;
  onboarding_save_basics: Command<{ basics: Basics; familyName: string; wants: Want[] | null }, null>;
  onboarding_name_character: Command<{ characterId: string; name: string }, null>;
  onboarding_intro: Command<{ characterId: string }, IntroScript>;
  onboarding_finish: Command<{ bond: Bond | null }, null>;
  save_persona: Command<{ character: string; persona: Persona }, null>;
  // The forced-update window: the last progress and the retry.
  update_view: Plain<unknown>;
  update_retry: Plain;
  // The game window: the update notice.
  update_ready: Plain<string | null>;
  update_now: Plain;
  reply_said: Command<{ id: string }, null>;
  entrance_claim: Command<{ id: string }, null>;
  send_message: Command<{ text: string }, null>;
  pick_reply_option: Command<{ text: string }, null>;
  open_delivery: Command<{ run: string }, null>;
  set_chat_open: Command<{ open: boolean }, null>;
  chat_with_voice: Plain;
  // The chat window.
  chat_history: Command<{ character: string; before: number | null }, unknown>;
  // The game window's tasks page: the list and a thread page are the
  // service's bodies; a message answers the task it went to and her reply.
  tasks_list: Command<{ character: string }, unknown>;
  tasks_thread: Command<{ task: string; before: number | null }, unknown>;
  tasks_seen: Command<{ task: string }, null>;
  tasks_stop: Command<{ run: string }, null>;
  tasks_say: Command<
    { character: string; task: string; text: string },
    { task: string | null; reply: { turn: string; text: string } | null }
  >;
  tasks_presented: Command<{ character: string; turn: string }, null>;
  character: Plain<unknown>;
  // The `her` page: the character's persona and the import of a character
  // card into it (null when the player cancelled the dialog), her voices and
  // the local path of a voice's sample (null for her own voice), her new name.
  persona: Command<{ character: string }, unknown>;
  // Shows or hides the pet window.
  set_overlay: Command<{ visible: boolean }, null>;
  import_persona_card: Command<{ character: string }, unknown>;
  voices: Command<{ character: string }, unknown>;
  voice_sample: Command<{ character: string; voice: string | null }, unknown>;
  rename_character: Command<{ character: string; name: string }, null>;
  // The `memory` page: the diary's month and days as the service sends them,
  // an entry deleted (forgotten too when asked) or a day erased, a diary page
  // saved as a PNG (false when the player cancelled), this computer's
  // activity of a day, and her memories with the service's portrait.
  calendar: Command<{ character: string; month: string }, unknown>;
  calendar_days: Command<{ character: string; from: string; to: string }, unknown>;
  delete_day_entry: Command<{ character: string; day: string; entry: string; forget: boolean }, null>;
  erase_day: Command<{ character: string; day: string }, null>;
  save_diary_image: Command<{ name: string; png: string }, boolean>;
  activity_day: Command<{ day: string }, unknown>;
  memories: Command<{ character: string }, unknown>;
  remember: Command<{ character: string; subject: string; text: string }, unknown>;
  revise_memory: Command<{ character: string; memory: string; text: string }, unknown>;
  forget_memory: Command<{ character: string; memory: string }, null>;
  take_chat_intent: Plain<unknown>;
  save_chat_draft: Command<{ text: string }, null>;
  talk_about_day: Command<{ day: string | null }, null>;
}

export interface Events {
  // Files dragged over this window (positions in physical pixels).
  'file-drag': FileDragPayload;
  // LAN drops: a send's progress, a transfer coming in, a file landed; and a
  // drag over the pet passed on to the chat window.
  'drop-progress': DropProgress;
  'drop-incoming': DropIncoming;
  'drop-received': DropReceived;
  'drop-relay': { type: 'enter' | 'over' | 'drop' | 'leave'; paths: string[] };
  // A snapshot, or its JSON text.
  'app-state': AppSnapshot | string;
  'session-restore': RestoreState;
  'gateway-route': { id?: unknown; url?: unknown } | null;
  'login-leave': unknown;
  'permission-card': unknown;
  // The shell's deep links (to every window) and the diagnostics view's event.
  'deep-link://new-url': string[];
  'test-event': unknown;
  // The pet window's pointer, as the core's hit test sees it.
  'pet-pointer': unknown;
  'pet-hit-active': unknown;
  // The character's reactions, entrance and conversation.
  'reaction-played': unknown;
  'entrance-cue': unknown;
  'entrance-claim': unknown;
  'entrance-done': unknown;
  'game-state': GameStatePayload;
  'game-connection': GameConnection;
  // To the game window only: the page (and the place on it) to show.
  'game-page': { page: string; focus: string | null };
  // A new chat turn of the character the subscription follows, and the
  // service's word that the chat history must be read again.
  'chat-turn': { character: string; turn: ChatTurn };
  'chat-resync': { character: string };
  'friend-file-changed': { id: string; status: string };
  // A friend-file delivery's steps, the deliveries the character told the
  // player about, and an accepted one coming down from storage.
  'friend-file-progress': FriendFileProgress;
  'friend-files-told': { ids?: unknown };
  'friend-file-receive': { id: string; state: string; sent: number; total: number };
  'update-ready': string;
  'update-progress': unknown;
  'reply-line': unknown;
  'reply-voice': unknown;
  'reply-cards': unknown;
  'brain-message': unknown;
  // The chat window's own.
  'chat-shown': unknown;
  'chat-hidden': unknown;
  'chat-intent': unknown;
  'turn-opened': unknown;
  'reply-heard': unknown;
  // Another capture window's editing state.
  'capture-sync': CaptureSyncState;
  // An optional component's install, read by the voice input while it
  // starts and by the game window's computer-work card.
  'component-progress': { kind: string; stage: string; percent: number };
  // The tracked permissions' states, whenever one changed.
  'permissions-changed': unknown;
  // The linked accounts, whenever they changed, and how a browser step ended.
  'connected-accounts': unknown;
  'connected-account-outcome': unknown;
}

export type CommandName = keyof Commands;
export type EventName = keyof Events;
export type ArgsOf<C extends CommandName> = Commands[C]['args'];
export type ResultOf<C extends CommandName> = Commands[C]['result'];

// The argument list of `invoke` for a command: none, optional or required.
export type InvokeArgsFor<C extends CommandName> = [ArgsOf<C>] extends [undefined]
  ? []
  : undefined extends ArgsOf<C>
    ? [args?: ArgsOf<C>]
    : [args: ArgsOf<C>];

export interface FileDragPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position: { x: number; y: number };
}

export interface DropProgress {
  id: string;
  state: 'preparing' | 'uploading' | 'done' | 'failed' | 'cancelled';
  target: string;
  names: string[];
  count: number;
  sent: number;
  total: number;
  reason?: string | null;
}

export interface DropIncoming {
  id: string;
  state: 'receiving' | 'done' | 'failed' | 'cancelled';
  from: string;
  count: number;
  sent: number;
  total: number;
}

export interface DropReceived {
  id: string;
  name: string;
  path: string;
  image: boolean;
  from: string;
}

export interface FriendFileProgress {
  id: string;
  state: 'link' | 'verify' | 'seal' | 'delivered' | 'failed' | 'cancelled';
  // Once known; from the service, so checked where it is read.
  friend?: unknown;
  names: string[];
  total: number;
  sent: number;
  // "lan", another route, or null.
  via?: string | null;
  owner?: string;
  reason?: string | null;
}
