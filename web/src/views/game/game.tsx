// The game window's view. Its pages arrive with their own features; until
// then it renders the language picker only.
import type { ViewProps } from '../../shell';
import './game.css';
import '../../widgets/character-access.css';

export function GameView({ picker }: ViewProps) {
  return <>{picker}</>;
}
