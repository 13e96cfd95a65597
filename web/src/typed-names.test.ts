// Commands, events and catalogue keys are checked by the compiler: each
// line marked below must fail `tsc` (which `npm test` runs over every test
// file), or the marker itself is an error. The function never runs.
import { describe, expect, it } from 'vitest';
import { invoke, listen } from './bridge';
import { playerCopy } from './i18n';

function misuses(): void {
  // @ts-expect-error an unknown command
  void invoke('no_such_command');
  // @ts-expect-error an argument of the wrong type
  void invoke('set_player_locale', { locale: 1 });
  // @ts-expect-error the arguments a command needs, left out
  void invoke('email_code_send');
  // @ts-expect-error a provider the relay does not serve
  void invoke('bridge_oauth', { provider: 'google' });
  // @ts-expect-error an unknown event
  void listen('no-such-event', () => {});
  // @ts-expect-error a payload read as what it is not
  void listen('session-restore', (event) => event.payload.toFixed());
  // @ts-expect-error a key the catalogue lacks
  playerCopy('signIn.noSuchText');
  // @ts-expect-error a text's placeholder left out
  playerCopy('signIn.codeSent');
  // @ts-expect-error a text's placeholder under another name
  playerCopy('signIn.resendIn', { secs: 3 });
}

function uses(): void {
  void invoke('set_player_locale', { locale: 'zh' });
  void invoke('open_website');
  void invoke('open_website', { page: 'terms' });
  void listen('session-restore', (event) => event.payload?.toUpperCase());
  playerCopy('signIn.codeSent', { email: 'a@b.c' });
}

describe('typed names', () => {
  it('are checked when the tests are compiled', () => {
    expect([misuses, uses].every((f) => typeof f === 'function')).toBe(true);
  });
});
