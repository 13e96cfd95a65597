// The inline icon set: drawings on a 24 by 24 grid, strokes only, in the
// current text colour, hidden from assistive technology. Our own drawings,
// kept as data (element and attributes) and drawn as elements.
type Shape = readonly ['path' | 'circle' | 'rect', Readonly<Record<string, string>>];

const SHAPES = {
  arrow: [['path', { d: 'M4 12h15M13 6l6 6-6 6' }]],
  down: [['path', { d: 'M6 9l6 6 6-6' }]],
  minimize: [['path', { d: 'M5 12h14' }]],
  memory: [['path', { d: 'M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2V16h5v-.1c0-.8.4-1.5 1-2A6 6 0 0 0 12 3z' }]],
  close: [['path', { d: 'M6 6l12 12M18 6L6 18' }]],
  friends: [['circle', { cx: '9', cy: '8', r: '3.2' }], ['path', { d: 'M3.5 19c.6-3.2 2.8-5 5.5-5s4.9 1.8 5.5 5' }], ['circle', { cx: '16.5', cy: '9', r: '2.6' }], ['path', { d: 'M15.5 14.2c2.6-.3 4.6 1.3 5 4.3' }]],
  settings: [['circle', { cx: '12', cy: '12', r: '3' }], ['path', { d: 'M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7M16.8 7.2l1.7-1.7' }], ['circle', { cx: '12', cy: '12', r: '6.5' }]],
  copy: [['rect', { x: '8', y: '8', width: '12', height: '12', rx: '2.5' }], ['path', { d: 'M16 8V6.5A2.5 2.5 0 0 0 13.5 4h-7A2.5 2.5 0 0 0 4 6.5v7A2.5 2.5 0 0 0 6.5 16H8' }]],
  reset: [['path', { d: 'M4 12a8 8 0 1 0 2.4-5.7' }], ['path', { d: 'M4 4v4.5h4.5' }]],
  send: [['path', { d: 'M21 3L10 14M21 3l-7 18-4-7-7-4 18-7z' }]],
  sun: [['circle', { cx: '12', cy: '12', r: '4' }], ['path', { d: 'M12 2v2.5M12 19.5V22M2 12h2.5M19.5 12H22M4.9 4.9l1.8 1.8M17.3 17.3l1.8 1.8M4.9 19.1l1.8-1.8M17.3 6.7l1.8-1.8' }]],
  computer: [['rect', { x: '3', y: '4', width: '18', height: '12', rx: '2' }], ['path', { d: 'M9 20h6M12 16v4' }]],
  heart: [['path', { d: 'M12 20s-7.5-4.6-7.5-10A4.2 4.2 0 0 1 12 7.4 4.2 4.2 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z' }]],
  asterisk: [['path', { d: 'M12 4v16M5.1 8l13.8 8M5.1 16l13.8-8' }]],
  lock: [['rect', { x: '5', y: '10.5', width: '14', height: '10', rx: '2' }], ['path', { d: 'M8 10.5V8a4 4 0 0 1 8 0v2.5' }]],
  terminal: [['rect', { x: '3', y: '4', width: '18', height: '16', rx: '2' }], ['path', { d: 'M7 9l3 3-3 3M12.5 15H17' }]],
  back: [['path', { d: 'M15 6l-6 6 6 6' }]],
  mobile: [['rect', { x: '7', y: '2.5', width: '10', height: '19', rx: '2.2' }], ['path', { d: 'M11 18.5h2' }]],
  forward: [['path', { d: 'M9 6l6 6-6 6' }]],
  chat: [['path', { d: 'M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-5 4v-4.2A2.5 2.5 0 0 1 4 13.5z' }]],
  plus: [['path', { d: 'M12 5v14M5 12h14' }]],
  ear: [['path', { d: 'M7 9a5 5 0 0 1 10 0c0 3-2.5 4-3 6.5-.4 2-1.6 3.5-3.5 3.5A2.5 2.5 0 0 1 8 16.5' }], ['path', { d: 'M10 9.5a2 2 0 0 1 4 0' }]],
  check: [['path', { d: 'M5 12.5l4.5 4.5L19 7.5' }]],
  clock: [['circle', { cx: '12', cy: '12', r: '8.5' }], ['path', { d: 'M12 7.5V12l3 2' }]],
  community: [['circle', { cx: '12', cy: '7.5', r: '2.8' }], ['circle', { cx: '5.5', cy: '10', r: '2.2' }], ['circle', { cx: '18.5', cy: '10', r: '2.2' }], ['path', { d: 'M7.5 19c.5-3 2.3-4.8 4.5-4.8s4 1.8 4.5 4.8M2.5 18c.3-2 1.4-3.3 3-3.5M21.5 18c-.3-2-1.4-3.3-3-3.5' }]],
  flower: [['circle', { cx: '12', cy: '12', r: '2.2' }], ['path', { d: 'M12 9.8C10 8 10 4.5 12 3.5c2 1 2 4.5 0 6.3zM14.2 12c1.8-2 5.3-2 6.3 0-1 2-4.5 2-6.3 0zM12 14.2c2 1.8 2 5.3 0 6.3-2-1-2-4.5 0-6.3zM9.8 12c-1.8 2-5.3 2-6.3 0 1-2 4.5-2 6.3 0z' }]],
  play: [['path', { d: 'M8 5.5v13l10.5-6.5z' }]],
  bolt: [['path', { d: 'M13 2.5L5 13.5h6l-1 8 8-11h-6z' }]],
  film: [['rect', { x: '3', y: '5', width: '18', height: '14', rx: '3' }], ['path', { d: 'M10.5 9.5v5l4-2.5z' }]],
  picture: [['rect', { x: '3', y: '4.5', width: '18', height: '15', rx: '2' }], ['circle', { cx: '8.5', cy: '9.5', r: '1.5' }], ['path', { d: 'M3.5 17l5-5 4 4 3-3 5 5' }]],
  her: [['circle', { cx: '12', cy: '8', r: '3.8' }], ['path', { d: 'M4.5 20c.8-4 3.8-6.2 7.5-6.2s6.7 2.2 7.5 6.2' }]],
  plug: [['path', { d: 'M9 3v5M15 3v5M6.5 8h11v3a5.5 5.5 0 0 1-11 0zM12 16.5V21' }]],
  tasks: [['rect', { x: '5', y: '4', width: '14', height: '17', rx: '2' }], ['path', { d: 'M9 4V3h6v1M8.5 11l2 2 4-4M8.5 17h7' }]],
  file: [['path', { d: 'M6 3h8l5 5v13H6z' }], ['path', { d: 'M14 3v5h5' }]],
  pen: [['path', { d: 'M15.5 4.5l4 4L8 20H4v-4z' }], ['path', { d: 'M13 7l4 4' }]],
  trash: [['path', { d: 'M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5M14 11v5' }]],
  globe: [['circle', { cx: '12', cy: '12', r: '8.5' }], ['path', { d: 'M3.5 12h17M12 3.5c2.5 2.5 3.6 5.3 3.6 8.5s-1.1 6-3.6 8.5c-2.5-2.5-3.6-5.3-3.6-8.5S9.5 6 12 3.5z' }]],
  // The screenshot toolbar's tools and actions.
  rectangle: [['rect', { x: '4', y: '6', width: '16', height: '12', rx: '1.5' }]],
  ellipse: [['path', { d: 'M12 6c4.4 0 8 2.7 8 6s-3.6 6-8 6-8-2.7-8-6 3.6-6 8-6z' }]],
  diagonal: [['path', { d: 'M5 19L19 5M10 5h9v9' }]],
  marker: [['path', { d: 'M14.5 3.5l5 5-8 8h-5v-5z' }], ['path', { d: 'M6.5 16.5L4 19M12 20.5h8' }]],
  letter: [['path', { d: 'M5 7V4.5h14V7M12 4.5v15M9 19.5h6' }]],
  mosaic: [['path', { d: 'M4 16h4v4H4zM8 12h4v4H8zM12 8h4v4h-4zM16 4h4v4h-4z' }]],
  grid: [['rect', { x: '4', y: '4', width: '16', height: '16', rx: '1.5' }], ['path', { d: 'M4 9.3h16M4 14.7h16M9.3 4v16M14.7 4v16' }]],
  drop: [['path', { d: 'M12 3.5c3 3.8 6 7 6 10.5a6 6 0 0 1-12 0c0-3.5 3-6.7 6-10.5z' }], ['path', { d: 'M9.2 14.5a2.8 2.8 0 0 0 2.3 2.8' }]],
  undo: [['path', { d: 'M9 13L4 8l5-5' }], ['path', { d: 'M4 8h10a6 6 0 0 1 0 12h-3' }]],
  redo: [['path', { d: 'M15 13l5-5-5-5' }], ['path', { d: 'M20 8H10a6 6 0 0 0 0 12h3' }]],
  expand: [['path', { d: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5' }]],
  pin: [['path', { d: 'M9 3.5h6M10 3.5v5.5l-3 4h10l-3-4V3.5M12 13v7.5' }]],
  external: [['path', { d: 'M14 4h6v6M20 4l-9 9' }], ['path', { d: 'M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10' }]],
  download: [['path', { d: 'M12 4v11M7 10l5 5 5-5M5 20h14' }]],
  mail: [['rect', { x: '3', y: '5.5', width: '18', height: '13', rx: '2' }], ['path', { d: 'M3.5 7l8.5 6.5L20.5 7' }]],
  calendar: [['rect', { x: '4', y: '5', width: '16', height: '15', rx: '2' }], ['path', { d: 'M4 10h16M8.5 3v4M15.5 3v4' }]],
} satisfies Record<string, readonly Shape[]>;

export type IconName = keyof typeof SHAPES;
export const ICON_NAMES = Object.keys(SHAPES) as IconName[];

export function isIconName(name: string): name is IconName {
  return Object.prototype.hasOwnProperty.call(SHAPES, name);
}

// An unknown name draws an empty frame of the same size.
// The size an icon takes where no style sizes it: an svg without one spans
// its container (a card's whole width). As attributes, any rule of a page
// that sizes its icons wins over it.
export const ICON_SIZE = 20;

export function Icon({ name, size = ICON_SIZE }: { name: string; size?: number }) {
  const shapes: readonly Shape[] = isIconName(name) ? SHAPES[name] : [];
  return (
    <svg
      class="t-icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {shapes.map(([Tag, attributes], index) => (
        <Tag key={index} {...attributes} />
      ))}
    </svg>
  );
}
