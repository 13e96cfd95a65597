// The thread follows her words: each new line starts at the thread's end,
// the word being read (or the last one shown) is kept a little above the
// thread's middle, and the player's own scrolling stops the following until
// the next line. A wheel turn over the replies or the quick reply scrolls
// the thread, not the page, unless the text box itself has more to show.
export interface Follow {
  // A new line: to the end, and the player's scrolling forgotten.
  newLine(): void;
  // The word element to keep in view (null: none).
  keep(word: HTMLElement | null): void;
  dispose(): void;
}

// The scroll position that brings a word's middle to 55 % of the thread's
// height (at least 80 px plus half the word below the top), within what the
// thread can scroll.
export function followTarget(wordTop: number, wordHeight: number, threadHeight: number, scrollHeight: number): number {
  const scrollable = Math.max(0, scrollHeight - threadHeight);
  const above = Math.max(0.55 * threadHeight, 80 + wordHeight / 2);
  return Math.min(scrollable, Math.max(0, wordTop + wordHeight / 2 - above));
}

// The content is taller than the thread (a pixel of rounding aside).
export const canScroll = (e: HTMLElement): boolean => e.scrollHeight - e.clientHeight > 1;

// Wheel lines are about a line of text high; pages a thread high.
function wheelPixels(e: WheelEvent, thread: HTMLElement): number {
  if (e.deltaMode === WheelEvent.DOM_DELTA_LINE) return e.deltaY * 16;
  if (e.deltaMode === WheelEvent.DOM_DELTA_PAGE) return e.deltaY * thread.clientHeight;
  return e.deltaY;
}

// The word's top in the thread's content (its scroll origin), without the
// rise animation's transform that a bounding box would carry.
function topIn(thread: HTMLElement, word: HTMLElement): number | null {
  let top = 0;
  let e: Element | null = word;
  while (e instanceof HTMLElement && e !== thread) {
    top += e.offsetTop;
    e = e.offsetParent;
  }
  return e === thread ? top : null;
}

export function followThread(
  column: HTMLElement,
  thread: HTMLElement,
  messages: HTMLElement,
  reducedMotion: () => boolean,
  scrollable: (scrollable: boolean) => void,
): Follow {
  let userScrolled = false;
  let word: HTMLElement | null = null;
  let lastTop: number | null = null;

  const scrollTo = (force: boolean) => {
    if (userScrolled || !word || !word.isConnected) return;
    const top = topIn(thread, word);
    if (top === null || (!force && top === lastTop)) return;
    lastTop = top;
    const target = followTarget(top, word.offsetHeight, thread.clientHeight, thread.scrollHeight);
    if (Math.abs(target - thread.scrollTop) > 1)
      thread.scrollTo({ top: target, behavior: reducedMotion() ? 'instant' : 'smooth' });
  };

  const resized = new ResizeObserver(() => {
    scrollable(canScroll(thread));
    scrollTo(true);
  });
  resized.observe(thread);
  resized.observe(messages);

  const wheel = (e: WheelEvent) => {
    if (!canScroll(thread)) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target && thread.contains(target)) {
      userScrolled = true;
      return;
    }
    const box = target?.closest('textarea');
    if (box && canScroll(box)) return;
    e.preventDefault();
    thread.scrollTop += wheelPixels(e, thread);
    userScrolled = true;
  };
  column.addEventListener('wheel', wheel, { passive: false });

  return {
    newLine() {
      userScrolled = false;
      word = null;
      lastTop = null;
      thread.scrollTop = thread.scrollHeight;
    },
    keep(next) {
      word = next;
      scrollTo(false);
    },
    dispose() {
      resized.disconnect();
      column.removeEventListener('wheel', wheel);
    },
  };
}
