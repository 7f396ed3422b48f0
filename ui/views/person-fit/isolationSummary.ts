// What the summary beside the person-fit view lists for an isolation: the
// name, and the guesstimated leaves its roles cover with their total. No Vue.

import { leafTasksForRoles, type LeafTask } from "../../model/tree";
import type { ClientNode, Person } from "../../model/types";
import type { PersonFitSelection } from "../frame";
import { isolatedName } from "./peopleLibrary";

export interface IsolationSummary {
  name: string;
  tasks: LeafTask[];
  /** The sum of the tasks' days. */
  total: number;
}

export function isolationSummary(
  nodes: readonly ClientNode[],
  people: readonly Person[],
  selection: PersonFitSelection,
): IsolationSummary {
  const roles = selection.kind === "role" ? [selection.role] : (people.find((p) => p.id === selection.id)?.roles ?? []);
  const tasks = leafTasksForRoles(nodes, roles);
  const sum = tasks.reduce((total, task) => total + task.days, 0);
  // Sums of fractions carry binary noise (0.1 + 0.2); the total is written as the days add up.
  return { name: isolatedName(selection, people), tasks, total: Number(sum.toPrecision(12)) };
}
