// The view of the chat window. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './chat-window.css';

export async function mountChatWindow(app: HTMLElement): Promise<void> {
  app.dataset.view = 'chat-window';
}
