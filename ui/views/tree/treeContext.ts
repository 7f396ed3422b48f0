// What the tree shares with its rows: the collapsed nodes, the node being
// dragged, the flag that swallows the click ending a drag, the function a row
// calls when it is pressed, and the open add-child rows with their half-typed
// texts (a row scrolled out of sight is dropped and drawn anew when it comes
// back). The tree provides them; every row injects them.

import { computed, inject, provide, ref, type Ref } from "vue";

/** The fixed texts of a row, looked up once for all rows. */
export interface RowLabels {
  expand: string;
  collapse: string;
  conflictTitle: string;
  addChildTitle: string;
  addChildPlaceholder: string;
  delete: string;
  add: string;
}

export interface TreeContext {
  collapsedIds: Ref<ReadonlySet<number>>;
  draggedId: Ref<number | null>;
  suppressNextClick: Ref<boolean>;
  startPotentialDrag: (id: number, x: number, y: number) => void;
  /** The rows whose add-child row is open (always replaced by a new set). */
  addingChildIds: Ref<ReadonlySet<number>>;
  /** The child titles typed so far, by row. */
  childDrafts: Map<number, string>;
  labels: Readonly<Ref<RowLabels>>;
}

/** The row texts in the current language, from a catalog lookup. */
export function rowLabels(t: (key: string) => string): Readonly<Ref<RowLabels>> {
  return computed(() => ({
    expand: t("common.expand"),
    collapse: t("common.collapse"),
    conflictTitle: t("treeNode.conflictTitle"),
    addChildTitle: t("treeNode.addChildTitle"),
    addChildPlaceholder: t("treeNode.addChildPlaceholder"),
    delete: t("common.delete"),
    add: t("common.add"),
  }));
}

const KEYS = {
  collapsedIds: "collapsedIds",
  draggedId: "draggedId",
  suppressNextClick: "suppressNextClick",
  startPotentialDrag: "startPotentialDrag",
  addingChildIds: "addingChildIds",
  childDrafts: "childDrafts",
  labels: "treeRowLabels",
} as const;

export function provideTreeContext(context: TreeContext): void {
  provide(KEYS.collapsedIds, context.collapsedIds);
  provide(KEYS.draggedId, context.draggedId);
  provide(KEYS.suppressNextClick, context.suppressNextClick);
  provide(KEYS.startPotentialDrag, context.startPotentialDrag);
  provide(KEYS.addingChildIds, context.addingChildIds);
  provide(KEYS.childDrafts, context.childDrafts);
  provide(KEYS.labels, context.labels);
}

/** The shared values; a row mounted on its own gets fresh ones. */
export function useTreeContext(): TreeContext {
  return {
    collapsedIds: inject(KEYS.collapsedIds, () => ref<ReadonlySet<number>>(new Set()), true),
    draggedId: inject(KEYS.draggedId, () => ref<number | null>(null), true),
    suppressNextClick: inject(KEYS.suppressNextClick, () => ref(false), true),
    startPotentialDrag: inject(KEYS.startPotentialDrag, () => () => {}, true),
    addingChildIds: inject(KEYS.addingChildIds, () => ref<ReadonlySet<number>>(new Set()), true),
    childDrafts: inject(KEYS.childDrafts, () => new Map<number, string>(), true),
    labels: inject(KEYS.labels) as Readonly<Ref<RowLabels>>,
  };
}

/**
 * A number as plain decimals: 2.5 as "2.5", 3 as "3". Sums of fractions carry
 * binary noise (0.1 + 0.2 is 0.30000000000000004); twelve significant digits
 * settle it without changing any figure a person typed or added up.
 */
export function plainNumber(value: number): string {
  return String(Number(value.toPrecision(12)) + 0);
}

/** "Σ 3d", or "—" for nothing guesstimated. */
export function daysSum(value: number | null): string {
  return value === null ? "—" : `Σ ${plainNumber(value)}d`;
}
