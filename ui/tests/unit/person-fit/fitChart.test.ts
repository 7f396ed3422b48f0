import { describe, expect, it } from "vitest";
import { createCatalogI18n, translate, type LocaleStorage } from "../../../catalogs";

import {
  buildFitChart,
  chartColumns,
  depthClassOf,
  fitScale,
  formatDays,
  levelPercent,
  rolesShown,
  weekState,
  weekColumnText,
  weekWindow,
  type FitChartColumn,
} from "../../../views/person-fit/fitChart";
import { instant, node, person } from "../fixtures";

describe("weekState", () => {
  it.each([
    [0, 0, "ok"],
    [3, 7, "ok"],
    [7, 7, "ok"],
    [7.5, 7, "over"],
    [0.5, 0, "unfillable"],
    [0, 0.5, "ok"],
  ] as const)("demand %d against capacity %d is %s", (demand, capacity, state) => {
    expect(weekState(demand, capacity)).toBe(state);
  });
});

describe("formatDays", () => {
  it.each([
    [1.25, "1.3"],
    [2.0, "2"],
    [14, "14"],
    [0, "0"],
    [2.5 / 3, "0.8"],
    [5 / 3, "1.7"],
    [0.05, "0.1"],
    [0.35, "0.4"], // 0.35 × 10 is 3.4999… in binary
    [0.1 + 0.2, "0.3"],
    [1.04, "1"],
  ])("%d reads %s", (value, text) => {
    expect(formatDays(value)).toBe(text);
  });
});

describe("the shared scale and the heights", () => {
  it("is at least 7, else the largest demand or capacity of any row", () => {
    expect(fitScale([])).toBe(7);
    expect(fitScale([{ demand: [0, 3], capacity: [0, 0] }])).toBe(7);
    expect(
      fitScale([
        { demand: [2, 9.5], capacity: [7, 7] },
        { demand: [0], capacity: [14] },
      ]),
    ).toBe(14);
  });

  it.each([
    [0, 7, 0],
    [3.5, 7, 50],
    [7, 14, 50],
    [14, 14, 100],
    [20, 14, 100],
  ])("%d on a scale of %d stands at %d percent", (value, scale, percent) => {
    expect(levelPercent(value, scale)).toBe(percent);
  });
});

describe("rows and colours", () => {
  const inPlay = ["QA", "be", "dev", "fe", "ops"];
  const people = [person(1, ["fe", "QA", "fe"], [], "Ann"), person(2, ["dev"], [], "Bo")];

  it.each([
    ["no isolation: every role in play", null, inPlay],
    ["a role alone, in play or not", { kind: "role", role: "ux" }, ["ux"]],
    ["a person's roles in their own order, once each", { kind: "person", id: 1 }, ["fe", "QA"]],
    ["a person who is gone: nothing", { kind: "person", id: 9 }, []],
  ] as const)("shows %s", (_name, selection, roles) => {
    expect(rolesShown(selection, people, inPlay)).toEqual(roles);
  });

  it.each([
    ["QA", "depth-0"],
    ["fe", "depth-3"],
    ["ops", "depth-0"],
    ["ux", "depth-0"],
  ])("colours %s by its position in play: %s", (role, depthClass) => {
    expect(depthClassOf(role, inPlay)).toBe(depthClass);
  });
});

describe("buildFitChart", () => {
  const today = instant("2025-03-12");

  it("isolating a person whose roles have no placed work gives zero rows on a scale of 7", () => {
    const people = [person(1, ["dev", "ux"], [], "Ann")];
    const nodes = [node(1, { roles: ["dev"], guesstimateDays: 3 })]; // not placed
    const chart = buildFitChart(nodes, new Map(), people, { kind: "person", id: 1 }, today, false);
    expect(chart.weeks.map((w) => w.label)).toEqual([
      "Mar 10–Mar 16",
      "Mar 17–Mar 23",
      "Mar 24–Mar 30",
      "Mar 31–Apr 6",
    ]);
    expect(chart.rows.map((r) => [r.role, r.demand, r.capacity])).toEqual([
      ["dev", [0, 0, 0, 0], [7, 7, 7, 7]],
      ["ux", [0, 0, 0, 0], [7, 7, 7, 7]],
    ]);
    expect(chart.scale).toBe(7);
  });

  it("marks a week with every holder blocked unfillable, and one nobody can fill in every week with work", () => {
    const people = [person(1, ["dev"], [["2025-03-10", "2025-03-16"]], "Ann"), person(2, ["ux"], [], "Bo")];
    const nodes = [
      node(1, { roles: ["dev"], guesstimateDays: 2, placedAt: "2025-03-11" }),
      node(2, { roles: ["dev"], guesstimateDays: 9, placedAt: "2025-03-17" }),
      node(3, { roles: ["qa"], guesstimateDays: 1, placedAt: "2025-03-24" }),
    ];
    const chart = buildFitChart(nodes, new Map(), people, null, today, false);
    expect(chart.scale).toBe(7);
    const states = chart.rows.map((row) => [
      row.role,
      row.depthClass,
      row.canFill.map((p) => p.name),
      chartColumns(row, chart.weeks, chart.scale).map((c) => c.state),
    ]);
    expect(states).toEqual([
      ["dev", "depth-0", ["Ann"], ["unfillable", "ok", "ok", "ok"]],
      ["qa", "depth-1", [], ["ok", "ok", "unfillable", "ok"]],
      ["ux", "depth-2", ["Bo"], ["ok", "ok", "ok", "ok"]],
    ]);
    // 9 days from Monday the 17th: 7 in that week, 2 in the next.
    const dev = chartColumns(chart.rows[0], chart.weeks, chart.scale);
    expect(dev.map((c) => [c.demandText, c.capacityText])).toEqual([
      ["2", "0"],
      ["7", "7"],
      ["2", "7"],
      ["0", "7"],
    ]);
    expect(dev[0]).toMatchObject({ label: "Mar 10–Mar 16", capacityLevel: 0, demandLevel: (2 / 7) * 100 });
  });

  it.each<[number, number, string[]]>([
    [1, 3, ["3", "0"]],
    [3, 9, ["0"]],
    [-2, 1, ["6"]],
    [2, 2, []],
  ])("works out only the columns from %i up to %i", (first, end, demand) => {
    const nodes = [node(1, { roles: ["dev"], guesstimateDays: 9, placedAt: "2025-03-11" })];
    const chart = buildFitChart(nodes, new Map(), [], null, today, false);
    const columns = chartColumns(chart.rows[0], chart.weeks, chart.scale, first, end);
    expect(columns.map((c) => c.demandText)).toEqual(demand);
  });

  it("puts a demand above capacity over, against a scale stretched to the largest value", () => {
    const people = [person(1, ["dev"], [["2025-03-12", "2025-03-13"]], "Ann")];
    const nodes = [node(1, { roles: ["dev"], guesstimateDays: 10, placedAt: "2025-03-10" })];
    const chart = buildFitChart(nodes, new Map(), people, { kind: "role", role: "dev" }, today, false);
    const columns = chartColumns(chart.rows[0], chart.weeks, chart.scale);
    expect(chart.scale).toBe(7);
    expect(columns.map((c) => [c.state, c.demandText, c.capacityText])).toEqual([
      ["over", "7", "5"],
      ["ok", "3", "7"],
      ["ok", "0", "7"],
      ["ok", "0", "7"],
    ]);
    const two = [person(1, ["dev"], [], "Ann"), person(2, ["dev"], [], "Bo")];
    expect(buildFitChart(nodes, new Map(), two, null, today, false).scale).toBe(14);
  });
});

describe("weekWindow", () => {
  it.each([
    ["few weeks share the width evenly", 4, 800, 0, { columnWidth: 200, first: 0, end: 4 }],
    [
      "many keep the minimum width; what is in view and two more each side",
      107,
      700,
      0,
      { columnWidth: 132, first: 0, end: 8 },
    ],
    ["scrolled ten columns on", 107, 700, 1320, { columnWidth: 132, first: 8, end: 18 }],
    ["scrolled to the end", 107, 700, 107 * 132 - 700, { columnWidth: 132, first: 99, end: 107 }],
    ["not measured yet: as if 1600 px wide", 4, 0, 0, { columnWidth: 400, first: 0, end: 4 }],
    ["not measured yet, many weeks", 107, 0, 0, { columnWidth: 132, first: 0, end: 15 }],
    ["no weeks", 0, 700, 0, { columnWidth: 132, first: 0, end: 0 }],
  ])("%s", (_name, count, width, scrollLeft, expected) => {
    expect(weekWindow(count, width, scrollLeft)).toEqual(expected);
  });
});

describe("weekColumnText", () => {
  const inLocale = (locale: string) => {
    const storage: LocaleStorage = { getItem: () => locale, setItem: () => {} };
    const i18n = createCatalogI18n(storage);
    return (path: string, named?: Record<string, unknown>, count?: number) =>
      translate(path, named as never, count, i18n);
  };
  const column = (state: FitChartColumn["state"], demand: number, capacity: number): FitChartColumn => ({
    label: "Jan 25–Jan 31",
    weekOf: "Jan 25",
    state,
    demand,
    capacity,
    demandLevel: 0,
    capacityLevel: 0,
    demandText: formatDays(demand),
    capacityText: formatDays(capacity),
  });

  it.each<[string, FitChartColumn["state"], number, number, string]>([
    ["en", "over", 8.8, 7, "backend, week of Jan 25: 8.8 days of demand, 7 days of capacity, over"],
    ["en", "ok", 1, 0.5, "backend, week of Jan 25: 1 day of demand, 0.5 days of capacity, within capacity"],
    ["en", "unfillable", 2, 0, "backend, week of Jan 25: 2 days of demand, 0 days of capacity, no one can fill it"],
    ["ru", "over", 8.8, 7, "backend, неделя с Jan 25: потребность 8.8 дн., доступно 7 дн., перегрузка"],
    ["ru", "unfillable", 1, 0, "backend, неделя с Jan 25: потребность 1 дн., доступно 0 дн., некому взять"],
  ])("%s, %s: %d against %d", (locale, state, demand, capacity, text) => {
    expect(weekColumnText("backend", column(state, demand, capacity), inLocale(locale))).toBe(text);
  });

  it("gives each column the first day of its week", () => {
    const nodes = [node(1, { roles: ["dev"], guesstimateDays: 9, placedAt: "2025-03-11" })];
    const chart = buildFitChart(nodes, new Map(), [], null, instant("2025-03-12"), false);
    const columns = chartColumns(chart.rows[0], chart.weeks, chart.scale);
    expect(columns.map((c) => [c.weekOf, c.demand, c.capacity])).toEqual([
      ["Mar 10", 6, 0],
      ["Mar 17", 3, 0],
      ["Mar 24", 0, 0],
      ["Mar 31", 0, 0],
    ]);
  });
});
