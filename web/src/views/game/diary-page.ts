// A diary entry drawn as a picture to keep: her name, the day and the
// entry's text in white over a dusk gradient, 1,080 px wide and as tall as
// the text needs, encoded as PNG and handed over as Base64 (no data-address
// prefix). The line breaking is measured with the same font the picture is
// drawn in.
import { primaryLanguage } from '../../i18n';

export const PAGE_WIDTH = 1080;
export const TEXT_WIDTH = 888;
const LINE_STEP = 66;

// Fills each line code point by code point while it fits; an overflowing
// line breaks at its last inner space, except in languages written without
// spaces, where it breaks before the code point that overflowed. A space
// that overflows is the break and starts no line.
export function breakLines(body: string, fits: (line: string) => boolean, locale: string): string[] {
  const bySpace = !['zh', 'ja'].includes(primaryLanguage(locale));
  const lines: string[] = [];
  for (const paragraph of body.split('\n')) {
    let line = '';
    for (const point of paragraph) {
      const longer = line + point;
      if (line === '' || fits(longer)) {
        line = longer;
        continue;
      }
      const space = bySpace ? line.lastIndexOf(' ') : -1;
      if (bySpace && point === ' ') {
        // The space that overflows is the break itself.
        lines.push(line);
        line = '';
      } else if (space > 0) {
        lines.push(line.slice(0, space));
        line = line.slice(space + 1) + point;
      } else {
        lines.push(line);
        line = point;
      }
    }
    lines.push(line);
  }
  return lines;
}

export async function drawDiaryPage(name: string, dayLabel: string, body: string, locale: string): Promise<string> {
  const family = getComputedStyle(document.documentElement).getPropertyValue('--t-font').trim() || 'sans-serif';
  const canvas = document.createElement('canvas');
  const measure = canvas.getContext('2d');
  if (!measure) throw new Error('no 2d canvas');
  measure.font = `400 40px ${family}`;
  const lines = breakLines(body, (line) => measure.measureText(line).width <= TEXT_WIDTH, locale);
  canvas.width = PAGE_WIDTH;
  canvas.height = 422 + LINE_STEP * lines.length;
  const g = canvas.getContext('2d')!;
  const gradient = g.createLinearGradient(0, 0, canvas.width, canvas.height);
  gradient.addColorStop(0, '#2b3566');
  gradient.addColorStop(1, '#161a33');
  g.fillStyle = gradient;
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.textBaseline = 'alphabetic';
  g.fillStyle = '#ffffff';
  g.font = `700 56px ${family}`;
  g.fillText(name, 96, 152);
  g.fillStyle = '#ffffffa6';
  g.font = `400 32px ${family}`;
  g.fillText(dayLabel, 96, 208);
  g.fillStyle = '#ffffff';
  g.font = `400 40px ${family}`;
  lines.forEach((line, i) => g.fillText(line, 96, 286 + LINE_STEP * (i + 1)));
  const address = canvas.toDataURL('image/png');
  return address.slice(address.indexOf(',') + 1);
}
