// The view of the chat window. Its content arrives with the view's own feature;
// until then it renders an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import type { ViewProps } from '../../shell';
import './chat-window.css';

export function ChatWindowView(_props: ViewProps) {
  return null;
}
