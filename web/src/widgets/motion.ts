// Whether the player asked the system for reduced motion; false where the
// page cannot tell.
export const reducedMotion = (): boolean =>
  globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
