// Waiting placeholders of the pages: skeleton cards and lines, a glint on a
// thread, a ring for empty and failed states. Pages re-render often, so every
// placeholder carries the time already waited (`--waited`) and its
// animations start that much earlier: a redrawn placeholder continues where
// it was instead of starting over.

export function waitedMs(since: number, now: number = performance.now()): number {
  return Math.max(0, Math.round(now - since));
}

export function waitedStyle(since: number, now: number = performance.now()): string {
  return `--waited:${waitedMs(since, now)}ms`;
}

function item(cls: string, index: number, since: number, inner: string, now?: number): string {
  return `<div class="${cls}" style="--i:${index};${waitedStyle(since, now)}">${inner}</div>`;
}

export function waitCards(count: number, since: number, kind = 'card', now?: number): string {
  const inner =
    kind === 'card'
      ? '<div class="wt-portrait"></div><div class="wt-bar wt-name"></div><div class="wt-bar wt-text-line"></div>' +
        '<div class="wt-bar wt-text-line is-short"></div><div class="wt-bar wt-small"></div>'
      : '<div class="wt-bar wt-name"></div><div class="wt-bar wt-text-line"></div>' +
        '<div class="wt-bar wt-text-line is-short"></div><div class="wt-pill"></div>';
  let out = '';
  for (let i = 0; i < count; i += 1) out += item(`wt-card is-${kind}`, i, since, inner, now);
  return out;
}

export function waitGrid(count: number, since: number, kind = 'card', now?: number): string {
  const grid = kind === 'card' ? 'cm-grid' : 'cm-creations';
  return `<div class="${grid}" aria-busy="true">${waitCards(count, since, kind, now)}</div>`;
}

export function waitLines(count: number, since: number, kind = 'text', now?: number): string {
  let lines = '';
  for (let i = 0; i < count; i += 1) lines += item('wt-line', i, since, '', now);
  return `<div class="wt-lines is-${kind}" aria-busy="true">${lines}</div>`;
}

export function waitNote(since: number, now?: number): string {
  return (
    `<div class="wt-note" role="status" aria-busy="true" style="${waitedStyle(since, now)}">` +
    '<div class="wt-thread"><span class="wt-glint"></span></div></div>'
  );
}

// `text` is mark-up: callers pass catalogue texts.
export function waitEmpty(text: string, since: number, failed = false, extra = '', now?: number): string {
  return (
    `<div class="wt-empty${failed ? ' is-failed' : ''}" role="status" style="${waitedStyle(since, now)}">` +
    `<div class="wt-ring"></div><p>${text}</p>${extra}</div>`
  );
}
