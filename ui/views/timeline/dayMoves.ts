// Moving bars and milestone flags along the days, and renaming a flag: a drag
// of whole days becomes the node's or the milestone's new day, reported as
// the view's events.

import type { ClientNode, Milestone } from "../../model/types";
import { useDayDrag } from "./dayDrag";
import { shiftIsoDate } from "./geometry";

export interface DayMoveEvents {
  reschedule(id: number, date: string): void;
  updateMilestone(id: number, title: string, date: string): void;
}

export function useDayMoves(
  nodes: () => readonly ClientNode[],
  milestones: () => readonly Milestone[],
  events: DayMoveEvents,
) {
  const bar = useDayDrag((id, deltaDays) => {
    const node = nodes().find((n) => n.id === id);
    if (node?.placedAt) events.reschedule(id, shiftIsoDate(node.placedAt, deltaDays));
  });
  const flag = useDayDrag((id, deltaDays) => {
    const milestone = milestones().find((m) => m.id === id);
    if (milestone) events.updateMilestone(id, milestone.title, shiftIsoDate(milestone.date, deltaDays));
  });
  function renameMilestone(id: number, title: string): void {
    const milestone = milestones().find((m) => m.id === id);
    if (milestone) events.updateMilestone(id, title, milestone.date);
  }
  /** How many days a node's bar is shifted while it is dragged. */
  function barShift(id: number): number {
    const drag = bar.drag.value;
    return drag !== null && drag.id === id ? drag.deltaDays : 0;
  }
  return { bar, flag, renameMilestone, barShift };
}
