// The tree's row items, each with the figures its row shows: nested as the
// tree is (built over the session's tree index), and flat in display order
// for the rows on show, which the tree draws as one windowed list. A reload
// brings new maps of rollups, confidence figures and conflicts even where
// nothing changed, so the
// rows are rebuilt against the previous build: an item whose record, depth,
// rollup, shown 80th percentile, conflict flag and children are all unchanged is the very same object
// as before, so its row is not redrawn. Records are compared by identity
// alone: the plan session hands back the very record it held for every node
// that did not change. Given what changed since the list of the previous
// build (a list of the same shape whose figures were carried over), only the
// changed rows and the rows above them are built again.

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

/** What changed since an earlier list of the same ids, parents and orders. */
export interface RowChanges {
  /** The earlier list. */
  readonly from: readonly ClientNode[] | null;
  /** The positions whose record, rollup or conflict flag changed since. */
  readonly changed: readonly number[];
}

/** Items replaced in place by a build that followed changes: the tree's shape is as it was. */
export interface RowReplacement {
  /** The top-level items before and after. */
  readonly from: readonly RowItem[];
  readonly to: readonly RowItem[];
  /** Each replaced item with its successor. */
  readonly replaced: readonly (readonly [RowItem, RowItem])[];
}

export interface RowItemBuilder {
  (
    nodes: readonly ClientNode[],
    rollups: Rollups,
    conflicts: ReadonlySet<number>,
    index?: TreeIndex,
    changes?: RowChanges,
    confidence?: ConfidenceRollups,
  ): readonly RowItem[];
  /** What the last call replaced, when it followed changes; null after a whole build. */
  readonly lastReplacement: RowReplacement | null;
}

/**
 * A builder of the top-level row items that keeps the items of its previous
 * call and hands them out again where nothing of them changed.
 */
export function rowItemBuilder(): RowItemBuilder {
  let previous = new Map<number, RowItem>();
  let previousTop: readonly RowItem[] = NO_CHILDREN;
  // The previous build's list, its index and its items by position.
  let builtNodes: readonly ClientNode[] | null = null;
  let builtIndex: TreeIndex | null = null;
  let builtItems: (RowItem | undefined)[] = [];
  let lastReplacement: RowReplacement | null = null;

  const sameChildren = (old: readonly RowItem[], fresh: RowItem[]): boolean =>
    old.length === fresh.length && old.every((child, k) => child === fresh[k]);

  /** The previous build with the rows at `changed` and those above them built again. */
  const rebuild = (
    nodes: readonly ClientNode[],
    rollups: Rollups,
    conflicts: ReadonlySet<number>,
    index: TreeIndex,
    changed: readonly number[],
    confidence: ConfidenceRollups,
  ): readonly RowItem[] => {
    const { parent, childStart, childList } = index;
    const n = nodes.length;
    const item = builtItems;
    // Every row to build again, deepest first, so that children are done before their parents.
    const marked = new Set<number>();
    for (const i of changed) {
      for (let p = i; p < n && item[p] !== undefined && !marked.has(p); p = parent[p]) marked.add(p);
    }
    const order = [...marked].sort((a, b) => (item[b] as RowItem).depth - (item[a] as RowItem).depth);
    const from = previousTop;
    const replaced: [RowItem, RowItem][] = [];
    let topChanged = false;
    for (const i of order) {
      const old = item[i] as RowItem;
      const node = nodes[i];
      const fresh: RowItem[] = [];
      for (let k = childStart[i]; k < childStart[i + 1]; k += 1) {
        const done = item[childList[k]];
        if (done) fresh.push(done);
      }
      const children = fresh.length === 0 ? NO_CHILDREN : sameChildren(old.children, fresh) ? old.children : fresh;
      const rollup = rollups.get(node.id) ?? null;
      const p80 = shownP80(confidence.get(node.id));
      const conflict = conflicts.has(node.id);
      if (
        old.node === node &&
        old.rollup === rollup &&
        old.p80 === p80 &&
        old.conflict === conflict &&
        old.children === children
      )
        continue;
      const result = Object.freeze({ node, depth: old.depth, rollup, p80, conflict, children });
      item[i] = result;
      previous.set(node.id, result);
      replaced.push([old, result]);
      if (parent[i] === n) topChanged = true;
    }
    if (topChanged) {
      const fresh: RowItem[] = [];
      for (let k = childStart[n]; k < childStart[n + 1]; k += 1) {
        const done = item[childList[k]];
        if (done) fresh.push(done);
      }
      previousTop = fresh.length === 0 ? NO_CHILDREN : fresh;
    }
    lastReplacement = { from, to: previousTop, replaced };
    return previousTop;
  };

  const build = (
    nodes: readonly ClientNode[],
    rollups: Rollups,
    conflicts: ReadonlySet<number>,
    index = new TreeIndex(nodes),
    changes?: RowChanges,
    confidence: ConfidenceRollups = NO_CONFIDENCE,
  ): readonly RowItem[] => {
    const { childStart, childList } = index;
    const n = nodes.length;
    const follows =
      changes !== undefined &&
      changes.from !== null &&
      changes.from === builtNodes &&
      builtIndex !== null &&
      builtIndex.childList === index.childList &&
      builtIndex.childStart === index.childStart;
    if (follows) {
      const top = rebuild(nodes, rollups, conflicts, index, changes.changed, confidence);
      builtNodes = nodes;
      builtIndex = index;
      return top;
    }
    lastReplacement = null;
    const built = new Map<number, RowItem>();
    const item = new Array<RowItem | undefined>(n);
    const visited = new Uint8Array(n);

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
    builtNodes = nodes;
    builtIndex = index;
    builtItems = item;
    return top;
  };
  return Object.defineProperty(build, "lastReplacement", { get: () => lastReplacement }) as RowItemBuilder;
}

export interface VisibleItemsKeeper {
  (top: readonly RowItem[], collapsed: ReadonlySet<number>, replacement: RowReplacement | null): readonly RowItem[];
  /** The number of the first row of node `id` among the rows last given; -1 when none. */
  rowOf(id: number): number;
}

/**
 * `visibleItems` that keeps its previous rows: after a build that replaced
 * items in place, with the same rows folded, the previous rows are copied with
 * the successors put in the places of the items they replaced. The row
 * numbers by node id stay as they were then, so looking a row up costs
 * nothing more after such a build.
 */
export function visibleItemsKeeper(): VisibleItemsKeeper {
  let shownTop: readonly RowItem[] | null = null;
  let shownCollapsed: ReadonlySet<number> | null = null;
  let shown: RowItem[] = [];
  // Row numbers by node id (the first row of each), made when first needed for a set of rows.
  let rowOf: Map<number, number> | null = null;
  const numbers = (): Map<number, number> => {
    if (rowOf === null) {
      rowOf = new Map();
      for (let k = shown.length - 1; k >= 0; k -= 1) rowOf.set(shown[k].node.id, k);
    }
    return rowOf;
  };
  const keep = (top: readonly RowItem[], collapsed: ReadonlySet<number>, replacement: RowReplacement | null) => {
    if (top === shownTop && collapsed === shownCollapsed) return shown;
    if (
      replacement !== null &&
      replacement.from === shownTop &&
      replacement.to === top &&
      collapsed === shownCollapsed
    ) {
      const numbered = numbers();
      const rows = shown.slice();
      for (const [old, fresh] of replacement.replaced) {
        const k = numbered.get(old.node.id);
        if (k !== undefined && rows[k] === old) rows[k] = fresh;
      }
      shown = rows;
    } else {
      shown = visibleItems(top, collapsed);
      rowOf = null;
    }
    shownTop = top;
    shownCollapsed = collapsed;
    return shown;
  };
  return Object.assign(keep, { rowOf: (id: number) => numbers().get(id) ?? -1 });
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
