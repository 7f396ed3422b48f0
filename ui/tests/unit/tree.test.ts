import { describe, expect, it } from "vitest";
import {
  canHaveChildren,
  childrenOf,
  collectRoles,
  computeRollups,
  countUnplacedDescendants,
  depthOf,
  descendantIds,
  dropTarget,
  effectiveDays,
  effectiveDaysOf,
  flattenTree,
  isPlaced,
  leafTasksForRoles,
  personTotals,
  placedIds,
  roleTotals,
  tierAt,
  titlePath,
  NodeLookup,
  TreeIndex,
  unplacedDescendantCounts,
} from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { child, generatePlan, mulberry32, node, person, renumber, tiers } from "./fixtures";
import * as naive from "./reference/tree";

const ids = (list: readonly { id: number }[]): number[] => list.map((item) => item.id);
const rowsOf = (rows: readonly { node: ClientNode; depth: number }[]): [number, number][] =>
  rows.map((row) => [row.node.id, row.depth]);

// A (days 5, dormant) with A0 (none), A1 (2.5), A2 (1); B whose only child has none;
// C with a grandchild that is placed.
const plan: ClientNode[] = [
  node(1, { title: "A", order: 0, guesstimateDays: 5 }),
  child(2, 1, { title: "A1", order: 1, guesstimateDays: 2.5, roles: ["dev", "QA"] }),
  child(3, 1, { title: "A0", order: 0, roles: ["dev"] }),
  child(4, 1, { title: "A2", order: 2, guesstimateDays: 1, roles: ["dev"] }),
  node(5, { title: "B", order: 1, roles: ["ops"] }),
  child(6, 5, { title: "B1" }),
  node(7, { title: "C", order: 2 }),
  child(8, 7, { title: "C1", placedAt: "2025-03-10" }),
  child(9, 8, { title: "C1a", guesstimateDays: 0, roles: ["design"] }),
  child(10, 8, { title: "C1b", roles: ["api"] }),
];

describe("childrenOf", () => {
  const tied = [child(11, 1, { order: 1 }), child(12, 1, { order: 0 }), child(13, 1, { order: 1 })];
  it.each([
    ["top level", plan, null, [1, 5, 7]],
    ["sorted by order", plan, 1, [3, 2, 4]],
    ["ties keep list order", tied, 1, [12, 11, 13]],
    ["a leaf", plan, 2, []],
    ["an unknown id", plan, 99, []],
  ])("%s", (_, nodes, parentId, expected) => {
    expect(ids(childrenOf(nodes, parentId))).toEqual(expected);
    expect(ids(new TreeIndex(nodes).childrenOf(parentId))).toEqual(expected);
  });
});

describe("NodeLookup", () => {
  it.each([
    ["ids close together", 1],
    ["ids far apart", 1e9],
  ])("finds the first position of an id, with %s", (_, scale) => {
    const nodes = [node(3 * scale), child(5 * scale, 3 * scale), node(3 * scale), child(7, 99)];
    const lookup = new NodeLookup(nodes);
    const asked = [3 * scale, 5 * scale, 7, 4 * scale, 99, 2.5];
    expect(asked.map((id) => lookup.positionOf(id))).toEqual([0, 1, 3, -1, -1, -1]);
    expect([3 * scale, 5 * scale, 99].map((id) => lookup.hasChildren(id))).toEqual([true, false, true]);
    expect(Array.from(lookup.parent)).toEqual([4, 0, 4, -1]);
  });
});

describe("descendantIds", () => {
  it.each([
    ["all levels below, not the node", plan, 7, [8, 9, 10]],
    ["a leaf", plan, 9, []],
    ["an unknown id", plan, 99, []],
    ["a cycle ends and leaves the node out", [node(1, { parentId: 2 }), child(2, 1)], 1, [2]],
    ["a self-parent", [node(1, { parentId: 1 })], 1, []],
  ])("%s", (_, nodes, id, expected) => {
    expect([...descendantIds(nodes, id)].sort((a, b) => a - b)).toEqual(expected);
  });
});

describe("computeRollups and effectiveDays", () => {
  it("rolls up guesstimated leaves only", () => {
    expect(Object.fromEntries(computeRollups(plan))).toEqual({
      1: 3.5,
      2: 2.5,
      3: null,
      4: 1,
      5: null,
      6: null,
      7: 0,
      8: 0,
      9: 0,
      10: null,
    });
  });

  it.each([
    ["a parent's own days are dormant", [node(1, { guesstimateDays: 5 }), child(2, 1, { guesstimateDays: 3 })], 3],
    ["children 2.5, none and 1", plan, 3.5],
    ["children all none give none, not 0", [node(1, { guesstimateDays: 4 }), child(2, 1)], null],
  ])("%s", (_, nodes, expected) => {
    expect(computeRollups(nodes).get(1)).toBe(expected);
  });

  it("has no entries for an empty list", () => {
    expect(computeRollups([]).size).toBe(0);
  });

  it("ends on a cycle: a node met again while it is being summed counts as none", () => {
    const nodes = [
      node(1, { parentId: 2 }),
      node(2, { parentId: 1 }),
      child(3, 1, { guesstimateDays: 2 }),
      child(4, 2, { guesstimateDays: 3 }),
      node(5, { parentId: 5, guesstimateDays: 7 }),
    ];
    expect(Object.fromEntries(computeRollups(nodes))).toEqual({ 1: 5, 2: 3, 3: 2, 4: 3, 5: null });
  });

  const rollups = computeRollups(plan);
  const effective = effectiveDaysOf(plan, rollups);
  it.each([
    ["a parent takes its rollup", 1, 3.5],
    ["a parent whose children have none", 5, null],
    ["a leaf takes its own days", 2, 2.5],
    ["an unguesstimated leaf", 3, null],
  ])("effectiveDays: %s", (_, id, expected) => {
    const target = plan.find((n) => n.id === id) as ClientNode;
    expect(effectiveDays(plan, rollups, target)).toBe(expected);
    expect(effective(target)).toBe(expected);
  });

  it("effectiveDays gives none for a parent missing from the rollups", () => {
    expect(effectiveDays(plan, new Map(), plan[0])).toBeNull();
    expect(effectiveDays(plan, new Map(), plan[1])).toBe(2.5);
  });
});

describe("totals and roles", () => {
  it("roleTotals counts guesstimated leaves under each of their roles, in first-met order", () => {
    const nodes = [
      node(1, { guesstimateDays: 4, roles: ["ops", "dev"] }),
      node(2, { guesstimateDays: 0, roles: ["QA"] }),
      node(3, { guesstimateDays: 2, roles: ["dev"] }),
      node(4, { roles: ["pm"] }),
      node(5, { guesstimateDays: 9, roles: ["lead"] }),
      child(6, 5, { guesstimateDays: 1, roles: ["dev"] }),
    ];
    expect([...roleTotals(nodes)]).toEqual([
      ["ops", 4],
      ["dev", 7],
      ["QA", 0],
    ]);
  });

  it("personTotals counts a leaf once per person however many roles match", () => {
    const nodes = [
      node(1, { guesstimateDays: 4, roles: ["dev", "QA"] }),
      node(2, { guesstimateDays: 1.5, roles: ["QA"] }),
      node(3, { guesstimateDays: 8, roles: ["Dev"] }),
      node(4, { guesstimateDays: 5, roles: ["dev"] }),
      child(5, 4, { roles: ["ops"] }),
    ];
    const people = [person(10, ["QA", "dev"]), person(11, ["QA"]), person(12, ["ops"]), person(13, [])];
    expect(Object.fromEntries(personTotals(nodes, people))).toEqual({ 10: 5.5, 11: 5.5 });
  });

  it.each([
    ["an empty list", [], [], [], {}],
    [
      "capitals first",
      [node(1, { roles: ["design", "Backend"] }), node(2, { roles: ["api", "design"] })],
      ["Backend", "api", "design"],
      [],
      {},
    ],
  ])("collectRoles, roleTotals, personTotals: %s", (_, nodes, roles, roleList, people) => {
    expect(collectRoles(nodes)).toEqual(roles);
    expect([...roleTotals(nodes)]).toEqual(roleList);
    expect(Object.fromEntries(personTotals(nodes, [person(1, ["api"])]))).toEqual(people);
  });

  it("collectRoles takes roles from parents and unguesstimated nodes too", () => {
    expect(collectRoles(plan)).toEqual(["QA", "api", "design", "dev", "ops"]);
  });

  it("leafTasksForRoles lists matching guesstimated leaves once each, with their paths", () => {
    expect(leafTasksForRoles(plan, ["dev", "QA", "design"])).toEqual([
      { nodeId: 2, path: ["A", "A1"], days: 2.5 },
      { nodeId: 4, path: ["A", "A2"], days: 1 },
      { nodeId: 9, path: ["C", "C1", "C1a"], days: 0 },
    ]);
    expect(leafTasksForRoles(plan, ["ops", "api"])).toEqual([]);
  });
});

describe("paths and depths", () => {
  const broken = [
    node(1, { title: "X", parentId: 2 }),
    node(2, { title: "Y", parentId: 1 }),
    node(3, { title: "Lost", parentId: 77 }),
  ];
  it.each([
    ["a grandchild", plan, 9, ["C", "C1", "C1a"], 2],
    ["a top-level node", plan, 1, ["A"], 0],
    ["an unknown id", plan, 99, [], 0],
    ["a missing parent", broken, 3, ["Lost"], 1],
    ["a cycle", broken, 1, ["Y", "X"], 2],
  ])("%s", (_, nodes, id, path, depth) => {
    expect(titlePath(nodes, id)).toEqual(path);
    expect(depthOf(nodes, id)).toBe(depth);
  });
});

describe("tiers", () => {
  const three = tiers("Epic", "Story", "Task");
  it.each([
    [0, "Epic", true],
    [1, "Story", true],
    [2, "Task", false],
    [3, null, false],
  ])("depth %i", (depth, name, children) => {
    expect(tierAt(three, depth)?.name ?? null).toBe(name);
    expect(canHaveChildren(three, depth)).toBe(children);
  });

  it.each([0, 5, 40])("no tiers: no tier and no limit at depth %i", (depth) => {
    expect(tierAt([], depth)).toBeNull();
    expect(canHaveChildren([], depth)).toBe(true);
  });
});

describe("flattenTree", () => {
  const everything = [
    [1, 0],
    [3, 1],
    [2, 1],
    [4, 1],
    [5, 0],
    [6, 1],
    [7, 0],
    [8, 1],
    [9, 2],
    [10, 2],
  ];
  it.each([
    ["nothing collapsed", [], everything],
    [
      "a collapsed node is listed without its children",
      [1, 8],
      [
        [1, 0],
        [5, 0],
        [6, 1],
        [7, 0],
        [8, 1],
      ],
    ],
    ["collapsing a leaf changes nothing", [9], everything],
  ])("%s", (_, collapsed, expected) => {
    expect(rowsOf(flattenTree(plan, new Set(collapsed)))).toEqual(expected);
  });

  it("never reaches a node whose parent is missing, or a cycle", () => {
    const nodes = [node(1), child(2, 99), node(3, { parentId: 4 }), node(4, { parentId: 3 })];
    expect(rowsOf(flattenTree(nodes, new Set()))).toEqual([[1, 0]]);
    expect(flattenTree([], new Set())).toEqual([]);
  });
});

describe("placement", () => {
  it.each([
    ["a parent whose grandchild has a date", 7, true, 2],
    ["the dated node", 8, true, 2],
    ["an undated leaf", 9, false, 0],
    ["a parent with nothing dated", 1, false, 3],
    ["an unknown id", 99, false, 0],
  ])("%s", (_, id, placed, unplaced) => {
    expect(isPlaced(plan, id)).toBe(placed);
    expect(placedIds(plan).has(id)).toBe(placed);
    expect(countUnplacedDescendants(plan, id)).toBe(unplaced);
    expect(unplacedDescendantCounts(plan).get(id) ?? 0).toBe(unplaced);
  });

  it("a parent without a date whose grandchild has one is placed", () => {
    const nodes = [node(1), child(2, 1), child(3, 2, { placedAt: "2025-03-10" }), node(4)];
    expect([1, 2, 3, 4].map((id) => isPlaced(nodes, id))).toEqual([true, true, true, false]);
    expect([...placedIds(nodes)].sort()).toEqual([1, 2, 3]);
  });

  it("counts unplaced nodes below placed ones, and ends on a cycle", () => {
    const nodes = [
      node(1, { parentId: 2 }),
      node(2, { parentId: 1, placedAt: "2025-01-01" }),
      child(3, 1),
      child(4, 3, { placedAt: "2025-01-02" }),
      child(5, 4),
    ];
    const all = [1, 2, 3, 4, 5];
    expect(all.map((id) => countUnplacedDescendants(nodes, id))).toEqual([2, 3, 1, 1, 0]);
    expect(all.map((id) => unplacedDescendantCounts(nodes).get(id))).toEqual([2, 3, 1, 1, 0]);
    expect(all.map((id) => isPlaced(nodes, id))).toEqual([true, true, true, true, false]);
  });
});

describe("dropTarget", () => {
  // A with A1 and A2, then B; P with X, Y, Z.
  const nodes = [
    node(1, { title: "A", order: 0 }),
    child(2, 1, { title: "A1", order: 0 }),
    child(3, 1, { title: "A2", order: 1 }),
    node(4, { title: "B", order: 1 }),
    node(5, { title: "P", order: 2 }),
    child(6, 5, { title: "X", order: 0 }),
    child(7, 5, { title: "Y", order: 1 }),
    child(8, 5, { title: "Z", order: 2 }),
  ];
  it.each([
    ["above the first row", 4, null, 0, { parentId: null, index: 0 }],
    ["B after A2 at depth 1", 4, 3, 1, { parentId: 1, index: 2 }],
    ["B after A2 at depth 2: A2's first child", 4, 3, 2, { parentId: 3, index: 0 }],
    ["B after A2 at depth 0: after A", 4, 3, 0, { parentId: null, index: 1 }],
    ["X after Z at Z's depth: last", 6, 8, 1, { parentId: 5, index: 2 }],
    ["Z after X at X's depth", 8, 6, 1, { parentId: 5, index: 1 }],
    ["A1 after P at depth 0: counted without A1", 2, 5, 0, { parentId: null, index: 3 }],
  ])("%s", (_, dragged, after, depth, expected) => {
    expect(dropTarget(nodes, dragged, after, depth)).toEqual(expected);
  });

  it("an empty list drops at the top level", () => {
    expect(dropTarget([], 1, null, 0)).toEqual({ parentId: null, index: 0 });
  });
});

describe.each([
  ["a plan", 11, { size: 300, shape: "plan" as const }],
  ["a random tree", 12, { size: 250 }],
  ["a random tree with cycles and missing parents", 13, { size: 250, faults: true }],
  ["another faulty tree", 14, { size: 120, faults: true, roles: ["a", "B"] }],
  ["a faulty tree with ids far apart", 15, { size: 200, faults: true, spread: true }],
])("same results as the straightforward versions: %s", (_, seed, options) => {
  const plan = generatePlan(seed, options);
  const { people } = plan;
  const nodes = "spread" in options ? renumber(plan.nodes, (id) => id * 7919 - 1e6) : plan.nodes;
  const rand = mulberry32(seed * 7);
  const allIds = [...nodes.map((n) => n.id), -5, 2.5, 123456, -1e6];
  const rollups = computeRollups(nodes);

  it("children, descendants, paths, depths and placement of every node", () => {
    for (const id of [null, ...allIds]) {
      expect(ids(childrenOf(nodes, id))).toEqual(ids(naive.childrenOf(nodes, id)));
    }
    const placed = placedIds(nodes);
    const counts = unplacedDescendantCounts(nodes);
    for (const id of allIds) {
      expect([...descendantIds(nodes, id)]).toEqual([...naive.descendantIds(nodes, id)]);
      expect(titlePath(nodes, id)).toEqual(naive.titlePath(nodes, id));
      expect(depthOf(nodes, id)).toBe(naive.depthOf(nodes, id));
      const expectPlaced = naive.isPlaced(nodes, id);
      expect(isPlaced(nodes, id)).toBe(expectPlaced);
      expect(placed.has(id)).toBe(expectPlaced);
      const expectCount = naive.countUnplacedDescendants(nodes, id);
      expect(countUnplacedDescendants(nodes, id)).toBe(expectCount);
      expect(counts.get(id) ?? 0).toBe(expectCount);
    }
  });

  it("rollups, effective days and totals", () => {
    const expected = naive.computeRollups(nodes);
    expect(new Map(rollups)).toEqual(expected);
    expect(rollups.size).toBe(expected.size);
    for (const id of allIds) {
      expect(rollups.has(id)).toBe(expected.has(id));
      expect(rollups.get(id)).toBe(expected.get(id));
    }
    const visited: [number, number | null][] = [];
    rollups.forEach((days, id, map) => {
      expect(map).toBe(rollups);
      visited.push([id, days]);
    });
    expect(visited).toEqual([...rollups]);
    expect([...rollups.keys()]).toEqual(visited.map(([id]) => id));
    expect([...rollups.values()]).toEqual(visited.map(([, days]) => days));
    const effective = effectiveDaysOf(nodes, rollups);
    for (const n of nodes) {
      const expected = naive.effectiveDays(nodes, rollups, n);
      expect(effectiveDays(nodes, rollups, n)).toBe(expected);
      expect(effective(n)).toBe(expected);
    }
    expect([...roleTotals(nodes)]).toEqual([...naive.roleTotals(nodes)]);
    expect([...personTotals(nodes, people)]).toEqual([...naive.personTotals(nodes, people)]);
    expect(collectRoles(nodes)).toEqual(naive.collectRoles(nodes));
    for (const roles of [["dev"], ["QA", "Dev", "a"], [], ["B", "nobody"]]) {
      expect(leafTasksForRoles(nodes, roles)).toEqual(naive.leafTasksForRoles(nodes, roles));
    }
  });

  it("visible rows and drop targets", () => {
    const collapsed = new Set(nodes.filter(() => rand() < 0.1).map((n) => n.id));
    const rows = flattenTree(nodes, collapsed);
    expect(rows).toEqual(naive.flattenTree(nodes, collapsed));
    const open = new Set<number>();
    expect(rowsOf(flattenTree(nodes, open))).toEqual(rowsOf(naive.flattenTree(nodes, open)));
    for (let k = 0; k < 200; k += 1) {
      const dragged = nodes[Math.floor(rand() * nodes.length)].id;
      const after = rand() < 0.05 ? null : rows[Math.floor(rand() * rows.length)].node.id;
      const depth = Math.floor(rand() * 6);
      const expected = naive.dropTarget(nodes, dragged, after, depth);
      expect(dropTarget(nodes, dragged, after, depth)).toEqual(expected);
    }
  });
});
