// The creation studio: the player's own creations, the form of a new
// draft, and the studio of one creation (a side column with its picture,
// checklist and finishing buttons beside the tab bar and the current tab's
// pane). The community page hosts it on its `mine` tab; the state and its
// commands live in studio-model.ts for as long as the page keeps it.
import { useEffect, useRef } from 'preact/hooks';
import type { GameSnapshot } from '../../bridge-map';
import { playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { createIdlePlayer } from '../../widgets/idle-clips';
import { WaitEmpty, WaitGrid, WaitNote } from '../../widgets/waiting';
import { useHeld, type Notify } from './held-state';
import { playSample } from './sample-player';
import { studioCopy } from './studio-copy';
import { deleteRefusal, StudioModel, type Review, type StudioState } from './studio-model';
import {
  FRAMINGS,
  GENDERS,
  generationRunning,
  hasVoice,
  hubDone,
  lookDone,
  lookKey,
  MAX_REFERENCES,
  profileComplete,
  RATINGS,
  refKey,
  stageOf,
  STYLES,
  TABS,
  type Creation,
  type Sheet,
} from './studio-record';
import { Chips, Dots, Field, StudioText, type StudioProps } from './studio-parts';
import { ActionsPane, IdlePane, VoicePane } from './studio-tabs';
import './studio.css';
import { useKeyDown } from '../../hooks/use-key-down';

const genderLabel = (gender: string) => studioCopy(`community.gender.${gender}`);
const ratingLabel = (rating: number) => studioCopy(`community.studio.rating.${rating}`);
const styleLabel = (style: string) => studioCopy(`community.studio.style.${style}`);
const framingLabel = (framing: string) => studioCopy(`community.studio.framing.${framing}`);

// The ratings up to the account's content-level maximum; one remembered
// above it shows (and is sent) as the maximum.
function RatingChips(props: { state: StudioState; current: number; action: string; onPick: (rating: number) => void }) {
  const max = props.state.maxRating;
  return (
    <Field label={playerCopy('community.make.rating')} hint={playerCopy('community.make.ratingHint')}>
      <Chips<number>
        values={RATINGS.filter((r) => r <= max)}
        current={Math.min(props.current, max)}
        label={ratingLabel}
        action={props.action}
        onPick={props.onPick}
      />
    </Field>
  );
}

function Thumb({
  src,
  title,
  zoom,
  failed,
}: {
  src: string | null;
  title: string;
  zoom?: (src: string, title: string) => void;
  failed?: (src: string) => void;
}) {
  if (!src) return <div class="st-thumb is-empty" aria-hidden="true" />;
  const onError = () => failed?.(src);
  return zoom ? (
    <button type="button" class="st-thumb" data-cm="zoom" data-src={src} data-title={title} onClick={() => zoom(src, title)}>
      <img src={src} alt={title} onError={onError} />
    </button>
  ) : (
    <div class="st-thumb">
      <img src={src} alt="" onError={onError} />
    </div>
  );
}

function StagePill({ creation }: { creation: Creation }) {
  const stage = stageOf(creation);
  return <span class={`st-pill ${stage.className}`}>{studioCopy(stage.key)}</span>;
}

function DeleteBar({ studio, state, id, registered }: StudioProps & { id: string; registered: boolean }) {
  if (state.deleteConfirm === id) {
    return (
      <div class="st-confirm">
        <button type="button" class="g-chip" data-cm="delete-cancel" onClick={() => studio.askDelete(null)}>
          {playerCopy('cancel')}
        </button>
        <button type="button" class="g-chip is-danger" data-cm="delete-go" disabled={state.busy !== null} onClick={() => void studio.deleteCreation(id)}>
          {studioCopy('community.studio.deleteConfirm')}
        </button>
      </div>
    );
  }
  return (
    <button type="button" class="g-plain st-text-button" data-cm="delete-ask" data-creation={id} onClick={() => studio.askDelete(id)}>
      <Icon name="trash" />
      {studioCopy(registered ? 'community.studio.delete' : 'community.studio.deleteDraft')}
    </button>
  );
}

function ListScreen({ studio, state }: StudioProps) {
  const list = state.list;
  return (
    <div class="st-list">
      <div class="st-list-head">
        <button type="button" class="g-primary" data-cm="new" onClick={() => studio.newCreation()}>
          <Icon name="plus" />
          {studioCopy('community.mine.new')}
        </button>
        {list && <span class="st-count">{list.length}</span>}
      </div>
      {list === null ? (
        state.listFailed ? (
          <WaitEmpty text={playerCopy('community.loadFailed')} since={state.listSince} failed>
            <button type="button" class="g-chip" data-cm="retry-list" onClick={() => studio.retryList()}>
              {playerCopy('community.retry')}
            </button>
          </WaitEmpty>
        ) : (
          <WaitGrid count={4} since={state.listSince} />
        )
      ) : list.length === 0 ? (
        <p class="st-empty">{studioCopy('community.mine.empty')}</p>
      ) : (
        <div class="st-grid">
          {list.map((creation) => (
            <article key={creation.id} class="st-card" data-key={`creation:${creation.id}`}>
              <button type="button" class="g-plain st-card-open" data-cm="open" data-creation={creation.id} onClick={() => studio.openCreation(creation.id)}>
                <Thumb src={studio.thumbnail(creation)} title={creation.name} failed={(src) => studio.pictureFailed(src)} />
                <strong class="st-card-name">{creation.name || studioCopy('community.mine.untitled')}</strong>
                <span class="st-card-text">{creation.description || creation.appearance || framingLabel(creation.framing)}</span>
                <StagePill creation={creation} />
              </button>
              {deleteRefusal(creation, state.snapshot) === null && (
                <div class="st-card-foot">
                  <DeleteBar studio={studio} state={state} id={creation.id} registered={creation.registered} />
                </div>
              )}
            </article>
          ))}
        </div>
      )}
    </div>
  );
}

function NewScreen({ studio, state }: StudioProps) {
  const form = state.newForm;
  return (
    <form
      class="st-new"
      data-cm-form="save-new"
      onSubmit={(event) => {
        event.preventDefault();
        void studio.saveNew();
      }}
    >
      <button type="button" class="g-round st-back" data-cm="make-back" aria-label={playerCopy('back')} onClick={() => studio.back()}>
        <Icon name="back" />
      </button>
      <h2>{studioCopy('community.studio.createTitle')}</h2>
      <p class="st-lead">{studioCopy('community.studio.createLead')}</p>
      <Field label={playerCopy('profile.name')} hint={studioCopy('community.studio.check.optional')}>
        <StudioText studio={studio} field="create-name" label={playerCopy('profile.name')} value={form.name} max={40} />
      </Field>
      <Field label={playerCopy('community.make.gender')}>
        <Chips values={GENDERS} current={form.gender} label={genderLabel} action="create-gender" onPick={(gender) => studio.setNewForm({ gender })} />
      </Field>
      <Field label={playerCopy('community.make.age')} hint="18–120">
        <StudioText studio={studio} field="create-age" label={playerCopy('community.make.age')} value={form.age} max={3} number />
      </Field>
      <Field label={studioCopy('community.studio.style')}>
        <Chips values={STYLES} current={form.style} label={styleLabel} action="create-style" onPick={(style) => studio.setNewForm({ style })} />
      </Field>
      <Field label={studioCopy('community.studio.framing')}>
        <Chips values={FRAMINGS} current={form.framing} label={framingLabel} action="create-framing" onPick={(framing) => studio.setNewForm({ framing })} />
      </Field>
      <RatingChips state={state} current={form.rating} action="create-rating" onPick={(rating) => studio.setNewForm({ rating })} />
      <button type="submit" class="g-primary" disabled={state.busy !== null}>
        {studioCopy('community.studio.createAction')}
      </button>
    </form>
  );
}

function Checklist({ studio, state, record }: StudioProps & { record: Creation }) {
  const rows = [
    { tab: 'look', key: 'community.studio.check.look', done: lookDone(record), note: lookDone(record) ? 'community.studio.check.done' : 'community.studio.check.pending' },
    { tab: 'profile', key: 'community.studio.check.profile', done: profileComplete(record), note: profileComplete(record) ? 'community.studio.check.done' : 'community.studio.check.pending' },
    {
      tab: 'idle',
      key: 'community.studio.check.idle',
      done: record.idles.length > 0,
      note: record.idles.length > 0 ? 'community.studio.check.idleCount' : 'community.studio.check.pending',
    },
    { tab: 'voice', key: 'community.studio.check.voice', done: hasVoice(record), note: hasVoice(record) ? 'community.studio.check.done' : 'community.studio.check.optional' },
  ] as const;
  return (
    <div class="st-checklist">
      {rows.map((row) => (
        <button
          key={row.tab}
          type="button"
          class={`g-option st-check${row.done ? ' is-done' : ''}`}
          aria-current={state.tab === row.tab ? 'step' : undefined}
          data-cm="studio-tab"
          data-value={row.tab}
          onClick={() => studio.showTab(row.tab)}
        >
          <span class="st-check-mark" aria-hidden="true">
            {row.done && <Icon name="check" />}
          </span>
          <span>{studioCopy(row.key)}</span>
          <small>{studioCopy(row.note, { count: record.idles.length })}</small>
        </button>
      ))}
    </div>
  );
}

function Finishing({ studio, state, record }: StudioProps & { record: Creation }) {
  const busy = state.busy !== null;
  if (record.published) {
    return (
      <div class="st-finish">
        <button type="button" class="g-primary" data-cm="try" onClick={() => studio.tryCreation()}>
          {playerCopy('community.make.try')}
        </button>
        {record.delisted ? (
          <p class="st-hint">{playerCopy('community.delistedNote')}</p>
        ) : (
          <button type="button" class="g-chip" data-cm={record.listed ? 'withdraw' : 'publish'} disabled={busy} onClick={() => void studio.setListed(!record.listed)}>
            {playerCopy(record.listed ? 'community.withdraw' : 'community.publish')}
          </button>
        )}
      </div>
    );
  }
  return (
    <div class="st-finish">
      <button type="button" class="g-primary" data-cm="finish" disabled={!record.ready || busy} onClick={() => void studio.finish()}>
        {studioCopy('community.studio.finish')}
      </button>
      {!record.ready && <p class="st-hint">{studioCopy('community.studio.finishNeed')}</p>}
    </div>
  );
}

function Side({ studio, state, record }: StudioProps & { record: Creation }) {
  const picture = studio.thumbnail(record);
  const name = record.name || studioCopy('community.mine.untitled');
  const refusal = deleteRefusal(record, state.snapshot);
  return (
    <aside class="st-side">
      <button type="button" class="g-round st-back" data-cm="make-back" aria-label={playerCopy('back')} onClick={() => studio.back()}>
        <Icon name="back" />
      </button>
      <div class="st-title">
        <strong>{name}</strong>
        <StagePill creation={record} />
      </div>
      <div class="st-stage">
        {picture ? (
          <button type="button" class="g-plain st-stage-picture" data-cm="zoom" data-src={picture} data-title={name} onClick={() => studio.zoom(picture, name)}>
            <img src={picture} alt={name} onError={() => studio.pictureFailed(picture)} />
          </button>
        ) : (
          <div class="st-stage-empty">
            <Icon name="picture" />
            <span>{studioCopy('community.studio.stageEmpty')}</span>
          </div>
        )}
      </div>
      <Checklist studio={studio} state={state} record={record} />
      <Finishing studio={studio} state={state} record={record} />
      <div class="st-delete">
        {refusal ? (
          <p class="st-hint">{studioCopy(refusal)}</p>
        ) : (
          <DeleteBar studio={studio} state={state} id={record.id} registered={record.registered} />
        )}
      </div>
    </aside>
  );
}

function TabBar({ studio, state, record }: StudioProps & { record: Creation }) {
  const look = lookDone(record);
  const dot = { look: !look, profile: look && !profileComplete(record), idle: look && record.idles.length === 0, voice: false, actions: false };
  return (
    <div class="st-tabs" role="tablist">
      {TABS.map((tab) => (
        <button
          key={tab}
          type="button"
          role="tab"
          class={`g-chip st-tab${dot[tab] ? ' has-dot' : ''}`}
          aria-selected={state.tab === tab}
          data-cm="studio-tab"
          data-value={tab}
          onClick={() => studio.showTab(tab)}
        >
          {studioCopy(`community.studio.tab.${tab}`)}
        </button>
      ))}
    </div>
  );
}

function SheetCard({ studio, state, record, sheet }: StudioProps & { record: Creation; sheet: Sheet }) {
  if (sheet.status === 'generating') {
    return (
      <div class="st-sheet is-pending" data-key={`sheet:${sheet.id}`}>
        <Dots />
        <span>{studioCopy('community.studio.lookGenerating')}</span>
      </div>
    );
  }
  if (!sheet.fileId || sheet.status === 'failed' || sheet.status === 'uncertain') {
    return (
      <div class="st-sheet is-failed" data-key={`sheet:${sheet.id}`}>
        <strong>{studioCopy('community.studio.lookFailed')}</strong>
        {sheet.error && <small>{[...sheet.error].slice(0, 120).join('')}</small>}
      </div>
    );
  }
  const src = state.images[lookKey(sheet)] || null;
  const title = studioCopy('community.studio.lookCandidates');
  return (
    <div class={`st-sheet${sheet.chosen ? ' is-chosen' : ''}`} data-key={`sheet:${sheet.id}`}>
      <div class="st-sheet-image">
        {src ? (
          <button type="button" class="g-plain" data-cm="zoom" data-src={src} data-title={title} onClick={() => studio.zoom(src, title)}>
            <img src={src} alt="" />
          </button>
        ) : (
          <Dots />
        )}
      </div>
      <div class="st-tags">
        {sheet.framing && <span class="st-tag">{framingLabel(sheet.framing)}</span>}
        {sheet.style && <span class="st-tag">{styleLabel(sheet.style)}</span>}
        {sheet.oversize && <span class="st-tag is-warning">{studioCopy('community.studio.lookOversize')}</span>}
      </div>
      <div class="st-sheet-foot">
        {sheet.chosen ? (
          <span class="st-chosen">
            <Icon name="check" />
            {studioCopy('community.studio.lookChosen')}
          </span>
        ) : state.sheetConfirm === sheet.id ? (
          <>
            <button type="button" class="g-chip" data-cm="look-replace-cancel" onClick={() => studio.cancelSheet()}>
              {playerCopy('cancel')}
            </button>
            <button type="button" class="g-chip is-danger" data-cm="apply" data-sheet={sheet.id} disabled={state.busy !== null} onClick={() => void studio.applySheet(sheet.id)}>
              {studioCopy('community.studio.lookReplaceConfirm')}
            </button>
          </>
        ) : (
          <button type="button" class="g-chip" data-cm="apply" data-sheet={sheet.id} disabled={state.busy !== null} onClick={() => void studio.applySheet(sheet.id)}>
            {studioCopy(record.registered ? 'community.studio.lookReplace' : 'community.studio.lookUse')}
          </button>
        )}
      </div>
    </div>
  );
}

function LookPane({ studio, state, record }: StudioProps & { record: Creation }) {
  const running = generationRunning(record);
  const refsTitle = studioCopy('community.studio.refsTitle');
  const sheets = [...record.sheets].sort((a, b) => b.created - a.created);
  return (
    <div class="st-pane" data-pane="look">
      <section class="st-block">
        <h3>
          {refsTitle}
          <small>{studioCopy('community.studio.refsCount', { count: record.references.length, max: MAX_REFERENCES })}</small>
        </h3>
        <div class="st-refs">
          {record.references.map((file, index) => {
            const src = state.images[refKey(record.id, file)] || null;
            const title = `${refsTitle} ${index + 1}`;
            return (
              <div key={file} class="st-ref" data-key={`ref:${file}`}>
                {src ? (
                  <button type="button" class="g-plain" data-cm="zoom" data-src={src} data-title={title} onClick={() => studio.zoom(src, title)}>
                    <img src={src} alt={title} />
                  </button>
                ) : (
                  <Dots />
                )}
                <span class="st-ref-number">{index + 1}</span>
                <button
                  type="button"
                  class="g-round st-ref-remove"
                  data-cm="ref-remove"
                  data-file={file}
                  aria-label={playerCopy('community.action.remove')}
                  disabled={state.busy !== null}
                  onClick={() => void studio.removeReference(file)}
                >
                  <Icon name="close" />
                </button>
              </div>
            );
          })}
          {record.references.length < MAX_REFERENCES && (
            <button type="button" class="g-option st-ref st-ref-add" data-cm="ref-add" disabled={state.busy !== null} onClick={() => void studio.addReference()}>
              <Icon name="plus" />
              <span>{studioCopy('community.studio.refsAdd')}</span>
            </button>
          )}
        </div>
        <p class="st-hint">{studioCopy('community.studio.refsHint')}</p>
      </section>
      <section class="st-block">
        <h3>{studioCopy('community.studio.lookTitle')}</h3>
        <Chips values={FRAMINGS} current={state.look.framing} label={framingLabel} action="look-framing" onPick={(framing) => studio.setLook({ framing })} />
        <Chips values={STYLES} current={state.look.style} label={styleLabel} action="look-style" onPick={(style) => studio.setLook({ style })} />
        <Field label={playerCopy('community.make.appearance')} hint={studioCopy('community.studio.lookHint')}>
          <StudioText key={`look-${state.fill}`} studio={studio} field="look-appearance" label={playerCopy('community.make.appearance')} value={state.look.appearance} max={5900} rows={4} />
        </Field>
        <div class="st-row">
          <button type="button" class="g-primary" data-cm="look-gen" disabled={!studio.canGenerateLook()} onClick={() => void studio.generateLook()}>
            {studioCopy('community.studio.lookGenerate')}
          </button>
          {running && <span class="st-hint">{studioCopy('community.studio.lookWaitRunning')}</span>}
        </div>
      </section>
      <section class="st-block">
        <h3>
          {studioCopy('community.studio.lookCandidates')}
          <small>{record.sheets.length}</small>
        </h3>
        {sheets.length === 0 ? (
          <p class="st-empty">{studioCopy('community.studio.lookEmpty')}</p>
        ) : (
          <div class="st-sheets">
            {sheets.map((sheet) => (
              <SheetCard key={sheet.id} studio={studio} state={state} record={record} sheet={sheet} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}

function Submit({ state, label }: { state: StudioState; label: string }) {
  return (
    <button type="submit" class="g-primary" disabled={state.busy !== null}>
      {label}
    </button>
  );
}

function formHandler(run: () => Promise<void>) {
  return (event: Event) => {
    event.preventDefault();
    void run();
  };
}

function ProfilePane({ studio, state, record }: StudioProps & { record: Creation }) {
  const fill = state.fill;
  if (!record.registered || !record.profile) {
    const draft = state.draft;
    return (
      <form class="st-pane st-form" data-pane="profile" data-cm-form="save-draft" key={`draft-${fill}`} onSubmit={formHandler(() => studio.saveDraft())}>
        <Field label={playerCopy('profile.name')}>
          <StudioText studio={studio} field="draft-name" label={playerCopy('profile.name')} value={draft.name} max={40} />
        </Field>
        <Field label={playerCopy('community.make.gender')}>
          <Chips values={GENDERS} current={draft.gender} label={genderLabel} action="draft-gender" onPick={(gender) => studio.setDraft({ gender })} />
        </Field>
        <Field label={playerCopy('community.make.age')} hint="18–120">
          <StudioText studio={studio} field="draft-age" label={playerCopy('community.make.age')} value={draft.age} max={3} number />
        </Field>
        <RatingChips state={state} current={draft.rating} action="draft-rating" onPick={(rating) => studio.setDraft({ rating })} />
        <Field label={playerCopy('community.make.description')} hint={playerCopy('community.make.descriptionHint')}>
          <StudioText studio={studio} field="draft-description" label={playerCopy('community.make.description')} value={draft.description} max={240} />
        </Field>
        <Field label={playerCopy('community.make.personality')} hint={playerCopy('community.make.personalityHint')}>
          <StudioText studio={studio} field="draft-personality" label={playerCopy('community.make.personality')} value={draft.personality} max={7900} rows={4} />
        </Field>
        <div class="st-row">
          <span class="st-hint">{studioCopy('community.studio.needLookFirst')}</span>
          <Submit state={state} label={studioCopy('community.studio.saveDraft')} />
        </div>
      </form>
    );
  }
  if (state.profileMode === 'edit') {
    const edit = state.edit;
    return (
      <form class="st-pane st-form" data-pane="profile" data-cm-form="edit" key={`edit-${fill}`} onSubmit={formHandler(() => studio.saveEdit())}>
        {record.listed && <p class="st-warning">{playerCopy('community.make.editWarnListed')}</p>}
        <Field label={playerCopy('profile.name')}>
          <StudioText studio={studio} field="edit-name" label={playerCopy('profile.name')} value={edit.name} max={40} />
        </Field>
        <Field label={playerCopy('community.make.description')}>
          <StudioText studio={studio} field="edit-description" label={playerCopy('community.make.description')} value={edit.description} max={240} />
        </Field>
        <RatingChips state={state} current={edit.rating} action="edit-rating" onPick={(rating) => studio.setEdit({ rating })} />
        <Field label={playerCopy('community.make.persona')}>
          <StudioText studio={studio} field="edit-persona" label={playerCopy('community.make.persona')} value={edit.persona} max={9000} rows={8} />
        </Field>
        <details class="st-advanced">
          <summary>{studioCopy('community.studio.profileAdvanced')}</summary>
          <Field label={playerCopy('community.make.baseOutfit')} hint={playerCopy('community.make.englishHint')}>
            <StudioText studio={studio} field="edit-outfit" label={playerCopy('community.make.baseOutfit')} value={edit.baseOutfit} max={2000} rows={2} />
          </Field>
        </details>
        <div class="st-row">
          <button type="button" class="g-chip" data-cm="edit-cancel" onClick={() => studio.setProfileMode('view')}>
            {playerCopy('cancel')}
          </button>
          <Submit state={state} label={playerCopy('profile.save')} />
        </div>
      </form>
    );
  }
  if (profileComplete(record) && state.profileMode === 'view') {
    return (
      <div class="st-pane st-preview" data-pane="profile">
        <h3>{record.name}</h3>
        <p class="st-meta">
          {record.age !== null && <span>{playerCopy('community.make.ageIs', { age: record.age })}</span>}
          <span>{ratingLabel(record.rating)}</span>
        </p>
        <div class="st-row">
          <button type="button" class="g-chip" data-cm="edit" disabled={state.busy !== null} onClick={() => studio.startEdit()}>
            {playerCopy('community.make.edit')}
          </button>
          <button type="button" class="g-chip" data-cm="reorganize" disabled={state.busy !== null} onClick={() => studio.setProfileMode('organize')}>
            {playerCopy('community.make.again')}
          </button>
        </div>
        {record.description && <p>{record.description}</p>}
        {record.profile.firstMes && <blockquote>{record.profile.firstMes}</blockquote>}
        <details class="st-advanced">
          <summary>{playerCopy('community.make.personaShow')}</summary>
          <p class="st-persona">{record.profile.persona}</p>
        </details>
      </div>
    );
  }
  const brief = state.brief;
  return (
    <form class="st-pane st-form" data-pane="profile" data-cm-form="organize" key={`brief-${fill}`} onSubmit={formHandler(() => studio.organize())}>
      <h3>{studioCopy('community.studio.profileBrief')}</h3>
      <p class="st-hint">{studioCopy('community.studio.profileBriefHint')}</p>
      <Field label={playerCopy('profile.name')}>
        <StudioText studio={studio} field="brief-name" label={playerCopy('profile.name')} value={brief.name} max={40} />
      </Field>
      <Field label={playerCopy('community.make.personality')}>
        <StudioText studio={studio} field="brief-personality" label={playerCopy('community.make.personality')} value={brief.personality} max={3900} rows={4} />
      </Field>
      <Field label={playerCopy('community.make.speech')} hint={playerCopy('community.make.speechHint')}>
        <StudioText studio={studio} field="brief-speech" label={playerCopy('community.make.speech')} value={brief.speech} max={1900} rows={2} />
      </Field>
      <Field label={playerCopy('community.make.background')} hint={playerCopy('community.make.backgroundHint')}>
        <StudioText studio={studio} field="brief-background" label={playerCopy('community.make.background')} value={brief.background} max={1900} rows={2} />
      </Field>
      <Field label={playerCopy('community.make.opening')} hint={playerCopy('community.make.openingHint')}>
        <StudioText studio={studio} field="brief-opening" label={playerCopy('community.make.opening')} value={brief.opening} max={1900} rows={2} />
      </Field>
      {state.busy === 'organize' && (
        <p class="st-working">
          <Dots />
          {playerCopy('community.make.organizing')}
        </p>
      )}
      <div class="st-row">
        {profileComplete(record) && (
          <button type="button" class="g-chip" data-cm="reorganize-cancel" onClick={() => studio.setProfileMode('view')}>
            {playerCopy('cancel')}
          </button>
        )}
        <Submit state={state} label={playerCopy('community.make.organize')} />
      </div>
    </form>
  );
}

function Pane({ studio, state, record }: StudioProps & { record: Creation }) {
  switch (state.tab) {
    case 'look':
      return <LookPane studio={studio} state={state} record={record} />;
    case 'profile':
      return <ProfilePane studio={studio} state={state} record={record} />;
    case 'voice':
      return record.registered ? <VoicePane studio={studio} state={state} record={record} /> : <NotYet text={studioCopy('community.studio.needLookFirst')} />;
    case 'idle':
      return record.registered && hubDone(record) ? (
        <IdlePane studio={studio} state={state} record={record} />
      ) : (
        <NotYet text={studioCopy('community.studio.needLookFirst')} />
      );
    case 'actions':
      return record.registered && hubDone(record) && record.idles.length > 0 ? (
        <ActionsPane studio={studio} state={state} record={record} />
      ) : (
        <NotYet text={studioCopy('community.studio.actionNotReady')} />
      );
  }
}

function NotYet({ text }: { text: string }) {
  return <p class="st-pane st-empty">{text}</p>;
}

function StudioScreen({ studio, state }: StudioProps) {
  const record = state.record;
  if (!record) {
    return (
      <div class="st-loading">
        <button type="button" class="g-round st-back" data-cm="make-back" aria-label={playerCopy('back')} onClick={() => studio.back()}>
          <Icon name="back" />
        </button>
        {state.recordFailed ? (
          <WaitEmpty text={playerCopy('community.loadFailed')} since={state.recordSince} failed>
            <button type="button" class="g-chip" data-cm="retry-view" onClick={() => studio.retryView()}>
              {playerCopy('community.retry')}
            </button>
          </WaitEmpty>
        ) : (
          <WaitNote since={state.recordSince} />
        )}
      </div>
    );
  }
  return (
    <div class="st-studio">
      <Side studio={studio} state={state} record={record} />
      <div class="st-main">
        <TabBar studio={studio} state={state} record={record} />
        <Pane studio={studio} state={state} record={record} />
      </div>
    </div>
  );
}

// The preview of an idle clip: its colours from the left half of the
// frames, its transparency from the right half; dots until it plays.
// An idle candidate or an action clip, drawn as the pages draw her clips:
// both are alpha-packed (picture and matte side by side), so they go
// through the shared alpha renderer, never a bare video element.
function ClipStage({ studio, review }: { studio: StudioModel; review: Extract<Review, { kind: 'idle' | 'action' }> }) {
  const stage = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = stage.current;
    if (!review.address || !element) return;
    const player = createIdlePlayer(
      review.address,
      () => studio.clipPreviewFailed(review.serial),
      () => element.classList.add('is-live'),
    );
    player.attach(element);
    return () => player.close();
  }, [studio, review.address, review.serial]);
  return (
    <div class="cm-review-stage" ref={stage}>
      <Dots />
    </div>
  );
}

function ReviewDialog({ studio, review }: { studio: StudioModel; review: Review }) {
  useKeyDown(
    (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      studio.closeReview();
    },
    { capture: true },
  );
  return (
    <div
      class="cm-review-scrim"
      onClick={(event) => {
        if (event.target === event.currentTarget) studio.closeReview();
      }}
    >
      <div class={`cm-review is-${review.kind}`} role="dialog" aria-modal="true" aria-label={review.title}>
        <header>
          <h3>{review.title}</h3>
          <button type="button" class="g-round" data-cm="close" aria-label={playerCopy('close')} onClick={() => studio.closeReview()}>
            <Icon name="close" />
          </button>
        </header>
        {review.kind === 'zoom' ? (
          <img class="cm-review-image" src={review.src} alt={review.title} />
        ) : (
          <>
            <ClipStage studio={studio} review={review} />
            {review.kind === 'action' && review.line && <p class="cm-review-line">{review.line}</p>}
          </>
        )}
      </div>
    </div>
  );
}

export function StudioView({ studio, state }: StudioProps) {
  return (
    <div class="st-root" data-screen={state.open === null ? 'list' : state.open === 'new' ? 'new' : 'studio'}>
      {state.open === null ? (
        <ListScreen studio={studio} state={state} />
      ) : state.open === 'new' ? (
        <NewScreen studio={studio} state={state} />
      ) : (
        <StudioScreen studio={studio} state={state} />
      )}
      {state.review && <ReviewDialog studio={studio} review={state.review} />}
    </div>
  );
}

export interface StudioPageProps {
  // The latest game state's snapshot (the current character, the voices).
  snapshot?: GameSnapshot | null;
  // The hosting tab is visible: the studio loads and polls only then.
  shown?: boolean;
  notify?: Notify;
  // Makes a creation the companion through the page's own flow.
  choose?: (character: string) => void;
  // The community listing may have changed.
  listingChanged?: () => void;
  // Grows each time the page made a character the companion.
  refresh?: number;
}

const quiet = () => {};

// The studio as a component: its state lives as long as the component,
// which the hosting page keeps while another of its tabs is shown.
export function StudioPage({ snapshot = null, shown = true, notify = quiet, choose = quiet, listingChanged = quiet, refresh = 0 }: StudioPageProps) {
  const calls = useRef({ choose, listingChanged });
  calls.current = { choose, listingChanged };
  const [state, studio] = useHeld<StudioState, StudioModel>(
    (host) =>
      new StudioModel(
        { ...host, choose: (id) => calls.current.choose(id), listingChanged: () => calls.current.listingChanged() },
        { play: playSample, now: () => performance.now() },
      ),
    notify,
  );
  useEffect(() => () => studio.dispose(), [studio]);
  useEffect(() => {
    if (snapshot) studio.update(snapshot);
  }, [studio, snapshot]);
  useEffect(() => {
    if (!shown) return;
    studio.opened();
    return () => studio.closed();
  }, [studio, shown]);
  const seen = useRef(refresh);
  useEffect(() => {
    if (refresh === seen.current) return;
    seen.current = refresh;
    studio.refresh();
  }, [studio, refresh]);
  if (!shown) return null;
  return <StudioView studio={studio} state={state} />;
}
