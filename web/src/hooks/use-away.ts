// Whether the window is out of the player's sight or attention: hidden, or
// not the focused window. What moves for nobody pauses then: the ambient
// clock stops, and the root element carries `is-away`, by which the style
// sheets pause their animations.
import { useEffect, useState } from 'preact/hooks';
import { setAmbientAway } from './use-ambient-frame';

function away(): boolean {
  return document.visibilityState === 'hidden' || !document.hasFocus();
}

export function useAway(): boolean {
  const [isAway, setAway] = useState(away);
  useEffect(() => {
    const update = () => setAway(away());
    update();
    document.addEventListener('visibilitychange', update);
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    return () => {
      document.removeEventListener('visibilitychange', update);
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
    };
  }, []);
  useEffect(() => {
    document.documentElement.classList.toggle('is-away', isAway);
    setAmbientAway(isAway);
  }, [isAway]);
  return isAway;
}
