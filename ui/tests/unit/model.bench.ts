// The derived figures the workspace recomputes after every change, on seeded
// plans of 20,000 and 2,000 nodes: our helpers against the straightforward
// versions in the same run.

import { bench, describe } from "vitest";
import { findRoleConflicts } from "../../model/calendar";
import { summarizePersonFit } from "../../model/personFit";
import { computeRollups, flattenTree } from "../../model/tree";
import { generatePlan } from "./fixtures";
import * as naiveCalendar from "./reference/calendar";
import * as naiveFit from "./reference/personFit";
import * as naiveTree from "./reference/tree";

const fast = {
  computeRollups,
  flattenTree,
  findRoleConflicts,
  summarizePersonFit,
};
const straightforward = {
  computeRollups: naiveTree.computeRollups,
  flattenTree: naiveTree.flattenTree,
  findRoleConflicts: naiveCalendar.findRoleConflicts,
  summarizePersonFit: naiveFit.summarizePersonFit,
};
type Helpers = typeof fast;

// The straightforward versions take seconds at 20,000 nodes: a few rounds are enough.
const slowRounds = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 0 };

for (const size of [20_000, 2_000]) {
  const { nodes, people, today } = generatePlan(2025, {
    size,
    shape: "plan",
    people: 30,
    daySpread: 365,
  });
  const rollups = computeRollups(nodes);
  const collapsed = new Set<number>();
  const naiveOptions = size > 5_000 ? slowRounds : undefined;

  const all = (helpers: Helpers) => () => {
    const fresh = helpers.computeRollups(nodes);
    helpers.flattenTree(nodes, collapsed);
    helpers.findRoleConflicts(nodes, fresh, false);
    helpers.summarizePersonFit(nodes, fresh, people, today, false);
  };
  const pair = (name: string, run: (helpers: Helpers) => () => void): void => {
    describe(`${name}, ${size} nodes`, () => {
      bench("fast", run(fast), { time: 1500 });
      bench("straightforward", run(straightforward), naiveOptions);
    });
  };

  pair("the four together", all);
  pair("computeRollups", (h) => () => h.computeRollups(nodes));
  pair("flattenTree", (h) => () => h.flattenTree(nodes, collapsed));
  pair("findRoleConflicts", (h) => () => h.findRoleConflicts(nodes, rollups, false));
  pair("summarizePersonFit", (h) => () => {
    h.summarizePersonFit(nodes, rollups, people, today, false);
  });
}
