// A list paged by a "more" button: once a next page has arrived, its first
// card is brought into view, so the player sees where the new cards begin
// instead of the button that is no longer there.
import { useEffect } from 'preact/hooks';
import { reducedMotion } from '../widgets/motion';

export interface PagedList {
  // How many items were shown before the last page arrived (0: a first page).
  fresh: number;
  items: readonly unknown[];
  failed: boolean;
  // When the last answer came, so that each arrival acts once.
  arrived: number;
}

export function firstNewIndex(list: PagedList): number | null {
  return !list.failed && list.fresh > 0 && list.fresh < list.items.length ? list.fresh : null;
}

export function useNewPageInView(list: PagedList, cards: () => ArrayLike<Element> | undefined): void {
  useEffect(() => {
    const index = firstNewIndex(list);
    if (index === null) return;
    cards()?.[index]?.scrollIntoView({ block: 'nearest', behavior: reducedMotion() ? 'auto' : 'smooth' });
    // Only a new arrival moves the list; a redraw of the same one does not.
  }, [list.arrived]); // eslint-disable-line react-hooks/exhaustive-deps
}
