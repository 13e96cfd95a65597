// The creation studio's last three tabs: the voice (one of the service's
// voices, their samples, a voice cloned from a recording), the idle clips
// (made in one of three modes, previewed, removed while more than one is
// left) and the actions (menu actions and reactions, generated from a short
// intent or uploaded, renamed, moved and removed). Their state and commands
// are the studio's (studio-model.ts).
import { playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { voiceName } from './sample-player';
import { Chips, Dots, Field, StudioText, type StudioProps } from './studio-parts';
import { studioCopy } from './studio-copy';
import { atActionLimit, formModel, offeredVoices, type ActionForm } from './studio-model';
import {
  generationRunning,
  hasVoice,
  IDLE_MODES,
  OWN_VOICE,
  secondsRange,
  TRIGGERS,
  voiceInUse,
  type Action,
  type Creation,
  type Trigger,
} from './studio-record';

type PaneProps = StudioProps & { record: Creation };

// The voices' names: the catalogue's, else the id itself.
const voiceLabel = (voice: string) => (voice === OWN_VOICE ? playerCopy('community.make.cloneUploaded') : voiceName(voice));

function ListenButton({ studio, state, voice }: StudioProps & { voice: string }) {
  const playing = state.sample === voice;
  return (
    <button
      type="button"
      class="g-primary st-play"
      data-cm="listen"
      data-voice={voice}
      data-sample={playing ? 'playing' : 'idle'}
      aria-label={playerCopy(playing ? 'pause' : 'profile.playVoice')}
      onClick={() => void studio.listen(voice)}
    >
      {playing ? <span class="st-stop" aria-hidden="true" /> : <Icon name="play" />}
    </button>
  );
}

export function VoicePane({ studio, state, record }: PaneProps) {
  const voices = offeredVoices(record, state.snapshot);
  const busy = state.busy !== null;
  const inUse = voiceInUse(record);
  return (
    <div class="st-pane" data-pane="voice">
      <section class="st-block">
        <h3>{playerCopy('community.make.step.voice')}</h3>
        {voices.length === 0 ? (
          <p class="st-empty">{playerCopy('community.make.voiceNone')}</p>
        ) : (
          <>
            <div class="st-voices">
              {voices.map((voice) => {
                const chosen = inUse === voice;
                return (
                  <div key={voice} class={`st-voice${chosen ? ' is-on' : ''}`} data-key={`voice:${voice}`}>
                    <ListenButton studio={studio} state={state} voice={voice} />
                    <button type="button" class="g-plain st-voice-pick" data-cm="voice" data-voice={voice} aria-pressed={chosen} disabled={busy} onClick={() => void studio.chooseVoice(voice)}>
                      {voiceLabel(voice)}
                      {chosen && <Icon name="check" />}
                    </button>
                  </div>
                );
              })}
            </div>
            <p class="st-hint">{playerCopy('community.make.voiceHint')}</p>
          </>
        )}
      </section>
      <section class="st-block">
        {state.busy === 'clone' ? (
          <p class="st-working">
            <Dots />
            {playerCopy('community.make.cloneWorking')}
          </p>
        ) : record.voiceCloned ? (
          <>
            <div class={`st-voice${inUse === OWN_VOICE ? ' is-on' : ''}`} data-key="voice:own">
              <ListenButton studio={studio} state={state} voice={OWN_VOICE} />
              <span class="g-plain st-voice-pick">
                {playerCopy('community.make.cloneUploaded')}
                {inUse === OWN_VOICE && <Icon name="check" />}
              </span>
            </div>
            <button type="button" class="g-chip" data-cm="clone" disabled={busy} onClick={() => void studio.cloneVoice()}>
              {playerCopy('community.make.cloneAgain')}
            </button>
            <p class="st-hint">{playerCopy('community.make.cloneHint')}</p>
          </>
        ) : (
          <div class="st-clone-card">
            <button type="button" class="g-primary" data-cm="clone" disabled={busy} onClick={() => void studio.cloneVoice()}>
              <Icon name="ear" />
              {playerCopy('community.make.cloneUpload')}
            </button>
            <p class="st-hint">{playerCopy('community.make.cloneHint')}</p>
          </div>
        )}
      </section>
    </div>
  );
}

const pendingKind = (kind: string) =>
  studioCopy(`community.studio.idlePending.${['posture', 'frame', 'idle'].includes(kind) ? kind : 'idle'}`);

export function IdlePane({ studio, state, record }: PaneProps) {
  const picture = studio.thumbnail(record);
  const busy = state.busy !== null;
  const removable = record.idles.length > 1;
  return (
    <div class="st-pane" data-pane="idle">
      <div class="st-row st-toolbar">
        <Chips
          values={IDLE_MODES}
          current={state.idleMode}
          label={(mode) => studioCopy(`community.studio.idleMode.${mode}`)}
          action="idle-mode"
          onPick={(mode) => studio.setIdleMode(mode)}
        />
        <button type="button" class="g-primary" data-cm="idle-add" disabled={busy || generationRunning(record)} onClick={() => void studio.addIdle()}>
          <Icon name="plus" />
          {studioCopy('community.studio.idleAdd')}
        </button>
      </div>
      {record.idles.length === 0 && record.pendingIdles.length === 0 ? (
        <p class="st-empty">{studioCopy('community.studio.idleEmpty')}</p>
      ) : (
        <div class="st-clips">
          {record.idles.map((idle, index) => (
            <div key={idle.candidateId} class="st-clip" data-key={`idle:${idle.candidateId}`}>
              <button type="button" class="g-option st-clip-play" data-cm="idle-play" data-index={String(index)} onClick={() => void studio.playIdle(index)}>
                {picture ? <img src={picture} alt="" onError={() => studio.pictureFailed(picture)} /> : <span class="st-thumb is-empty" />}
                <span class="st-badge" aria-hidden="true">
                  <Icon name="play" />
                </span>
                {idle.seconds !== null && <span class="st-length">{Math.round(idle.seconds)}s</span>}
              </button>
              <div class="st-clip-foot">
                <span>{playerCopy('community.make.idleItem', { n: index + 1 })}</span>
                {removable &&
                  (state.idleConfirm === idle.candidateId ? (
                    <span class="st-confirm">
                      <button type="button" class="g-chip" data-cm="idle-remove-cancel" onClick={() => studio.askIdleRemoval(null)}>
                        {playerCopy('cancel')}
                      </button>
                      <button type="button" class="g-chip is-danger" data-cm="idle-remove" data-candidate={idle.candidateId} disabled={busy} onClick={() => void studio.removeIdle(idle.candidateId)}>
                        {playerCopy('community.action.removeConfirm')}
                      </button>
                    </span>
                  ) : (
                    <button
                      type="button"
                      class="g-plain st-text-button"
                      data-cm="idle-remove"
                      data-candidate={idle.candidateId}
                      aria-label={playerCopy('community.action.remove')}
                      onClick={() => studio.askIdleRemoval(idle.candidateId)}
                    >
                      <Icon name="trash" />
                    </button>
                  ))}
              </div>
            </div>
          ))}
          {record.pendingIdles.map((pending, index) => (
            <div key={`pending-${index}`} class="st-clip is-pending" title={playerCopy('community.make.step.idle')}>
              <Dots />
              <span>{pendingKind(pending.kind)}</span>
              {pending.queued > 0 && <small>{playerCopy('community.make.queued', { count: pending.queued })}</small>}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const triggerOf = (action: Action): Trigger => (TRIGGERS.includes(action.trigger as Trigger) ? (action.trigger as Trigger) : 'menu');

// Moves a menu action one place up or down.
function MoveButton(props: { studio: StudioProps['studio']; action: Action; up: boolean; disabled: boolean }) {
  const to = (props.action.position ?? 0) + (props.up ? -1 : 1);
  return (
    <button
      type="button"
      class="g-plain st-text-button"
      data-cm="action-move"
      data-act={props.action.id}
      data-to={String(to)}
      aria-label={playerCopy(props.up ? 'community.action.moveUp' : 'community.action.moveDown')}
      disabled={props.disabled}
      onClick={() => void props.studio.moveAction(props.action.id, to)}
    >
      {props.up ? '↑' : '↓'}
    </button>
  );
}

function ActionCard({ studio, state, record, action, last }: PaneProps & { action: Action; last: number }) {
  const busy = state.busy !== null;
  if (action.state === 'working') {
    return (
      <div class="st-clip is-pending" data-key={`action:${action.id}`}>
        <Dots />
        <span>{action.queued > 0 ? playerCopy('community.make.queued', { count: action.queued }) : playerCopy('community.make.working')}</span>
        <strong>{action.name}</strong>
      </div>
    );
  }
  if (action.state === 'failed') {
    return (
      <div class="st-clip is-failed" data-key={`action:${action.id}`}>
        <span>{playerCopy('community.action.failed')}</span>
        <strong>{action.name}</strong>
        <button
          type="button"
          class="g-plain st-text-button"
          data-cm="action-remove"
          data-act={action.id}
          disabled={busy}
          onClick={() => (state.actionConfirm === action.id ? void studio.removeAction(action.id) : studio.askActionRemoval(action.id))}
        >
          <Icon name="trash" />
          {playerCopy('community.action.remove')}
        </button>
      </div>
    );
  }
  const picture = studio.thumbnail(record);
  const positioned = triggerOf(action) === 'menu' && action.position !== null;
  const renaming = state.renaming?.id === action.id;
  return (
    <div class="st-clip" data-key={`action:${action.id}`}>
      <button type="button" class="g-option st-clip-play" data-cm="action-play" data-act={action.id} onClick={() => void studio.playAction(action)}>
        {picture ? <img src={picture} alt="" onError={() => studio.pictureFailed(picture)} /> : <span class="st-thumb is-empty" />}
        <span class="st-badge" aria-hidden="true">
          <Icon name="play" />
        </span>
        {action.seconds !== null && <span class="st-length">{Math.round(action.seconds * 10) / 10}s</span>}
      </button>
      {renaming ? (
        <form
          class="st-rename"
          data-cm-form="action-rename"
          onSubmit={(event) => {
            event.preventDefault();
            void studio.rename();
          }}
        >
          <StudioText studio={studio} field="action-rename" label={playerCopy('community.action.name')} value={state.renaming?.name ?? ''} max={24} autoFocus />
          <button type="submit" class="g-chip" disabled={busy}>
            {playerCopy('profile.save')}
          </button>
          <button type="button" class="g-chip" data-cm="action-rename-cancel" onClick={() => studio.startRename(null)}>
            {playerCopy('cancel')}
          </button>
        </form>
      ) : (
        <strong class="st-clip-name">{action.name}</strong>
      )}
      {action.line && <p class="st-clip-line">{action.line}</p>}
      {action.intent && <p class="st-clip-intent">{action.intent}</p>}
      <div class="st-clip-foot">
        {positioned && action.position !== null && (
          <>
            <MoveButton studio={studio} action={action} up disabled={busy || action.position === 0} />
            <MoveButton studio={studio} action={action} up={false} disabled={busy || action.position >= last} />
            <button type="button" class="g-plain st-text-button" data-cm="action-rename" data-act={action.id} onClick={() => studio.startRename(action)}>
              {playerCopy('community.action.rename')}
            </button>
          </>
        )}
        {state.actionConfirm === action.id ? (
          <span class="st-confirm">
            <button type="button" class="g-chip" data-cm="action-remove-cancel" onClick={() => studio.askActionRemoval(null)}>
              {playerCopy('cancel')}
            </button>
            <button type="button" class="g-chip is-danger" data-cm="action-remove" data-act={action.id} disabled={busy} onClick={() => void studio.removeAction(action.id)}>
              {playerCopy('community.action.removeConfirm')}
            </button>
          </span>
        ) : (
          <button type="button" class="g-plain st-text-button" data-cm="action-remove" data-act={action.id} onClick={() => studio.askActionRemoval(action.id)}>
            {playerCopy('community.action.remove')}
          </button>
        )}
      </div>
    </div>
  );
}

function PickedFiles({ studio, form, kind, max }: { studio: StudioProps['studio']; form: ActionForm; kind: 'image' | 'audio'; max: number }) {
  const files = kind === 'image' ? form.images : form.audios;
  return (
    <div class="st-picked">
      {files.map((file, index) => (
        <span key={file.fileId} class="st-tag">
          {file.filename}
          <button type="button" class="g-plain" data-cm="action-drop" data-kind={kind} data-index={String(index)} aria-label={playerCopy('community.action.drop')} onClick={() => studio.dropPicked(kind, index)}>
            <Icon name="close" />
          </button>
        </span>
      ))}
      {files.length < max && (
        <button type="button" class="g-chip" data-cm="action-pick" data-kind={kind} onClick={() => void studio.pickFile(kind)}>
          {playerCopy(kind === 'image' ? 'community.action.addImage' : 'community.action.addAudio')}
        </button>
      )}
    </div>
  );
}

function ActionFormView({ studio, state, record, form }: PaneProps & { form: ActionForm }) {
  const options = state.options;
  const model = formModel(state, form);
  const [low, high] = secondsRange(model);
  const menu = form.trigger === 'menu';
  const preset = model?.presets.find((p) => p.id === form.preset) ?? null;
  const bothSources = !!options?.upload && (options?.models.length ?? 0) > 0;
  return (
    <form
      class="st-form st-action-form"
      data-cm-form="action-add"
      key={`action-form-${form.serial}`}
      onSubmit={(event) => {
        event.preventDefault();
        void studio.addAction();
      }}
    >
      <Field
        label={playerCopy(menu ? 'community.action.name' : 'community.doubleClick.name')}
        hint={playerCopy(menu ? 'community.action.nameHint' : 'community.doubleClick.nameHint')}
      >
        <StudioText studio={studio} field="action-name" label={playerCopy(menu ? 'community.action.name' : 'community.doubleClick.name')} value={form.name} max={24} />
      </Field>
      {bothSources && (
        <Chips
          values={['generate', 'upload'] as const}
          current={form.source}
          label={(source) => playerCopy(source === 'generate' ? 'community.action.source.generate' : 'community.action.source.upload')}
          action="action-source"
          onPick={(source) => studio.changeForm({ source })}
        />
      )}
      {form.source === 'upload' ? (
        <Field label={playerCopy('community.action.video')} hint={playerCopy('community.action.uploadHint', { seconds: options?.upload?.seconds ?? 0, mb: options?.upload?.mb ?? 0 })}>
          <div class="st-row">
            <button type="button" class="g-chip" data-cm="action-pick" data-kind="video" disabled={state.busy !== null} onClick={() => void studio.pickFile('video')}>
              {playerCopy(form.upload ? 'community.action.pickAgain' : 'community.action.pickVideo')}
            </button>
            {form.upload && <span class="st-file">{form.upload.filename}</span>}
          </div>
        </Field>
      ) : (
        <>
          <Field label={playerCopy('community.action.intent')} hint={playerCopy('community.action.intentHint')}>
            <StudioText studio={studio} field="action-intent" label={playerCopy('community.action.intent')} value={form.intent} max={500} rows={3} />
          </Field>
          <Field
            label={studioCopy('community.studio.actionLine')}
            hint={studioCopy(hasVoice(record) ? 'community.studio.actionLineHint' : 'community.studio.actionLineNeedVoice')}
          >
            <StudioText studio={studio} field="action-line" label={studioCopy('community.studio.actionLine')} value={form.line} max={200} />
          </Field>
          <Field label={playerCopy('community.action.seconds')} hint={playerCopy('community.action.secondsHint', { min: low, max: high })}>
            <StudioText studio={studio} field="action-seconds" label={playerCopy('community.action.seconds')} value={form.seconds} max={3} number />
          </Field>
          <details class="st-advanced" open={form.advanced}>
            <summary
              data-cm="action-adv"
              onClick={(event) => {
                event.preventDefault();
                studio.toggleAdvanced();
              }}
            >
              {studioCopy('community.studio.actionAdvanced')}
            </summary>
            {options && options.models.length > 0 && (
              <Field label={model?.description ?? ''}>
                <Chips
                  values={options.models.map((m) => m.name)}
                  current={form.model}
                  label={(name) => options.models.find((m) => m.name === name)?.displayName ?? name}
                  action="action-model"
                  onPick={(name) => studio.chooseModel(name)}
                />
              </Field>
            )}
            {model && model.presets.length > 0 && (
              <Field label={preset?.description ?? ''}>
                <Chips
                  values={model.presets.map((p) => p.id)}
                  current={form.preset}
                  label={(id) => model.presets.find((p) => p.id === id)?.name ?? id}
                  action="action-preset"
                  onPick={(id) => studio.choosePreset(id)}
                />
              </Field>
            )}
            {preset && preset.options.length > 0 && (
              <Chips
                values={preset.options.map((o) => o.id)}
                current={form.option}
                label={(id) => preset.options.find((o) => o.id === id)?.name ?? id}
                action="action-option"
                onPick={(id) => studio.chooseOption(id)}
              />
            )}
            {model?.takesImages && model.maxImages > 0 && <PickedFiles studio={studio} form={form} kind="image" max={model.maxImages} />}
            {model?.takesAudios && model.maxAudios > 0 && <PickedFiles studio={studio} form={form} kind="audio" max={model.maxAudios} />}
          </details>
        </>
      )}
      <div class="st-row">
        <button type="button" class="g-chip" data-cm="action-close" onClick={() => studio.closeActionForm()}>
          {playerCopy('cancel')}
        </button>
        <button type="submit" class="g-primary" disabled={state.busy !== null}>
          {playerCopy('community.action.make')}
        </button>
      </div>
    </form>
  );
}

export function ActionsPane({ studio, state, record }: PaneProps) {
  const actions = state.actions;
  const tab = state.actionTab;
  const menu = tab === 'menu';
  const shown = (actions ?? []).filter((a) => triggerOf(a) === tab);
  const positions = shown.map((a) => a.position).filter((p): p is number => p !== null);
  const last = positions.length > 0 ? Math.max(...positions) : 0;
  const limit = atActionLimit(state);
  const form = state.actionForm;
  return (
    <div class="st-pane" data-pane="actions">
      <div class="st-subtabs" role="tablist">
        {TRIGGERS.map((trigger) => {
          const count = (actions ?? []).filter((a) => triggerOf(a) === trigger).length;
          const label = playerCopy(`community.trigger.${trigger}`);
          return (
            <button key={trigger} type="button" role="tab" class="g-chip st-tab" aria-selected={tab === trigger} data-cm="action-tab" data-value={trigger} onClick={() => studio.showActionTab(trigger)}>
              {count > 0 ? `${label} (${count})` : label}
            </button>
          );
        })}
      </div>
      {actions === null && state.actionsFailed ? (
        <div class="st-empty">
          <p>{playerCopy('community.loadFailed')}</p>
          <button type="button" class="g-chip" data-cm="action-retry" onClick={() => void studio.loadActions()}>
            {playerCopy('community.retry')}
          </button>
        </div>
      ) : actions === null ? (
        <div class="st-empty">
          <Dots />
        </div>
      ) : (
        <>
          {form && state.options ? (
            <ActionFormView studio={studio} state={state} record={record} form={form} />
          ) : (
            <div class="st-row st-toolbar">
              <span class="st-hint">{playerCopy(menu ? 'community.action.hint' : `community.trigger.${tab as Exclude<Trigger, 'menu'>}.hint`)}</span>
              <button type="button" class="g-primary" data-cm="action-open" data-trigger={tab} disabled={state.busy !== null || limit} onClick={() => void studio.openActionForm(tab)}>
                <Icon name="plus" />
                {playerCopy(menu ? 'community.action.add' : 'community.reaction.add')}
              </button>
              {limit && <span class="st-warning">{playerCopy('community.action.err.limit')}</span>}
            </div>
          )}
          {shown.length === 0 ? (
            <p class="st-empty">{playerCopy(menu ? 'community.action.empty' : 'community.reaction.empty')}</p>
          ) : (
            <div class="st-clips">
              {shown.map((action) => (
                <ActionCard key={action.id} studio={studio} state={state} record={record} action={action} last={last} />
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}
