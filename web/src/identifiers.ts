// Time-ordered request ids: 32 lower-case hex digits forming a UUID v7
// without hyphens (12 digits of Unix milliseconds, the version digit, then 19
// digits of a fresh random v4 UUID from its fourteenth digit on, which keeps
// the RFC 9562 variant bits at the seventeenth digit).
export function newRequestId(now: number = Date.now(), randomUuid: () => string = () => crypto.randomUUID()): string {
  const time = Math.max(0, Math.floor(now)).toString(16).padStart(12, '0').slice(-12);
  const random = randomUuid().replace(/-/g, '').toLowerCase();
  return `${time}7${random.slice(13, 32)}`;
}
