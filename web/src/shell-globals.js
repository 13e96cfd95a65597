// @ts-check
// The page globals the desktop shell installs at document start of every
// page, before any page script runs. This one function is the whole script:
// the build embeds its source text into the program (scripts/embed.mjs),
// which calls it with the window's label and the media server's address,
// and the test fakes call the very same function, so the pages are tested
// against the dispatcher they get in the shell.
//
// It must stay self-contained (no imports, nothing from the module around
// it): it runs as a user script in a page that has no modules yet.

/**
 * @typedef {{ event: string, payload: unknown }} ShellEvent
 * @typedef {(event: ShellEvent) => void} Listener
 * @typedef {(event: string, error: unknown) => void} ListenerFailure
 * @typedef {{ protocol: string, label: string, mediaOrigin: string, mediaToken: string }} ShellGlobalsConfig
 */

/**
 * Installs `window.__TULV__` on pages of the app origin only (no other page
 * learns the media token), once per document. A listener that throws is
 * caught, so the others still hear the event; its first failure goes to the
 * page's failure report (console until the page installs one), later ones
 * of the same listener are dropped so that an event of every frame cannot
 * flood the log.
 *
 * @param {any} target the window
 * @param {ShellGlobalsConfig} config
 */
export function installShellGlobals(target, config) {
  if (target.location.protocol !== config.protocol || target.__TULV__) return;
  /** @type {Map<string, Set<Listener>>} */
  const listeners = new Map();
  /** @type {WeakSet<Listener>} */
  const failed = new WeakSet();
  /** @type {ListenerFailure | null} */
  let report = null;
  const dispatch = (/** @type {string} */ event, /** @type {unknown} */ payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener({ event, payload });
      } catch (error) {
        if (failed.has(listener)) continue;
        failed.add(listener);
        if (report) report(event, error);
        else target.console.error(error);
      }
    }
  };
  Object.defineProperty(target, '__TULV__', {
    value: Object.freeze({
      label: config.label,
      mediaOrigin: config.mediaOrigin,
      mediaToken: config.mediaToken,
      listeners,
      dispatch,
      /** @param {ListenerFailure} handler */
      onListenerFailure(handler) {
        report = handler;
      },
    }),
  });
}
