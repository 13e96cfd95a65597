// The view of the character's entrance window. Its content arrives with the view's own feature;
// until then it renders an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import type { ViewProps } from '../../shell';
import './entrance.css';

export function EntranceView(_props: ViewProps) {
  return null;
}
