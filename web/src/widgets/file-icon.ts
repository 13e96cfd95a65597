// File kinds by extension and the file icon drawn on a canvas: a page with
// a folded corner in the kind's colours and glyph, or the file's own
// picture as a rounded thumbnail.
import { convertFileSrc } from '../bridge';

export type FileKindName = 'image' | 'doc' | 'pdf' | 'sheet' | 'slide' | 'archive' | 'audio' | 'video' | 'code' | 'other';

export interface FileKind {
  kind: FileKindName;
  accent: string;
  light: string;
}

const KINDS: [FileKindName, string, string, string][] = [
  ['image', 'png jpg jpeg gif webp bmp heic svg tif tiff psd', '#ff9ac8', '#ffd6ea'],
  ['doc', 'doc docx txt md rtf pages odt', '#5f8dff', '#cfe0ff'],
  ['pdf', 'pdf', '#ff6b73', '#ffd3d6'],
  ['sheet', 'xls xlsx csv numbers ods', '#2fbf84', '#c9f3e2'],
  ['slide', 'ppt pptx key odp', '#ff9448', '#ffe0c6'],
  ['archive', 'zip rar 7z tar gz dmg iso', '#a678f5', '#e4d6ff'],
  ['audio', 'mp3 wav flac m4a aac ogg', '#ff6fb0', '#ffd1e8'],
  ['video', 'mp4 mov mkv avi webm m4v', '#6f66ff', '#d6d3ff'],
  ['code', 'js ts tsx jsx py rs go java c cpp h json html css sh kt swift yml yaml toml', '#22b8d4', '#c4f0f8'],
];
const OTHER: FileKind = { kind: 'other', accent: '#8f9ab0', light: '#e2e6ee' };

const BY_EXTENSION = new Map<string, FileKind>();
for (const [kind, extensions, accent, light] of KINDS) {
  for (const ext of extensions.split(' ')) BY_EXTENSION.set(ext, { kind, accent, light });
}

export function fileKind(name: string): FileKind {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return OTHER;
  return BY_EXTENSION.get(name.slice(dot + 1).toLowerCase()) ?? OTHER;
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

function pagePath(ctx: CanvasRenderingContext2D): void {
  ctx.beginPath();
  ctx.moveTo(16, 4);
  ctx.lineTo(41, 4);
  ctx.lineTo(54, 17);
  ctx.arcTo(54, 54, 10, 54, 6);
  ctx.arcTo(10, 54, 10, 4, 6);
  ctx.arcTo(10, 4, 41, 4, 6);
  ctx.closePath();
}

function drawGlyph(ctx: CanvasRenderingContext2D, kind: FileKindName, accent: string): void {
  ctx.save();
  ctx.translate(19, 16);
  ctx.strokeStyle = accent;
  ctx.fillStyle = accent;
  ctx.lineWidth = 2.6;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const line = (x1: number, y1: number, x2: number, y2: number) => {
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
  };
  switch (kind) {
    case 'sheet':
      ctx.lineWidth = 2;
      roundRect(ctx, 1, 1, 24, 22, 3);
      ctx.stroke();
      line(1, 8.5, 25, 8.5);
      line(1, 15.5, 25, 15.5);
      line(10, 1, 10, 23);
      break;
    case 'slide':
      for (const [x, h] of [[3, 9], [11, 16], [19, 12]] as const) {
        roundRect(ctx, x, 23 - h, 5.5, h, 2);
        ctx.fill();
      }
      break;
    case 'archive':
      for (let i = 0; i < 6; i += 1) ctx.fillRect(i % 2 === 0 ? 10 : 14, i * 4, 4, 2.6);
      ctx.lineWidth = 2;
      roundRect(ctx, 9.5, 21, 9, 6, 2.5);
      ctx.stroke();
      break;
    case 'audio':
      ctx.beginPath();
      ctx.ellipse(8, 21, 4.8, 3.6, -0.4, 0, Math.PI * 2);
      ctx.fill();
      ctx.beginPath();
      ctx.moveTo(12, 20);
      ctx.lineTo(12, 3);
      ctx.quadraticCurveTo(17, 5, 20, 11);
      ctx.stroke();
      break;
    case 'video':
      ctx.beginPath();
      ctx.moveTo(6, 3);
      ctx.lineTo(21, 12);
      ctx.lineTo(6, 21);
      ctx.closePath();
      ctx.fill();
      break;
    case 'code':
      ctx.beginPath();
      ctx.moveTo(9, 3);
      ctx.lineTo(2, 12);
      ctx.lineTo(9, 21);
      ctx.moveTo(17, 3);
      ctx.lineTo(24, 12);
      ctx.lineTo(17, 21);
      ctx.stroke();
      break;
    default:
      line(4, 3, 20, 3);
      line(4, 9, 20, 9);
      line(4, 15, 20, 15);
      line(4, 21, 12, 21);
  }
  ctx.restore();
}

function drawSheet(ctx: CanvasRenderingContext2D, kind: FileKind): void {
  ctx.save();
  ctx.shadowColor = 'rgba(40, 30, 80, 0.38)';
  ctx.shadowBlur = 7;
  ctx.shadowOffsetY = 2.5;
  const fill = ctx.createLinearGradient(10, 4, 54, 60);
  fill.addColorStop(0, '#ffffff');
  fill.addColorStop(1, kind.light);
  ctx.fillStyle = fill;
  pagePath(ctx);
  ctx.fill();
  ctx.restore();
  // The fold.
  ctx.save();
  ctx.beginPath();
  ctx.moveTo(41, 4);
  ctx.lineTo(41, 14);
  ctx.arcTo(41, 17, 44, 17, 3);
  ctx.lineTo(54, 17);
  ctx.closePath();
  ctx.fillStyle = kind.light;
  ctx.fill();
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)';
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.restore();
  // The band of the accent colour over the lowest 9 units of the page.
  ctx.save();
  pagePath(ctx);
  ctx.clip();
  ctx.fillStyle = kind.accent;
  ctx.fillRect(0, 51, 64, 9);
  ctx.restore();
  drawGlyph(ctx, kind.kind === 'image' ? 'other' : kind.kind, kind.accent);
}

function drawThumbnail(ctx: CanvasRenderingContext2D, picture: HTMLImageElement): void {
  ctx.save();
  ctx.shadowColor = 'rgba(40, 30, 80, 0.4)';
  ctx.shadowBlur = 8;
  ctx.shadowOffsetY = 2.5;
  ctx.fillStyle = '#ffffff';
  roundRect(ctx, 6, 6, 52, 52, 9);
  ctx.fill();
  ctx.restore();
  ctx.save();
  roundRect(ctx, 10, 10, 44, 44, 6);
  ctx.clip();
  const scale = Math.max(44 / picture.naturalWidth, 44 / picture.naturalHeight);
  const w = picture.naturalWidth * scale;
  const h = picture.naturalHeight * scale;
  ctx.drawImage(picture, 32 - w / 2, 32 - h / 2, w, h);
  ctx.restore();
}

export function fileIcon(
  file: { name: string; path: string; image?: boolean },
  scale: number,
): { sprite: HTMLCanvasElement; accent: string } {
  const kind = fileKind(file.name);
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = Math.round(64 * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('无法绘制文件图标。');
  ctx.scale(canvas.width / 64, canvas.height / 64);
  drawSheet(ctx, kind.kind === 'image' ? { ...OTHER, kind: 'image' } : kind);
  if (file.image) {
    const picture = new Image();
    picture.onload = () => {
      if (picture.naturalWidth === 0 || picture.naturalHeight === 0) return;
      ctx.clearRect(0, 0, 64, 64);
      drawThumbnail(ctx, picture);
    };
    picture.src = convertFileSrc(file.path, 'asset');
  }
  return { sprite: canvas, accent: kind.accent };
}
