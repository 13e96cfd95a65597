// Where a page's stage would show her idle clip: a canvas of the clip's own
// size is put on the stage as the clip player puts it, and its drawn box is
// measured against the stage's. A canvas drawn at its pixel size shows her
// as a small tile in the stage's corner.
import type { Page } from 'playwright-core';

export interface CanvasPlace {
  canvas: { width: number; height: number; left: number; top: number };
  stage: { width: number; height: number; left: number; top: number };
}

export function placeIdleCanvas(page: Page, stage: string): Promise<CanvasPlace> {
  return page.$eval(stage, (element) => {
    const canvas = document.createElement('canvas');
    canvas.width = 90;
    canvas.height = 160;
    const picture = element.querySelector('img');
    canvas.className = ['idle-canvas', ...(picture ? [...picture.classList] : []), 'is-live'].join(' ');
    element.appendChild(canvas);
    const box = (r: DOMRect) => ({ width: Math.round(r.width), height: Math.round(r.height), left: Math.round(r.left), top: Math.round(r.top) });
    const place = { canvas: box(canvas.getBoundingClientRect()), stage: box(element.getBoundingClientRect()) };
    canvas.remove();
    return place;
  });
}
