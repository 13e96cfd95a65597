// The view of the film window beside the pet. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './film.css';

export async function mountFilm(app: HTMLElement): Promise<void> {
  app.dataset.view = 'film';
}
