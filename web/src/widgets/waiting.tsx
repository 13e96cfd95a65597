// Waiting placeholders of the pages: skeleton cards and lines, a glint on a
// thread, a ring for empty and failed states. Pages redraw often, so every
// placeholder carries the time already waited (`--waited`) and its
// animations start that much earlier: a redrawn placeholder continues where
// it was instead of starting over.
import type { ComponentChildren } from 'preact';

export function waitedMs(since: number, now: number = performance.now()): number {
  return Math.max(0, Math.round(now - since));
}

export function waitedStyle(since: number, now?: number): Record<string, string> {
  return { '--waited': `${waitedMs(since, now)}ms` };
}

export interface WaitProps {
  since: number;
  // The time to count from (tests); the page's clock otherwise.
  now?: number;
}

type Kind = 'card' | 'creation';

function CardBody({ kind }: { kind: Kind }) {
  return kind === 'card' ? (
    <>
      <div class="wt-portrait" />
      <div class="wt-bar wt-name" />
      <div class="wt-bar wt-text-line" />
      <div class="wt-bar wt-text-line is-short" />
      <div class="wt-bar wt-small" />
    </>
  ) : (
    <>
      <div class="wt-bar wt-name" />
      <div class="wt-bar wt-text-line" />
      <div class="wt-bar wt-text-line is-short" />
      <div class="wt-pill" />
    </>
  );
}

export function WaitCards({ count, since, kind = 'card', now }: WaitProps & { count: number; kind?: Kind }) {
  return (
    <>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} class={`wt-card is-${kind}`} style={{ '--i': String(i), ...waitedStyle(since, now) }}>
          <CardBody kind={kind} />
        </div>
      ))}
    </>
  );
}

export function WaitGrid({ count, since, kind = 'card', now }: WaitProps & { count: number; kind?: Kind }) {
  return (
    <div class={kind === 'card' ? 'cm-grid' : 'cm-creations'} aria-busy="true">
      <WaitCards count={count} since={since} kind={kind} now={now} />
    </div>
  );
}

export function WaitLines({ count, since, kind = 'text', now }: WaitProps & { count: number; kind?: string }) {
  return (
    <div class={`wt-lines is-${kind}`} aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} class="wt-line" style={{ '--i': String(i), ...waitedStyle(since, now) }} />
      ))}
    </div>
  );
}

export function WaitNote({ since, now }: WaitProps) {
  return (
    <div class="wt-note" role="status" aria-busy="true" style={waitedStyle(since, now)}>
      <div class="wt-thread">
        <span class="wt-glint" />
      </div>
    </div>
  );
}

// An empty or failed state: its text is set as text; `children` follow it
// (a retry button).
export function WaitEmpty({ text, since, failed = false, now, children }: WaitProps & { text: string; failed?: boolean; children?: ComponentChildren }) {
  return (
    <div class={`wt-empty${failed ? ' is-failed' : ''}`} role="status" style={waitedStyle(since, now)}>
      <div class="wt-ring" />
      <p>{text}</p>
      {children}
    </div>
  );
}
