// The keys of a tree row that has the focus, and where a keyboard move puts a
// node. A move is found as a drag would find it: an insertion point after a
// row at a depth, allowed by the same depth range (the tier limit included),
// and turned into a parent and index by the same `dropTarget`.

import { dropTarget, type DropTarget, type TreeRow } from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { allowedDepths } from "./dropIndicator";

export type TreeKeyAction =
  | "previous"
  | "next"
  | "first"
  | "last"
  | "collapse"
  | "expand"
  | "rename"
  | "add-child"
  | "delete"
  | "move-up"
  | "move-down"
  | "move-in"
  | "move-out";

export interface KeyPress {
  key: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}

const PLAIN: Record<string, TreeKeyAction> = {
  ArrowUp: "previous",
  ArrowDown: "next",
  Home: "first",
  End: "last",
  ArrowLeft: "collapse",
  ArrowRight: "expand",
  Enter: "rename",
  F2: "rename",
  Insert: "add-child",
  "+": "add-child",
  Delete: "delete",
};

const WITH_ALT: Record<string, TreeKeyAction> = {
  ArrowUp: "move-up",
  ArrowDown: "move-down",
  ArrowRight: "move-in",
  ArrowLeft: "move-out",
};

/** What a key does on a focused row, or null for a key the row leaves alone. */
export function treeKeyAction(press: KeyPress): TreeKeyAction | null {
  if (press.ctrlKey || press.metaKey) return null;
  if (press.altKey) return press.shiftKey ? null : (WITH_ALT[press.key] ?? null);
  // "+" comes with Shift on many layouts; other keys with Shift are left alone.
  if (press.shiftKey && press.key !== "+") return null;
  return Object.hasOwn(PLAIN, press.key) ? PLAIN[press.key] : null;
}

/** The row a walking or folding key is pressed on, as the rows on show have it. */
export interface StepRow {
  parentId: number | null;
  hasChildren: boolean;
  isCollapsed: boolean;
}

/**
 * Where a key that walks or folds the rows on show leads from the row at
 * `at`: to another row (`go`), a toggle of the row's fold, or nowhere (the
 * key is still the tree's); null for a key that neither walks nor folds.
 * Shared by the tree and the timeline's sidebar.
 */
export function treeStep(
  action: TreeKeyAction | null,
  rows: readonly { node: { id: number } }[],
  at: number,
  row: StepRow,
  isShown: (id: number) => boolean,
): { go: number } | "toggle" | "stay" | null {
  const to = (index: number) => (index >= 0 && index < rows.length ? { go: rows[index].node.id } : "stay");
  switch (action) {
    case "previous":
      return to(at - 1);
    case "next":
      return to(at + 1);
    case "first":
      return to(0);
    case "last":
      return to(rows.length - 1);
    case "collapse":
      if (row.hasChildren && !row.isCollapsed) return "toggle";
      return row.parentId !== null && isShown(row.parentId) ? { go: row.parentId } : "stay";
    case "expand":
      if (row.hasChildren && row.isCollapsed) return "toggle";
      return row.hasChildren ? to(at + 1) : "stay";
    default:
      return null;
  }
}

export type MoveKind = "move-up" | "move-down" | "move-in" | "move-out";

/** Why a keyboard move cannot be made. */
export type MoveRefusal = "first" | "last" | "nothing-above" | "top-level" | "tier-limit";

export type KeyboardMove = { ok: true; target: DropTarget; depth: number } | { ok: false; refusal: MoveRefusal };

/** The siblings of a node in their order, and its parent's id. */
function siblingsOf(nodes: readonly ClientNode[], node: ClientNode): ClientNode[] {
  return nodes.filter((n) => n.parentId === node.parentId).sort((a, b) => a.order - b.order);
}

/** The last node of `id`'s subtree in display order (itself when it has no children). */
function lastDescendant(nodes: readonly ClientNode[], id: number): number {
  let current = id;
  const seen = new Set<number>();
  for (;;) {
    seen.add(current);
    const children = nodes.filter((n) => n.parentId === current).sort((a, b) => a.order - b.order);
    const last = children[children.length - 1];
    if (!last || seen.has(last.id)) return current;
    current = last.id;
  }
}

/**
 * Where `kind` moves node `id`: among its siblings (up, down), under its
 * previous sibling as the last child (in), or right after its parent (out).
 * `rows` are the rows on show with their depths; `tierCount` 0 means no tiers.
 */
export function keyboardMove(
  nodes: readonly ClientNode[],
  rows: readonly TreeRow[],
  id: number,
  kind: MoveKind,
  tierCount: number,
): KeyboardMove {
  const node = nodes.find((n) => n.id === id);
  const row = rows.find((r) => r.node.id === id);
  if (!node || !row) return { ok: false, refusal: "first" };
  const depth = row.depth;
  const siblings = siblingsOf(nodes, node);
  const at = siblings.findIndex((n) => n.id === id);
  const previous = siblings[at - 1];
  const next = siblings[at + 1];

  let afterId: number | null;
  let target: number;
  switch (kind) {
    case "move-up": {
      if (!previous) return { ok: false, refusal: "first" };
      const before = siblings[at - 2];
      afterId = before ? lastDescendant(nodes, before.id) : node.parentId;
      target = depth;
      break;
    }
    case "move-down":
      if (!next) return { ok: false, refusal: "last" };
      afterId = lastDescendant(nodes, next.id);
      target = depth;
      break;
    case "move-in":
      if (!previous) return { ok: false, refusal: "nothing-above" };
      afterId = lastDescendant(nodes, previous.id);
      target = depth + 1;
      break;
    case "move-out":
      if (node.parentId === null) return { ok: false, refusal: "top-level" };
      afterId = node.parentId;
      target = depth - 1;
      break;
  }
  // The deepest a drag may go below a row; a move out or among siblings keeps
  // a depth the node already has, so only a move in can pass it.
  const { deepest } = allowedDepths(depth, null, tierCount);
  if (target > deepest) return { ok: false, refusal: "tier-limit" };
  return { ok: true, target: dropTarget(nodes, id, afterId, target), depth: target };
}
