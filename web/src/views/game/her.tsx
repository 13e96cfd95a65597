// The `her` page: her card beside a main column. The card shows her on her
// stage, her name (renamed in place), the closeness line and the pills of
// her voice, her talk style and her persona; the main column shows where she
// can find the player (the devices), the chat channels and what she can do
// on this computer, or, on demand, the list of voices, the list of talk
// styles or the persona editor. The state and its loads and saves live in
// her-model.ts, owned by the game view for its whole life.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { PersonaCustom } from '../../bridge-map';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import { Icon } from '../../widgets/game-icons';
import { closeIdleClips, idleAttrs, syncIdleClips } from '../../widgets/idle-clips';
import { TextArea, TextField } from '../../widgets/text-field';
import { countLabel, CUSTOM_TALK_STYLE, NAME_LIMIT, PERSONA_LIMITS } from '../onboarding/rules';
import type { HeldHost, Notify } from './held-state';
import {
  canSaveDraft,
  closenessLine,
  deviceRow,
  orderedDevices,
  talkStyleName,
  talkStyleSample,
  type Device,
  type EditorDraft,
  HerModel,
  type HerState,
  type TextKey,
} from './her-model';
// The cards and rows share their look with the block of what she can do.
import './can-do.css';
import './her.css';
import { playSample, voiceName } from './sample-player';

export function createHerModel(host: HeldHost<HerState>): HerModel {
  return new HerModel(host, { play: playSample });
}

type CanDoView = (typeof import('./can-do'))['CanDoBlock'];

// The block of what she can do comes in a chunk of its own, loaded when the
// page first opens, so that the other pages do not wait for it.
function useCanDoBlock(): CanDoView | null {
  const [block, setBlock] = useState<{ view: CanDoView } | null>(null);
  useEffect(() => {
    let current = true;
    import('./can-do').then(
      (module) => {
        if (current) setBlock({ view: module.CanDoBlock });
      },
      (error: unknown) => logEvent('app', 'can_do_load_failed', null, { message: errorMessage(error) }, 'warn'),
    );
    return () => {
      current = false;
    };
  }, []);
  return block?.view ?? null;
}

interface Props {
  state: HerState;
  her: HerModel;
}

function PlayButton({ state, her, voice, disabled = false }: Props & { voice: string; disabled?: boolean }) {
  const sample = state.sample?.voice === voice ? (state.sample.loading ? 'loading' : 'playing') : 'idle';
  return (
    <button
      type="button"
      class="g-primary h-play"
      data-her="play"
      data-sample={sample}
      aria-label={playerCopy(sample === 'idle' ? 'profile.playVoice' : 'pause')}
      disabled={disabled}
      onClick={() => void her.toggleSample(voice)}
    >
      {sample === 'loading' ? (
        <span class="h-dots" aria-hidden="true">
          <i />
          <i />
          <i />
        </span>
      ) : sample === 'playing' ? (
        <span class="h-stop" aria-hidden="true" />
      ) : (
        <Icon name="play" />
      )}
    </button>
  );
}

function NameLine({ state, her }: Props) {
  const name = state.info?.name ?? '';
  if (!state.renaming) {
    return (
      <div class="h-name" data-key="her-name">
        <button
          type="button"
          class="g-plain h-name-button"
          data-her="rename"
          aria-label={playerCopy('profile.rename')}
          title={playerCopy('profile.rename')}
          disabled={!state.info}
          onClick={() => her.startRename()}
        >
          <strong>{name}</strong>
          <Icon name="pen" />
        </button>
      </div>
    );
  }
  return (
    <div class="h-name" data-key="her-name">
      <form
        class="h-rename"
        data-her-form="rename"
        onSubmit={(event) => {
          event.preventDefault();
          const field = (event.currentTarget as HTMLFormElement).elements.namedItem('name') as HTMLInputElement | null;
          void her.submitRename(field?.value ?? '');
        }}
      >
        <TextField
          class="g-field"
          name="name"
          label={playerCopy('profile.name')}
          maxLength={NAME_LIMIT}
          defaultValue={state.renameText}
          autoFocus
          onEdit={(field) => her.renameInput(field.value)}
          onEnter={(field) => void her.submitRename(field.value)}
          onEscape={() => her.cancelRename()}
        />
        <button type="submit" class="g-chip">
          {playerCopy('profile.save')}
        </button>
        <button type="button" class="g-chip" data-her="rename-cancel" onClick={() => her.cancelRename()}>
          {playerCopy('cancel')}
        </button>
      </form>
    </div>
  );
}

function HerCard({ state, her }: Props) {
  const { info, persona, talkStyles, voices } = state;
  return (
    <>
      <div class="h-stage" {...idleAttrs(info?.idle ?? null, `her-${state.character ?? ''}`)}>
        <span class="h-glow" aria-hidden="true" />
        {info?.pictureUrl && <img src={info.pictureUrl} alt="" />}
      </div>
      <NameLine state={state} her={her} />
      <p class="h-online">
        <span class="h-dot is-lit" aria-hidden="true" />
        {playerCopy('profile.onlineHere')}
      </p>
      <p class="h-closeness" data-her-closeness="">
        {closenessLine(state.snapshot)}
      </p>
      <div class="h-pills" data-key="her-persona">
        <div class="g-option h-pill">
          <PlayButton state={state} her={her} voice={persona?.voice ?? ''} disabled={!persona} />
          <button
            type="button"
            class="g-plain h-pill-body"
            data-her="voices"
            title={playerCopy('profile.chooseVoice')}
            disabled={!voices || voices.length === 0}
            onClick={() => her.showVoices()}
          >
            <small>{playerCopy('profile.voice')}</small>
            <strong>{voiceName(persona?.voice ?? '')}</strong>
          </button>
        </div>
        <button
          type="button"
          class="g-option h-pill h-pill-body"
          data-her="talk-style"
          disabled={!persona || !talkStyles}
          onClick={() => her.showTalkStyles()}
        >
          <small>{playerCopy('profile.talkStyle')}</small>
          <strong>{talkStyleName(persona?.talkStyle ?? '')}</strong>
        </button>
        <button type="button" class="g-option h-pill h-pill-body h-pill-row" data-her="persona-edit" disabled={!persona} onClick={() => her.openEditor()}>
          <Icon name="pen" />
          <strong>{playerCopy('persona.custom.title')}</strong>
        </button>
      </div>
    </>
  );
}

function ListHead({ action, title, onBack }: { action: string; title: string; onBack: () => void }) {
  return (
    <div class="h-head">
      <button type="button" class="g-round h-back" data-her={action} aria-label={playerCopy('back')} onClick={onBack}>
        <Icon name="back" />
      </button>
      <h2>{title}</h2>
    </div>
  );
}

function VoiceList({ state, her }: Props) {
  const current = state.persona?.voice ?? '';
  return (
    <section class="h-list" data-key="her-voices">
      <ListHead action="voices-back" title={playerCopy('profile.voice')} onBack={() => her.back()} />
      <p class="h-hint">{playerCopy('profile.voiceHint')}</p>
      <ul class="h-rows">
        {['', ...(state.voices ?? [])].map((voice) => (
          <li key={`voice-${voice}`} class={`g-option h-row${voice === current ? ' is-current' : ''}`} data-voice={voice}>
            <PlayButton state={state} her={her} voice={voice} />
            <button type="button" class="g-plain h-row-body" data-her="choose-voice" onClick={() => her.chooseVoice(voice)}>
              <strong>{voiceName(voice)}</strong>
              {voice === current && <Icon name="check" />}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function TalkList({ state, her }: Props) {
  const current = state.persona?.talkStyle ?? '';
  return (
    <section class="h-list" data-key="her-talk">
      <ListHead action="talk-back" title={playerCopy('profile.talkStyle')} onBack={() => her.back()} />
      <ul class="h-rows">
        {(state.talkStyles ?? []).map((style) => (
          <li key={`talk-${style}`} class={`g-option h-row${style === current ? ' is-current' : ''}`} data-style={style}>
            <button type="button" class="g-plain h-row-body" data-her="choose-talk" onClick={() => her.chooseTalkStyle(style)}>
              <span class="h-row-text">
                <strong>{talkStyleName(style)}</strong>
                <small>{talkStyleSample(style, state.persona)}</small>
              </span>
              {style === current ? <Icon name="check" /> : style === CUSTOM_TALK_STYLE ? <Icon name="forward" /> : null}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

// A field's label with its counter and, when the service shortened it, the mark.
function FieldLabel({ title, value, limit, marked }: { title: string; value: string; limit: number; marked: boolean }) {
  return (
    <span class="h-field-label">
      <span>{title}</span>
      {marked && <em class="h-mark">{playerCopy('persona.custom.truncated')}</em>}
      <small class="h-count">{countLabel(value, limit)}</small>
    </span>
  );
}

const FIELD_ROWS: Readonly<Record<TextKey, number>> = {
  speech: 3,
  personality: 4,
  background: 4,
  relationship: 3,
  nickname: 1,
  notes: 3,
};
const AFTER_EXAMPLES: readonly TextKey[] = ['personality', 'background', 'relationship', 'nickname', 'notes'];

function EditorField({ draft, her, field, children }: { draft: EditorDraft; her: HerModel; field: TextKey; children?: ComponentChildren }) {
  const value = draft.custom[field];
  const limit = PERSONA_LIMITS[field];
  const marked = draft.truncated.includes(field);
  const title = playerCopy(`persona.custom.${field}`);
  const common = {
    class: marked ? 'g-field is-truncated' : 'g-field',
    label: title,
    placeholder: field === 'speech' ? playerCopy('persona.custom.speech.hint') : '',
    maxLength: limit,
    defaultValue: value,
    disabled: draft.busy !== null,
  };
  return (
    <label class={`h-field${marked ? ' is-truncated' : ''}`} data-key={`persona-field-${field}`}>
      <FieldLabel title={title} value={value} limit={limit} marked={marked} />
      {FIELD_ROWS[field] === 1 ? (
        <TextField key={`${field}-${draft.fill}`} {...common} onEdit={(f) => her.editText(field, f.value)} />
      ) : (
        <TextArea key={`${field}-${draft.fill}`} {...common} rows={FIELD_ROWS[field]} onEdit={(f) => her.editText(field, f.value)} />
      )}
      {children}
    </label>
  );
}

function ExamplePairs({ draft, her, name }: { draft: EditorDraft; her: HerModel; name: string }) {
  const examples: PersonaCustom['examples'] = draft.custom.examples;
  const blockMarked = draft.truncated.includes('examples');
  const limit = PERSONA_LIMITS.example;
  return (
    <div class={`h-examples${blockMarked ? ' is-truncated' : ''}`} data-key="persona-field-examples">
      <div class="h-field-label">
        <span>{playerCopy('persona.custom.examples')}</span>
        {blockMarked && <em class="h-mark">{playerCopy('persona.custom.truncated')}</em>}
      </div>
      <ol class="h-pairs">
        {examples.map((pair, i) => {
          const marked = blockMarked || draft.truncated.includes(`examples.${i}.user`) || draft.truncated.includes(`examples.${i}.her`);
          const side = (which: 'user' | 'her', title: string) => (
            <label class="h-field" data-key={`persona-ex-${i}-${which}`}>
              <FieldLabel title={title} value={pair[which]} limit={limit} marked={false} />
              <TextArea
                class="g-field"
                key={`${which}-${draft.fill}`}
                label={title}
                placeholder=""
                rows={2}
                maxLength={limit}
                defaultValue={pair[which]}
                disabled={draft.busy !== null}
                onEdit={(f) => her.editExample(i, which, f.value)}
              />
            </label>
          );
          return (
            <li key={`persona-example-${i}`} class={`h-pair${marked ? ' is-truncated' : ''}`} data-key={`persona-example-${i}`}>
              {side('user', playerCopy('persona.custom.examples.user'))}
              {side('her', playerCopy('persona.custom.examples.her', { name }))}
              <button
                type="button"
                class="g-round h-remove"
                data-her="persona-example-remove"
                aria-label={playerCopy('close')}
                disabled={draft.busy !== null}
                onClick={() => her.removeExample(i)}
              >
                <Icon name="close" />
              </button>
            </li>
          );
        })}
      </ol>
      <button
        type="button"
        class="g-chip"
        data-her="persona-example-add"
        disabled={examples.length >= PERSONA_LIMITS.examples || draft.busy !== null}
        onClick={() => her.addExample()}
      >
        {playerCopy('persona.custom.examples.add')}
      </button>
    </div>
  );
}

function PersonaEditor({ draft, her, name }: { draft: EditorDraft; her: HerModel; name: string }) {
  const busy = draft.busy !== null;
  const speechMissing = draft.style === CUSTOM_TALK_STYLE && draft.custom.speech.trim() === '';
  return (
    <section class="h-editor" data-key="her-editor" aria-busy={busy ? 'true' : undefined}>
      <div class="h-head">
        <button type="button" class="g-round h-back" data-her="persona-back" aria-label={playerCopy('back')} disabled={busy} onClick={() => her.closeEditor()}>
          <Icon name="back" />
        </button>
        <h2>{playerCopy('persona.custom.title')}</h2>
        <button type="button" class="g-chip" data-her="persona-import" disabled={busy} onClick={() => void her.importCard()}>
          {playerCopy('persona.custom.import')}
        </button>
      </div>
      <EditorField draft={draft} her={her} field="speech">
        {speechMissing && <small class="h-required">{playerCopy('persona.custom.speech.required')}</small>}
      </EditorField>
      <ExamplePairs draft={draft} her={her} name={name} />
      {AFTER_EXAMPLES.map((field) => (
        <EditorField key={field} draft={draft} her={her} field={field} />
      ))}
      <div class="h-actions">
        <button type="button" class="g-chip" data-her="persona-clear" disabled={busy} onClick={() => her.clearEditor()}>
          {playerCopy('persona.custom.clear')}
        </button>
        <button type="button" class="g-primary" data-her="persona-save" disabled={!canSaveDraft(draft)} onClick={() => void her.saveEditor()}>
          {playerCopy('persona.custom.save')}
        </button>
      </div>
    </section>
  );
}

function DeviceItem({ state, her, device, nowMs }: Props & { device: Device; nowMs: number }) {
  const row = deviceRow(device, state, nowMs);
  return (
    <li class="h-device" data-key={`device-${device.id}`} data-device={device.id}>
      <span class="g-agent-icon">
        <Icon name={row.phone ? 'mobile' : 'computer'} />
      </span>
      <div class="g-account-text">
        <strong>
          <span class={`h-dot${row.online ? ' is-lit' : ''}`} aria-hidden="true" />
          {row.title}
        </strong>
        <small>{row.subtitle}</small>
      </div>
      {row.send && (
        <button type="button" class="g-chip" data-her="send-file" disabled={row.send.disabled} onClick={() => void her.sendFiles(device.id)}>
          {row.send.label}
        </button>
      )}
      {row.remove && (
        <button
          type="button"
          class={`g-chip${state.pendingRemoval === device.id ? ' is-danger' : ''}`}
          data-her="remove-device"
          onClick={() => void her.removeDevice(device.id)}
        >
          {row.remove}
        </button>
      )}
    </li>
  );
}

function DevicesBlock({ state, her, name }: Props & { name: string }) {
  const nowMs = Date.now();
  return (
    <section class="h-block" data-key="block-devices">
      <h2>{playerCopy('profile.whereDevices', { name })}</h2>
      <ul class="g-rows g-card h-card">
        {state.devices === null ? (
          <li class="h-hint" data-her-devices="waiting">
            {playerCopy(state.devicesFailed ? 'game.connectionFailed' : 'devices.loading')}
          </li>
        ) : (
          orderedDevices(state.devices).map((device) => (
            <DeviceItem key={`device-${device.id}`} state={state} her={her} device={device} nowMs={nowMs} />
          ))
        )}
        <li key="get-app">
          <button type="button" class="g-plain h-get-app" data-her="get-app" onClick={() => void her.getApp()}>
            <Icon name="globe" />
            <span>{playerCopy('devices.addAnother')}</span>
            <Icon name="forward" />
          </button>
        </li>
      </ul>
    </section>
  );
}

function ChannelsBlock({ name }: { name: string }) {
  return (
    <section class="h-block" data-key="block-channels">
      <h2>{playerCopy('profile.whereChannels', { name })}</h2>
      <ul class="g-rows g-card h-card">
        {(
          [
            ['wechat', 'chat', 'channels.wechat'],
            ['telegram', 'send', 'channels.telegram'],
          ] as const
        ).map(([channel, icon, key]) => (
          <li key={channel} class="h-device" data-channel={channel}>
            <span class="g-agent-icon">
              <Icon name={icon} />
            </span>
            <div class="g-account-text">
              <strong>{playerCopy(key)}</strong>
              <small>{playerCopy('channels.soon')}</small>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function HerPage({ state, her, notify }: Props & { notify: Notify }) {
  const CanDoBlock = useCanDoBlock();
  const side = useRef<HTMLElement>(null);
  const name = state.info?.name ?? '';
  useLayoutEffect(() => {
    if (side.current) syncIdleClips(side.current);
  });
  useEffect(() => () => closeIdleClips(), []);
  // The main column shows one thing at a time; what replaces it starts at
  // its top, not where the player had scrolled the one before (the editor
  // is long, and its save left the blocks scrolled far down).
  const main = useRef<HTMLDivElement>(null);
  const shown = state.editor ? 'editor' : (state.sub ?? 'blocks');
  useLayoutEffect(() => main.current?.scrollTo({ top: 0 }), [shown]);
  const aside = state.editor ? (
    <PersonaEditor draft={state.editor} her={her} name={name} />
  ) : state.sub === 'voice' ? (
    <VoiceList state={state} her={her} />
  ) : state.sub === 'talk' ? (
    <TalkList state={state} her={her} />
  ) : null;
  return (
    <section class="g-page h-page" data-page="her" key="her">
      <aside class="h-side" data-key="her-side" ref={side}>
        <HerCard state={state} her={her} />
      </aside>
      <div class="h-main" data-key="her-main" ref={main}>
        {aside}
        {/* Kept while a list or the editor is shown, so that its loads are
            not made again when they close. */}
        <div class="h-blocks" hidden={aside !== null}>
          <DevicesBlock state={state} her={her} name={name} />
          <ChannelsBlock name={name} />
          {CanDoBlock && <CanDoBlock name={name} notify={notify} />}
        </div>
      </div>
    </section>
  );
}
