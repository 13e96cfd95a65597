// The icon of each operating-system permission, the same wherever one is
// shown (the pet's cards, the game window's permissions card).
import type { PermissionKind } from '../bridge-map';
import type { IconName } from './game-icons';

export const permissionIcons: Record<PermissionKind, IconName> = {
  downloads: 'file',
  screen: 'computer',
  microphone: 'chat',
  notifications: 'bolt',
};
