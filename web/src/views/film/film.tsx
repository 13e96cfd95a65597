// The view of the film window beside the pet. Its content arrives with the view's own feature;
// until then it renders an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import type { ViewProps } from '../../shell';
import './film.css';

export function FilmView(_props: ViewProps) {
  return null;
}
