// The tree's keyboard: one tab stop (the selected row, or the first), the
// focus moved over the rows by the arrows with the selection following it,
// folding, deleting, and moving a node among its siblings and in and out,
// each move announced in the frame's live region. Renaming and adding a child
// act on the row itself (the row handles them). A row scrolled out of sight
// is scrolled back before it takes the focus.

import { computed, nextTick, ref, type Ref } from "vue";
import type { TreeRow } from "../../model/tree";
import type { ClientNode, Tier } from "../../model/types";
import { announce } from "../shared/announce";
import type { CollapsedSet } from "../shared/collapsedSet";
import { ROW_GAP_PX, ROW_PX } from "./rowGeometry";
import { keyboardMove, treeKeyAction, treeStep, type MoveKind, type MoveRefusal } from "./treeKeys";

interface Row extends TreeRow {
  readonly children: readonly unknown[];
}

export interface TreeKeyOptions {
  nodes: () => readonly ClientNode[];
  rows: () => readonly Row[];
  /** The number of node `id`'s row among `rows()` (its first), or -1; looked up among them when not given. */
  rowOf?: (id: number) => number;
  tiers: () => readonly Tier[];
  collapsed: CollapsedSet;
  selectedId: Ref<number | null>;
  scrollArea: Ref<HTMLElement | null>;
  rowList: Ref<HTMLElement | null>;
  offsets: () => Float64Array;
  follow: () => void;
  move: (id: number, parentId: number | null, index: number) => void;
  remove: (id: number) => void;
  t: (key: string, named?: Record<string, unknown>) => string;
}

const REFUSALS: Record<MoveRefusal, string> = {
  first: "tree.refusedFirst",
  last: "tree.refusedLast",
  "nothing-above": "tree.refusedNothingAbove",
  "top-level": "tree.refusedTopLevel",
  "tier-limit": "tree.refusedTierLimit",
};

/** The id of the row an event came from, or null. */
export function rowIdOf(target: EventTarget | null): number | null {
  if (!(target instanceof HTMLElement)) return null;
  const row = target.closest<HTMLElement>("[role=treeitem]");
  return row?.dataset.nodeId ? Number(row.dataset.nodeId) : null;
}

export function useTreeKeys(options: TreeKeyOptions) {
  const { collapsed, selectedId, t } = options;
  /** The row holding the focus, null while the focus is elsewhere. */
  const focusedId = ref<number | null>(null);
  /** The row that takes the focus when Tab reaches the tree. */
  const tabStopId = ref<number | null>(null);
  let refocusAfterReload: number | null = null;

  function indexOf(id: number): number {
    if (options.rowOf) return options.rowOf(id);
    return options.rows().findIndex((row) => row.node.id === id);
  }

  function titleOf(id: number | null): string {
    return options.nodes().find((n) => n.id === id)?.title ?? "";
  }

  /** Scrolls row `id` into view and gives it the focus once it is drawn. */
  async function focusRow(id: number): Promise<void> {
    tabStopId.value = id;
    const index = indexOf(id);
    const area = options.scrollArea.value;
    const list = options.rowList.value;
    if (index >= 0 && area && list) {
      const top = list.offsetTop + options.offsets()[index];
      const bottom = top + ROW_GAP_PX + ROW_PX;
      if (top < area.scrollTop) area.scrollTop = top;
      else if (bottom > area.scrollTop + area.clientHeight) area.scrollTop = bottom - area.clientHeight;
      options.follow();
    }
    await nextTick();
    const row = options.rowList.value?.querySelector<HTMLElement>(`[role=treeitem][data-node-id="${id}"]`);
    row?.focus({ preventScroll: true });
  }

  function selectAndFocus(id: number): void {
    selectedId.value = id;
    void focusRow(id);
  }

  function moveNode(id: number, kind: MoveKind): void {
    const nodes = options.nodes();
    const tiers = options.tiers();
    const node = nodes.find((n) => n.id === id);
    if (!node) return;
    const title = node.title;
    const result = keyboardMove(nodes, options.rows(), id, kind, tiers.length);
    if (!result.ok) {
      const tier = tiers[tiers.length - 1]?.name ?? "";
      announce(t(REFUSALS[result.refusal], { title, tier }));
      return;
    }
    const { parentId, index } = result.target;
    if (kind === "move-in" && parentId !== null && collapsed.ids.value.has(parentId)) {
      collapsed.set([...collapsed.ids.value].filter((other) => other !== parentId));
    }
    refocusAfterReload = id;
    options.move(id, parentId, index);
    const text =
      kind === "move-up"
        ? t("tree.movedUp", { title })
        : kind === "move-down"
          ? t("tree.movedDown", { title })
          : kind === "move-in"
            ? t("tree.movedIn", { title, parent: titleOf(parentId) })
            : t("tree.movedOut", { title, parent: titleOf(node.parentId) });
    announce(text);
  }

  function deleteNode(id: number): void {
    const rows = options.rows();
    const at = indexOf(id);
    const depth = rows[at].depth;
    // The row that takes the place: the next one outside the deleted subtree, else the one above.
    let next = at + 1;
    while (next < rows.length && rows[next].depth > depth) next += 1;
    const neighbour = rows[next] ?? rows[at - 1];
    if (neighbour) {
      selectedId.value = neighbour.node.id;
      refocusAfterReload = neighbour.node.id;
      tabStopId.value = neighbour.node.id;
    }
    options.remove(id);
  }

  function onKeydown(event: KeyboardEvent): void {
    if (event.defaultPrevented) return;
    const target = event.target;
    if (!(target instanceof HTMLElement) || target.getAttribute("role") !== "treeitem") return;
    const id = rowIdOf(target);
    const action = treeKeyAction(event);
    if (id === null || action === null) return;
    const rows = options.rows();
    const at = indexOf(id);
    if (at < 0) return;
    const row = rows[at];
    const hasChildren = row.children.length > 0;
    const isCollapsed = collapsed.ids.value.has(id);
    const step = treeStep(
      action,
      rows,
      at,
      { parentId: row.node.parentId, hasChildren, isCollapsed },
      (p) => indexOf(p) >= 0,
    );
    if (step !== null) {
      if (step === "toggle") collapsed.toggle(id);
      else if (step !== "stay") selectAndFocus(step.go);
      event.preventDefault();
      return;
    }
    switch (action) {
      case "delete":
        deleteNode(id);
        break;
      case "move-up":
      case "move-down":
      case "move-in":
      case "move-out":
        moveNode(id, action);
        break;
      default:
        // Renaming and adding a child are the row's own.
        return;
    }
    event.preventDefault();
  }

  function onFocusIn(event: FocusEvent): void {
    const id = rowIdOf(event.target);
    if (id === null) return;
    focusedId.value = id;
    tabStopId.value = id;
  }

  function onFocusOut(event: FocusEvent): void {
    const list = options.rowList.value;
    const to = event.relatedTarget;
    if (to instanceof Node && list?.contains(to)) return;
    focusedId.value = null;
  }

  /** After the plan is read again: the moved or neighbouring row takes the focus back. */
  function afterReload(): void {
    const id = refocusAfterReload;
    refocusAfterReload = null;
    if (id !== null && indexOf(id) >= 0) void focusRow(id);
    // The tab stop stays on a row that exists.
    const stop = tabStopId.value;
    if (stop !== null && indexOf(stop) < 0) tabStopId.value = null;
  }

  /** The one row in the tab order: the focused row, else the selected one, else the last focused, else the first. */
  const tabStop = computed(() => {
    if (focusedId.value !== null) return focusedId.value;
    for (const id of [selectedId.value, tabStopId.value]) if (id !== null && indexOf(id) >= 0) return id;
    return options.rows()[0]?.node.id ?? null;
  });

  return { focusedId, tabStopId: tabStop, onKeydown, onFocusIn, onFocusOut, afterReload, focusRow };
}
