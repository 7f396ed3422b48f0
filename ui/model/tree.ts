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

/** Children by parent id (null for the top level), each list sorted by `order`. */
export function childrenIndex(
  nodes: readonly ClientNode[],
): ReadonlyMap<number | null, readonly ClientNode[]> {
  const index = childrenInListOrder(nodes);
  for (const list of index.values()) {
    if (list.length > 1) list.sort(byOrder);
  }
  return index;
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
export function computeRollups(nodes: readonly ClientNode[]): Map<number, number | null> {
  const children = childrenIndex(nodes);
  const result = new Map<number, number | null>();
  const inProgress = new Set<number>();
  const stack: RollupFrame[] = [];

  // Settles a leaf at once; opens a frame for a parent.
  const enter = (node: ClientNode): RollupFrame | null => {
    const list = children.get(node.id);
    if (list === undefined) {
      result.set(node.id, node.guesstimateDays);
      return null;
    }
    inProgress.add(node.id);
    return { id: node.id, children: list, next: 0, sum: null };
  };

  for (const node of nodes) {
    if (result.has(node.id) || inProgress.has(node.id)) continue;
    const root = enter(node);
    if (root) stack.push(root);
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      if (frame.next < frame.children.length) {
        const child = frame.children[frame.next++];
        if (result.has(child.id)) {
          frame.sum = addRollup(frame.sum, result.get(child.id) ?? null);
        } else if (!inProgress.has(child.id)) {
          const opened = enter(child);
          if (opened) stack.push(opened);
          else frame.sum = addRollup(frame.sum, result.get(child.id) ?? null);
        }
        continue;
      }
      stack.pop();
      inProgress.delete(frame.id);
      result.set(frame.id, frame.sum);
      const parent = stack[stack.length - 1];
      if (parent) parent.sum = addRollup(parent.sum, frame.sum);
    }
  }
  return result;
}

interface RollupFrame {
  id: number;
  children: readonly ClientNode[];
  next: number;
  sum: number | null;
}

function addRollup(sum: number | null, days: number | null): number | null {
  if (days === null) return sum;
  return sum === null ? days : sum + days;
}

/** A parent's rollup (null when absent), or a leaf's own guesstimate. */
export function effectiveDays(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  node: ClientNode,
): number | null {
  const hasChildren = nodes.some((other) => other.parentId === node.id);
  return hasChildren ? (rollups.get(node.id) ?? null) : node.guesstimateDays;
}

/** `effectiveDays` for many nodes of one list: looks up children once. */
export function effectiveDaysOf(
  nodes: readonly ClientNode[],
  rollups: Rollups,
): (node: ClientNode) => number | null {
  const parents = parentIds(nodes);
  return (node) =>
    parents.has(node.id) ? (rollups.get(node.id) ?? null) : node.guesstimateDays;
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
export function personTotals(
  nodes: readonly ClientNode[],
  people: readonly Person[],
): Map<number, number> {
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
export function leafTasksForRoles(
  nodes: readonly ClientNode[],
  roles: readonly string[],
): LeafTask[] {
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

/** Whether a node at `depth` may have children: always, when there are no tiers. */
export function canHaveChildren(tiers: readonly Tier[], depth: number): boolean {
  return tiers.length === 0 || depth + 1 < tiers.length;
}

/**
 * The visible rows, depth first from the top level in sibling order. A
 * collapsed node is listed without anything below it; nodes whose parent is not
 * in the list are never reached.
 */
export function flattenTree(
  nodes: readonly ClientNode[],
  collapsed: ReadonlySet<number>,
): TreeRow[] {
  const children = childrenIndex(nodes);
  const rows: TreeRow[] = [];
  const expanded = new Set<number>();
  const stack: { list: readonly ClientNode[]; next: number; depth: number }[] = [
    { list: children.get(null) ?? [], next: 0, depth: 0 },
  ];
  while (stack.length > 0) {
    const level = stack[stack.length - 1];
    if (level.next >= level.list.length) {
      stack.pop();
      continue;
    }
    const node = level.list[level.next++];
    rows.push({ node, depth: level.depth });
    if (collapsed.has(node.id) || expanded.has(node.id)) continue;
    const list = children.get(node.id);
    if (list) {
      expanded.add(node.id);
      stack.push({ list, next: 0, depth: level.depth + 1 });
    }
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
    const up: ClientNode | undefined =
      anchor.parentId === null ? undefined : byId.get(anchor.parentId);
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
