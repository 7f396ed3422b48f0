// Drawing only the rows near a scroll area's viewport. Every row's top is
// known from the heights of the rows above it, so the rows that reach into
// the viewport (widened by an overscan) are found by a binary search; the
// rows out of sight are left out and their container keeps the full height.

import { getCurrentScope, onScopeDispose, ref, watch, type Ref } from "vue";

/** How far beyond the viewport rows and columns are still drawn, on each side. */
export const OVERSCAN_PX = 480;

/** The top of every row and, as last entry, the height of them all. */
export function offsetsOf<T>(rows: readonly T[], heightOf: (row: T) => number): Float64Array {
  const offsets = new Float64Array(rows.length + 1);
  for (let i = 0; i < rows.length; i += 1) offsets[i + 1] = offsets[i] + heightOf(rows[i]);
  return offsets;
}

/** The rows [first, end) that reach into the band [from, to) of the rows' content. */
export function rowsInBand(offsets: Float64Array, from: number, to: number): [number, number] {
  const count = offsets.length - 1;
  // First row whose bottom lies below `from`.
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] > from) high = middle;
    else low = middle + 1;
  }
  // First row, from there on, whose top lies at or below `to`.
  const first = low;
  high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle] >= to) high = middle;
    else low = middle + 1;
  }
  return [first, low];
}

export interface ViewportBand {
  /** The viewport's top, in pixels from the first row's top. */
  viewTop: number;
  viewHeight: number;
  /** Pixels drawn beyond either edge. */
  overscan?: number;
  /** The range starts and ends at multiples of this many rows, so that a
   *  little scrolling leaves it as it was. */
  step?: number;
}

/**
 * The rows to draw, `start` up to (not including) `end`: every row that
 * reaches into the viewport widened by the overscan, rounded out to whole steps.
 */
export function viewportRange(
  offsets: Float64Array,
  { viewTop, viewHeight, overscan = OVERSCAN_PX, step = 1 }: ViewportBand,
): { start: number; end: number } {
  const count = offsets.length - 1;
  const [first, last] = rowsInBand(offsets, viewTop - overscan, viewTop + viewHeight + overscan);
  return {
    start: Math.floor(first / step) * step,
    end: Math.min(count, Math.ceil(last / step) * step),
  };
}

export interface ScrollViewport {
  scrollTop: Ref<number>;
  scrollLeft: Ref<number>;
  /** The element's inner size; until it is laid out, the assumed one. */
  height: Ref<number>;
  width: Ref<number>;
  /** Reads the scroll position and the size again (on scroll, and on every resize). */
  follow(): void;
}

/**
 * Follows a scroll element's position and size: call `follow` from its scroll
 * event; its resizes are observed while it exists.
 */
export function useScrollViewport(
  element: Ref<HTMLElement | null>,
  assumed: { height: number; width: number },
  onResize?: (element: HTMLElement) => void,
): ScrollViewport {
  const scrollTop = ref(0);
  const scrollLeft = ref(0);
  const height = ref(assumed.height);
  const width = ref(assumed.width);

  function follow(): void {
    const el = element.value;
    if (el === null) return;
    scrollTop.value = el.scrollTop;
    scrollLeft.value = el.scrollLeft;
    if (el.clientHeight > 0) height.value = el.clientHeight;
    if (el.clientWidth > 0) width.value = el.clientWidth;
  }
  function resized(): void {
    follow();
    if (element.value !== null) onResize?.(element.value);
  }

  const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(resized);
  watch(
    element,
    (el, old) => {
      if (old) observer?.unobserve(old);
      if (el) {
        observer?.observe(el);
        resized();
      }
    },
    { flush: "post" },
  );
  if (getCurrentScope()) onScopeDispose(() => observer?.disconnect());

  return { scrollTop, scrollLeft, height, width, follow };
}
