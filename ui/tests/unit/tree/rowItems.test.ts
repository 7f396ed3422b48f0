import { describe, expect, it } from "vitest";
import { computeRollups, flattenTree } from "../../../model/tree";
import type { ClientNode } from "../../../model/types";
import { keepUnchanged } from "../../../views/planSession";
import { rowItemBuilder, visibleItems, type RowItem } from "../../../views/tree/rowItems";
import { child, generatePlan, node } from "../fixtures";

const plan = (): ClientNode[] => [
  node(1, { order: 0 }),
  child(2, 1, { order: 0, guesstimateDays: 2 }),
  child(3, 1, { order: 1, guesstimateDays: 1.5 }),
  node(4, { order: 1 }),
  child(5, 4, { guesstimateDays: 3 }),
];

const shape = (items: readonly RowItem[]): unknown[] =>
  items.map((i) => [i.node.id, i.depth, i.rollup, i.conflict, shape(i.children)]);

describe("rowItemBuilder", () => {
  it("nests the rows in sibling order with each row's figures", () => {
    const nodes = [...plan()].reverse();
    const items = rowItemBuilder()(nodes, computeRollups(nodes), new Set([3]));
    expect(shape(items)).toEqual([
      [
        1,
        0,
        3.5,
        false,
        [
          [2, 1, 2, false, []],
          [3, 1, 1.5, true, []],
        ],
      ],
      [4, 0, 3, false, [[5, 1, 3, false, []]]],
    ]);
  });

  it("hands back the same items for a reload of equal records and figures", () => {
    // The plan session hands back the records it held for equal ones.
    const build = rowItemBuilder();
    const nodes = plan();
    const first = build(nodes, computeRollups(nodes), new Set());
    const copies = nodes.map((n) => ({ ...n, roles: [...n.roles] }));
    const reloaded = keepUnchanged(nodes, copies, (n) => n.id);
    const again = build(reloaded, computeRollups(reloaded), new Set());
    expect(again).toBe(first);
    // Rebuilt over a list in another order, every item is still the same.
    const reordered = keepUnchanged(nodes, [...copies].reverse(), (n) => n.id);
    const [a, b] = build(reordered, computeRollups(reordered), new Set());
    expect([a, b]).toEqual([...first]);
    expect(a).toBe(first[0]);
    expect(b).toBe(first[1]);
  });

  it("renews only the changed row and the rows above it", () => {
    const build = rowItemBuilder();
    const nodes = plan();
    const [a, b] = build(nodes, computeRollups(nodes), new Set());
    const changed = nodes.map((n) => (n.id === 2 ? { ...n, guesstimateDays: 4 } : n));
    const [a2, b2] = build(changed, computeRollups(changed), new Set());
    expect(a2).not.toBe(a);
    expect(a2.rollup).toBe(5.5);
    expect(a2.children[0]).not.toBe(a.children[0]);
    expect(a2.children[1]).toBe(a.children[1]);
    expect(b2).toBe(b);

    // A conflict flag alone renews that row's item, and its parent's.
    const [a3, b3] = build(changed, computeRollups(changed), new Set([5]));
    expect(a3).toBe(a2);
    expect(b3).not.toBe(b2);
    expect(b3.children[0].conflict).toBe(true);

    // A record whose roles changed, at the same count, is not taken for the old one.
    const retitled = changed.map((n) => (n.id === 3 ? { ...n, roles: ["qa"] } : n));
    const [a4] = build(retitled, computeRollups(retitled), new Set([5]));
    expect(a4.children[1].node.roles).toEqual(["qa"]);
    const relabelled = retitled.map((n) => (n.id === 3 ? { ...n, roles: ["ux"] } : n));
    const [a5] = build(relabelled, computeRollups(relabelled), new Set([5]));
    expect(a5.children[1].node.roles).toEqual(["ux"]);
    expect(a5.children[0]).toBe(a4.children[0]);
  });

  it("ends on parent links that form a cycle and lists each node once", () => {
    const nodes = [node(1), child(2, 1), child(3, 2), { ...node(4), parentId: 5 }, { ...node(5), parentId: 4 }];
    const items = rowItemBuilder()(nodes, computeRollups(nodes), new Set());
    expect(shape(items)).toEqual([[1, 0, null, false, [[2, 1, null, false, [[3, 2, null, false, []]]]]]]);
  });
});

describe("visibleItems", () => {
  it("lists the rows in the tree's display order, without the children of collapsed rows", () => {
    for (const shape of ["plan", "random"] as const) {
      const { nodes } = generatePlan(7, { size: 400, shape });
      const items = rowItemBuilder()(nodes, computeRollups(nodes), new Set());
      const collapsed = new Set(nodes.filter((_, k) => k % 9 === 0).map((n) => n.id));
      expect(visibleItems(items, collapsed).length).toBeLessThan(nodes.length);
      for (const set of [new Set<number>(), collapsed]) {
        const ids = (rows: readonly { node: ClientNode; depth: number }[]) => rows.map((r) => [r.node.id, r.depth]);
        expect(ids(visibleItems(items, set))).toEqual(ids(flattenTree(nodes, set)));
      }
    }
  });
});
