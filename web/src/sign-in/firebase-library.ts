// The hosted sign-in library (Firebase Authentication) behind the sign-in
// client. Sessions live in memory only: the core keeps the player's own
// session, this client exists just long enough to exchange the Google
// credential for the service's ID token.
import { initializeApp } from 'firebase/app';
import {
  GoogleAuthProvider,
  inMemoryPersistence,
  initializeAuth,
  signInWithCredential,
  signOut,
} from 'firebase/auth';
import type { SignInClient, SignInConfig, SignInLibrary } from './hosted-auth';

export const firebaseLibrary: SignInLibrary = {
  async createClient(config: SignInConfig, name: string): Promise<SignInClient> {
    const app = initializeApp({ ...config }, name);
    const auth = initializeAuth(app, { persistence: inMemoryPersistence });
    return {
      async signInWithGoogle(idToken, accessToken) {
        await signInWithCredential(auth, GoogleAuthProvider.credential(idToken, accessToken));
      },
      async idToken() {
        const user = auth.currentUser;
        if (!user) throw new Error('登录服务没有已登录的用户。');
        return user.getIdToken();
      },
      async signOut() {
        await signOut(auth);
      },
    };
  },
};
