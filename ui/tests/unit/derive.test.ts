import { describe, expect, it } from "vitest";
import { findRoleConflicts } from "../../model/calendar";
import { derivePlan, withRecordsReplaced, type PlanDerivation } from "../../model/derive";
import { collectRoles, computeRollups, TreeIndex } from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { rowItemBuilder, visibleItems, visibleItemsKeeper, type RowItem } from "../../views/tree/rowItems";
import { child, generatePlan, iso, mulberry32, node, ROLE_POOL, type PlanOptions } from "./fixtures";

const DAY = 864e5;

/** The figures as a fresh derivation of the whole list gives them. */
function expectFresh(d: PlanDerivation): void {
  const fresh = computeRollups(d.nodes);
  expect([...d.rollups]).toEqual([...fresh]);
  for (const n of d.nodes) expect(d.rollups.get(n.id)).toBe(fresh.get(n.id));
  expect(d.rollups.get(-12345)).toBeUndefined();
  expect(d.roleNames).toEqual(collectRoles(d.nodes));
  let total: number | null = null;
  for (const top of new TreeIndex(d.nodes).childrenOf(null)) {
    const value = fresh.get(top.id) ?? null;
    if (value !== null) total = (total ?? 0) + value;
  }
  expect(d.total).toBe(total);
  expect([...d.conflicts].sort((a, b) => a - b)).toEqual(
    [...findRoleConflicts(d.nodes, fresh, d.respectWeekends)].sort((a, b) => a - b),
  );
}

const shape = (items: readonly RowItem[]): unknown[] =>
  items.map((i) => [i.node, i.depth, i.rollup, i.conflict, shape(i.children)]);

function allItems(items: readonly RowItem[], into = new Map<number, RowItem>()): Map<number, RowItem> {
  for (const item of items) {
    into.set(item.node.id, item);
    allItems(item.children, into);
  }
  return into;
}

type Edit = (nodes: ClientNode[], rand: () => number) => ClientNode[];

const pick = <T>(rand: () => number, list: readonly T[]): T => list[Math.floor(rand() * list.length)];

/**
 * Changes one to three records, keeping every id, parent and order; half the
 * time in a copy that names the positions it replaced, as the session makes it.
 */
const editRecords: Edit = (nodes, rand) => {
  const next = [...nodes];
  const count = 1 + Math.floor(rand() * 3);
  const positions: number[] = [];
  for (let k = 0; k < count; k += 1) {
    const i = Math.floor(rand() * next.length);
    positions.push(i);
    const r = rand();
    const before = next[i];
    next[i] =
      r < 0.15
        ? { ...before, title: `${before.title}!` }
        : r < 0.45
          ? { ...before, guesstimateDays: rand() < 0.2 ? null : Math.round(rand() * 80) / 4 }
          : r < 0.6
            ? { ...before, roles: rand() < 0.2 ? [] : [pick(rand, ROLE_POOL), pick(rand, ROLE_POOL)] }
            : r < 0.9
              ? {
                  ...before,
                  placedAt: rand() < 0.15 ? null : iso(Date.UTC(2025, 2, 3) + Math.floor(rand() * 20) * DAY),
                }
              : { ...before, note: "changed" };
  }
  return rand() < 0.5
    ? withRecordsReplaced(
        nodes,
        positions,
        positions.map((i) => next[i]),
      )
    : next;
};

/** A node added, a leaf removed, a node moved to the top level, or the list in another order. */
const editShape: Edit = (nodes, rand) => {
  const r = rand();
  if (r < 0.25) return [...nodes, child(1_000_000 + nodes.length, pick(rand, nodes).id, { guesstimateDays: 2 })];
  if (r < 0.5) {
    const parents = new Set(nodes.map((n) => n.parentId));
    const leaf = pick(
      rand,
      nodes.filter((n) => !parents.has(n.id)),
    );
    return nodes.filter((n) => n !== leaf);
  }
  if (r < 0.75) {
    const i = Math.floor(rand() * nodes.length);
    return nodes.map((n, k) => (k === i ? { ...n, parentId: null, order: 99 } : n));
  }
  return [...nodes.slice(1), nodes[0]];
};

describe("derivePlan", () => {
  it.each<[string, number, PlanOptions]>([
    ["a plan-shaped tree", 3, { size: 200, shape: "plan", daySpread: 20 }],
    ["a random tree", 8, { size: 200, daySpread: 15 }],
    ["a random tree with cycles and missing parents", 13, { size: 200, faults: true, daySpread: 15 }],
  ])(
    "carries the figures over as a fresh derivation gives them: %s",
    (_, seed, options) => {
      const rand = mulberry32(seed);
      let nodes = generatePlan(seed, options).nodes;
      let d = derivePlan(nodes, false);
      let build = rowItemBuilder();
      let rows = build(d.nodes, d.rollups, d.conflicts, d.index, d);
      let keepVisible = visibleItemsKeeper();
      let collapsed: ReadonlySet<number> = new Set();
      let followed = 0;
      for (let step = 0; step < 160; step += 1) {
        const r = rand();
        const weekends = r < 0.03 ? !d.respectWeekends : d.respectWeekends;
        const before = d;
        nodes = (r < 0.1 ? editShape : editRecords)(nodes, rand);
        d = derivePlan(nodes, weekends, before);
        expectFresh(d);

        if (d.from !== null) {
          followed += 1;
          expect(d.from).toBe(before.nodes);
          // Every position whose record or figures differ is named as changed.
          const changed = new Set(d.changed);
          d.nodes.forEach((n, i) => {
            const differs =
              n !== before.nodes[i] ||
              d.rollups.get(n.id) !== before.rollups.get(n.id) ||
              d.conflicts.has(n.id) !== before.conflicts.has(n.id);
            if (differs) expect(changed.has(i)).toBe(true);
          });
          if (d.rollups !== before.rollups) expect(d.changed.length).toBeGreaterThan(0);
        }

        // The rows built from what changed equal those built afresh, and keep
        // every unchanged row's item.
        const old = allItems(rows);
        rows = build(d.nodes, d.rollups, d.conflicts, d.index, d);
        expect(shape(rows)).toEqual(shape(rowItemBuilder()(d.nodes, d.rollups, d.conflicts)));
        for (const item of allItems(rows).values()) {
          const was = old.get(item.node.id);
          if (
            was &&
            was.node === item.node &&
            was.depth === item.depth &&
            was.rollup === item.rollup &&
            was.conflict === item.conflict &&
            shape(was.children).length === item.children.length &&
            was.children.every((c, k) => c === item.children[k])
          ) {
            expect(item).toBe(was);
          }
        }
        // So do the rows on show, folded now and then.
        if (rand() < 0.1) collapsed = new Set([...collapsed, pick(rand, d.nodes).id]);
        const shown = keepVisible(rows, collapsed, build.lastReplacement);
        const fresh = visibleItems(rows, collapsed);
        expect(shown.length).toBe(fresh.length);
        shown.forEach((item, k) => expect(item).toBe(fresh[k]));
        for (const id of [pick(rand, d.nodes).id, pick(rand, d.nodes).id, -1]) {
          expect([id, keepVisible.rowOf(id)]).toEqual([id, fresh.findIndex((item) => item.node.id === id)]);
        }

        if (step % 50 === 49) {
          build = rowItemBuilder();
          keepVisible = visibleItemsKeeper();
          rows = build(d.nodes, d.rollups, d.conflicts, d.index, d);
        }
      }
      // The lists without faults are followed for every edit that keeps the tree's shape.
      if (!options.faults) expect(followed).toBeGreaterThan(110);
      else expect(followed).toBe(0);
    },
    30_000,
  );

  it("keeps the figures a rename cannot change, and the whole derivation for the same list", () => {
    const nodes = [
      node(1, { roles: ["dev"], placedAt: "2025-03-10" }),
      child(2, 1, { guesstimateDays: 3, roles: ["dev"], placedAt: "2025-03-10" }),
      child(3, 1, { order: 1, guesstimateDays: 2, roles: ["dev"], placedAt: "2025-03-11" }),
    ];
    const d = derivePlan(nodes, false);
    expect(derivePlan(nodes, false, d)).toBe(d);
    const names = d.roleNames;
    const renamed = nodes.map((n) => (n.id === 3 ? { ...n, title: "Renamed" } : n));
    const r = derivePlan(renamed, false, d);
    expect(r.rollups).toBe(d.rollups);
    expect(r.conflicts).toBe(d.conflicts);
    expect(r.roleNames).toBe(names);
    expect(r.changed).toEqual([2]);
    expect(r.index.childrenOf(1).map((n) => n.title)).toEqual(["N2", "Renamed"]);
  });

  it("seeks conflicts again among an ancestor's siblings when its rollup moves its end", () => {
    // A (3 days from the 10th) and B (from the 14th) share a role at the top
    // level; A's leaf growing to 5 days makes A reach into B.
    const nodes = [
      node(1, { roles: ["dev"], placedAt: "2025-03-10" }),
      child(2, 1, { guesstimateDays: 3 }),
      node(3, { order: 1, roles: ["dev"], placedAt: "2025-03-14", guesstimateDays: 1 }),
    ];
    const d = derivePlan(nodes, false);
    expect([...d.conflicts]).toEqual([]);
    const grown = derivePlan(
      nodes.map((n) => (n.id === 2 ? { ...n, guesstimateDays: 5 } : n)),
      false,
      d,
    );
    expect(grown.from).toBe(nodes);
    expect(grown.rollups.get(1)).toBe(5);
    expect([...grown.conflicts].sort()).toEqual([1, 3]);
    expect([...grown.changed].sort()).toEqual([0, 1, 2]);
  });

  it("reads only the positions a copy names as replaced, and compares the whole list for a copy of another", () => {
    const nodes = [node(1), child(2, 1, { guesstimateDays: 2 }), child(3, 1, { order: 1, guesstimateDays: 1 })];
    const d = derivePlan(nodes, false);
    const grown = withRecordsReplaced(
      nodes,
      [1, 1],
      [
        { ...nodes[1], title: "x" },
        { ...nodes[1], guesstimateDays: 4 },
      ],
    );
    expect(grown.map((n) => n.guesstimateDays)).toEqual([null, 4, 1]);
    const g = derivePlan(grown, false, d);
    expect(g.from).toBe(nodes);
    expect([...g.changed].sort()).toEqual([0, 1]);
    expect(g.rollups.get(1)).toBe(5);
    // The same records in a copy of another list: the lists are compared as they are.
    const other = nodes.map((n) => (n.id === 3 ? { ...n, guesstimateDays: 7 } : n));
    const o = derivePlan(withRecordsReplaced(other, [1], [grown[1]]), false, d);
    expect(o.rollups.get(1)).toBe(11);
    expectFresh(o);
    // A record moved under another parent in place is a change of shape.
    const moved = derivePlan(withRecordsReplaced(nodes, [2], [{ ...nodes[2], parentId: null }]), false, d);
    expect(moved.from).toBeNull();
    expectFresh(moved);
  });

  it("derives afresh when the shape or the weekend rule changes", () => {
    const nodes = [node(1), child(2, 1, { guesstimateDays: 2 })];
    const d = derivePlan(nodes, false);
    const cases: [string, ClientNode[], boolean][] = [
      ["a node added", [...nodes, child(3, 1, { order: 1, guesstimateDays: 1 })], false],
      ["a node moved", [nodes[0], { ...nodes[1], parentId: null, order: 1 }], false],
      ["another order", [nodes[1], nodes[0]], false],
      ["the weekend rule", [nodes[0], { ...nodes[1], title: "x" }], true],
    ];
    for (const [, list, weekends] of cases) {
      const next = derivePlan(list, weekends, d);
      expect(next.from).toBeNull();
      expect(next.index.childList).not.toBe(d.index.childList);
      expectFresh(next);
    }
  });

  it("answers lookups of the index like one built over the new list", () => {
    const nodes = generatePlan(4, { size: 60, shape: "plan" }).nodes;
    const d = derivePlan(nodes, false);
    const next = nodes.map((n, i) => (i % 7 === 0 ? { ...n, title: "x" } : n));
    const r = derivePlan(next, false, d);
    const fresh = new TreeIndex(next);
    for (const n of next) {
      expect(r.index.positionOf(n.id)).toBe(fresh.positionOf(n.id));
      expect(r.index.childrenOf(n.id)).toEqual(fresh.childrenOf(n.id));
    }
    expect(r.index.childrenOf(null)).toEqual(fresh.childrenOf(null));
  });
});
