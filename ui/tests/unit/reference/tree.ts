// Straightforward versions of the tree helpers: children are found by scanning
// the whole list every time, exactly as the helpers are described. They are
// slow on purpose and serve as the yardstick for the fast ones. Where a cycle
// of parent links would make a walk go on for ever, a node already met is not
// visited again.

import type { ClientNode, Person, Tier } from "../../../model/types";

export interface TreeRow {
  node: ClientNode;
  depth: number;
}

export interface LeafTask {
  nodeId: number;
  path: string[];
  days: number;
}

export interface DropTarget {
  parentId: number | null;
  index: number;
}

export type Rollups = ReadonlyMap<number, number | null>;

function findNode(nodes: readonly ClientNode[], id: number | null): ClientNode | undefined {
  return nodes.find((node) => node.id === id);
}

function hasChildren(nodes: readonly ClientNode[], id: number): boolean {
  return nodes.some((node) => node.parentId === id);
}

function isGuesstimatedLeaf(nodes: readonly ClientNode[], node: ClientNode): boolean {
  return !hasChildren(nodes, node.id) && node.guesstimateDays !== null;
}

export function childrenOf(nodes: readonly ClientNode[], parentId: number | null): ClientNode[] {
  const children = nodes.filter((node) => node.parentId === parentId);
  return children.sort((a, b) => a.order - b.order);
}

export function descendantIds(nodes: readonly ClientNode[], id: number): Set<number> {
  const result = new Set<number>();
  const stack = [id];
  while (stack.length > 0) {
    const current = stack.pop();
    for (const node of nodes) {
      if (node.parentId === current && node.id !== id && !result.has(node.id)) {
        result.add(node.id);
        stack.push(node.id);
      }
    }
  }
  return result;
}

export function computeRollups(nodes: readonly ClientNode[]): Map<number, number | null> {
  const result = new Map<number, number | null>();
  const inProgress = new Set<number>();
  const rollup = (node: ClientNode): number | null => {
    if (result.has(node.id)) return result.get(node.id) ?? null;
    if (inProgress.has(node.id)) return null;
    const children = childrenOf(nodes, node.id);
    let value: number | null;
    if (children.length === 0) {
      value = node.guesstimateDays;
    } else {
      inProgress.add(node.id);
      value = null;
      for (const child of children) {
        const days = rollup(child);
        if (days !== null) value = value === null ? days : value + days;
      }
      inProgress.delete(node.id);
    }
    result.set(node.id, value);
    return value;
  };
  for (const node of nodes) rollup(node);
  return result;
}

export function effectiveDays(nodes: readonly ClientNode[], rollups: Rollups, node: ClientNode): number | null {
  if (hasChildren(nodes, node.id)) return rollups.get(node.id) ?? null;
  return node.guesstimateDays;
}

export function roleTotals(nodes: readonly ClientNode[]): Map<string, number> {
  const totals = new Map<string, number>();
  for (const node of nodes) {
    if (!isGuesstimatedLeaf(nodes, node)) continue;
    for (const role of node.roles) {
      totals.set(role, (totals.get(role) ?? 0) + (node.guesstimateDays as number));
    }
  }
  return totals;
}

export function collectRoles(nodes: readonly ClientNode[]): string[] {
  const roles: string[] = [];
  for (const node of nodes) {
    for (const role of node.roles) if (!roles.includes(role)) roles.push(role);
  }
  return roles.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function personTotals(nodes: readonly ClientNode[], people: readonly Person[]): Map<number, number> {
  const totals = new Map<number, number>();
  for (const node of nodes) {
    if (!isGuesstimatedLeaf(nodes, node)) continue;
    for (const person of people) {
      if (node.roles.some((role) => person.roles.includes(role))) {
        totals.set(person.id, (totals.get(person.id) ?? 0) + (node.guesstimateDays as number));
      }
    }
  }
  return totals;
}

export function titlePath(nodes: readonly ClientNode[], id: number): string[] {
  const path: string[] = [];
  const seen = new Set<number>();
  let current = findNode(nodes, id);
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    path.unshift(current.title);
    current = findNode(nodes, current.parentId);
  }
  return path;
}

export function leafTasksForRoles(nodes: readonly ClientNode[], roles: readonly string[]): LeafTask[] {
  const tasks: LeafTask[] = [];
  for (const node of nodes) {
    if (!isGuesstimatedLeaf(nodes, node)) continue;
    if (!node.roles.some((role) => roles.includes(role))) continue;
    tasks.push({
      nodeId: node.id,
      path: titlePath(nodes, node.id),
      days: node.guesstimateDays as number,
    });
  }
  return tasks;
}

export function depthOf(nodes: readonly ClientNode[], id: number): number {
  const seen = new Set<number>();
  let depth = 0;
  let current = findNode(nodes, id);
  while (current && current.parentId !== null && !seen.has(current.id)) {
    seen.add(current.id);
    depth += 1;
    current = findNode(nodes, current.parentId);
  }
  return depth;
}

export function tierAt(tiers: readonly Tier[], depth: number): Tier | null {
  return tiers[depth] ?? null;
}

export function canHaveChildren(tiers: readonly Tier[], depth: number): boolean {
  if (tiers.length === 0) return true;
  return depth + 1 < tiers.length;
}

export function flattenTree(nodes: readonly ClientNode[], collapsed: ReadonlySet<number>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (parentId: number | null, depth: number): void => {
    for (const node of childrenOf(nodes, parentId)) {
      rows.push({ node, depth });
      if (!collapsed.has(node.id)) walk(node.id, depth + 1);
    }
  };
  walk(null, 0);
  return rows;
}

export function isPlaced(nodes: readonly ClientNode[], id: number): boolean {
  const seen = new Set([id]);
  const visit = (nodeId: number): boolean => {
    const node = findNode(nodes, nodeId);
    if (!node) return false;
    if (node.placedAt !== null) return true;
    for (const child of childrenOf(nodes, nodeId)) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      if (visit(child.id)) return true;
    }
    return false;
  };
  return visit(id);
}

export function countUnplacedDescendants(nodes: readonly ClientNode[], id: number): number {
  const seen = new Set([id]);
  const count = (nodeId: number): number => {
    let total = 0;
    for (const child of childrenOf(nodes, nodeId)) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      total += (child.placedAt === null ? 1 : 0) + count(child.id);
    }
    return total;
  };
  return count(id);
}

export function dropTarget(
  nodes: readonly ClientNode[],
  draggedId: number,
  afterId: number | null,
  targetDepth: number,
): DropTarget {
  if (afterId === null) return { parentId: null, index: 0 };
  let anchor = findNode(nodes, afterId);
  if (!anchor) return { parentId: null, index: 0 };
  let anchorDepth = depthOf(nodes, anchor.id);
  if (targetDepth === anchorDepth + 1) return { parentId: anchor.id, index: 0 };
  while (anchorDepth > targetDepth) {
    const parent = findNode(nodes, anchor.parentId);
    if (!parent) break;
    anchor = parent;
    anchorDepth -= 1;
  }
  const anchorId = anchor.id;
  const siblings = childrenOf(nodes, anchor.parentId).filter((node) => node.id !== draggedId);
  const position = siblings.findIndex((node) => node.id === anchorId);
  return { parentId: anchor.parentId, index: position + 1 };
}
