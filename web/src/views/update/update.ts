// The view of the forced-update window. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './update.css';

export async function mountUpdate(app: HTMLElement): Promise<void> {
  document.documentElement.classList.add('update-view');
  app.dataset.view = 'update';
}
