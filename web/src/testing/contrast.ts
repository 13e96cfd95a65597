// The readability check of the browser tests, run inside a page over its
// computed styles: every shown text against what lies behind it (4.5:1, 3:1
// for large text) and every text field's and switch's outline against its
// surroundings (3:1). What lies behind is the background colours of the
// element and its ancestors laid over one another and over the page's. A
// text laid over a picture it does not contain (a chip over a portrait) is
// measured over the colours between it and the picture, laid over white and
// over black, the worse of the two: it must read over any picture. A text on
// a gradient cannot be measured this way and is left out, as are disabled
// controls.
import type { Page } from 'playwright-core';

export interface ContrastFault {
  what: string;
  ratio: number;
  need: number;
}

// Runs in the page: it must not name anything outside itself.
function contrastFaults(scope: string): ContrastFault[] {
  type Rgba = [number, number, number, number];
  const parse = (text: string): Rgba | null => {
    // A mixed colour computes as color(srgb r g b / a), each from 0 to 1.
    const srgb = /color\(srgb ([^)]*)\)/.exec(text);
    if (srgb) {
      const [r = 0, g = 0, b = 0, a = 1] = srgb[1]!.split(/[\s/]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    const m = /rgba?\(([^)]*)\)/.exec(text);
    if (!m) return null;
    const [r = 0, g = 0, b = 0, a = 1] = m[1]!
      .split(/[\s,/]+/)
      .filter(Boolean)
      .map((p) => (p.endsWith('%') ? Number(p.slice(0, -1)) / 100 : Number(p)));
    return [r, g, b, a];
  };
  const over = (top: Rgba, bottom: Rgba): Rgba => {
    const a = top[3] + bottom[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    const mix = (i: 0 | 1 | 2) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / a;
    return [mix(0), mix(1), mix(2), a];
  };
  const luminance = ([r, g, b]: Rgba) => {
    const lin = (v: number) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ratio = (x: Rgba, y: Rgba) => {
    const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p) as [number, number];
    return (hi + 0.05) / (lo + 0.05);
  };
  const page: Rgba = parse(getComputedStyle(document.body).backgroundColor) ?? [255, 255, 255, 1];
  const canvas = over(page, parse(getComputedStyle(document.documentElement).backgroundColor) ?? [255, 255, 255, 1]);
  // What is painted behind `el`'s content, or null when a picture is.
  const behind = (el: Element | null): Rgba | null => {
    const layers: Rgba[] = [];
    for (let at = el; at && at !== document.documentElement; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.backgroundImage !== 'none') return null;
      const colour = parse(style.backgroundColor);
      if (colour && colour[3] > 0) layers.push(colour);
      if (colour && colour[3] === 1) break;
    }
    return layers.reduceRight((below, layer) => over(layer, below), canvas);
  };
  // A shown picture under the middle of `el` that `el` neither holds nor
  // lies inside.
  const pictureUnder = (el: Element): Element | null => {
    const box = el.getBoundingClientRect();
    const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
    for (const picture of document.querySelectorAll('img, video, canvas')) {
      if (el.contains(picture) || picture.contains(el) || !shown(picture)) continue;
      // The part of the picture its clipping ancestors let show.
      let { left, top, right, bottom } = picture.getBoundingClientRect();
      for (let clip = picture.parentElement; clip; clip = clip.parentElement) {
        if (getComputedStyle(clip).overflow === 'visible') continue;
        const edge = clip.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, edge.left), Math.max(top, edge.top), Math.min(right, edge.right), Math.min(bottom, edge.bottom)];
      }
      if (x >= left && x <= right && y >= top && y <= bottom) return picture;
    }
    return null;
  };
  // What is painted behind `el` over `picture`: the colours of `el` and of
  // its ancestors up to the first that holds the picture, over white and
  // over black; null when one of them is a picture itself.
  const behindOver = (el: Element, picture: Element): Rgba[] | null => {
    const layers: Rgba[] = [];
    for (let at: Element | null = el; at && !at.contains(picture); at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.backgroundImage !== 'none') return null;
      const colour = parse(style.backgroundColor);
      if (colour && colour[3] > 0) layers.push(colour);
      if (colour && colour[3] === 1) break;
    }
    return ([[255, 255, 255, 1], [0, 0, 0, 1]] as Rgba[]).map((base) => layers.reduceRight((below, layer) => over(layer, below), base));
  };
  const fading = (el: Element) => {
    let alpha = 1;
    for (let at: Element | null = el; at; at = at.parentElement) alpha *= Number(getComputedStyle(at).opacity);
    return alpha;
  };
  const shown = (el: Element) =>
    el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && el.getBoundingClientRect().width > 0;
  const named = (el: Element) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.textContent ?? '').trim().slice(0, 24)}"`;
  const faults: ContrastFault[] = [];
  const root = document.querySelector(scope) ?? document.body;
  for (const el of root.querySelectorAll('*')) {
    if (!shown(el) || el.closest(':disabled, [aria-disabled="true"]')) continue;
    const style = getComputedStyle(el);
    const text = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== '');
    if (text) {
      const picture = pictureUnder(el);
      const backs = picture ? behindOver(el, picture) : [behind(el)];
      const colour = parse(style.color);
      if (backs && colour) {
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const need = large ? 3 : 4.5;
        const r = Math.min(
          ...backs.flatMap((back) => (back ? [ratio(over([colour[0], colour[1], colour[2], colour[3] * fading(el)], back), back)] : [])),
        );
        if (r < need) faults.push({ what: named(el), ratio: Math.round(r * 100) / 100, need });
      }
    }
    // A field or a switch's track stands out from what is around it: by its
    // border where it has one, else by its own fill.
    const outline = el.matches('input:not([type="checkbox"], [type="range"]), textarea') || el.matches('.g-switch > span');
    if (outline) {
      const around = behind(el.parentElement);
      const fill = behind(el);
      const border = parse(style.borderTopColor);
      const edge = parseFloat(style.borderTopWidth) > 0 && border && around ? over(border, around) : fill;
      if (around && edge) {
        const r = ratio(edge, around);
        if (r < 3) faults.push({ what: named(el), ratio: Math.round(r * 100) / 100, need: 3 });
      }
    }
  }
  return faults;
}

export function readabilityFaults(page: Page, scope = 'body'): Promise<ContrastFault[]> {
  return page.evaluate(contrastFaults, scope);
}

// Resolves once every animation and transition that ends has ended (cards
// entering, a hover fading in), so that colours are read as they stay; the
// endless ones (waiting shimmers) are not waited for.
export function motionSettled(page: Page): Promise<unknown> {
  return page.evaluate(() =>
    Promise.all(document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime)).map((a) => a.finished)),
  );
}

// Icons drawn larger than any icon of the pages is meant to be: one that no
// style sizes spans its container.
function largeIcons(limit: number): string[] {
  return [...document.querySelectorAll('svg.t-icon')]
    .filter((icon) => {
      const box = icon.getBoundingClientRect();
      return box.width > limit || box.height > limit;
    })
    .map((icon) => `${icon.parentElement?.className ?? ''} ${Math.round(icon.getBoundingClientRect().width)}px`);
}

export function unsizedIcons(page: Page, limit = 64): Promise<string[]> {
  return page.evaluate(largeIcons, limit);
}

// Page titles that do not stand on their content's edge, or sit on the
// content with no room below them.
function misplacedTitles(): string[] {
  return [...document.querySelectorAll('.g-page-title')].flatMap((title) => {
    const next = title.nextElementSibling;
    if (!next) return [];
    const own = title.getBoundingClientRect();
    const content = next.getBoundingClientRect();
    const faults: string[] = [];
    if (Math.abs(own.left - content.left) > 1) faults.push(`${title.textContent}: ${Math.round(own.left - content.left)}px off the content's edge`);
    if (content.top - own.bottom < 12) faults.push(`${title.textContent}: ${Math.round(content.top - own.bottom)}px above the content`);
    return faults;
  });
}

export function titleFaults(page: Page): Promise<string[]> {
  return page.evaluate(misplacedTitles);
}

// Action buttons whose label is broken over more than one line.
function brokenLabels(): string[] {
  return [...document.querySelectorAll<HTMLElement>('.g-primary, .g-secondary, .g-chip')]
    .filter((button) => button.offsetParent !== null && button.textContent?.trim())
    .filter((button) => {
      const range = document.createRange();
      range.selectNodeContents(button);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      return tops.size > 1;
    })
    .map((button) => button.textContent!.trim());
}

export function wrappedLabels(page: Page): Promise<string[]> {
  return page.evaluate(brokenLabels);
}
