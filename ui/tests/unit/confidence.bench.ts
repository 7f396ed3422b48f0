// The confidence figures after a range edit, on a seeded plan of 5,000 nodes
// of which 2,000 leaves carry a range: every subtree and the plan, by role,
// by person and the milestones' on-time chances.

import { bench, describe } from "vitest";
import { confidenceRollups, milestoneOnTime, personConfidence, roleConfidence } from "../../model/confidence";
import { formatIsoDate } from "../../model/calendar";
import { TreeIndex } from "../../model/tree";
import { generatePlan, mulberry32 } from "./fixtures";

const { nodes, people, milestoneDates } = generatePlan(2026, {
  size: 5_000,
  shape: "plan",
  people: 30,
  daySpread: 365,
});
const rand = mulberry32(5);
const parents = new Set(nodes.map((n) => n.parentId));
let ranged = 0;
for (const n of nodes) {
  if (ranged === 2_000 || parents.has(n.id) || n.guesstimateDays === null) continue;
  n.guesstimateLowDays = n.guesstimateDays * rand();
  n.guesstimateHighDays = n.guesstimateDays + rand() * 20;
  ranged += 1;
}
if (ranged < 2_000) throw new Error(`only ${ranged} ranged leaves`);
const milestones = milestoneDates
  .slice(0, 12)
  .map((date, i) => ({ id: -1 - i, title: "M", date: formatIsoDate(date) }));

describe("confidence, 5000 nodes, 2000 ranged", () => {
  bench(
    "all figures",
    () => {
      const index = new TreeIndex(nodes);
      confidenceRollups(nodes, index);
      roleConfidence(nodes, index);
      personConfidence(nodes, people, index);
      milestoneOnTime(nodes, milestones, true, index);
    },
    { time: 1500 },
  );
  bench(
    "confidenceRollups",
    () => {
      confidenceRollups(nodes);
    },
    { time: 1500 },
  );
});
