// A page for the browser tests of the login view: the real page shell with
// the hosted sign-in library replaced by a recording fake. Its calls join the
// mocked bridge's call list as `auth:<operation>`, so a test sees the order
// of commands and library calls in one list; `window.__authFail` names
// operations that reject (operation → rejection text). With `still` in the
// address the page starts out of the window's focus, so the view keeps its
// motion paused as it does in a window the player is not looking at: a page
// in motion costs a quarter of a core, and most flows look at none of it.
import '../../index.css';
import { announceReady } from '../../bridge';
import { setSignInLibrary, type SignInConfig } from '../../sign-in/hosted-auth';
import { startPage } from '../../shell';

const record = (operation: string, args: unknown) => {
  (window as any).__mock.calls.push({ command: `auth:${operation}`, args });
  const failure = (window as any).__authFail?.[operation];
  if (typeof failure === 'string') throw failure;
};

if (new URLSearchParams(location.search).has('still')) document.hasFocus = () => false;

setSignInLibrary(async () => ({
  async createClient(config: SignInConfig, name: string) {
    record('create', { projectId: config.projectId, name });
    let signedIn = '';
    return {
      async signInWithGoogle(idToken: string, accessToken: string) {
        record('signIn', { client: name, idToken, accessToken });
        signedIn = idToken;
      },
      async idToken() {
        record('idToken', { client: name });
        return `hosted:${signedIn}`;
      },
      async signOut() {
        record('signOut', { client: name });
      },
    };
  },
}));

try {
  await startPage();
} finally {
  await announceReady().catch(() => {});
}
