// A page for the browser tests of the shared widgets: the base styles, the
// catalogue from the mocked core, and the widget modules on `window.__w`.
import '../index.css';
import { loadCatalog } from '../i18n';
import { fileIcon } from './file-icon';
import { createToast, showInlineNotice } from './notice';
import { mountPermissionCards } from './permission-cards';
import { cursorController, cursorImages, cursorPreview } from './pet-cursor';
import { waitGrid } from './waiting';

(window as any).__w = {
  createToast,
  showInlineNotice,
  mountPermissionCards,
  cursorController,
  cursorImages,
  cursorPreview,
  fileIcon,
  waitGrid,
  ready: loadCatalog(),
};
