// Reading the flat node list as a tree: children, rollups, totals, tiers, the
// visible rows and drop targets.
//
// Every helper takes the whole current list and returns a fresh result; none
// keeps anything between calls. Each builds the lookups it needs (children by
// parent, nodes by id) once per call, so a call is linear or n·log n in the
// size of the list. Node ids are taken to be unique, as the host keeps them.
// A hand-edited plan may hold parent links that form a cycle or name a missing
// node: every helper still ends on such a list, and never visits a node twice.

import type { ClientNode, Person, Tier } from "./types";

/** Rolled-up days by node id; null where nothing below is guesstimated. */
export type Rollups = ReadonlyMap<number, number | null>;

/** One visible row of the tree. */
export interface TreeRow {
  node: ClientNode;
  depth: number;
}

/** A guesstimated leaf with the titles from its top-level ancestor down to it. */
export interface LeafTask {
  nodeId: number;
  path: string[];
  days: number;
}

/** Where a dragged node lands: `index` counts the new siblings without it. */
export interface DropTarget {
  parentId: number | null;
  index: number;
}

/**
 * Positions (indices into the list) by node id, and who has children. Built in
 * one pass; ids that occur twice resolve to their first position.
 */
export class NodeLookup {
  readonly nodes: readonly ClientNode[];
  /** Position of each node's parent; `nodes.length` for top-level nodes, -1 when missing. */
  readonly parent: Int32Array;
  /** Number of children at each position. */
  readonly childCount: Int32Array;
  private readonly positions: (id: number) => number;
  private readonly missingParents: Set<number>;

  /** With `shape`: its lookup over `nodes`, a list of the same ids and parents at the same positions. */
  constructor(nodes: readonly ClientNode[], shape?: NodeLookup) {
    const n = nodes.length;
    this.nodes = nodes;
    if (shape) {
      this.positions = shape.positions;
      this.parent = shape.parent;
      this.childCount = shape.childCount;
      this.missingParents = shape.missingParents;
      return;
    }
    this.positions = positionsById(nodes);
    this.parent = new Int32Array(n);
    this.childCount = new Int32Array(n + 1);
    this.missingParents = new Set();
    for (let i = 0; i < n; i += 1) {
      const parentId = nodes[i].parentId;
      const p = parentId === null ? n : this.positions(parentId);
      this.parent[i] = p;
      if (p >= 0) this.childCount[p] += 1;
      else this.missingParents.add(parentId as number);
    }
  }

  /** The first position holding `id`, or -1. */
  positionOf(id: number): number {
    return this.positions(id);
  }

  /** Whether any node of the list names `id` as its parent. */
  hasChildren(id: number): boolean {
    const p = this.positions(id);
    return p >= 0 ? this.childCount[p] > 0 : this.missingParents.has(id);
  }
}

/**
 * `NodeLookup` plus the children of every position, sorted by `order` (equal
 * orders keep list order). The top-level nodes are the children of the position
 * `nodes.length`.
 */
export class TreeIndex extends NodeLookup {
  /** Children of position p: `childList[childStart[p]]` up to `childList[childStart[p + 1]]`. */
  readonly childStart: Int32Array;
  readonly childList: Int32Array;

  constructor(nodes: readonly ClientNode[], shape?: TreeIndex) {
    super(nodes, shape);
    if (shape) {
      this.childStart = shape.childStart;
      this.childList = shape.childList;
      return;
    }
    const n = nodes.length;
    const start = new Int32Array(n + 2);
    for (let p = 0; p <= n; p += 1) start[p + 1] = start[p] + this.childCount[p];
    const list = new Int32Array(start[n + 1]);
    const fill = start.slice(0, n + 1);
    for (let i = 0; i < n; i += 1) {
      const p = this.parent[i];
      if (p >= 0) list[fill[p]++] = i;
    }
    for (let p = 0; p <= n; p += 1) sortSiblings(nodes, list, start[p], start[p + 1]);
    this.childStart = start;
    this.childList = list;
  }

  /**
   * This index over another list that holds, at every position, a record of
   * the same id, parent and order: built without reading the list again, and
   * sharing this index's tables (so `childList` tells the two apart from an
   * index of another shape).
   */
  over(nodes: readonly ClientNode[]): TreeIndex {
    return new TreeIndex(nodes, this);
  }

  /** The children of `parentId` (null: the top level), sorted by `order`. */
  childrenOf(parentId: number | null): ClientNode[] {
    const p = parentId === null ? this.nodes.length : this.positionOf(parentId);
    if (p < 0) return childrenOf(this.nodes, parentId);
    const result: ClientNode[] = [];
    for (let k = this.childStart[p]; k < this.childStart[p + 1]; k += 1) {
      result.push(this.nodes[this.childList[k]]);
    }
    return result;
  }
}

/** Sorts list[from..to) by the nodes' `order`, keeping list order for ties. */
function sortSiblings(nodes: readonly ClientNode[], list: Int32Array, from: number, to: number): void {
  let sorted = true;
  for (let k = from + 1; k < to && sorted; k += 1) {
    sorted = nodes[list[k - 1]].order <= nodes[list[k]].order;
  }
  if (sorted) return;
  list.subarray(from, to).sort((a, b) => nodes[a].order - nodes[b].order || a - b);
}

/** A function from id to first list position (-1 when absent). */
export function positionsById(nodes: readonly { id: number }[]): (id: number) => number {
  const n = nodes.length;
  let min = Infinity;
  let max = -Infinity;
  let integral = true;
  for (let i = 0; i < n && integral; i += 1) {
    const id = nodes[i].id;
    integral = Number.isSafeInteger(id);
    if (id < min) min = id;
    if (id > max) max = id;
  }
  if (n > 0 && integral && max - min < 4 * n + 1024) {
    // Ids of one plan come from one counter, so a table is small and fastest.
    const table = new Int32Array(max - min + 1).fill(-1);
    for (let i = n - 1; i >= 0; i -= 1) table[nodes[i].id - min] = i;
    return (id) => table[id - min] ?? -1;
  }
  const map = new Map<number, number>();
  for (let i = n - 1; i >= 0; i -= 1) map.set(nodes[i].id, i);
  return (id) => map.get(id) ?? -1;
}

/** The children of `parentId` (null: the top-level nodes), sorted by `order`. */
export function childrenOf(nodes: readonly ClientNode[], parentId: number | null): ClientNode[] {
  return nodes.filter((node) => node.parentId === parentId).sort(byOrder);
}

/** Ids of every node below `id`, not including `id` itself. */
export function descendantIds(nodes: readonly ClientNode[], id: number): Set<number> {
  const children = childrenInListOrder(nodes);
  const result = new Set<number>();
  const stack = [id];
  while (stack.length > 0) {
    const current = stack.pop() as number;
    for (const child of children.get(current) ?? []) {
      if (child.id === id || result.has(child.id)) continue;
      result.add(child.id);
      stack.push(child.id);
    }
  }
  return result;
}

/**
 * Rolled-up days of every node: a leaf's own guesstimate; for a parent, the sum
 * of its children's rollups that are not null, or null when all are. A parent's
 * own guesstimate plays no part. In a cycle of parent links, a node met again
 * while its own rollup is being computed counts as null.
 */
export function computeRollups(
  nodes: readonly ClientNode[],
  index: TreeIndex = new TreeIndex(nodes),
): Map<number, number | null> {
  const { sum, none } = rollupsByPosition(nodes, index);
  const result = new Map<number, number | null>();
  for (let i = 0; i < nodes.length; i += 1) {
    const id = nodes[i].id;
    if (index.positionOf(id) === i) result.set(id, none[i] ? null : sum[i]);
  }
  return result;
}

/** `computeRollups` by list position: the sum, and 1 in `none` where the rollup is null. */
export function rollupsByPosition(
  nodes: readonly ClientNode[],
  index: TreeIndex,
): { sum: Float64Array; none: Uint8Array } {
  const { childStart, childList } = index;
  const n = nodes.length;
  const state = new Uint8Array(n); // 0 not yet, 1 being summed, 2 done
  const sum = new Float64Array(n);
  const none = new Uint8Array(n); // 1 while the sum is still none
  const stack = new Int32Array(n);
  const next = new Int32Array(n);
  let height = 0;

  // Adds the finished rollup at position c into the sum at position p.
  const addInto = (p: number, c: number): void => {
    if (none[c]) return;
    if (none[p]) {
      sum[p] = sum[c];
      none[p] = 0;
    } else {
      sum[p] += sum[c];
    }
  };
  // Settles a leaf at once (true); opens a parent on the stack (false).
  const enter = (i: number): boolean => {
    if (childStart[i] === childStart[i + 1]) {
      const days = nodes[i].guesstimateDays;
      none[i] = days === null ? 1 : 0;
      sum[i] = days ?? 0;
      state[i] = 2;
      return true;
    }
    state[i] = 1;
    none[i] = 1;
    next[i] = childStart[i];
    stack[height++] = i;
    return false;
  };

  for (let root = 0; root < n; root += 1) {
    if (state[root] !== 0) continue;
    enter(root);
    while (height > 0) {
      const i = stack[height - 1];
      if (next[i] < childStart[i + 1]) {
        const c = childList[next[i]++];
        if (state[c] === 2) addInto(i, c);
        else if (state[c] === 0 && enter(c)) addInto(i, c);
        continue;
      }
      height -= 1;
      state[i] = 2;
      if (height > 0) addInto(stack[height - 1], i);
    }
  }
  return { sum, none };
}

/** A parent's rollup (null when absent), or a leaf's own guesstimate. */
export function effectiveDays(nodes: readonly ClientNode[], rollups: Rollups, node: ClientNode): number | null {
  const hasChildren = nodes.some((other) => other.parentId === node.id);
  return hasChildren ? (rollups.get(node.id) ?? null) : node.guesstimateDays;
}

/** `effectiveDays` for many nodes of one list: looks up children once (or in the list's lookup, when given). */
export function effectiveDaysOf(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  lookup: NodeLookup = new NodeLookup(nodes),
): (node: ClientNode) => number | null {
  return (node) => (lookup.hasChildren(node.id) ? (rollups.get(node.id) ?? null) : node.guesstimateDays);
}

/**
 * Days per role over the guesstimated leaves, in the order roles are first met;
 * a leaf counts in full under each of its roles.
 */
export function roleTotals(nodes: readonly ClientNode[]): Map<string, number> {
  const parents = parentIds(nodes);
  const totals = new Map<string, number>();
  for (const node of nodes) {
    const days = node.guesstimateDays;
    if (days === null || parents.has(node.id)) continue;
    for (const role of node.roles) totals.set(role, (totals.get(role) ?? 0) + days);
  }
  return totals;
}

/** Every role name on any node, once each, in code-unit order. */
export function collectRoles(nodes: readonly ClientNode[]): string[] {
  const roles = new Set<string>();
  for (const node of nodes) for (const role of node.roles) roles.add(role);
  return [...roles].sort();
}

/**
 * Days per person id: each guesstimated leaf counts once for every person who
 * holds at least one of its roles. People matching no leaf get no entry.
 */
export function personTotals(nodes: readonly ClientNode[], people: readonly Person[]): Map<number, number> {
  const parents = parentIds(nodes);
  const holders = new Map<string, number[]>();
  people.forEach((person, index) => {
    for (const role of new Set(person.roles)) {
      const list = holders.get(role);
      if (list) list.push(index);
      else holders.set(role, [index]);
    }
  });
  const totals = new Map<number, number>();
  const lastLeaf = new Int32Array(people.length).fill(-1);
  nodes.forEach((node, leafIndex) => {
    const days = node.guesstimateDays;
    if (days === null || parents.has(node.id)) return;
    const matched: number[] = [];
    for (const role of node.roles) {
      for (const person of holders.get(role) ?? []) {
        if (lastLeaf[person] === leafIndex) continue;
        lastLeaf[person] = leafIndex;
        matched.push(person);
      }
    }
    matched.sort((a, b) => a - b);
    for (const person of matched) {
      const id = people[person].id;
      totals.set(id, (totals.get(id) ?? 0) + days);
    }
  });
  return totals;
}

/** Titles from the top-level ancestor down to the node; [] for an unknown id. */
export function titlePath(nodes: readonly ClientNode[], id: number): string[] {
  return pathOf(firstById(nodes), id);
}

function pathOf(byId: ReadonlyMap<number, ClientNode>, id: number): string[] {
  const path: string[] = [];
  const seen = new Set<number>();
  let current = byId.get(id);
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    path.push(current.title);
    current = current.parentId === null ? undefined : byId.get(current.parentId);
  }
  return path.reverse();
}

/** The guesstimated leaves, in list order, that carry at least one of `roles`. */
export function leafTasksForRoles(nodes: readonly ClientNode[], roles: readonly string[]): LeafTask[] {
  const wanted = new Set(roles);
  const parents = parentIds(nodes);
  const byId = firstById(nodes);
  const tasks: LeafTask[] = [];
  for (const node of nodes) {
    const days = node.guesstimateDays;
    if (days === null || parents.has(node.id)) continue;
    if (!node.roles.some((role) => wanted.has(role))) continue;
    tasks.push({ nodeId: node.id, path: pathOf(byId, node.id), days });
  }
  return tasks;
}

/** Number of ancestors: 0 for a top-level node or an unknown id. */
export function depthOf(nodes: readonly ClientNode[], id: number): number {
  return depthIn(firstById(nodes), id);
}

function depthIn(byId: ReadonlyMap<number, ClientNode>, id: number): number {
  const seen = new Set<number>();
  let depth = 0;
  let current = byId.get(id);
  while (current && current.parentId !== null && !seen.has(current.id)) {
    seen.add(current.id);
    depth += 1;
    current = byId.get(current.parentId);
  }
  return depth;
}

/** The tier naming nodes at `depth`, or null when the tier list is shorter. */
export function tierAt(tiers: readonly Tier[], depth: number): Tier | null {
  return Number.isInteger(depth) && depth >= 0 && depth < tiers.length ? tiers[depth] : null;
}

/**
 * A tier's short code: its trimmed `short`, or else the first character of its
 * trimmed name in upper case ("" for an empty name).
 */
export function tierShortCode(tier: Tier): string {
  const short = tier.short.trim();
  if (short !== "") return short;
  const first = [...tier.name.trim()][0] ?? "";
  return first.toUpperCase();
}

/** Whether a node at `depth` may have children: always, when there are no tiers. */
export function canHaveChildren(tiers: readonly Tier[], depth: number): boolean {
  return tiers.length === 0 || depth + 1 < tiers.length;
}

/**
 * The visible rows, depth first from the top level in sibling order. A
 * collapsed node is listed without anything below it; nodes whose parent is not
 * in the list are never reached. A caller that holds the list's `TreeIndex`
 * passes it to save building another.
 */
export function flattenTree(
  nodes: readonly ClientNode[],
  collapsed: ReadonlySet<number>,
  index: TreeIndex = new TreeIndex(nodes),
): TreeRow[] {
  const { childStart, childList } = index;
  const n = nodes.length;
  const rows: TreeRow[] = [];
  const expanded = new Uint8Array(n);
  // The open levels: a position and the next of its children to list.
  const open = new Int32Array(n + 1);
  const next = new Int32Array(n + 1);
  open[0] = n;
  next[0] = childStart[n];
  let height = 1;
  while (height > 0) {
    const p = open[height - 1];
    const k = next[height - 1];
    if (k >= childStart[p + 1]) {
      height -= 1;
      continue;
    }
    next[height - 1] = k + 1;
    const c = childList[k];
    const node = nodes[c];
    rows.push({ node, depth: height - 1 });
    if (expanded[c] || childStart[c] === childStart[c + 1] || collapsed.has(node.id)) continue;
    expanded[c] = 1;
    open[height] = c;
    next[height] = childStart[c];
    height += 1;
  }
  return rows;
}

/** Whether the node or any node below it has a start date; false for an unknown id. */
export function isPlaced(nodes: readonly ClientNode[], id: number): boolean {
  const node = nodes.find((candidate) => candidate.id === id);
  if (!node) return false;
  if (node.placedAt !== null) return true;
  const children = childrenInListOrder(nodes);
  const seen = new Set([id]);
  const stack = [id];
  while (stack.length > 0) {
    for (const child of children.get(stack.pop() as number) ?? []) {
      if (seen.has(child.id)) continue;
      if (child.placedAt !== null) return true;
      seen.add(child.id);
      stack.push(child.id);
    }
  }
  return false;
}

/** The ids for which `isPlaced` holds, computed for the whole list at once. */
export function placedIds(nodes: readonly ClientNode[]): Set<number> {
  const byId = firstById(nodes);
  const placed = new Set<number>();
  for (const node of nodes) {
    if (node.placedAt === null) continue;
    let current: ClientNode | undefined = node;
    while (current && !placed.has(current.id)) {
      placed.add(current.id);
      current = current.parentId === null ? undefined : byId.get(current.parentId);
    }
  }
  return placed;
}

/** How many nodes below `id`, at any level, have no start date of their own. */
export function countUnplacedDescendants(nodes: readonly ClientNode[], id: number): number {
  const children = childrenInListOrder(nodes);
  const seen = new Set([id]);
  const stack = [id];
  let count = 0;
  while (stack.length > 0) {
    for (const child of children.get(stack.pop() as number) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      if (child.placedAt === null) count += 1;
      stack.push(child.id);
    }
  }
  return count;
}

/** `countUnplacedDescendants` of every node of the list, computed at once. */
export function unplacedDescendantCounts(nodes: readonly ClientNode[]): Map<number, number> {
  const n = nodes.length;
  const indexById = new Map<number, number>();
  nodes.forEach((node, i) => {
    if (!indexById.has(node.id)) indexById.set(node.id, i);
  });
  const parent = new Int32Array(n).fill(-1);
  nodes.forEach((node, i) => {
    if (node.parentId !== null) parent[i] = indexById.get(node.parentId) ?? -1;
  });

  // Parent links form trees that end at the top level, at a missing parent, or
  // at a cycle. Every node of a cycle reaches the same nodes: the whole cycle
  // and everything hanging below it.
  const cycleOf = new Int32Array(n).fill(-1);
  const state = new Uint8Array(n); // 0 unseen, 1 on the current walk, 2 done
  let cycles = 0;
  for (let i = 0; i < n; i += 1) {
    const walk: number[] = [];
    let j = i;
    while (j >= 0 && state[j] === 0) {
      state[j] = 1;
      walk.push(j);
      j = parent[j];
    }
    if (j >= 0 && state[j] === 1) {
      let k = j;
      do {
        cycleOf[k] = cycles;
        k = parent[k];
      } while (k !== j);
      cycles += 1;
    }
    for (const k of walk) state[k] = 2;
  }

  const unplaced = (i: number): number => (nodes[i].placedAt === null ? 1 : 0);
  const below = new Float64Array(n);
  const pending = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    if (cycleOf[i] < 0 && parent[i] >= 0) pending[parent[i]] += 1;
  }
  const ready: number[] = [];
  for (let i = 0; i < n; i += 1) if (cycleOf[i] < 0 && pending[i] === 0) ready.push(i);
  while (ready.length > 0) {
    const i = ready.pop() as number;
    const p = parent[i];
    if (p < 0) continue;
    below[p] += unplaced(i) + below[i];
    if (cycleOf[p] < 0 && --pending[p] === 0) ready.push(p);
  }
  const cycleTotal = new Float64Array(cycles);
  for (let i = 0; i < n; i += 1) {
    if (cycleOf[i] >= 0) cycleTotal[cycleOf[i]] += unplaced(i) + below[i];
  }

  const counts = new Map<number, number>();
  nodes.forEach((node, i) => {
    if (counts.has(node.id)) return;
    counts.set(node.id, cycleOf[i] < 0 ? below[i] : cycleTotal[cycleOf[i]] - unplaced(i));
  });
  return counts;
}

/**
 * Where the dragged node lands when dropped after the row `afterId` (null: above
 * the first row) at `targetDepth`: the anchor's first child one level deeper,
 * otherwise directly after the anchor or its ancestor at that depth.
 */
export function dropTarget(
  nodes: readonly ClientNode[],
  draggedId: number,
  afterId: number | null,
  targetDepth: number,
): DropTarget {
  const byId = firstById(nodes);
  let anchor = afterId === null ? undefined : byId.get(afterId);
  if (!anchor) return { parentId: null, index: 0 };
  let anchorDepth = depthIn(byId, anchor.id);
  if (targetDepth === anchorDepth + 1) return { parentId: anchor.id, index: 0 };
  while (anchorDepth > targetDepth) {
    const up: ClientNode | undefined = anchor.parentId === null ? undefined : byId.get(anchor.parentId);
    if (!up) break;
    anchor = up;
    anchorDepth -= 1;
  }
  const anchorId = anchor.id;
  const siblings = childrenOf(nodes, anchor.parentId).filter((node) => node.id !== draggedId);
  return {
    parentId: anchor.parentId,
    index: siblings.findIndex((node) => node.id === anchorId) + 1,
  };
}

function byOrder(a: ClientNode, b: ClientNode): number {
  return a.order - b.order;
}

function childrenInListOrder(nodes: readonly ClientNode[]): Map<number | null, ClientNode[]> {
  const index = new Map<number | null, ClientNode[]>();
  for (const node of nodes) {
    const list = index.get(node.parentId);
    if (list) list.push(node);
    else index.set(node.parentId, [node]);
  }
  return index;
}

function parentIds(nodes: readonly ClientNode[]): Set<number | null> {
  const ids = new Set<number | null>();
  for (const node of nodes) ids.add(node.parentId);
  return ids;
}

function firstById(nodes: readonly ClientNode[]): Map<number, ClientNode> {
  const byId = new Map<number, ClientNode>();
  for (const node of nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  return byId;
}
