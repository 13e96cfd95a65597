// The game window's view. Its pages arrive with their own features; the
// mount is synchronous (its loading runs in the background), as the page
// shell expects of this view.
import './game.css';
import '../../widgets/character-access.css';

export function mountGame(app: HTMLElement): void {
  document.documentElement.classList.add('game-view');
  app.dataset.view = 'game';
}
