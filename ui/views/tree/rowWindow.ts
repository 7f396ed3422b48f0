// The tree draws only the rows near the scroll area's viewport. Every row has
// the same height (plus the add-child row under it when that is open), so
// where each row lies in the scroll area's content is plain arithmetic; the
// rows out of sight are left out and the list keeps the full height.

import type { TreeRow } from "../../model/tree";
import { DEPTH_STEP_PX, type Rect } from "./dropIndicator";

/** A row's height, border included. */
export const ROW_PX = 30;
/** The space above each row (and below the last). */
export const ROW_GAP_PX = 2;
/** The add-child row under a row, with its margins. */
export const ADD_CHILD_ROW_PX = 38;
/** Where a nesting level's dashed line lies, from the left of its parent row (0.9 × 15 px). */
export const GUIDE_OFFSET_PX = 13.5;
/** How far beyond the viewport rows are still drawn, above and below. */
export const OVERSCAN_PX = 480;
/** The drawn range starts and ends at multiples of this many rows, so that a
 *  little scrolling leaves it as it was. */
export const WINDOW_STEP = 16;

/**
 * The top of every row's item in the list (the gap above the row included),
 * and, as last entry, the list's height without the gap under the last row.
 */
export function rowOffsets(rows: readonly TreeRow[], addingChild: ReadonlySet<number>): Float64Array {
  const offsets = new Float64Array(rows.length + 1);
  let top = 0;
  for (let i = 0; i < rows.length; i += 1) {
    offsets[i] = top;
    top += ROW_GAP_PX + ROW_PX;
    if (addingChild.size > 0 && addingChild.has(rows[i].node.id)) top += ADD_CHILD_ROW_PX;
  }
  offsets[rows.length] = top;
  return offsets;
}

/** The number of items whose top lies at or above `y`. */
function itemsStartingBy(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle] <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The rows to draw, `start` up to (not including) `end`, for a viewport from
 * `viewTop` down `viewHeight` px of the list's content: every row that reaches
 * into the viewport widened by the overscan, rounded out to whole steps.
 */
export function windowRange(
  offsets: Float64Array,
  viewTop: number,
  viewHeight: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  const first = Math.max(0, itemsStartingBy(offsets, viewTop - OVERSCAN_PX) - 1);
  const last = Math.min(count, itemsStartingBy(offsets, viewTop + viewHeight + OVERSCAN_PX));
  return {
    start: Math.floor(first / WINDOW_STEP) * WINDOW_STEP,
    end: Math.min(count, Math.ceil(last / WINDOW_STEP) * WINDOW_STEP),
  };
}

/** Where row `index` at `depth` lies on screen, for a list whose box is `list`. */
export function rowRect(offsets: Float64Array, index: number, depth: number, list: Rect): Rect {
  const top = list.top + offsets[index] + ROW_GAP_PX;
  return { left: list.left + depth * DEPTH_STEP_PX, top, right: list.right, bottom: top + ROW_PX };
}

/** The left edges of the dashed lines beside a row at `depth`, one per level above it. */
export function guideLefts(depth: number): number[] {
  const lefts: number[] = [];
  for (let level = 0; level < depth; level += 1) lefts.push(level * DEPTH_STEP_PX + GUIDE_OFFSET_PX);
  return lefts;
}
