import { beforeEach, describe, expect, it } from 'vitest';
import {
  checkSignInConfig,
  developmentLibrary,
  isDevelopmentConfig,
  loadSignInClient,
  setSignInLibrary,
  type SignInClient,
  type SignInConfig,
} from './hosted-auth';

const config: SignInConfig = { apiKey: 'k', authDomain: 'd', projectId: 'p', appId: 'a' };

let created: string[];
let failNext: boolean;

beforeEach(() => {
  created = [];
  failNext = false;
  setSignInLibrary(async () => ({
    async createClient(c, name) {
      if (failNext) {
        failNext = false;
        throw new Error('offline');
      }
      created.push(`${name}:${c.projectId}`);
      return { name } as unknown as SignInClient;
    },
  }));
});

describe('hosted sign-in clients', () => {
  it('keeps one client per configuration', async () => {
    const first = await loadSignInClient(config);
    expect(await loadSignInClient({ ...config })).toBe(first);
    const other = await loadSignInClient({ ...config, projectId: 'q' });
    expect(other).not.toBe(first);
    expect(created).toEqual(['tulv-sign-in-1:p', 'tulv-sign-in-2:q']);
  });

  it('tries again after a failed creation', async () => {
    failNext = true;
    await expect(loadSignInClient(config)).rejects.toThrow('offline');
    await expect(loadSignInClient(config)).resolves.toBeDefined();
    expect(created).toHaveLength(1);
  });

  it('accepts only a configuration of four non-empty texts', () => {
    expect(checkSignInConfig({ ...config, extra: 1 })).toEqual(config);
    for (const bad of [null, 'x', { ...config, apiKey: '' }, { ...config, appId: 5 }, { apiKey: 'k' }]) {
      expect(() => checkSignInConfig(bad), JSON.stringify(bad)).toThrow();
    }
  });
});

describe('development stand-in', () => {
  it('serves only loopback auth domains', () => {
    const table: [string, boolean][] = [
      ['localhost', true],
      ['LOCALHOST:9099', true],
      ['127.0.0.1', true],
      ['[::1]:80', true],
      ['tulv-app.firebaseapp.com', false],
      ['localhost.example.com', false],
      ['127.0.0.1.example.com', false],
    ];
    for (const [authDomain, development] of table) {
      expect(isDevelopmentConfig({ ...config, authDomain }), authDomain).toBe(development);
    }
  });

  it('hands the Google ID token on as the token to exchange until signed out', async () => {
    const client = await developmentLibrary.createClient(config, 'dev');
    await expect(client.idToken()).rejects.toThrow();
    await client.signInWithGoogle('dev-firebase:google.player@example.com', 'access');
    expect(await client.idToken()).toBe('dev-firebase:google.player@example.com');
    await client.signOut();
    await expect(client.idToken()).rejects.toThrow();
  });
});
