// The figures of the node list after one edit, on seeded plans of 50,000 and
// 5,000 nodes: carried over from the list before against derived afresh, and
// the tree's rows rebuilt in place against built afresh, in the same run.

import { bench, describe } from "vitest";
import { derivePlan, type PlanDerivation } from "../../model/derive";
import type { ClientNode } from "../../model/types";
import { rowItemBuilder, visibleItems, visibleItemsKeeper } from "../../views/tree/rowItems";
import { generatePlan } from "./fixtures";

for (const size of [50_000, 5_000]) {
  const { nodes } = generatePlan(2026, { size, shape: "plan", daySpread: 365 });
  const parents = new Set(nodes.map((n) => n.parentId));
  const leaf = nodes.findIndex((n, i) => i > size / 2 && !parents.has(n.id) && n.placedAt !== null);
  let round = 0;
  const edited = (change: (node: ClientNode) => ClientNode): ClientNode[] => {
    const next = nodes.slice();
    next[leaf] = change(nodes[leaf]);
    return next;
  };
  const edits: [string, (node: ClientNode) => ClientNode][] = [
    ["a rename", (n) => ({ ...n, title: `Renamed ${round++}` })],
    ["new days", (n) => ({ ...n, guesstimateDays: (round++ % 9) + 0.5 })],
    ["a bar moved", (n) => ({ ...n, placedAt: `2026-03-${String(1 + (round++ % 27)).padStart(2, "0")}` })],
  ];
  const base = derivePlan(nodes, false);

  for (const [name, change] of edits) {
    describe(`${name}, ${size} nodes`, () => {
      bench("carried over", () => void derivePlan(edited(change), false, base), { time: 1000 });
      bench("derived afresh", () => void derivePlan(edited(change), false), { time: 1000 });
    });
  }

  describe(`the tree's rows after a rename, ${size} nodes`, () => {
    const build = rowItemBuilder();
    const keep = visibleItemsKeeper();
    const collapsed = new Set<number>();
    let d: PlanDerivation = base;
    keep(build(d.nodes, d.rollups, d.conflicts, d.index, d), collapsed, null);
    bench(
      "rebuilt in place",
      () => {
        const next = d.nodes.slice();
        next[leaf] = { ...next[leaf], title: `Renamed ${round++}` };
        d = derivePlan(next, false, d);
        keep(build(d.nodes, d.rollups, d.conflicts, d.index, d), collapsed, build.lastReplacement);
      },
      { time: 1000 },
    );
    bench(
      "built afresh",
      () => {
        const next = d.nodes.slice();
        next[leaf] = { ...next[leaf], title: `Renamed ${round++}` };
        const fresh = derivePlan(next, false);
        visibleItems(rowItemBuilder()(fresh.nodes, fresh.rollups, fresh.conflicts, fresh.index), collapsed);
      },
      { time: 1000 },
    );
  });
}
