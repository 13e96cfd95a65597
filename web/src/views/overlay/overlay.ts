// The view of the pet window: the character on the desktop. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './overlay.css';

export async function mountOverlay(app: HTMLElement): Promise<void> {
  app.dataset.view = 'overlay';
}
