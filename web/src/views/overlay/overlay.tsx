// The view of the pet window: the character on the desktop. Its content arrives with the view's own feature;
// until then it renders an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import type { ViewProps } from '../../shell';
import './overlay.css';

export function OverlayView(_props: ViewProps) {
  return null;
}
