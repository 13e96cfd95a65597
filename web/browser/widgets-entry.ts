// A page for the browser tests of the shared widgets: the base styles, the
// catalogue from the mocked core, and the widget modules on `window.__w`.
import '../src/index.css';
import { fileIcon } from '../src/file-icon';
import { loadCatalog } from '../src/i18n';
import { createToast, showInlineNotice } from '../src/notice';
import { mountPermissionCards } from '../src/permission-cards';
import { cursorController, cursorImages, cursorPreview } from '../src/pet-cursor';
import { waitGrid } from '../src/waiting';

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
