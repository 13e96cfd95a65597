// The login card's icon artwork: the providers' marks, the e-mail envelope,
// the speaker and the close cross. Our own drawings, hidden from assistive
// technology (the buttons carry the names).
import type { ComponentChildren } from 'preact';

function Holder({ children }: { children: ComponentChildren }) {
  return (
    <span class="si-icon" aria-hidden="true">
      {children}
    </span>
  );
}

const STROKED = {
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': '1.8',
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
} as const;

export function GoogleIcon() {
  return (
    <Holder>
      <svg viewBox="0 0 24 24">
        <path fill="#4285F4" d="M22.6 12.2c0-.8-.1-1.5-.2-2.2H12v4.2h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2.1-1.9 3.3-4.8 3.3-8z" />
        <path fill="#34A853" d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.8A11 11 0 0 0 12 23z" />
        <path fill="#FBBC05" d="M5.8 14.2a6.6 6.6 0 0 1 0-4.3V7H2.1a11 11 0 0 0 0 10z" />
        <path fill="#EA4335" d="M12 5.4c1.6 0 3.1.6 4.2 1.6l3.2-3.2A11 11 0 0 0 2.1 7l3.7 2.9C6.7 7.3 9.1 5.4 12 5.4z" />
      </svg>
    </Holder>
  );
}

export function AppleIcon() {
  return (
    <Holder>
      <svg viewBox="0 0 24 24">
        <path
          fill="currentColor"
          d="M16.4 12.6c0-2.5 2-3.7 2.1-3.8-1.2-1.7-3-1.9-3.6-2-1.5-.2-3 .9-3.7.9-.8 0-2-.9-3.2-.9-1.7 0-3.2 1-4 2.4-1.7 3-.4 7.4 1.2 9.8.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.2-.8s1.9.8 3.2.8c1.3 0 2.1-1.2 2.9-2.4.9-1.3 1.3-2.6 1.3-2.7 0 0-2.4-1-2.4-3.7zM14 5.2c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.6 2.8-1.4z"
        />
      </svg>
    </Holder>
  );
}

export function FacebookIcon() {
  return (
    <Holder>
      <svg viewBox="0 0 24 24">
        <circle cx="12" cy="12" r="11" fill="#1877F2" />
        <path
          fill="#fff"
          d="M15.1 12.9l.4-2.9h-2.8V8.2c0-.8.4-1.6 1.7-1.6h1.3V4.1s-1.2-.2-2.3-.2c-2.3 0-3.8 1.4-3.8 3.9V10H7.1v2.9h2.5V20h3.1v-7.1z"
        />
      </svg>
    </Holder>
  );
}

export function EmailIcon() {
  return (
    <Holder>
      <svg viewBox="0 0 24 24" {...STROKED}>
        <rect x="3" y="5" width="18" height="14" rx="3" />
        <path d="M4 7l8 6 8-6" />
      </svg>
    </Holder>
  );
}

export function SpeakerIcon() {
  return (
    <Holder>
      <svg class="si-speaker-on" viewBox="0 0 24 24" {...STROKED}>
        <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" />
        <path d="M15.5 9a4 4 0 0 1 0 6" />
        <path d="M18 6.5a7.5 7.5 0 0 1 0 11" />
      </svg>
      <svg class="si-speaker-off" viewBox="0 0 24 24" {...STROKED}>
        <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" />
        <path d="M16 9.5l5 5" />
        <path d="M21 9.5l-5 5" />
      </svg>
    </Holder>
  );
}

export function CloseIcon() {
  return (
    <Holder>
      <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round">
        <path d="M6.5 6.5l11 11" />
        <path d="M17.5 6.5l-11 11" />
      </svg>
    </Holder>
  );
}
