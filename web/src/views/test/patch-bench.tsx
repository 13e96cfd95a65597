// The cost of redrawing a grid of keyed cards when one card changed, beside
// rebuilding the same grid from mark-up: the measure behind keeping the
// game pages as keyed components. Each round changes one card's title, draws
// the grid again and forces a layout; the mark-up round builds the grid's
// whole HTML and assigns it, then forces a layout. Both grids are in the
// document and the same size, so layout costs the same for both.
import { render } from 'preact';
import { memo } from 'preact/compat';
import { KeyedList } from '../../widgets/keyed-list';

interface BenchCard {
  id: string;
  title: string;
  line: string;
}

export interface PatchFigures {
  cards: number;
  rounds: number;
  keyedMs: number;
  markupMs: number;
}

const BenchCardView = memo(({ card }: { card: BenchCard }) => (
  <article class="pb-card" data-key={card.id}>
    <div class="pb-stage" data-idle={card.id}>
      <img alt="" width="64" height="96" />
    </div>
    <h2>{card.title}</h2>
    <p>{card.line}</p>
    <button type="button" data-action="open" data-id={card.id}>
      {card.title}
    </button>
  </article>
));

function BenchGrid({ cards }: { cards: readonly BenchCard[] }) {
  return (
    <div class="pb-grid">
      <KeyedList items={cards} keyOf={(card) => card.id}>
        {(card) => <BenchCardView card={card} />}
      </KeyedList>
    </div>
  );
}

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

function gridHtml(cards: readonly BenchCard[]): string {
  let html = '<div class="pb-grid">';
  for (const card of cards) {
    const id = escapeHtml(card.id);
    const title = escapeHtml(card.title);
    html +=
      `<article class="pb-card" data-key="${id}"><div class="pb-stage" data-idle="${id}">` +
      `<img alt="" width="64" height="96"></div><h2>${title}</h2><p>${escapeHtml(card.line)}</p>` +
      `<button type="button" data-action="open" data-id="${id}">${title}</button></article>`;
  }
  return html + '</div>';
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

function holder(): HTMLElement {
  const element = document.createElement('div');
  element.style.cssText = 'position:absolute;left:0;top:0;width:1000px;overflow:hidden;opacity:0.01';
  document.body.append(element);
  return element;
}

const BATCH = 5;

// Medians over `rounds` batches of one redraw's time for a grid of `count`
// cards, in milliseconds.
export function measurePatch(count = 300, rounds = 20): PatchFigures {
  let cards: BenchCard[] = Array.from({ length: count }, (_, i) => ({
    id: `card${i}`,
    title: `角色 ${i}`,
    line: `第 ${i} 张卡片：今天她在花园里散步。`,
  }));
  const keyedHost = holder();
  const markupHost = holder();
  render(<BenchGrid cards={cards} />, keyedHost);
  // eslint-disable-next-line no-restricted-properties -- the rebuild the keyed grid is measured against
  markupHost.innerHTML = gridHtml(cards);
  const keyed: number[] = [];
  const markup: number[] = [];
  let step = 0;
  const changeOne = () => {
    const changed = (step * 37) % count;
    step += 1;
    cards = cards.map((card, i) => (i === changed ? { ...card, title: `${card.title}·${step}` } : card));
  };
  const timeBatch = (redraw: () => void) => {
    const start = performance.now();
    for (let i = 0; i < BATCH; i += 1) {
      changeOne();
      redraw();
    }
    return (performance.now() - start) / BATCH;
  };
  for (let round = 0; round < rounds; round += 1) {
    keyed.push(
      timeBatch(() => {
        render(<BenchGrid cards={cards} />, keyedHost);
        void keyedHost.offsetHeight;
      }),
    );
    markup.push(
      timeBatch(() => {
        // eslint-disable-next-line no-restricted-properties -- as above
        markupHost.innerHTML = gridHtml(cards);
        void markupHost.offsetHeight;
      }),
    );
  }
  render(null, keyedHost);
  keyedHost.remove();
  markupHost.remove();
  return { cards: count, rounds: rounds * BATCH, keyedMs: median(keyed), markupMs: median(markup) };
}
