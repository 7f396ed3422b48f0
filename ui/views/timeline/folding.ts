// Which of the timeline's rows are folded: all, none, or those with nothing
// placed below (also how the plan is first shown), and whether rows with
// nothing placed are left out altogether.

import { ref, watch } from "vue";
import type { ClientNode } from "../../model/types";
import { useCollapsedSet } from "../shared/collapsedSet";
import { nonTimelinedIds, parentIdsOf, type PlanFacts } from "./geometry";

export function useTimelineFolding(nodes: () => readonly ClientNode[], facts: () => PlanFacts) {
  const collapsed = useCollapsedSet();
  const hideUnplaced = ref(false);

  const expandAll = (): void => collapsed.set();
  const collapseAll = (): void => collapsed.set(parentIdsOf(nodes(), facts()));
  const collapseNonTimelined = (): void => collapsed.set(nonTimelinedIds(nodes(), facts()));

  // The first folding: once, as soon as there are nodes.
  let autoCollapseDone = false;
  watch(
    nodes,
    (list) => {
      if (autoCollapseDone || list.length === 0) return;
      autoCollapseDone = true;
      collapseNonTimelined();
    },
    { immediate: true },
  );

  return { collapsed, hideUnplaced, expandAll, collapseAll, collapseNonTimelined };
}
