// Where a dragged tree row would land: the insertion point follows the
// pointer's height among the visible rows, the depth its horizontal offset
// from the row above. Plain arithmetic over measured rectangles, so it runs
// without a DOM.

import type { TreeRow } from "../../model/tree";
import type { Tier } from "../../model/types";

/** The indentation of one nesting level, in px (0.9rem + 0.75rem at 15 px). */
export const DEPTH_STEP_PX = 24.75;

/** How far the pointer must move from the press before a drag begins, in px. */
export const DRAG_THRESHOLD_PX = 4;

/** An on-screen rectangle, as `getBoundingClientRect` gives it. */
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The scroll area: its rectangle on screen and how far its content is scrolled. */
export interface ScrollArea {
  rect: Rect;
  scrollLeft: number;
  scrollTop: number;
}

/** The line drawn between rows: after `afterId` (null: above the first row) at `depth`. */
export interface DropIndicator {
  afterId: number | null;
  depth: number;
  /** Position inside the scroll area's content. */
  topPx: number;
  leftPx: number;
}

/** Whether the pointer has gone far enough from the press to start a drag. */
export function passesDragThreshold(startX: number, startY: number, x: number, y: number): boolean {
  return Math.hypot(x - startX, y - startY) >= DRAG_THRESHOLD_PX;
}

/** Rounds to the nearest whole number, halves up (-0.5 gives 0, 0.5 gives 1). */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/**
 * The depths a node may take between a row at `aboveDepth` and one at
 * `belowDepth` (null: no row there): no deeper than one below the row above
 * nor than the last tier, no shallower than the row below.
 */
export function allowedDepths(
  aboveDepth: number | null,
  belowDepth: number | null,
  tierCount: number,
): { shallowest: number; deepest: number } {
  let deepest = aboveDepth === null ? 0 : aboveDepth + 1;
  if (tierCount > 0) deepest = Math.min(deepest, tierCount - 1);
  return { shallowest: belowDepth ?? 0, deepest };
}

/**
 * The indicator for a pointer at (x, y), or null where nothing may be dropped.
 * `rows` are the visible rows in display order, `excluded` the dragged node and
 * everything below it, `rectOf` the measured rectangle of a row by node id.
 */
export function computeDropIndicator(input: {
  x: number;
  y: number;
  area: ScrollArea;
  rows: readonly TreeRow[];
  excluded: ReadonlySet<number>;
  rectOf: (id: number) => Rect | undefined;
  tierCount: number;
}): DropIndicator | null {
  const { x, y, area, rows, excluded, rectOf, tierCount } = input;
  const box = area.rect;
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return null;

  const candidates = rows.filter((row) => !excluded.has(row.node.id));
  if (candidates.length === 0) return null;

  let aboveIndex = -1;
  candidates.forEach((row, index) => {
    const rect = rectOf(row.node.id);
    if (rect && (rect.top + rect.bottom) / 2 <= y) aboveIndex = index;
  });
  const above = aboveIndex >= 0 ? candidates[aboveIndex] : null;
  const below = candidates[aboveIndex + 1] ?? null;

  const { shallowest, deepest } = allowedDepths(above ? above.depth : null, below ? below.depth : null, tierCount);
  if (shallowest > deepest) return null;

  const reference = above ?? candidates[0];
  const refRect = rectOf(reference.node.id);
  if (!refRect) return null;

  const originLeft = box.left - area.scrollLeft;
  const originTop = box.top - area.scrollTop;
  if (!above) {
    return { afterId: null, depth: 0, topPx: refRect.top - originTop - 1, leftPx: refRect.left - originLeft };
  }
  const offset = roundHalfUp((x - refRect.left) / DEPTH_STEP_PX);
  const depth = Math.min(deepest, Math.max(shallowest, above.depth + offset));
  return {
    afterId: above.node.id,
    depth,
    topPx: refRect.bottom - originTop + 1,
    leftPx: refRect.left - originLeft + (depth - above.depth) * DEPTH_STEP_PX,
  };
}

/** The indicator's label with tiers: the tier names from the top down to `depth`. */
export interface TierPathLabel {
  /** Names of the tiers above the one at `depth`. */
  path: string[];
  /** The tier at `depth`. */
  last: string;
  /** Its note, or null when it has none. */
  note: string | null;
}

/** The tier path for `depth`, or null without tiers (or below the last tier). */
export function tierPathLabel(tiers: readonly Tier[], depth: number): TierPathLabel | null {
  if (depth < 0 || depth >= tiers.length) return null;
  const last = tiers[depth];
  return {
    path: tiers.slice(0, depth).map((tier) => tier.name),
    last: last.name,
    note: last.note === "" ? null : last.note,
  };
}
