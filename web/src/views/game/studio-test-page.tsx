// A page for the browser tests of the creation studio: the game window's
// styles and toast around the studio as the community page hosts it, with
// a game snapshot whose rules offer two voices of each gender. What the
// studio asks of its host (choosing a character, a changed listing) joins
// the mocked bridge's call list as `host:choose` and `host:listing`.
import { render } from 'preact';
import '../../index.css';
import './controls.css';
import './game.css';
import { announceReady } from '../../bridge';
import type { GameSnapshot } from '../../bridge-map';
import { loadCatalog } from '../../i18n';
import { Toast, useToast } from '../../widgets/toast';
import { StudioSlot } from './studio-slot';

const snapshot: GameSnapshot = {
  accountId: 'a',
  characterId: 'c0',
  assetsRevision: 1,
  companion: {
    version: 1,
    rules: { voices: [{ id: 'soft', gender: 'female' }, { id: 'bright', gender: 'female' }, { id: 'deep', gender: 'male' }] },
  },
};

const record = (command: string, args: unknown) =>
  (window as unknown as { __mock: { calls: unknown[] } }).__mock.calls.push({ command, args });

function Page() {
  const toast = useToast();
  return (
    <div class="g-shell">
      <main id="game-content" class="g-content">
        <StudioSlot
          snapshot={snapshot}
          notify={toast.show}
          choose={(id) => record('host:choose', { id })}
          listingChanged={() => record('host:listing', {})}
        />
      </main>
      <Toast control={toast} class="g-notice" />
    </div>
  );
}

void loadCatalog().then(() => {
  render(<Page />, document.getElementById('app')!);
  return announceReady();
});
