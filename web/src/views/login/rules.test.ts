import { describe, expect, it } from 'vitest';
import {
  bracketParts,
  cardScale,
  cooldownSeconds,
  emailErrorField,
  normaliseCode,
  signInErrorKey,
  tooManyWaitSeconds,
} from './rules';

describe('sign-in rejections', () => {
  it('map to a catalogue key, a blamed field and a wait', () => {
    const table: { rejection: unknown; key: string; field: string | null; wait: number }[] = [
      { rejection: 'invalid_code', key: 'signIn.invalidCode', field: 'code', wait: 60 },
      { rejection: 'invalid_email', key: 'signIn.invalidEmail', field: 'email', wait: 60 },
      { rejection: 'email_disposable', key: 'signIn.emailDisposable', field: 'email', wait: 60 },
      { rejection: 'human_check_failed', key: 'signIn.humanCheckFailed', field: null, wait: 60 },
      { rejection: 'signup_limited', key: 'signIn.signupLimited', field: null, wait: 60 },
      { rejection: 'too_many_attempts:90', key: 'signIn.tooMany', field: null, wait: 90 },
      { rejection: 'too_many_attempts:0', key: 'signIn.tooMany', field: null, wait: 60 },
      { rejection: 'too_many_attempts:-5', key: 'signIn.tooMany', field: null, wait: 60 },
      { rejection: 'too_many_attempts:abc', key: 'signIn.tooMany', field: null, wait: 60 },
      { rejection: 'too_many_attempts:2.5', key: 'signIn.tooMany', field: null, wait: 3 },
      { rejection: 'invalid_code:extra', key: 'signIn.invalidCode', field: 'code', wait: 60 },
      // Sentences of the core and unknown reasons are the general failure.
      { rejection: '服务暂时不可用：请稍后再试。', key: 'loginFailed', field: null, wait: 60 },
      { rejection: 'Invalid_Code', key: 'loginFailed', field: null, wait: 60 },
      { rejection: 'toString', key: 'loginFailed', field: null, wait: 60 },
      { rejection: new Error('invalid_email'), key: 'signIn.invalidEmail', field: 'email', wait: 60 },
      { rejection: '', key: 'loginFailed', field: null, wait: 60 },
    ];
    for (const row of table) {
      const name = String(row.rejection);
      expect(signInErrorKey(row.rejection), name).toBe(row.key);
      expect(emailErrorField(row.rejection), name).toBe(row.field);
      expect(tooManyWaitSeconds(row.rejection), name).toBe(row.wait);
    }
  });
});

describe('code field', () => {
  it('keeps at most six decimal digits', () => {
    const table: [string, string][] = [
      ['12a3 45 678', '123456'],
      ['123456', '123456'],
      ['１２３', ''],
      ['٣٤٥', ''],
      ['', ''],
      ['-1.5e3', '153'],
    ];
    for (const [typed, kept] of table) expect(normaliseCode(typed), typed).toBe(kept);
  });
});

describe('cooldown', () => {
  it('counts whole seconds up for its own address only', () => {
    const cooldown = { address: 'mo@example.com', until: 100_000 };
    const table: [string, number, number][] = [
      ['mo@example.com', 10_000, 90],
      ['mo@example.com', 99_001, 1],
      ['mo@example.com', 100_000, 0],
      ['mo@example.com', 200_000, 0],
      ['other@example.com', 10_000, 0],
    ];
    for (const [address, now, left] of table) expect(cooldownSeconds(cooldown, address, now), `${address}@${now}`).toBe(left);
    expect(cooldownSeconds(null, 'mo@example.com', 0)).toBe(0);
  });
});

describe('card scale', () => {
  it('fits the card in the window less its margins, never above 1', () => {
    const card = { width: 520, height: 760 };
    expect(cardScale({ width: 1200, height: 600 }, card, 32)).toBeCloseTo((600 - 64) / 760);
    expect(cardScale({ width: 400, height: 2000 }, card, 32)).toBeCloseTo((400 - 64) / 520);
    expect(cardScale({ width: 4000, height: 4000 }, card, 32)).toBe(1);
    expect(cardScale({ width: 10, height: 10 }, card, 32)).toBe(0);
    expect(cardScale({ width: 800, height: 900 }, { width: 0, height: 0 }, 32)).toBe(1);
  });
});

describe('bracketed texts', () => {
  it('split into plain and bracketed parts', () => {
    expect(bracketParts('a [b] c [d]')).toEqual([
      { text: 'a ', bracketed: false },
      { text: 'b', bracketed: true },
      { text: ' c ', bracketed: false },
      { text: 'd', bracketed: true },
    ]);
    expect(bracketParts('[]x[y')).toEqual([
      { text: '', bracketed: true },
      { text: 'x[y', bracketed: false },
    ]);
    expect(bracketParts('')).toEqual([]);
  });
});
