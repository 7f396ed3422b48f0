// The row context menu's state, shared by the tree and the timeline's sidebar:
// where the menu stands and for which row, and the paste waiting for its
// preview's Insert. The views draw RowContextMenu and PastePreview from it.
import { computed, shallowRef, type Ref } from "vue";
import type { Recognised } from "../../model/rows";
import { rowsTooDeep } from "../../model/rows";
import { depthOf } from "../../model/tree";
import type { ClientNode, Tier } from "../../model/types";
import type { Insert } from "./clipboard";
import type { RowMenuAction } from "./RowContextMenu.vue";

export interface PasteOfferOptions {
  nodes: () => readonly ClientNode[];
  tiers: () => readonly Tier[];
  insert: Insert;
}

/** The paste shown in its preview, and the rows of it that would sit deeper than the tiers allow. */
export function usePasteOffer(options: PasteOfferOptions) {
  const offer = shallowRef<{ parentId: number | null; rows: Recognised } | null>(null);
  const tooDeep = computed(() => {
    const shown = offer.value;
    const tiers = options.tiers();
    if (shown === null || tiers.length === 0) return [];
    const below = shown.parentId === null ? 0 : depthOf(options.nodes(), shown.parentId) + 1;
    return rowsTooDeep(shown.rows, tiers.length - below);
  });
  const lastTier = computed(() => options.tiers().at(-1)?.name ?? "");
  return {
    offer,
    tooDeep,
    lastTier,
    show(parentId: number | null, rows: Recognised): void {
      offer.value = { parentId, rows };
    },
    insert(): void {
      const shown = offer.value;
      offer.value = null;
      if (shown !== null) void options.insert(shown.parentId, null, shown.rows.forest);
    },
    cancel(): void {
      offer.value = null;
    },
  };
}

export interface RowMenuOptions {
  selectedId: Ref<number | null>;
  /** The row's element, where the menu opens from the keyboard; null when it is not drawn. */
  rowOf: (id: number) => HTMLElement | null;
  /** Where the focus goes back to when the menu closes. */
  refocus: (id: number) => void;
  choose: (id: number, action: RowMenuAction) => void;
}

/** A menu's corner along one axis: at the point asked for, moved in where the window would cut it. */
export function fitInWindow(at: number, size: number, room: number): number {
  const MARGIN = 4;
  return Math.max(0, Math.min(at, room - size - MARGIN));
}

/** The Menu key, or Shift+F10. */
export function isMenuKey(event: KeyboardEvent): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey && !event.ctrlKey && !event.altKey);
}

/** The row menu: opened by a right click on a row, or by the menu keys on a row; a choice closes it. */
export function useRowMenu(options: RowMenuOptions) {
  const menu = shallowRef<{ id: number; x: number; y: number } | null>(null);

  function open(id: number, x: number, y: number): void {
    options.selectedId.value = id;
    menu.value = { id, x, y };
  }

  /** A right click on a row (an element matching `rows`, carrying data-node-id). */
  function onContextMenu(event: MouseEvent, rows: string): void {
    const row = event.target instanceof Element ? event.target.closest<HTMLElement>(rows) : null;
    if (row === null) return;
    event.preventDefault();
    open(Number(row.dataset.nodeId), event.clientX, event.clientY);
  }

  /** The menu keys on the row `id`: the menu opens under the row's start. Whether it did. */
  function onMenuKey(event: KeyboardEvent, id: number | null): boolean {
    if (!isMenuKey(event) || id === null || event.defaultPrevented) return false;
    const row = options.rowOf(id);
    if (row === null) return false;
    event.preventDefault();
    const rect = row.getBoundingClientRect();
    open(id, rect.left + 24, rect.bottom);
    return true;
  }

  function close(): void {
    const id = menu.value?.id;
    menu.value = null;
    if (id !== undefined) options.refocus(id);
  }

  function choose(action: RowMenuAction): void {
    const id = menu.value?.id;
    close();
    if (id !== undefined) options.choose(id, action);
  }

  return { menu, open, onContextMenu, onMenuKey, close, choose };
}
