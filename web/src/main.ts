// The entry script: starts the page shell, then tells the shell the page is
// ready for its events (the view's listeners are in place by then).
import './index.css';
import { announceReady } from './bridge';
import { startPage } from './shell';

try {
  await startPage();
} finally {
  await announceReady().catch(() => {});
}
