import { describe, expect, it } from 'vitest';
import { humanCheckSource, isLoopbackService } from './human-check';

describe('human check source', () => {
  it('passes at once only for a service on the loopback interface', () => {
    const table: [string, boolean][] = [
      ['http://127.0.0.1:8790', true],
      ['http://127.1.2.3', true],
      ['http://localhost:4000/', true],
      ['http://[::1]:8080', true],
      ['https://api.tulv.app', false],
      ['https://127.0.0.1.example.com', false],
      ['https://localhost.example.com', false],
      ['http://128.0.0.1', false],
      ['file:///tmp/x', false],
      ['not a url', false],
      ['', false],
    ];
    for (const [base, loopback] of table) expect(isLoopbackService(base), base).toBe(loopback);
  });

  it('is the service page with the dark theme', () => {
    expect(humanCheckSource('https://api.tulv.app')).toBe('https://api.tulv.app/human-check?theme=dark');
    expect(humanCheckSource('https://api.tulv.app//')).toBe('https://api.tulv.app/human-check?theme=dark');
  });
});
