// Draws the picture assets of the pet's tool cursors (hover and pressed, 64
// by 64 pixels for a 32-pixel cursor) with a 2D canvas in headless Chromium
// and saves them as PNG files under src/assets/cursors. Our own drawings;
// run again after changing one. Usage: node scripts/make-cursors.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const out = join(dirname(fileURLToPath(import.meta.url)), '../src/assets/cursors');
mkdirSync(out, { recursive: true });

// Runs in the page: each tool on a 32-unit grid, tip at its hot spot.
function drawAll() {
  const OUTLINE = '#2a2230';
  const tools = {
    wand(ctx, p) {
      ctx.lineWidth = 3.2;
      ctx.strokeStyle = OUTLINE;
      ctx.beginPath();
      ctx.moveTo(3, 3);
      ctx.lineTo(20, 20);
      ctx.stroke();
      ctx.lineWidth = 1.8;
      ctx.strokeStyle = p ? '#ffd54a' : '#ffffff';
      ctx.stroke();
      star(ctx, 23, 23, p ? 8 : 7, p ? '#f2a900' : '#ffd54a');
    },
    finger(ctx, p) {
      blob(ctx, p ? '#ffd1bd' : '#ffe2d4', () => {
        ctx.moveTo(2, 1);
        ctx.quadraticCurveTo(5, 0, 6, 3);
        ctx.lineTo(8, 12);
        ctx.quadraticCurveTo(16, 10, 20, 14);
        ctx.quadraticCurveTo(23, 22, 18, 27);
        ctx.lineTo(10, 28);
        ctx.quadraticCurveTo(5, 22, 3, 15);
        ctx.lineTo(0.5, 4);
        ctx.quadraticCurveTo(0.5, 1.5, 2, 1);
      });
    },
    scratcher(ctx, p) {
      ctx.save();
      ctx.translate(3, 1);
      ctx.rotate(p ? -0.25 : 0);
      blob(ctx, '#c98a5a', () => ctx.roundRect(8, 10, 5, 20, 2.5));
      blob(ctx, p ? '#ffb3d9' : '#ffd6ea', () => ctx.roundRect(0, 0, 20, 11, 4));
      ctx.strokeStyle = OUTLINE;
      ctx.lineWidth = 1.2;
      for (let x = 4; x <= 16; x += 4) {
        ctx.beginPath();
        ctx.moveTo(x, 2);
        ctx.lineTo(x, 9);
        ctx.stroke();
      }
      ctx.restore();
    },
    hammer(ctx, p) {
      ctx.save();
      ctx.translate(16, 16);
      ctx.rotate(p ? -0.9 : -0.5);
      blob(ctx, '#c98a5a', () => ctx.roundRect(-2, -4, 4, 18, 2));
      blob(ctx, p ? '#ff8fb1' : '#ffb3c8', () => ctx.roundRect(-11, -11, 22, 9, 3));
      ctx.restore();
    },
    pan(ctx, p) {
      ctx.save();
      ctx.translate(p ? 1 : 0, 0);
      blob(ctx, '#4a4f5c', () => ctx.ellipse(12, 11, 9.5, 8.5, 0, 0, Math.PI * 2));
      blob(ctx, '#2a2d35', () => ctx.ellipse(12, 11, 6.5, 5.5, 0, 0, Math.PI * 2));
      blob(ctx, '#c98a5a', () => ctx.roundRect(19, 16, 12, 4.5, 2.2));
      if (p) blob(ctx, '#ffd54a', () => ctx.ellipse(12, 11, 3, 2.5, 0, 0, Math.PI * 2));
      ctx.restore();
    },
    fish(ctx, p) {
      ctx.save();
      ctx.translate(1, 1);
      ctx.rotate(p ? 0.2 : 0);
      blob(ctx, p ? '#7aa2ff' : '#a9c4ff', () => {
        ctx.moveTo(0, 10);
        ctx.quadraticCurveTo(10, -2, 22, 10);
        ctx.lineTo(29, 4);
        ctx.lineTo(28, 16);
        ctx.lineTo(22, 10.5);
        ctx.quadraticCurveTo(10, 22, 0, 10);
      });
      blob(ctx, '#ffffff', () => ctx.arc(7, 9, 1.8, 0, Math.PI * 2));
      ctx.restore();
    },
    drumstick(ctx, p) {
      ctx.save();
      ctx.translate(p ? 1 : 0, p ? 1 : 0);
      blob(ctx, '#fff6ec', () => ctx.roundRect(14, 14, 5, 14, 2.5));
      blob(ctx, '#fff6ec', () => ctx.arc(15, 28, 3, 0, Math.PI * 2));
      blob(ctx, '#fff6ec', () => ctx.arc(19, 28, 3, 0, Math.PI * 2));
      blob(ctx, p ? '#d9873a' : '#e6a13a', () => ctx.ellipse(11, 10, 9.5, 8, -0.7, 0, Math.PI * 2));
      ctx.restore();
    },
    rose(ctx, p) {
      ctx.strokeStyle = '#3f8f4e';
      ctx.lineWidth = 2.4;
      ctx.beginPath();
      ctx.moveTo(9, 12);
      ctx.quadraticCurveTo(16, 20, 26, 30);
      ctx.stroke();
      blob(ctx, '#5bb36b', () => ctx.ellipse(19, 20, 4, 2, 0.8, 0, Math.PI * 2));
      blob(ctx, p ? '#d9245f' : '#e53e7a', () => ctx.arc(8, 8, p ? 7.5 : 6.5, 0, Math.PI * 2));
      ctx.strokeStyle = '#ffffffaa';
      ctx.lineWidth = 1.1;
      ctx.beginPath();
      ctx.arc(8, 8, 3.2, 0.3, Math.PI * 1.7);
      ctx.stroke();
    },
  };
  function blob(ctx, fill, shape) {
    ctx.beginPath();
    shape();
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = OUTLINE;
    ctx.lineJoin = 'round';
    ctx.stroke();
  }
  function star(ctx, x, y, r, fill) {
    blob(ctx, fill, () => {
      for (let i = 0; i < 10; i += 1) {
        const a = -Math.PI / 2 + (i * Math.PI) / 5;
        const d = i % 2 === 0 ? r : r * 0.45;
        ctx.lineTo(x + Math.cos(a) * d, y + Math.sin(a) * d);
      }
      ctx.closePath();
    });
  }
  const images = {};
  for (const [name, draw] of Object.entries(tools)) {
    for (const pressed of [false, true]) {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 64;
      const ctx = canvas.getContext('2d');
      ctx.scale(2, 2);
      draw(ctx, pressed);
      images[`${name}-${pressed ? 'pressed' : 'hover'}`] = canvas.toDataURL('image/png');
    }
  }
  return images;
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  const images = await page.evaluate(drawAll);
  for (const [name, url] of Object.entries(images)) {
    writeFileSync(join(out, `${name}.png`), Buffer.from(url.split(',')[1], 'base64'));
  }
  console.log(`${Object.keys(images).length} cursor pictures in ${out}`);
} finally {
  await browser.close();
}
