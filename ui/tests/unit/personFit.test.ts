import { describe, expect, it } from "vitest";
import {
  blockedDaysInWeek,
  buildFitWeeks,
  countDaysInWeek,
  roleCapacityByWeek,
  roleDemandByWeek,
  rolesInPlay,
  summarizePersonFit,
  weekLabel,
  weekStart,
  type FitWeek,
} from "../../model/personFit";
import { computeRollups } from "../../model/tree";
import type { ClientNode, Person } from "../../model/types";
import { child, generatePlan, instant, iso, mulberry32, node, person } from "./fixtures";
import * as naive from "./reference/personFit";

const weeksFrom = (monday: string, count: number): FitWeek[] =>
  Array.from({ length: count }, (_, k) => {
    const start = instant(monday) + k * 7 * 864e5;
    return { start, label: weekLabel(start) };
  });
const grid = (
  nodes: ClientNode[],
  people: Person[],
  today: string,
  weekends = false,
): [string, number] => {
  const weeks = buildFitWeeks(nodes, computeRollups(nodes), people, instant(today), weekends);
  return [iso(weeks[0].start), weeks.length];
};

describe("weeks", () => {
  it.each([
    ["2025-03-10", "2025-03-10"],
    ["2025-03-12", "2025-03-10"],
    ["2025-03-15", "2025-03-10"],
    ["2025-03-16", "2025-03-10"],
    ["2025-03-17", "2025-03-17"],
    ["2025-01-01", "2024-12-30"],
  ])("the week of %s starts on %s", (day, monday) => {
    expect(iso(weekStart(instant(day)))).toBe(monday);
  });

  it.each([
    ["2025-03-10", "Mar 10\u2013Mar 16"],
    ["2025-03-31", "Mar 31\u2013Apr 6"],
    ["2025-12-29", "Dec 29\u2013Jan 4"],
  ])("the week of %s is labelled %s", (monday, label) => {
    expect(weekLabel(instant(monday))).toBe(label);
  });

  it.each([
    ["a span inside the week", "2025-03-11", "2025-03-14", false, 3],
    ["a span over the whole week and more", "2025-03-01", "2025-04-01", false, 7],
    ["a span that begins before the week", "2025-03-05", "2025-03-12", false, 2],
    ["a span that ends before the week", "2025-03-01", "2025-03-10", false, 0],
    ["a span that begins after the week", "2025-03-17", "2025-03-20", false, 0],
    ["an inverted span", "2025-03-14", "2025-03-11", false, 0],
    ["working days of the whole week", "2025-03-01", "2025-04-01", true, 5],
    ["working days from Friday to Tuesday", "2025-03-14", "2025-03-19", true, 1],
    ["working days of a weekend", "2025-03-15", "2025-03-17", true, 0],
    ["working days of an inverted span", "2025-03-14", "2025-03-11", true, 0],
  ])("%s", (_, from, to, working, expected) => {
    expect(countDaysInWeek(instant(from), instant(to), instant("2025-03-10"), working)).toBe(expected);
  });

  it.each([
    ["no nodes and no people: this week and three more", [], [], "2025-03-12", ["2025-03-10", 4]],
    ["today a Sunday", [], [], "2025-03-16", ["2025-03-10", 4]],
    ["a block that began three weeks ago", [], [person(1, [], [["2025-02-19", "2025-02-20"]])], "2025-03-12",
      ["2025-02-17", 7]],
    ["a block far ahead, up to the week of its last day", [], [person(1, [], [["2025-06-01", "2025-06-09"]])],
      "2025-03-12", ["2025-03-10", 14]],
    ["a block ending on a Sunday", [], [person(1, [], [["2025-04-06", "2025-04-13"]])], "2025-03-12",
      ["2025-03-10", 5]],
    ["a placed item up to the week of its last day", [node(1, { placedAt: "2025-04-04", guesstimateDays: 4 })], [],
      "2025-03-12", ["2025-03-10", 5]],
    ["a placed item ending on Sunday", [node(1, { placedAt: "2025-04-04", guesstimateDays: 3 })], [],
      "2025-03-12", ["2025-03-10", 4]],
    ["a placed item without a guesstimate takes one day", [node(1, { placedAt: "2025-04-06" })], [],
      "2025-03-12", ["2025-03-10", 4]],
    ["an earlier placed item", [node(1, { placedAt: "2025-03-01", guesstimateDays: 1 })], [], "2025-03-12",
      ["2025-02-24", 6]],
    ["a placed parent by its rollup", [node(1, { placedAt: "2025-03-12", guesstimateDays: 1 }),
      child(2, 1, { guesstimateDays: 40 })], [], "2025-03-12", ["2025-03-10", 6]],
    ["a date that cannot be read", [node(1, { placedAt: "soon", guesstimateDays: 1 })],
      [person(1, [], [["never", "later"]])], "2025-03-12", ["2025-03-10", 4]],
  ])("grid: %s", (_, nodes, people, today, expected) => {
    expect(grid(nodes, people, today)).toEqual(expected);
  });

  it("grid: a span respecting weekends reaches further", () => {
    const nodes = [node(1, { placedAt: "2025-04-04", guesstimateDays: 2 })];
    expect(grid(nodes, [], "2025-03-12", true)).toEqual(["2025-03-10", 5]);
    expect(buildFitWeeks([], new Map(), [], instant("2025-03-12"), false).map((w) => w.label)).toEqual([
      "Mar 10\u2013Mar 16", "Mar 17\u2013Mar 23", "Mar 24\u2013Mar 30", "Mar 31\u2013Apr 6",
    ]);
  });
});

describe("rolesInPlay", () => {
  it("takes every person's roles and the roles of placed, guesstimated leaves", () => {
    const nodes = [
      node(1, { placedAt: "2025-03-10", guesstimateDays: 1, roles: ["dev", "QA"] }),
      node(2, { placedAt: "2025-03-10", roles: ["nullDays"] }),
      node(3, { guesstimateDays: 1, roles: ["unplaced"] }),
      node(4, { placedAt: "2025-03-10", guesstimateDays: 1, roles: ["parent"] }),
      child(5, 4, { placedAt: "2025-03-10", guesstimateDays: 0, roles: ["dev", "Zed"] }),
    ];
    expect(rolesInPlay(nodes, [person(1, ["ops", "QA"]), person(2, ["ops"])])).toEqual(["QA", "Zed", "dev", "ops"]);
    expect(rolesInPlay([], [])).toEqual([]);
  });
});

describe("demand and capacity", () => {
  // Today Wednesday 2025-03-12; one dev blocked on 12 and 13 March; a 2.5-day dev leaf on Friday 14 March.
  const leaf = node(1, { placedAt: "2025-03-14", guesstimateDays: 2.5, roles: ["dev"] });
  const dev = person(7, ["dev"], [["2025-03-12", "2025-03-13"]]);
  const today = instant("2025-03-12");

  it.each([
    [false, [2.5, 0, 0, 0]],
    [true, [0.8333333333333334, 1.6666666666666667, 0, 0]],
  ])("the worked example, weekends respected: %s", (weekends, demand) => {
    const weeks = buildFitWeeks([leaf], computeRollups([leaf]), [dev], today, weekends);
    expect(weeks.map((w) => w.label)).toEqual([
      "Mar 10\u2013Mar 16", "Mar 17\u2013Mar 23", "Mar 24\u2013Mar 30", "Mar 31\u2013Apr 6",
    ]);
    expect(roleDemandByWeek([leaf], "dev", weeks, weekends)).toEqual(demand);
    expect(roleCapacityByWeek([dev], "dev", weeks)).toEqual([5, 7, 7, 7]);
    expect(summarizePersonFit([leaf], computeRollups([leaf]), [dev], today, weekends)).toEqual({
      unfilledRoles: [],
      overCapacityRoles: [],
    });
  });

  const weeks = weeksFrom("2025-03-10", 3);
  it.each([
    ["a 0.5-day item adds to one week only", [node(1, { placedAt: "2025-03-16", guesstimateDays: 0.5, roles: ["dev"] })],
      [0.5, 0, 0]],
    ["a 9-day item over three weeks", [node(1, { placedAt: "2025-03-14", guesstimateDays: 9, roles: ["dev"] })],
      [3, 6, 0]],
    ["each role gets a node's full load", [node(1, { placedAt: "2025-03-10", guesstimateDays: 2, roles: ["QA", "dev"] })],
      [2, 0, 0]],
    ["parents add nothing", [node(1, { placedAt: "2025-03-10", guesstimateDays: 5, roles: ["dev"] }),
      child(2, 1, { placedAt: "2025-03-17", guesstimateDays: 1, roles: ["QA"] })], [0, 0, 0]],
    ["nor do leaves without a guesstimate, a date, or the role", [node(1, { placedAt: "2025-03-10", roles: ["dev"] }),
      node(2, { guesstimateDays: 2, roles: ["dev"] }), node(3, { placedAt: "2025-03-10", guesstimateDays: 2,
        roles: ["Dev"] })], [0, 0, 0]],
  ])("demand: %s", (_, nodes, expected) => {
    expect(roleDemandByWeek(nodes, "dev", weeks, false)).toEqual(expected);
  });

  it.each([
    ["a range inside the week, both ends included", ["2025-03-12", "2025-03-13"], 2],
    ["weekend days count", ["2025-03-15", "2025-03-20"], 2],
    ["a one-day range", ["2025-03-16", "2025-03-16"], 1],
    ["a range around the whole week", ["2025-03-01", "2025-03-31"], 7],
    ["a range ending before the week", ["2025-03-01", "2025-03-09"], 0],
    ["a range whose end is before its start", ["2025-03-14", "2025-03-12"], 0],
  ])("blocked days: %s", (_, [from, to], expected) => {
    expect(blockedDaysInWeek({ from, to }, instant("2025-03-10"))).toBe(expected);
  });

  it("capacity: seven per holder less blocked days, never below 0 per person", () => {
    const people = [
      person(1, ["dev"], [["2025-03-10", "2025-03-16"]]),
      person(2, ["dev", "QA"], [["2025-03-17", "2025-03-20"], ["2025-03-18", "2025-03-21"]]),
      person(3, ["dev"], [["2025-03-18", "2025-03-25"]]),
      person(4, ["Dev"]),
    ];
    expect(roleCapacityByWeek(people, "dev", weeks)).toEqual([14, 8, 19]);
    expect(roleCapacityByWeek(people, "QA", weeks)).toEqual([7, 0, 7]);
    expect(roleCapacityByWeek(people, "ops", weeks)).toEqual([0, 0, 0]);
  });
});

describe("summarizePersonFit", () => {
  const today = instant("2025-03-12");
  const placed = (id: number, day: string, days: number, roles: string[]): ClientNode =>
    node(id, { placedAt: day, guesstimateDays: days, roles });
  const summary = (nodes: ClientNode[], people: Person[], weekends = false) =>
    summarizePersonFit(nodes, computeRollups(nodes), people, today, weekends);

  it.each([
    ["nothing at all", [], [], { unfilledRoles: [], overCapacityRoles: [] }],
    ["a role nobody holds is only unfilled", [placed(1, "2025-03-10", 30, ["QA"])], [person(1, ["dev"])],
      { unfilledRoles: ["QA"], overCapacityRoles: [] }],
    ["a role held but not needed", [], [person(1, ["ops"])], { unfilledRoles: [], overCapacityRoles: [] }],
    ["demand equal to capacity is not over", [placed(1, "2025-03-10", 7, ["dev"])], [person(1, ["dev"])],
      { unfilledRoles: [], overCapacityRoles: [] }],
    ["two weeks over out of five", [placed(1, "2025-03-10", 7, ["dev"]), placed(2, "2025-03-17", 3, ["dev"]),
      placed(3, "2025-04-07", 7, ["dev"]), placed(4, "2025-04-07", 1, ["dev"])],
    [person(1, ["dev"], [["2025-03-17", "2025-03-21"]])],
    { unfilledRoles: [], overCapacityRoles: [{ role: "dev", overWeeks: 2, totalWeeks: 5 }] }],
    ["sorted with capitals first", [placed(1, "2025-03-10", 3, ["dev", "QA", "Zed", "ops"])],
      [person(1, ["ops"], [["2025-03-10", "2025-03-16"]])],
    { unfilledRoles: ["QA", "Zed", "dev"], overCapacityRoles: [{ role: "ops", overWeeks: 1, totalWeeks: 4 }] }],
  ])("%s", (_, nodes, people, expected) => {
    expect(summary(nodes, people)).toEqual(expected);
  });
});

describe.each([
  ["a plan", 31, { size: 300, shape: "plan" as const, people: 6 }],
  ["a random tree", 32, { size: 250, daySpread: 30 }],
  ["a random tree with cycles, missing parents and odd blocks", 33, { size: 250, faults: true, people: 12 }],
  ["a crowded tree", 34, { size: 200, daySpread: 10, roles: ["x", "y"], people: 3 }],
])("same results as the straightforward versions: %s", (_, seed, options) => {
  const { nodes, people, today } = generatePlan(seed, options);
  const rollups = computeRollups(nodes);
  const roles = naive.rolesInPlay(nodes, people);

  it.each([false, true])("weekends respected: %s", (weekends) => {
    const weeks = buildFitWeeks(nodes, rollups, people, today, weekends);
    expect(weeks).toEqual(naive.buildFitWeeks(nodes, rollups, people, today, weekends));
    expect(rolesInPlay(nodes, people)).toEqual(roles);
    const rand = mulberry32(seed);
    const scattered = weeks.filter(() => rand() < 0.5).reverse();
    for (const role of [...roles, "nobody"]) {
      for (const list of [weeks, scattered]) {
        expect(roleDemandByWeek(nodes, role, list, weekends)).toEqual(naive.roleDemandByWeek(nodes, role, list, weekends));
        expect(roleCapacityByWeek(people, role, list)).toEqual(naive.roleCapacityByWeek(people, role, list));
      }
    }
    expect(summarizePersonFit(nodes, rollups, people, today, weekends)).toEqual(
      naive.summarizePersonFit(nodes, rollups, people, today, weekends),
    );
  });
});
