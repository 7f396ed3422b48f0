import { describe, expect, it } from "vitest";
import {
  blockedDaysInWeek,
  buildFitWeeks,
  countDaysInWeek,
  roleCapacityByWeek,
  roleDemandByWeek,
  roleDemandsByWeek,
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

const placed = (id: number, day: string | null, days: number | null, roles = ["dev"]) =>
  node(id, { placedAt: day, guesstimateDays: days, roles });
const blocked = (from: string, to: string, roles: string[] = []): Person => person(1, roles, [[from, to]]);
const weeksFrom = (monday: string, count: number): FitWeek[] =>
  Array.from({ length: count }, (_, k) => {
    const start = instant(monday) + k * 7 * 864e5;
    return { start, label: weekLabel(start) };
  });
const FOUR_WEEKS = ["Mar 10\u2013Mar 16", "Mar 17\u2013Mar 23", "Mar 24\u2013Mar 30", "Mar 31\u2013Apr 6"];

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

  // In the week of Monday 2025-03-10.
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
    ["an unreadable start", "?", "2025-03-14", false, 0],
    ["working days to an unreadable end", "2025-03-11", "?", true, 0],
  ])("%s", (_, from, to, working, expected) => {
    const week = instant("2025-03-10");
    expect(countDaysInWeek(instant(from), instant(to), week, working)).toBe(expected);
  });

  it.each<[string, ClientNode[], Person[], string, boolean, [string, number]]>([
    ["no nodes and no people: this week and three more", [], [], "2025-03-12", false, ["2025-03-10", 4]],
    ["today a Sunday", [], [], "2025-03-16", false, ["2025-03-10", 4]],
    [
      "a block that began three weeks ago",
      [],
      [blocked("2025-02-19", "2025-02-20")],
      "2025-03-12",
      false,
      ["2025-02-17", 7],
    ],
    [
      "a block far ahead, up to the week of its last day",
      [],
      [blocked("2025-06-01", "2025-06-09")],
      "2025-03-12",
      false,
      ["2025-03-10", 14],
    ],
    ["a block ending on a Sunday", [], [blocked("2025-04-06", "2025-04-13")], "2025-03-12", false, ["2025-03-10", 5]],
    [
      "a placed item, up to the week of its last day",
      [placed(1, "2025-04-04", 4)],
      [],
      "2025-03-12",
      false,
      ["2025-03-10", 5],
    ],
    ["a placed item ending on a Sunday", [placed(1, "2025-04-04", 3)], [], "2025-03-12", false, ["2025-03-10", 4]],
    ["the same item respecting weekends", [placed(1, "2025-04-04", 3)], [], "2025-03-12", true, ["2025-03-10", 5]],
    [
      "a placed item without a guesstimate takes one day",
      [placed(1, "2025-04-07", null)],
      [],
      "2025-03-12",
      false,
      ["2025-03-10", 5],
    ],
    ["an earlier placed item", [placed(1, "2025-03-01", 1)], [], "2025-03-12", false, ["2025-02-24", 6]],
    [
      "a placed parent, by its rollup",
      [placed(1, "2025-03-12", 1), child(2, 1, { guesstimateDays: 40 })],
      [],
      "2025-03-12",
      false,
      ["2025-03-10", 6],
    ],
    [
      "dates that cannot be read",
      [placed(1, "soon", 1)],
      [blocked("never", "later")],
      "2025-03-12",
      false,
      ["2025-03-10", 4],
    ],
  ])("grid: %s", (_, nodes, people, today, weekends, [first, count]) => {
    const weeks = buildFitWeeks(nodes, computeRollups(nodes), people, instant(today), weekends);
    expect([iso(weeks[0].start), weeks.length]).toEqual([first, count]);
    expect(weeks.map((w) => w.label).slice(0, 4)).toEqual(weeksFrom(first, 4).map((w) => w.label));
  });
});

describe("extreme spans and dates", () => {
  // Today is in the week of 2025-03-10; the grid reaches twenty years either way.
  const today = instant("2025-03-12");
  const huge = (days: number) => [placed(1, "2025-03-10", days)];
  const hugeParent = [placed(1, "2025-03-10", null), child(2, 1, { guesstimateDays: 1e308, roles: ["dev"] })];

  it.each<[string, ClientNode[], Person[], boolean, [string, string, number]]>([
    ["a leaf of 1e308 days", huge(1e308), [], false, ["2025-03-10", "2045-03-06", 1044]],
    ["a leaf of 1e308 days, weekends respected", huge(1e308), [], true, ["2025-03-10", "2045-03-06", 1044]],
    ["a leaf of 1e6 days", huge(1e6), [], false, ["2025-03-10", "2045-03-06", 1044]],
    ["a parent whose rollup is 1e308 days", hugeParent, [], false, ["2025-03-10", "2045-03-06", 1044]],
    ["a leaf placed on the last day", [placed(1, "9999-12-31", 1e308)], [], false, ["2025-03-10", "2045-03-06", 1044]],
    [
      "a block from the first day",
      [],
      [blocked("0001-01-01", "0001-01-02")],
      false,
      ["2005-03-07", "2025-03-31", 1048],
    ],
    [
      "a block up to the last day",
      [],
      [blocked("2025-03-11", "9999-12-31")],
      false,
      ["2025-03-10", "2045-03-06", 1044],
    ],
    [
      "both ends of the calendar",
      huge(1e308),
      [blocked("0001-01-01", "9999-12-31")],
      false,
      ["2005-03-07", "2045-03-06", 2088],
    ],
  ])("grid: %s", (_, nodes, people, weekends, [first, last, count]) => {
    const weeks = buildFitWeeks(nodes, computeRollups(nodes), people, today, weekends);
    expect([iso(weeks[0].start), iso(weeks[weeks.length - 1].start), weeks.length]).toEqual([first, last, count]);
    expect(weeks.filter((w) => !Number.isFinite(w.start) || /NaN|undefined/.test(w.label))).toEqual([]);
    const demand = roleDemandByWeek(nodes, "dev", weeks, weekends);
    expect(demand.filter((value) => !(value >= 0 && value <= 7))).toEqual([]);
  });

  it.each([
    [false, 7],
    [true, 5],
  ])(
    "spreads a 1e308-day leaf one day per (working) day over the grid; weekends respected: %s",
    (weekends, perWeek) => {
      const nodes = huge(1e308);
      const weeks = buildFitWeeks(nodes, computeRollups(nodes), [], today, weekends);
      const demand = roleDemandByWeek(nodes, "dev", weeks, weekends);
      expect(new Set(demand)).toEqual(new Set([perWeek]));
      const dev = person(1, ["dev"], [["0001-01-01", "2025-03-16"]]);
      expect(summarizePersonFit(nodes, computeRollups(nodes), [dev], today, weekends)).toEqual({
        unfilledRoles: [],
        overCapacityRoles: [{ role: "dev", overWeeks: 1, totalWeeks: 2088 }],
      });
    },
  );
});

describe("rolesInPlay", () => {
  it("takes every person's roles and the roles of placed, guesstimated leaves", () => {
    const nodes = [
      placed(1, "2025-03-10", 1, ["dev", "QA"]),
      placed(2, "2025-03-10", null, ["nullDays"]),
      placed(3, null, 1, ["unplaced"]),
      placed(4, "2025-03-10", 1, ["parent"]),
      child(5, 4, { placedAt: "2025-03-10", guesstimateDays: 0, roles: ["dev", "Zed"] }),
    ];
    const people = [person(1, ["ops", "QA"]), person(2, ["ops"])];
    expect(rolesInPlay(nodes, people)).toEqual(["QA", "Zed", "dev", "ops"]);
    expect(rolesInPlay([], [])).toEqual([]);
  });
});

describe("demand and capacity", () => {
  // Today Wednesday 2025-03-12; one dev blocked on 12 and 13 March; a 2.5-day dev
  // leaf placed on Friday 14 March.
  const leaf = placed(1, "2025-03-14", 2.5);
  const dev = person(7, ["dev"], [["2025-03-12", "2025-03-13"]]);
  const today = instant("2025-03-12");

  it.each([
    [false, [2.5, 0, 0, 0]],
    [true, [0.8333333333333334, 1.6666666666666667, 0, 0]],
  ])("the worked example, weekends respected: %s", (weekends, demand) => {
    const rollups = computeRollups([leaf]);
    const weeks = buildFitWeeks([leaf], rollups, [dev], today, weekends);
    expect(weeks.map((w) => w.label)).toEqual(FOUR_WEEKS);
    expect(roleDemandByWeek([leaf], "dev", weeks, weekends)).toEqual(demand);
    expect(roleCapacityByWeek([dev], "dev", weeks)).toEqual([5, 7, 7, 7]);
    expect(summarizePersonFit([leaf], rollups, [dev], today, weekends)).toEqual({
      unfilledRoles: [],
      overCapacityRoles: [],
    });
  });

  const weeks = weeksFrom("2025-03-10", 3);
  it.each([
    ["a 0.5-day item adds to one week only", [placed(1, "2025-03-16", 0.5)], [0.5, 0, 0]],
    ["a 9-day item over two weeks", [placed(1, "2025-03-14", 9)], [3, 6, 0]],
    ["each role gets a node's full load", [placed(1, "2025-03-10", 2, ["QA", "dev"])], [2, 0, 0]],
    ["items add up", [placed(1, "2025-03-10", 2), placed(2, "2025-03-11", 1.5)], [3.5, 0, 0]],
    ["parents add nothing", [placed(1, "2025-03-10", 5), { ...placed(2, "2025-03-17", 1), parentId: 1 }], [0, 1, 0]],
    [
      "nor do leaves without a guesstimate, a date, or the role",
      [placed(1, "2025-03-10", null), placed(2, null, 2), placed(3, "2025-03-10", 2, ["Dev"])],
      [0, 0, 0],
    ],
  ])("demand: %s", (_, nodes, expected) => {
    expect(roleDemandByWeek(nodes, "dev", weeks, false)).toEqual(expected);
  });

  it.each([
    ["a range inside the week, both ends included", "2025-03-12", "2025-03-13", 2],
    ["weekend days count", "2025-03-15", "2025-03-20", 2],
    ["a one-day range", "2025-03-16", "2025-03-16", 1],
    ["a range around the whole week", "2025-03-01", "2025-03-31", 7],
    ["a range ending before the week", "2025-03-01", "2025-03-09", 0],
    ["a range whose end is before its start", "2025-03-14", "2025-03-12", 0],
    ["a range with an unreadable start", "someday", "2025-03-12", 0],
    ["a range with an unreadable end", "2025-03-12", "2025-3-14", 0],
  ])("blocked days: %s", (_, from, to, expected) => {
    expect(blockedDaysInWeek({ from, to }, instant("2025-03-10"))).toBe(expected);
  });

  it("capacity: seven per holder less blocked days, never below 0 per person", () => {
    const people = [
      person(1, ["dev"], [["2025-03-10", "2025-03-16"]]),
      person(
        2,
        ["dev", "QA"],
        [
          ["2025-03-17", "2025-03-20"],
          ["2025-03-18", "2025-03-21"],
        ],
      ),
      person(3, ["dev"], [["2025-03-18", "2025-03-25"]]),
      person(4, ["Dev"]),
      person(5, ["QA"], [["2025-03-10", "someday"]]),
    ];
    expect(roleCapacityByWeek(people, "dev", weeks)).toEqual([14, 8, 19]);
    expect(roleCapacityByWeek(people, "QA", weeks)).toEqual([14, 7, 14]);
    expect(roleCapacityByWeek(people, "ops", weeks)).toEqual([0, 0, 0]);
  });
});

describe("summarizePersonFit", () => {
  const none = { unfilledRoles: [], overCapacityRoles: [] };
  it.each([
    ["nothing at all", [], [], none],
    [
      "a role nobody holds is only unfilled",
      [placed(1, "2025-03-10", 30, ["QA"])],
      [person(1, ["dev"])],
      { unfilledRoles: ["QA"], overCapacityRoles: [] },
    ],
    ["a role held but not needed", [], [person(1, ["ops"])], none],
    ["demand equal to capacity is not over", [placed(1, "2025-03-10", 7)], [person(1, ["dev"])], none],
    [
      "two weeks over out of five",
      [placed(1, "2025-03-10", 7), placed(2, "2025-03-17", 3), placed(3, "2025-04-07", 7), placed(4, "2025-04-07", 1)],
      [blocked("2025-03-17", "2025-03-21", ["dev"])],
      { unfilledRoles: [], overCapacityRoles: [{ role: "dev", overWeeks: 2, totalWeeks: 5 }] },
    ],
    [
      "capitals first",
      [placed(1, "2025-03-10", 3, ["dev", "QA", "Zed", "ops"])],
      [blocked("2025-03-10", "2025-03-16", ["ops"])],
      { unfilledRoles: ["QA", "Zed", "dev"], overCapacityRoles: [{ role: "ops", overWeeks: 1, totalWeeks: 4 }] },
    ],
  ])("%s", (_, nodes, people, expected) => {
    const today = instant("2025-03-12");
    expect(summarizePersonFit(nodes, computeRollups(nodes), people, today, false)).toEqual(expected);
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
        const demand = naive.roleDemandByWeek(nodes, role, list, weekends);
        expect(roleDemandByWeek(nodes, role, list, weekends)).toEqual(demand);
        const capacity = naive.roleCapacityByWeek(people, role, list);
        expect(roleCapacityByWeek(people, role, list)).toEqual(capacity);
      }
    }
    // Several roles in one pass, one asked for twice and one nobody needs.
    const asked = [...roles.slice(0, 3), "nobody", ...roles.slice(0, 1)];
    expect(roleDemandsByWeek(nodes, asked, weeks, weekends)).toEqual(
      asked.map((role) => naive.roleDemandByWeek(nodes, role, weeks, weekends)),
    );
    expect(summarizePersonFit(nodes, rollups, people, today, weekends)).toEqual(
      naive.summarizePersonFit(nodes, rollups, people, today, weekends),
    );
  });
});
