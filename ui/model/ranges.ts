// The confidence figures as the views show them: worked out once per plan, and
// only for a plan that holds a range at all, so a plan without ranges costs
// nothing and reads exactly as before.

import { confidenceRollups, type Confidence } from "./confidence";
import { TreeIndex } from "./tree";
import type { ClientNode } from "./types";

/** The figures of every node's subtree by id, and of the whole plan under null. */
export type ConfidenceRollups = ReadonlyMap<number | null, Confidence | null>;

/** The figures of a plan without ranges: none. */
export const NO_CONFIDENCE: ConfidenceRollups = new Map();

/** Whether any node carries a range. */
export function holdsRange(nodes: readonly ClientNode[]): boolean {
  for (const node of nodes) if (node.guesstimateLowDays != null) return true;
  return false;
}

/** The figures of the plan; none at all when no node carries a range. */
export function planConfidence(
  nodes: readonly ClientNode[],
  index: TreeIndex = new TreeIndex(nodes),
): ConfidenceRollups {
  return holdsRange(nodes) ? confidenceRollups(nodes, index) : NO_CONFIDENCE;
}

/**
 * A percentile of days as shown: rounded up to the half day (the step a
 * guesstimate is typed in), so that "80 % ≤ x" still holds of the figure shown.
 * A sum's binary noise (41.0000000001) does not push it up a step.
 */
export function percentileDays(days: number): number {
  return Math.ceil(days * 2 - 1e-9) / 2 + 0;
}

/**
 * The shown 80th percentile of a total whose leaves include at least one with
 * a spread (low < high); null for a total without one, which then reads as a
 * plain rollup.
 */
export function shownP80(figures: Confidence | null | undefined): number | null {
  if (figures == null || figures.ranged === 0) return null;
  return percentileDays(figures.p80);
}
