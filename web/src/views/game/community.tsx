// The game window's community page: the tabs of the characters met, the
// square, the featured catalogue and the player's own creations; a card
// opens the character's profile, and the choose sheet makes a character
// the companion (a new name, and for a first meeting the nickname and the
// bond). The state lives in community-model.ts; this file only draws it.
// Texts from the service are rendered as text.
import { useEffect, useState } from 'preact/hooks';
import type { Bond, GameSnapshot } from '../../bridge-map';
import { useNewPageInView } from '../../hooks/use-new-page-in-view';
import { formatNumber, playerCopy } from '../../i18n';
import { Icon } from '../../widgets/game-icons';
import { gamePageTitle } from '../../widgets/game-pages';
import { hoverIdleAttrs, idleAttrs } from '../../widgets/idle-clips';
import { TextField } from '../../widgets/text-field';
import { WaitCards, WaitEmpty, WaitGrid, WaitLines, WaitNote, waitedStyle } from '../../widgets/waiting';
import { togetherDays } from '../../widgets/companion';
import { NAME_LIMIT } from '../onboarding/rules';
import {
  arrivalOf,
  asleepAge,
  COMMUNITY_TABS,
  CommunityModel,
  factsLine,
  FIRST_WAIT_CARDS,
  GENDER_FILTERS,
  GENDER_KEYS,
  MORE_WAIT_CARDS,
  NICKNAME_LIMIT,
  PLAZA_SORTS,
  SEARCH_LIMIT,
  type ChooseSheet,
  type CommunityCard,
  type CommunityState,
  type ListState,
  type ProfileView,
} from './community-model';
import { useHeld, type Notify } from './held-state';
import { StudioSlot } from './studio-slot';
import './community.css';

const TAB_KEYS = {
  owned: 'community.tab.owned',
  plaza: 'community.tab.plaza',
  featured: 'community.tab.featured',
  mine: 'community.tab.mine',
} as const;
type Kind = 'plaza' | 'featured' | 'owned';

function Badge({ card, current }: { card: CommunityCard; current: string | null }) {
  if (card.id === current) return <span class="cm-badge">{playerCopy('community.current')}</span>;
  if (card.asleep)
    return <span class="cm-badge is-asleep">{playerCopy('together.asleep', { age: asleepAge(card.asleep) })}</span>;
  return null;
}

function arrivingProps(index: number, fresh: number, arrived: number) {
  const arrival = arrivalOf(index, fresh, arrived, performance.now());
  return arrival
    ? { class: ' is-arriving', style: { '--i': String(arrival.i), '--arrived': `${arrival.arrived}ms` } }
    : { class: '', style: {} };
}

function Card({
  card,
  kind,
  current,
  model,
  index,
  fresh,
  arrived,
}: {
  card: CommunityCard;
  kind: Kind;
  current: string | null;
  model: CommunityModel;
  index: number;
  fresh: number;
  arrived: number;
}) {
  const entering = arrivingProps(index, fresh, arrived);
  const isCurrent = card.id === current;
  const onClick = () => {
    if (kind === 'owned') {
      if (!isCurrent) void model.openChoose(card.id, card);
    } else {
      void model.openProfile(card.id, card, kind === 'featured');
    }
  };
  const body = (
    <button
      type="button"
      class={`g-option cm-card${isCurrent ? ' is-current' : ''}${entering.class}`}
      style={entering.style}
      data-cm={kind === 'owned' ? 'pick-owned' : 'view'}
      data-character={card.id}
      onClick={onClick}
    >
      <div class="cm-portrait idle-stage" {...hoverIdleAttrs(card.idle)}>
        {card.pictureUrl && <img src={card.pictureUrl} alt="" />}
        <Badge card={card} current={current} />
      </div>
      <strong class="cm-name">{card.name}</strong>
      <span class="cm-desc">{card.description}</span>
      {kind === 'plaza' && factsLine(card) && <small class="cm-small">{factsLine(card)}</small>}
      {kind === 'owned' && typeof card.metAt === 'number' && (
        <small class="cm-small">
          {playerCopy('together.metDays', { count: formatNumber(togetherDays(card.metAt, 0, null).metDays) })}
        </small>
      )}
    </button>
  );
  if (kind !== 'owned') return body;
  return (
    <div class="cm-owned" data-key={`owned-${card.id}`}>
      {body}
      <button
        type="button"
        class="g-secondary is-on-picture cm-memory"
        data-cm="memory"
        data-character={card.id}
        onClick={() => (isCurrent ? model.openMemory() : void model.openChoose(card.id, card, 'memory'))}
      >
        {gamePageTitle('memory')}
      </button>
    </div>
  );
}

function Grid({
  dataKey,
  items,
  kind,
  stale,
  since,
  fresh,
  arrived,
  state,
  model,
  tail,
}: {
  dataKey: string;
  items: CommunityCard[];
  kind: Kind;
  stale: boolean;
  since: number;
  fresh: number;
  arrived: number;
  state: CommunityState;
  model: CommunityModel;
  tail?: preact.ComponentChildren;
}) {
  return (
    <div class={`cm-grid${stale ? ' is-stale' : ''}`} data-key={dataKey} style={stale ? waitedStyle(since) : undefined}>
      {items.map((card, index) => (
        <Card key={card.id} card={card} kind={kind} current={state.current} model={model} index={index} fresh={fresh} arrived={arrived} />
      ))}
      {tail}
    </div>
  );
}

function Retry({ onClick, action }: { onClick: () => void; action: string }) {
  return (
    <button type="button" class="g-secondary" data-cm={action} onClick={onClick}>
      {playerCopy('retry')}
    </button>
  );
}

function PlazaTab({ state, model }: { state: CommunityState; model: CommunityModel }) {
  const { plaza } = state;
  const firstLoading = plaza.loading && !plaza.more;
  useNewPageInView(plaza, () => document.querySelectorAll('[data-key="cm-plaza-grid"] > .cm-card'));
  return (
    <>
      <div class="cm-tools" data-key="cm-tools">
        <div class="cm-seg">
          {PLAZA_SORTS.map((sort) => (
            <button key={sort} type="button" class="g-chip" data-cm="sort" value={sort} aria-pressed={state.sort === sort} onClick={() => model.setSort(sort)}>
              {playerCopy(sort === 'new' ? 'community.sort.new' : 'community.sort.hot')}
            </button>
          ))}
        </div>
        <div class="cm-chips">
          {GENDER_FILTERS.map((gender) => (
            <button
              key={gender || 'all'}
              type="button"
              class="g-chip"
              data-cm="gender"
              value={gender}
              aria-pressed={state.gender === gender}
              onClick={() => model.setGender(gender)}
            >
              {playerCopy(GENDER_KEYS[gender])}
            </button>
          ))}
        </div>
        <form
          class="cm-search"
          data-cm-form="search"
          onSubmit={(event) => {
            event.preventDefault();
            model.applySearch();
          }}
        >
          <TextField
            class="g-field"
            name="search"
            label={playerCopy('community.search')}
            maxLength={SEARCH_LIMIT}
            defaultValue={state.search}
            onEdit={(field) => model.typeSearch(field.value)}
          />
          <button type="submit" class="g-secondary">
            {playerCopy('community.searchGo')}
          </button>
        </form>
      </div>
      {plaza.items.length > 0 ? (
        <>
          <Grid
            dataKey="cm-plaza-grid"
            items={plaza.items}
            kind="plaza"
            stale={firstLoading}
            since={plaza.since}
            fresh={plaza.fresh}
            arrived={plaza.arrived}
            state={state}
            model={model}
            tail={plaza.loading && plaza.more ? <WaitCards count={MORE_WAIT_CARDS} since={plaza.since} /> : null}
          />
          {plaza.failed && (
            <p class="cm-caption">
              {playerCopy('community.loadFailed')} <Retry action="retry-plaza" onClick={() => model.retryPlaza()} />
            </p>
          )}
          {!plaza.loading && !plaza.failed && plaza.cursor !== null && (
            <button type="button" class="g-secondary cm-more" data-cm="more" onClick={() => void model.loadPlaza(true)}>
              {playerCopy('community.more')}
            </button>
          )}
        </>
      ) : plaza.failed && !plaza.loading ? (
        <WaitEmpty text={playerCopy('community.loadFailed')} since={plaza.arrived} failed>
          <Retry action="retry-plaza" onClick={() => model.retryPlaza()} />
        </WaitEmpty>
      ) : plaza.loading || !plaza.loaded ? (
        <WaitGrid count={FIRST_WAIT_CARDS} since={plaza.since} />
      ) : (
        <WaitEmpty text={playerCopy(state.query ? 'community.emptySearch' : 'community.empty')} since={plaza.arrived} />
      )}
    </>
  );
}

function ListTab({ list, kind, state, model }: { list: ListState; kind: 'featured' | 'owned'; state: CommunityState; model: CommunityModel }) {
  const retry = () => void (kind === 'featured' ? model.loadFeatured() : model.loadOwned());
  const action = kind === 'featured' ? 'retry-featured' : 'retry-owned';
  if (!list.loaded) {
    return list.failed && !list.loading ? (
      <WaitEmpty text={playerCopy('community.loadFailed')} since={list.arrived} failed>
        <Retry action={action} onClick={retry} />
      </WaitEmpty>
    ) : (
      <WaitGrid count={FIRST_WAIT_CARDS} since={list.since} />
    );
  }
  if (list.items.length === 0) {
    return list.failed ? (
      <WaitEmpty text={playerCopy('community.loadFailed')} since={list.arrived} failed>
        <Retry action={action} onClick={retry} />
      </WaitEmpty>
    ) : (
      <WaitEmpty text={playerCopy(kind === 'featured' ? 'community.empty' : 'game.noCharacter')} since={list.arrived} />
    );
  }
  return (
    <>
      <Grid
        dataKey={`cm-${kind}-grid`}
        items={list.items}
        kind={kind}
        stale={list.loading}
        since={list.since}
        fresh={0}
        arrived={list.arrived}
        state={state}
        model={model}
      />
      {kind === 'owned' && list.failed && (
        <p class="cm-caption">
          {playerCopy('community.loadFailed')} <Retry action={action} onClick={retry} />
        </p>
      )}
    </>
  );
}

function ProfilePanel({ view, state, model }: { view: ProfileView; state: CommunityState; model: CommunityModel }) {
  const shown = view.profile ?? view.preview;
  const back = (
    <button type="button" class="g-round" data-cm="profile-back" aria-label={playerCopy('back')} onClick={() => model.closeProfile()}>
      <Icon name="back" />
    </button>
  );
  if (!shown) {
    return (
      <section class="g-her cm-profile" data-key={`profile-${view.id}`}>
        <div class="cm-profile-details">
          {back}
          {view.failed ? (
            <WaitEmpty text={playerCopy('community.loadFailed')} since={view.arrived} failed />
          ) : (
            <WaitNote since={view.since} />
          )}
        </div>
      </section>
    );
  }
  const profile = view.profile;
  const hint = [factsLine(shown)];
  if (profile?.age !== null && profile?.age !== undefined)
    hint.push(playerCopy('community.make.ageIs', { age: formatNumber(profile.age) }));
  const isCurrent = shown.id === state.current;
  return (
    <section class="g-her cm-profile" data-key={`profile-${view.id}`}>
      <div class="g-her-stage idle-stage" {...idleAttrs(shown.idle, `profile-${shown.id}`)}>
        <span class="cm-glow" />
        {shown.pictureUrl && <img src={shown.pictureUrl} alt="" />}
      </div>
      <div class="cm-profile-details">
        {back}
        <h1>{shown.name}</h1>
        <p class="cm-hint">{hint.filter((part) => part !== '').join(' · ')}</p>
        <p class="cm-desc">{shown.description}</p>
        {profile?.about && <p class="cm-about">{profile.about}</p>}
        {profile?.personality && (
          <>
            <h2>{playerCopy('community.make.personality')}</h2>
            <p>{profile.personality}</p>
          </>
        )}
        {profile?.firstMes ? (
          <>
            <h2>{playerCopy('community.firstMes')}</h2>
            <blockquote class="cm-first">{profile.firstMes}</blockquote>
          </>
        ) : (
          !profile && !view.failed && <WaitLines count={3} since={view.since} />
        )}
        <div class="cm-actions">
          {!profile ? (
            view.failed ? (
              <p class="cm-hint">{playerCopy('community.loadFailed')}</p>
            ) : (
              <WaitLines count={1} since={view.since} />
            )
          ) : isCurrent ? (
            <button type="button" class="g-chip" aria-pressed="true" disabled>
              {playerCopy('community.current')}
            </button>
          ) : (
            <button type="button" class="g-primary" data-cm="pick" data-character={shown.id} onClick={() => void model.openChoose(shown.id, profile)}>
              {playerCopy('community.choose')}
            </button>
          )}
        </div>
        {profile?.mine && (
          <div class="cm-listing">
            <button
              type="button"
              class="g-secondary"
              data-cm={profile.listed ? 'withdraw' : 'publish'}
              onClick={() => void model.setListed(!profile.listed)}
            >
              {playerCopy(profile.listed ? 'community.withdraw' : 'community.publish')}
            </button>
            <small>{playerCopy(profile.listed ? 'community.listedNote' : 'community.privateNote')}</small>
          </div>
        )}
      </div>
    </section>
  );
}

function Sheet({ sheet, model }: { sheet: ChooseSheet; model: CommunityModel }) {
  const typed = sheet.name.trim();
  const bonds: Bond[] = ['friend', 'romance'];
  return (
    <>
      <div class="g-sheet-scrim" data-key="choose-scrim" data-cm="choose-cancel" onClick={() => model.closeSheet()} />
      <form
        class="g-sheet cm-choose"
        data-cm-form="choose"
        data-key={`choose-${sheet.id}`}
        onSubmit={(event) => {
          event.preventDefault();
          void model.confirmChoose();
        }}
      >
        {sheet.pictureUrl && (
          <div class="cm-choose-figure">
            <img src={sheet.pictureUrl} alt="" />
          </div>
        )}
        <h2>{playerCopy('community.chooseTitle', { name: sheet.currentName })}</h2>
        <label class="cm-field">
          <span>{playerCopy('community.chooseName')}</span>
          <TextField
            class="g-field"
            name="choose-name"
            label={playerCopy('community.chooseName')}
            maxLength={NAME_LIMIT}
            autoFocus
            defaultValue={sheet.name}
            onEdit={(field) => model.typeSheet({ name: field.value })}
          />
        </label>
        {sheet.meeting && (
          <>
            <label class="cm-field">
              <span>{playerCopy('persona.custom.nickname')}</span>
              <TextField
                class="g-field"
                name="choose-nickname"
                label={playerCopy('persona.custom.nickname')}
                maxLength={NICKNAME_LIMIT}
                defaultValue={sheet.nickname}
                onEdit={(field) => model.typeSheet({ nickname: field.value })}
              />
            </label>
            <div class="cm-bonds" role="group" aria-label={playerCopy('onboarding.bondTitle')}>
              <span>{playerCopy('onboarding.bondTitle')}</span>
              {bonds.map((bond) => (
                <button
                  key={bond}
                  type="button"
                  class="g-option cm-bond"
                  data-cm="choose-bond"
                  value={bond}
                  aria-pressed={sheet.meeting?.bond === bond}
                  onClick={() => model.pickBond(bond)}
                >
                  <strong>{playerCopy(`persona.bond.${bond}`)}</strong>
                  <small>{playerCopy(bond === 'friend' ? 'onboarding.bondFriend' : 'onboarding.bondRomance')}</small>
                </button>
              ))}
            </div>
          </>
        )}
        {sheet.leaving && (
          <p class="cm-note">
            {playerCopy('switch.sleep', { next: typed || sheet.currentName, current: sheet.leaving.name, age: sheet.leaving.age })}
          </p>
        )}
        {sheet.asleep && (
          <p class="cm-note">{playerCopy('switch.wake', { name: typed || sheet.currentName, age: asleepAge(sheet.asleep) })}</p>
        )}
        <div class="cm-sheet-actions">
          <button type="button" class="g-secondary" data-cm="choose-cancel" onClick={() => model.closeSheet()}>
            {playerCopy('cancel')}
          </button>
          <button type="submit" class="g-primary" disabled={sheet.busy}>
            {playerCopy('community.chooseConfirm')}
          </button>
        </div>
      </form>
    </>
  );
}

// The focus a showing of the page names (`featured` opens that tab); a new
// record at every showing, so that a showing of the page already shown
// opens it again.
export interface PageFocus {
  text: string | null;
}

export interface CommunityPageProps {
  snapshot: GameSnapshot | null;
  // Undefined until the companion state told the character.
  current: { id: string | null } | undefined;
  focus: PageFocus;
  notify: Notify;
  memory: () => void;
}

export function CommunityPage({ snapshot, current, focus, notify, memory }: CommunityPageProps) {
  // Grows each time this page made a character the companion: the studio
  // reads its list and open creation again then, and at no other change.
  const [chosen, setChosen] = useState(0);
  const [state, model] = useHeld<CommunityState, CommunityModel>(
    (host) => new CommunityModel(host, { memory: () => memory(), studio: { refresh: () => setChosen((n) => n + 1) } }),
    notify,
  );
  useEffect(() => () => model.dispose(), [model]);
  useEffect(() => model.opened(focus.text), [model, focus]);
  useEffect(() => {
    if (current) model.setCurrent(current.id);
  }, [model, current]);
  useEffect(() => {
    if (snapshot) model.update(snapshot);
  }, [model, snapshot]);
  const gone = state.told && state.current === null;
  let body = null;
  if (state.profile && state.tab !== 'mine') body = <ProfilePanel view={state.profile} state={state} model={model} />;
  else if (state.tab === 'plaza') body = <PlazaTab state={state} model={model} />;
  else if (state.tab === 'featured') body = <ListTab list={state.featured} kind="featured" state={state} model={model} />;
  else if (state.tab === 'owned') body = <ListTab list={state.owned} kind="owned" state={state} model={model} />;
  // The studio stays mounted once shown, so that its kept request ids and
  // pictures survive a look at another tab.
  const studio = (
    <div class="cm-studio" hidden={state.tab !== 'mine'}>
      <StudioSlot
        snapshot={snapshot}
        shown={state.tab === 'mine'}
        notify={notify}
        choose={(id) => void model.openChoose(id, null)}
        listingChanged={() => model.listingChanged()}
        refresh={chosen}
      />
    </div>
  );
  return (
    <>
      <section class="g-page cm" data-page="community">
        {gone && (
          <p class="cm-gone" role="status">
            {playerCopy('community.gone')}
          </p>
        )}
        <div class="cm-head">
          <div class="cm-tabs cm-seg" aria-label={gamePageTitle('community')}>
            {COMMUNITY_TABS.map((tab) => (
              <button key={tab} type="button" class="g-chip" data-cm="tab" value={tab} aria-pressed={state.tab === tab} onClick={() => model.switchTab(tab)}>
                {playerCopy(TAB_KEYS[tab])}
              </button>
            ))}
          </div>
        </div>
        {state.tab !== 'mine' && body}
        {studio}
      </section>
      {state.sheet && <Sheet sheet={state.sheet} model={model} />}
    </>
  );
}
