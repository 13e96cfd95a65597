// The game window's view: the shell of the companion's world. A header (the
// brand as the drag region, minimize and close), the page navigation with
// its moving highlight and the update notice, the content area and a footer
// that offers to reconnect when the game-progress connection is down.
//
// The shell follows the companion state, the game state and the connection
// of the current character (`shell-state.ts` holds the ordering rules) and
// switches pages on `game-page`. Pages that need the game state show a
// recovery screen until one arrives. Each page is its own component; until
// its feature arrives it shows its title over a waiting placeholder; the
// settings page holds the tool plug-ins for now. The `her` page's state
// lives as long as the view (her-model.ts) and follows the game state and
// the open page whichever page is shown; so does the `memory` page's, from
// its first opening on, so that opening it again shows what it had. A
// composition in progress inside the content area defers renders of the
// pages until it ends.
import { Fragment, type ComponentChildren } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { inShell, invoke } from '../../bridge';
import type { GameConnection } from '../../bridge-map';
import { useAppState } from '../../hooks/use-app-state';
import { useBridgeEvent } from '../../hooks/use-bridge-event';
import { useRest } from '../../hooks/rest';
import { playerCopy } from '../../i18n';
import { logEvent } from '../../logging';
import { errorMessage } from '../../player-errors';
import type { ViewProps } from '../view-props';
import { Icon } from '../../widgets/game-icons';
import { gamePages, gamePageTitle, type GamePage } from '../../widgets/game-pages';
import { createHoverIdle, type HoverIdle } from '../../widgets/idle-clips';
import { Toast, useToast } from '../../widgets/toast';
import { useKeptPage } from './kept-page';
import type { PageFocus } from './community';
import { LazyCommunityPage, LazyFriendsPage, LazySettingsPage, LazyTasksPage, LazyTour } from './lazy-pages';
import type { TourWho } from './tour';
import { TourModel } from './tour-model';
import { WaitNote } from '../../widgets/waiting';
import {
  addressPage,
  footerShown,
  initialShell,
  isGamePage,
  showsRecovery,
  takeCharacter,
  takeConnection,
  takeGameState,
  type ShellState,
} from './shell-state';
import './controls.css';
import './game.css';
import '../../widgets/character-access.css';

function warnLog(event: string): (error: unknown) => void {
  return (error) => logEvent('app', event, null, { message: errorMessage(error) }, 'warn');
}

function Recovery({ noCharacter, onChoose }: { noCharacter: boolean; onChoose: () => void }) {
  return noCharacter ? (
    <section class="g-recovery" data-key="recovery">
      <h1>{playerCopy('game.noCharacter')}</h1>
      <button type="button" class="g-primary" data-action="choose-character" onClick={onChoose}>
        {playerCopy('selectCompanion')}
      </button>
    </section>
  ) : (
    <section class="g-recovery" data-key="recovery">
      <h1>{playerCopy('game.title')}</h1>
      <p>{playerCopy('game.connectToContinue')}</p>
    </section>
  );
}

// A page until its feature arrives: its title over a waiting placeholder.
function PagePlaceholder({ page, since }: { page: GamePage; since: number }) {
  return (
    <section class="g-page" data-page={page} key={page}>
      <h1 class="g-page-title">{gamePageTitle(page)}</h1>
      <WaitNote since={since} />
    </section>
  );
}

type HerModule = typeof import('./her');
type MemoryModule = typeof import('./memory');

// The content area: pages are drawn only while no composition is open, so
// an input method's text is never replaced under the writer.
function Content({ children, onCompositionEnd }: { children: ComponentChildren; onCompositionEnd: () => void }) {
  const composing = useRef(false);
  const held = useRef<ComponentChildren>(children);
  if (!composing.current) held.current = children;
  return (
    <main
      id="game-content"
      class="g-content"
      onCompositionStart={() => {
        composing.current = true;
      }}
      onCompositionEnd={() => {
        composing.current = false;
        onCompositionEnd();
      }}
    >
      {held.current}
    </main>
  );
}

export function GameView({ picker }: ViewProps) {
  const embedded = inShell();
  const [address] = useState(() => addressPage(window.location.search));
  const [shell, setShell] = useState<ShellState>(() => initialShell(address.page));
  const latest = useRef(shell);
  // A new record at every showing of a page: the community page opens again
  // with its focus each time it is shown, also when it was shown already.
  const [focus, setFocus] = useState<PageFocus>(() => ({ text: address.focus }));
  // The character on the desktop, once the companion state told it.
  const [current, setCurrent] = useState<{ id: string | null } | undefined>(undefined);
  const [update, setUpdate] = useState<string | null>(null);
  const [updating, setUpdating] = useState(false);
  const [, redraw] = useState(0);
  const waitStart = useRef(performance.now());
  const nav = useRef<HTMLElement>(null);
  const hover = useRef<HoverIdle | null>(null);
  const toast = useToast();
  const tour = useMemo(() => new TourModel(), []);
  const [tourWho, setTourWho] = useState<TourWho>({ picture: null, avatar: null, name: 'Tulv' });
  const showToast = toast.show;
  // The orbit's rings, the ideas' loops, the tour's bars and every other
  // decorative motion of the pages hold still while the window is hidden,
  // minimised or not the focused one, or rests with nobody using it.
  useRest();
  // The `her` page comes in a chunk of its own, loaded when the view starts.
  const [her] = useKeptPage(
    true,
    (): Promise<HerModule> => import('./her'),
    (module, host) => module.createHerModel(host),
    warnLog('her_load_failed'),
    showToast,
  );

  const apply = useCallback((next: ShellState | null) => {
    if (!next || next === latest.current) return;
    latest.current = next;
    setShell(next);
  }, []);
  const failed = useCallback(
    (key: 'game.connectionFailed' | 'game.navigationFailed' | 'game.closeFailed') => () =>
      showToast(playerCopy(key), 'error'),
    [showToast],
  );

  const showPage = (page: GamePage, focus: string | null) => {
    const changed = page !== latest.current.page;
    setFocus({ text: focus });
    if (!changed) return;
    hover.current?.clear();
    apply({ ...latest.current, page });
    document.getElementById('game-content')?.firstElementChild?.scrollTo?.(0, 0);
  };

  const onConnection = (c: GameConnection) => {
    const taken = takeConnection(latest.current, c);
    if (!taken) return;
    apply(taken.state);
    if (taken.failed) failed('game.connectionFailed')();
  };

  // The subscriptions first, then `game_connect`: nothing it announces is lost.
  const listening = useRef(0);
  const connect = () => {
    listening.current += 1;
    if (listening.current !== 2 || !embedded) return;
    invoke('game_connect').catch((error: unknown) =>
      onConnection({ session: 0, connected: false, error: errorMessage(error) }),
    );
  };
  useBridgeEvent('game-state', (payload) => apply(takeGameState(latest.current, payload)), {
    onListening: connect,
    onFailure: failed('game.connectionFailed'),
  });
  useBridgeEvent('game-connection', onConnection, { onListening: connect, onFailure: failed('game.connectionFailed') });
  useBridgeEvent(
    'game-page',
    (payload) => {
      if (isGamePage(payload.page)) showPage(payload.page, payload.focus ?? null);
    },
    { onFailure: failed('game.navigationFailed') },
  );
  useBridgeEvent('update-ready', (version) => setUpdate(version), { onFailure: failed('game.navigationFailed') });

  // The companion state is followed, inside the shell, before the page says
  // it is ready, like every other subscription of the view.
  useAppState(
    (snapshot) => {
      const character = typeof snapshot.characterId === 'string' ? snapshot.characterId : null;
      setCurrent((held) => (held !== undefined && held.id === character ? held : { id: character }));
      apply(takeCharacter(latest.current, character));
    },
    { onFailure: failed('game.connectionFailed'), active: embedded },
  );
  // It runs once: what it uses is stable, and the page is in the shell or
  // not for its whole life.
  useLayoutEffect(() => {
    document.title = `Tulv · ${playerCopy('game.title')}`;
    if (!embedded) {
      showToast(playerCopy('game.openFromCompanion'), 'error');
      return;
    }
    invoke('update_ready').then((version) => {
      if (version) setUpdate(version);
    }, warnLog('update_ready_failed'));
  }, [embedded, showToast]);

  // A community card's clip plays while the pointer rests on it; an open
  // character profile covers the cards.
  useLayoutEffect(() => {
    const content = document.getElementById('game-content');
    if (!content) return;
    const controller = createHoverIdle(content, '.cm-card');
    hover.current = controller;
    return () => {
      hover.current = null;
      controller.dispose();
    };
  }, []);
  useLayoutEffect(() => {
    const content = document.getElementById('game-content');
    if (shell.page === 'community' && !content?.querySelector('.cm-profile')) hover.current?.sync();
    else hover.current?.clear();
  });

  // The highlight sits behind the current page's button.
  useLayoutEffect(() => {
    const element = nav.current;
    if (!element) return;
    const place = () => {
      const current = element.querySelector<HTMLElement>('[aria-current="page"]');
      if (!current) return;
      element.style.setProperty('--lens-y', `${current.offsetTop}px`);
      element.style.setProperty('--lens-h', `${current.offsetHeight}px`);
    };
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(element);
    const frame = requestAnimationFrame(() => element.classList.add('is-ready'));
    return () => {
      observer?.disconnect();
      cancelAnimationFrame(frame);
    };
  });

  const snapshot = shell.gameState?.snapshot;
  const herModel = her?.model;
  useEffect(() => {
    if (snapshot) herModel?.update(snapshot);
  }, [herModel, snapshot]);
  const herOpen = !showsRecovery(shell) && shell.page === 'her';
  useEffect(() => herModel?.opened(herOpen ? 'her' : null), [herModel, herOpen]);
  const memoryOpen = !showsRecovery(shell) && shell.page === 'memory';
  const [memory, memorySince] = useKeptPage(
    memoryOpen,
    (): Promise<MemoryModule> => import('./memory'),
    (module, host) => module.createMemoryPage(host),
    (error) => logEvent('app', 'memory_load_failed', null, { error: errorMessage(error) }, 'warn'),
    showToast,
  );
  const memoryModel = memory?.model;
  useEffect(() => {
    if (snapshot) memoryModel?.update(snapshot);
  }, [memoryModel, snapshot]);
  useEffect(() => memoryModel?.opened(memoryOpen ? 'memory' : null), [memoryModel, memoryOpen]);
  // Sends are followed on every page, so their outcome is right when the
  // page opens again.
  useBridgeEvent('drop-progress', (progress) => herModel?.onDropProgress(progress));
  const friendsWaiting = Number(snapshot?.companion.friendsWaiting ?? 0) > 0;
  const tasksWaiting = snapshot?.companion.tasksWaiting === true;
  const recovery = showsRecovery(shell);
  const footer = footerShown(shell);

  const minimize = () =>
    invoke('plugin:window|minimize').catch((error: unknown) => {
      toast.show(playerCopy('game.operationFailed'), 'error');
      logEvent('app', 'minimize_failed', null, { error: errorMessage(error) }, 'warn');
    });
  const hide = () => invoke('plugin:window|hide').catch(failed('game.closeFailed'));
  const updateNow = () => {
    setUpdating(true);
    invoke('update_now').catch((error: unknown) => {
      setUpdating(false);
      toast.show(playerCopy('update.failed'), 'error');
      warnLog('update_now_failed')(error);
    });
  };

  return (
    <>
      <div class="g-shell">
        <header class="g-header">
          <div
            class="g-brand"
            data-drag-region=""
            onMouseDown={(event) => {
              if (event.button === 0) invoke('plugin:window|start_dragging').catch(() => {});
            }}
          >
            <span class="g-mark" aria-hidden="true" />
            <span class="g-wordmark">tulv</span>
          </div>
          {embedded ? (
            <div class="g-window-buttons">
              <button type="button" class="g-round" aria-label={playerCopy('menu.minimize')} onClick={minimize}>
                <Icon name="minimize" />
              </button>
              <button type="button" class="g-round" aria-label={playerCopy('game.closeWindow')} onClick={hide}>
                <Icon name="close" />
              </button>
            </div>
          ) : (
            <span class="g-faint-mark">Tulv</span>
          )}
        </header>
        <div class="g-body">
          <nav ref={nav} class="g-nav" aria-label={playerCopy('game.pages')}>
            <span class="g-nav-lens" aria-hidden="true" />
            {gamePages.map(({ page }) => {
              const title = gamePageTitle(page);
              const news = (page === 'friends' && friendsWaiting) || (page === 'tasks' && tasksWaiting);
              return (
                <Fragment key={page}>
                  {page === 'friends' && <span class="g-nav-rule" />}
                  {page === 'settings' && (
                    <button
                      key="update"
                      type="button"
                      class="g-nav-update"
                      hidden={!update}
                      disabled={updating}
                      data-action="update-now"
                      title={update ? playerCopy('update.available', { version: update }) : undefined}
                      aria-label={update ? playerCopy('update.available', { version: update }) : undefined}
                      onClick={updateNow}
                    >
                      <Icon name="reset" />
                      <strong>{update ? playerCopy('update.available', { version: update }) : ''}</strong>
                      <small>{playerCopy('tray.restartToUpdate')}</small>
                    </button>
                  )}
                  <button
                    type="button"
                    class={`g-nav-item${news ? ' g-has-news' : ''}`}
                    data-page={page}
                    aria-label={title}
                    aria-current={page === shell.page ? 'page' : undefined}
                    onClick={() => showPage(page, null)}
                  >
                    <Icon name={page} />
                    <span>{title}</span>
                  </button>
                </Fragment>
              );
            })}
          </nav>
          <Content onCompositionEnd={() => redraw((n) => n + 1)}>
            {recovery ? (
              <Recovery noCharacter={shell.noCharacter} onChoose={() => showPage('community', null)} />
            ) : shell.page === 'her' ? (
              her ? (
                <her.module.HerPage state={her.model.state} her={her.model} notify={showToast} />
              ) : (
                <PagePlaceholder page="her" since={waitStart.current} />
              )
            ) : shell.page === 'memory' ? (
              memory ? (
                <memory.module.MemoryPage page={memory.model} name={her?.model.state.info?.name ?? ''} />
              ) : (
                <PagePlaceholder page="memory" since={memorySince} />
              )
            ) : shell.page === 'friends' ? (
              <LazyFriendsPage
                character={snapshot?.characterId ?? null}
                waiting={Number(snapshot?.companion.friendsWaiting ?? 0)}
                notify={showToast}
              />
            ) : shell.page === 'community' ? (
              <LazyCommunityPage
                snapshot={snapshot ?? null}
                current={current}
                focus={focus}
                notify={showToast}
                memory={() => showPage('memory', null)}
              />
            ) : shell.page === 'tasks' ? (
              <LazyTasksPage
                character={snapshot?.characterId ?? null}
                version={snapshot?.companion.version ?? null}
                name={her?.model.state.info?.name ?? null}
                notify={showToast}
              />
            ) : shell.page === 'settings' ? (
              <LazySettingsPage
                notify={showToast}
                tour={() => {
                  const info = her?.model.state.info;
                  setTourWho({ picture: info?.pictureUrl ?? null, avatar: info?.avatarUrl ?? null, name: info?.name || 'Tulv' });
                  tour.start();
                }}
              />
            ) : (
              <PagePlaceholder page={shell.page} since={waitStart.current} />
            )}
          </Content>
        </div>
        <footer class="g-footer" hidden={!footer}>
          <button
            id="game-reconnect"
            type="button"
            hidden={!footer}
            data-action="reconnect"
            onClick={() => invoke('game_connect').catch(failed('game.connectionFailed'))}
          >
            {playerCopy('game.reconnect')}
          </button>
        </footer>
      </div>
      <Toast control={toast} class="g-notice" />
      <LazyTour tour={tour} who={tourWho} />
      {picker}
    </>
  );
}
