// What the tree shares with its rows: the row in the tab order, the collapsed nodes, the node being
// dragged, the flag that swallows the click ending a drag, the function a row
// calls when it is pressed, and the open add-child rows with their half-typed
// texts (a row scrolled out of sight is dropped and drawn anew when it comes
// back). The tree provides them; every row injects them.

import { computed, inject, provide, ref, type InjectionKey, type Ref } from "vue";
import { useI18n } from "vue-i18n";
import { translate } from "../../catalogs";
import { daysSumText, plainNumber, rollupText } from "../../model/text";
import { useCollapsedSet, type CollapsedSet } from "../shared/collapsedSet";

/** The fixed texts of a row, looked up once for all rows. */
export interface RowLabels {
  expand: string;
  collapse: string;
  conflictTitle: string;
  addChildTitle: string;
  addChildPlaceholder: string;
  delete: string;
  add: string;
  titleLabel: string;
}

export interface TreeContext {
  /** The one row in the tab order. */
  tabStopId: Readonly<Ref<number | null>>;
  collapsed: CollapsedSet;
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
    titleLabel: t("treeNode.titleLabel"),
  }));
}

export const treeContextKey: InjectionKey<TreeContext> = Symbol("treeContext");

export function provideTreeContext(context: TreeContext): void {
  provide(treeContextKey, context);
}

/** The shared values; a row mounted on its own gets fresh ones. */
export function useTreeContext(): TreeContext {
  return inject(
    treeContextKey,
    () => ({
      tabStopId: ref<number | null>(null),
      collapsed: useCollapsedSet(),
      draggedId: ref<number | null>(null),
      suppressNextClick: ref(false),
      startPotentialDrag: () => {},
      addingChildIds: ref<ReadonlySet<number>>(new Set()),
      childDrafts: new Map<number, string>(),
      labels: rowLabels(useI18n().t),
    }),
    true,
  );
}

/** "Σ 3d", or "—" for nothing guesstimated. */
export function daysSum(value: number | null): string {
  return daysSumText(value, translate);
}

/**
 * A rollup that a range makes uncertain: its text ("Σ 42d · 80 % ≤ 51d") and
 * the tooltip that spells it out; null where there is no range to speak of.
 */
export function rangedRollup(rollup: number | null, p80: number | null): { text: string; title: string } | null {
  if (rollup === null || p80 === null) return null;
  const named = { n: plainNumber(rollup), p80: plainNumber(p80) };
  return { text: rollupText(rollup, p80, translate), title: translate("tree.rangedRollupTitle", named) };
}
