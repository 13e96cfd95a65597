// The hosted sign-in service (the Google method ends there): a client made
// from the configuration the core hands over, able to sign in with a Google
// credential, read the signed-in user's ID token and sign out. The library
// behind it is loaded only when the Google method is first used and can be
// replaced (test pages do). Clients are kept per configuration, so a route
// change that brings another configuration gets a client of its own.
import { isLoopbackHost } from './loopback';

export interface SignInConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  appId: string;
}

export interface SignInClient {
  signInWithGoogle(idToken: string, accessToken: string): Promise<void>;
  idToken(): Promise<string>;
  signOut(): Promise<void>;
}

export interface SignInLibrary {
  createClient(config: SignInConfig, name: string): Promise<SignInClient>;
}

const FIELDS = ['apiKey', 'authDomain', 'projectId', 'appId'] as const;

// Checks the configuration from the core: four non-empty texts.
export function checkSignInConfig(value: unknown): SignInConfig {
  const record = value as Record<string, unknown> | null;
  if (typeof record !== 'object' || record === null) throw new Error('登录服务配置无效。');
  for (const field of FIELDS) {
    if (typeof record[field] !== 'string' || record[field] === '') throw new Error(`登录服务配置缺少 ${field}。`);
  }
  return { apiKey: record.apiKey, authDomain: record.authDomain, projectId: record.projectId, appId: record.appId } as SignInConfig;
}

export function signInConfigKey(config: SignInConfig): string {
  return JSON.stringify(FIELDS.map((field) => config[field]));
}

let library: (() => Promise<SignInLibrary>) | null = null;
const clients = new Map<string, Promise<SignInClient>>();

export function setSignInLibrary(load: () => Promise<SignInLibrary>): void {
  library = load;
  clients.clear();
}

async function defaultLibrary(): Promise<SignInLibrary> {
  return (await import('./firebase-library')).firebaseLibrary;
}

// A hosted project never has a loopback auth domain: such a configuration
// comes from the development account service, which has no hosted sign-in
// service behind it and accepts the Google ID token itself.
export function isDevelopmentConfig(config: SignInConfig): boolean {
  return isLoopbackHost(config.authDomain.replace(/:\d+$/, ''));
}

// The development stand-in: signing in keeps the Google ID token, which is
// then the token `login` exchanges.
export const developmentLibrary: SignInLibrary = {
  async createClient() {
    let token = '';
    return {
      async signInWithGoogle(idToken: string) {
        token = idToken;
      },
      async idToken() {
        if (token === '') throw new Error('登录服务没有已登录的用户。');
        return token;
      },
      async signOut() {
        token = '';
      },
    };
  },
};

// The client of this configuration, made on first use; a failed creation
// is forgotten so that the next attempt tries again.
export function loadSignInClient(config: SignInConfig): Promise<SignInClient> {
  const key = signInConfigKey(config);
  let client = clients.get(key);
  if (!client) {
    const name = `tulv-sign-in-${clients.size + 1}`;
    const load = library ?? (isDevelopmentConfig(config) ? async () => developmentLibrary : defaultLibrary);
    client = load().then((lib) => lib.createClient(config, name));
    clients.set(key, client);
    client.catch(() => {
      if (clients.get(key) === client) clients.delete(key);
    });
  }
  return client;
}
