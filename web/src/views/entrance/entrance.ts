// The view of the character's entrance window. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './entrance.css';

export async function mountEntrance(app: HTMLElement): Promise<void> {
  app.dataset.view = 'entrance';
}
