// The view of the sign-in window. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './login.css';

export async function mountLogin(app: HTMLElement): Promise<void> {
  document.documentElement.classList.add('login-view');
  app.dataset.view = 'login';
}
