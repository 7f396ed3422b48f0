// The tree's row items, each with the figures its row shows: nested as the
// tree is (built over the session's tree index), and flat in display order
// for the rows on show, which the tree draws as one windowed list. A reload
// brings new maps of rollups, confidence figures and conflicts even where
// nothing changed, so the rows are rebuilt against the previous build: an item
// whose record, depth, rollup, shown 80th percentile, conflict flag and
// children are all unchanged is the very same object
// as before, so its row is not redrawn. Records are compared by identity
// alone: the plan session hands back the very record it held for every node
// that did not change.

import { NO_CONFIDENCE, shownP80, type ConfidenceRollups } from "../../model/ranges";
import { TreeIndex, type Rollups } from "../../model/tree";
import type { ClientNode } from "../../model/types";

/** One node's row and, nested, the rows of its children in sibling order. */
export interface RowItem {
  readonly node: ClientNode;
  readonly depth: number;
  readonly rollup: number | null;
  /** The 80th percentile the row shows beside its rollup; null where the subtree holds no range. */
  readonly p80: number | null;
  readonly conflict: boolean;
  readonly children: readonly RowItem[];
}

const NO_CHILDREN: readonly RowItem[] = Object.freeze([]);

/**
 * A builder of the top-level row items that keeps the items of its previous
 * call and hands them out again where nothing of them changed.
 */
export function rowItemBuilder(): (
  nodes: readonly ClientNode[],
  rollups: Rollups,
  conflicts: ReadonlySet<number>,
  index?: TreeIndex,
  confidence?: ConfidenceRollups,
) => readonly RowItem[] {
  let previous = new Map<number, RowItem>();
  let previousTop: readonly RowItem[] = NO_CHILDREN;

  return (nodes, rollups, conflicts, index = new TreeIndex(nodes), confidence = NO_CONFIDENCE) => {
    const { childStart, childList } = index;
    const n = nodes.length;
    const built = new Map<number, RowItem>();
    const item = new Array<RowItem | undefined>(n);
    const visited = new Uint8Array(n);

    const sameChildren = (old: readonly RowItem[], fresh: RowItem[]): boolean =>
      old.length === fresh.length && old.every((child, k) => child === fresh[k]);

    const childrenAt = (p: number, old: readonly RowItem[] | undefined): readonly RowItem[] => {
      const fresh: RowItem[] = [];
      for (let k = childStart[p]; k < childStart[p + 1]; k += 1) {
        const done = item[childList[k]];
        if (done) fresh.push(done);
      }
      if (fresh.length === 0) return NO_CHILDREN;
      return old && sameChildren(old, fresh) ? old : fresh;
    };

    const finish = (i: number, depth: number): void => {
      const node = nodes[i];
      const old = previous.get(node.id);
      const children = childrenAt(i, old?.children);
      const rollup = rollups.get(node.id) ?? null;
      const p80 = shownP80(confidence.get(node.id));
      const conflict = conflicts.has(node.id);
      const reused =
        old &&
        old.node === node &&
        old.depth === depth &&
        old.rollup === rollup &&
        old.p80 === p80 &&
        old.conflict === conflict &&
        old.children === children;
      const result = reused ? old : Object.freeze({ node, depth, rollup, p80, conflict, children });
      item[i] = result;
      built.set(node.id, result);
    };

    // Depth first from the top level; a node is finished after its children.
    const stack: number[] = [];
    const next: number[] = [];
    for (let k = childStart[n]; k < childStart[n + 1]; k += 1) {
      const root = childList[k];
      if (visited[root]) continue;
      visited[root] = 1;
      stack.push(root);
      next.push(childStart[root]);
      while (stack.length > 0) {
        const top = stack.length - 1;
        const p = stack[top];
        if (next[top] < childStart[p + 1]) {
          const c = childList[next[top]++];
          if (visited[c]) continue;
          visited[c] = 1;
          stack.push(c);
          next.push(childStart[c]);
          continue;
        }
        finish(p, top);
        stack.pop();
        next.pop();
      }
    }

    const top = childrenAt(n, previousTop);
    previous = built;
    previousTop = top;
    return top;
  };
}

/** The rows on show, in display order: every row, without the children of collapsed ones. */
export function visibleItems(top: readonly RowItem[], collapsed: ReadonlySet<number>): RowItem[] {
  const rows: RowItem[] = [];
  const stack: RowItem[] = [];
  for (let k = top.length - 1; k >= 0; k -= 1) stack.push(top[k]);
  while (stack.length > 0) {
    const item = stack.pop() as RowItem;
    rows.push(item);
    if (collapsed.has(item.node.id)) continue;
    for (let k = item.children.length - 1; k >= 0; k -= 1) stack.push(item.children[k]);
  }
  return rows;
}
