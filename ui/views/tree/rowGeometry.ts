// Where the tree's rows lie in its scroll area's content. Every row has the
// same height (plus the add-child row under it when that is open), so this is
// plain arithmetic, for drawing only the rows near the viewport and for
// placing the drop indicator beside rows out of sight.

import type { TreeRow } from "../../model/tree";
import { offsetsOf } from "../shared/viewport";
import { DEPTH_STEP_PX, type Rect } from "./dropIndicator";

/** A row's height, border included. */
export const ROW_PX = 30;
/** The space above each row (and below the last). */
export const ROW_GAP_PX = 2;
/** The add-child row under a row, with its margins. */
export const ADD_CHILD_ROW_PX = 38;
/** Where a nesting level's dashed line lies, from the left of its parent row (0.9 × 15 px). */
export const GUIDE_OFFSET_PX = 13.5;
/** The drawn range starts and ends at multiples of this many rows, so that a
 *  little scrolling leaves it as it was. */
export const WINDOW_STEP = 16;

/**
 * The top of every row's item in the list (the gap above the row included),
 * and, as last entry, the list's height without the gap under the last row.
 */
export function rowOffsets(rows: readonly TreeRow[], addingChild: ReadonlySet<number>): Float64Array {
  const itemPx = ROW_GAP_PX + ROW_PX;
  if (addingChild.size === 0) return offsetsOf(rows, () => itemPx);
  return offsetsOf(rows, (row) => (addingChild.has(row.node.id) ? itemPx + ADD_CHILD_ROW_PX : itemPx));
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
