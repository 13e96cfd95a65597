// The view of the forced-update window. Its content arrives with the view's own feature;
// until then it renders an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import type { ViewProps } from '../../shell';
import './update.css';

export function UpdateView(_props: ViewProps) {
  return null;
}
