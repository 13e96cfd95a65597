// Where the e-mail method's human check comes from. A hosted account
// service serves its check page (Turnstile inside) for a frame of the login
// card. A service on the loopback interface is the development service: it
// has no check page the window may frame and accepts any non-empty token, so
// the check passes at once with a fixed token and nothing is loaded. The
// service decides what a token is worth, so this gives nothing away.
import { isLoopbackHost } from './loopback';

export const DEVELOPMENT_HUMAN_TOKEN = 'dev-human-check';

export function isLoopbackService(base: string): boolean {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return false;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  return isLoopbackHost(url.hostname);
}

export function humanCheckSource(base: string): string {
  return `${base.replace(/\/+$/, '')}/human-check?theme=dark`;
}
