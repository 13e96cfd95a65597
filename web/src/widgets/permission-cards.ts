// The permission cards of the pet window: one card per permission kind,
// kept in step with the core's `permission-card` events.
import { invoke, listen } from '../bridge';
import { icon } from './game-icons';
import { playerCopy } from '../i18n';
import { reportPlayerError } from '../player-errors';

export const permissionIcons: Record<string, string> = {
  downloads: 'file',
  screen: 'computer',
  microphone: 'chat',
  notifications: 'bolt',
};

export interface PermissionCard {
  kind: string;
  state: string;
}

export const LEAVE_MS = 200;

export function mountPermissionCards(container: HTMLElement): { dispose(): void } {
  const cards = new Map<string, HTMLElement>();
  let stop: (() => void) | null = null;
  let disposed = false;

  const remove = (kind: string, at: 'later' | 'now') => {
    const card = cards.get(kind);
    if (!card) return;
    cards.delete(kind);
    if (at === 'now') {
      card.remove();
      return;
    }
    card.classList.add('is-leaving');
    window.setTimeout(() => card.remove(), LEAVE_MS);
  };

  const create = (kind: string): HTMLElement => {
    const card = document.createElement('div');
    card.className = 'drop-send drop-permission';
    card.innerHTML =
      `<span class="drop-icon">${icon(permissionIcons[kind] ?? 'file')}</span>` +
      '<div class="drop-text"><strong></strong><small></small><button type="button" class="drop-action" hidden></button></div>' +
      `<button type="button" class="drop-close">${icon('close')}</button>`;
    const close = card.querySelector<HTMLButtonElement>('.drop-close')!;
    close.setAttribute('aria-label', playerCopy('drops.dismiss'));
    close.addEventListener('click', () => {
      remove(kind, 'later');
      invoke('permission_dismiss', { kind }).catch(reportPlayerError);
    });
    card.querySelector<HTMLButtonElement>('.drop-action')!.addEventListener('click', () => {
      const command = card.dataset.state === 'denied' ? 'permission_open_settings' : 'permission_request';
      invoke(command, { kind }).catch(reportPlayerError);
    });
    container.append(card);
    cards.set(kind, card);
    return card;
  };

  const apply = ({ kind, state }: PermissionCard) => {
    if (disposed) return;
    if (state === 'clear') {
      remove(kind, 'later');
      return;
    }
    const card = cards.get(kind) ?? create(kind);
    card.dataset.state = state;
    card.querySelector('strong')!.textContent = playerCopy(`permissions.${kind}`);
    card.querySelector('small')!.textContent =
      state === 'asking' ? playerCopy('permissions.asking') : playerCopy(`permissions.why.${kind}`);
    const action = card.querySelector<HTMLButtonElement>('.drop-action')!;
    action.hidden = state === 'asking';
    action.textContent = playerCopy(state === 'denied' ? 'permissions.openSettings' : 'permissions.allow');
  };

  (async () => {
    const unlisten = await listen<PermissionCard>('permission-card', (event) => apply(event.payload));
    if (disposed) {
      unlisten();
      return;
    }
    stop = unlisten;
    const current = await invoke<PermissionCard[]>('permission_cards');
    for (const card of current ?? []) apply(card);
  })().catch(reportPlayerError);

  return {
    dispose() {
      disposed = true;
      stop?.();
      for (const kind of [...cards.keys()]) remove(kind, 'now');
    },
  };
}
