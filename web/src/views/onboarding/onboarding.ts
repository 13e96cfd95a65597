// The view of the first-run window. Its content arrives with the view's own
// feature; until then it mounts an empty frame so that the page shell, the
// catalogue and the window's life can be exercised end to end.
import './onboarding.css';
import '../../widgets/character-access.css';
import '../../widgets/language-picker.css';

export async function mountOnboarding(app: HTMLElement): Promise<void> {
  document.documentElement.classList.add('onboarding-view');
  app.dataset.view = 'onboarding';
}
