import { afterEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  daysBetween,
  findRoleConflicts,
  formatIsoDate,
  isWeekend,
  packMilestoneLanes,
  padWindow,
  parseIsoDate,
  rangesOverlap,
  spanDays,
  timelineWindow,
  todayUtc,
} from "../../model/calendar";
import { computeRollups, effectiveDaysOf } from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { child, generatePlan, instant, iso, mulberry32, node } from "./fixtures";
import * as naive from "./reference/calendar";
import * as naiveTree from "./reference/tree";

const DAY = 864e5;

describe("day strings and instants", () => {
  it.each([
    "2025-03-10",
    "2024-02-29",
    "2000-02-29",
    "1970-01-01",
    "1969-12-31",
    "0050-06-01",
    "0000-03-01",
    "9999-12-31",
  ])("%s parses to its 00:00 UTC instant and formats back", (text) => {
    const parsed = parseIsoDate(text);
    expect(new Date(parsed).toISOString()).toBe(`${text}T00:00:00.000Z`);
    expect(formatIsoDate(parsed)).toBe(text);
  });

  it.each([
    "2025-02-29",
    "1900-02-29",
    "2100-02-29",
    "2025-04-31",
    "2025-13-01",
    "2025-00-10",
    "2025-03-00",
    "2025-3-1",
    "2025-03-1x",
    " 2025-03-10",
    "20250310",
    "",
    "next week",
  ])("%j is not a day", (text) => {
    expect(parseIsoDate(text)).toBeNaN();
  });

  it("formats the UTC day of any instant, and nothing for an invalid one", () => {
    expect(formatIsoDate(instant("2025-03-10") + 23.9 * 36e5)).toBe("2025-03-10");
    expect(formatIsoDate(NaN)).toBe("");
  });

  it.each([
    ["2025-03-10", 1, "2025-03-11"],
    ["2025-03-10", -10, "2025-02-28"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2025-03-29", 2, "2025-03-31"],
    ["2025-12-31", 0, "2025-12-31"],
  ])("addDays(%s, %i) is %s", (from, days, expected) => {
    expect(iso(addDays(instant(from), days))).toBe(expected);
  });

  it.each([
    [0, 10 * DAY, 10],
    [10 * DAY, 0, -10],
    [0, 1.5 * DAY, 2],
    [0, -1.5 * DAY, -1],
    [0, -0.4 * DAY, 0],
    [0, 0, 0],
  ])("daysBetween(%d, %d) is %d", (a, b, expected) => {
    expect(daysBetween(a, b)).toBe(expected);
  });

  it.each([
    ["2025-03-10", false],
    ["2025-03-11", false],
    ["2025-03-12", false],
    ["2025-03-13", false],
    ["2025-03-14", false],
    ["2025-03-15", true],
    ["2025-03-16", true],
  ])("isWeekend(%s) is %s", (day, weekend) => {
    expect(isWeekend(instant(day))).toBe(weekend);
  });
});

describe("todayUtc", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    vi.useRealTimers();
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    ["Pacific/Kiritimati", "2025-03-01T12:00:00Z", "2025-03-02"],
    ["America/Los_Angeles", "2025-03-01T05:00:00Z", "2025-02-28"],
    ["UTC", "2025-03-01T23:59:00Z", "2025-03-01"],
  ])("in %s at %s it is %s", (timeZone, now, day) => {
    process.env.TZ = timeZone;
    vi.useFakeTimers();
    vi.setSystemTime(new Date(now));
    expect(todayUtc()).toBe(instant(day));
  });
});

describe("spanDays", () => {
  it.each([
    [null, 1],
    [0, 1],
    [0.5, 1],
    [-3, 1],
    [2.5, 3],
    [5, 5],
  ])("%s days without weekends span %i", (days, span) => {
    expect(spanDays(days, instant("2025-03-14"), false)).toBe(span);
  });

  it.each([
    [5, "2025-03-13", 7],
    [7, "2025-03-10", 9],
    [6, "2025-03-10", 8],
    [1, "2025-03-15", 3],
    [2, "2025-03-14", 4],
    [1, "2025-03-16", 2],
    [5, "2025-03-10", 5],
    [10, "2025-03-10", 12],
    [null, "2025-03-14", 1],
    [2.5, "2025-03-14", 5],
  ])("with weekends, %s days from %s span %i", (days, start, span) => {
    expect(spanDays(days, instant(start), true)).toBe(span);
  });
});

describe("spans and windows at the ends of the calendar", () => {
  const lastDay = (days: number | null, start: string, weekends: boolean): string =>
    iso(instant(start) + (spanDays(days, instant(start), weekends) - 1) * DAY);

  it.each<[number | null, string, boolean, string]>([
    [1e308, "2026-01-05", false, "9999-12-31"],
    [1e308, "2026-01-05", true, "9999-12-31"],
    [Number.MAX_VALUE, "0001-01-01", false, "9999-12-31"],
    [Infinity, "2026-01-05", true, "9999-12-31"],
    [1e6, "2026-01-05", false, "4763-12-02"],
    [1e6, "2026-01-05", true, "5859-01-28"],
    [1e6, "9000-01-01", true, "9999-12-31"],
    [5, "9999-12-29", false, "9999-12-31"],
    [5, "9999-12-29", true, "9999-12-31"],
    [5, "9999-12-31", false, "9999-12-31"],
    [null, "9999-12-31", true, "9999-12-31"],
    [3, "0001-01-01", false, "0001-01-03"],
  ])("%s days from %s (weekends respected: %s) end on %s", (days, start, weekends, last) => {
    expect(lastDay(days, start, weekends)).toBe(last);
  });

  it("spans at most the whole calendar from a start that cannot be read", () => {
    expect(spanDays(1e308, NaN, true)).toBe((instant("9999-12-31") - instant("0001-01-01")) / DAY + 1);
    expect(spanDays(4, NaN, true)).toBe(4);
  });

  const own = (n: ClientNode): number | null => n.guesstimateDays;
  it.each<[string, ClientNode[], string[], string, [string, number]]>([
    [
      "a placed leaf of 1e308 days",
      [node(1, { placedAt: "2026-01-05", guesstimateDays: 1e308 })],
      [],
      "2026-01-01",
      ["2025-12-29", 1_000_000],
    ],
    [
      "milestones on the first and the last day",
      [],
      ["0001-01-01", "9999-12-31"],
      "2026-01-01",
      ["0000-12-29", 1_000_000],
    ],
    [
      "a leaf on the first day",
      [node(1, { placedAt: "0001-01-01", guesstimateDays: 2 })],
      [],
      "2026-01-01",
      ["0000-12-29", 43],
    ],
    [
      "a huge leaf on the last day",
      [node(1, { placedAt: "9999-12-31", guesstimateDays: 1e308 })],
      [],
      "2026-01-01",
      ["9999-12-28", 43],
    ],
  ])("%s gives a window of bounded days", (_name, nodes, milestones, today, expected) => {
    const window = timelineWindow(nodes, instant(today), own, milestones.map(instant));
    expect([iso(window.start), window.days]).toEqual(expected);
  });
});

describe("timeline window", () => {
  const at = (day: string, days: number | null, id = 1): ClientNode =>
    node(id, { placedAt: day, guesstimateDays: days });
  const own = (n: ClientNode): number | null => n.guesstimateDays;
  const windowOf = (w: { start: number; days: number }): [string, number] => [iso(w.start), w.days];

  it("padWindow reaches 3 days before and 10 days after", () => {
    const padded = padWindow(instant("2025-03-10"), instant("2025-03-20"));
    expect(windowOf(padded)).toEqual(["2025-03-07", 23]);
  });

  it.each([
    ["no placed node and no milestone", [node(1)], [], "2025-03-01", ["2025-02-26", 43]],
    ["one node, today within reach", [at("2025-03-10", 5)], [], "2025-03-01", ["2025-02-26", 43]],
    ["one node, today too far away", [at("2025-03-10", 5)], [], "2025-06-01", ["2025-03-07", 43]],
    ["two nodes far apart", [at("2025-03-10", 5), at("2025-05-20", 10, 2)], [], "2025-03-01", ["2025-02-26", 103]],
    ["a milestone alone, today 31 days before", [], ["2025-04-01"], "2025-03-01", ["2025-03-29", 43]],
    ["today 14 days after the last end", [at("2025-03-10", 50)], [], "2025-05-13", ["2025-03-07", 77]],
    ["today 15 days after the last end", [at("2025-03-10", 50)], [], "2025-05-14", ["2025-03-07", 63]],
    [
      "a date that cannot be read is left out",
      [at("2025-3-10", 5), at("2025-04-10", 1, 2)],
      [],
      "2025-01-01",
      ["2025-04-07", 43],
    ],
  ])("%s", (_, nodes, milestones, today, expected) => {
    const dates = milestones.map(instant);
    expect(windowOf(timelineWindow(nodes, instant(today), own, dates))).toEqual(expected);
  });

  it("measures placed parents with the given effective days, and can respect weekends", () => {
    const nodes = [at("2025-03-14", 2), child(2, 1, { guesstimateDays: 40 })];
    const effective = effectiveDaysOf(nodes, computeRollups(nodes));
    const today = instant("2025-01-01");
    expect(windowOf(timelineWindow(nodes, today, effective))).toEqual(["2025-03-11", 53]);
    expect(windowOf(timelineWindow(nodes, today, own, [], true))).toEqual(["2025-03-11", 43]);
    expect(windowOf(timelineWindow(nodes, today, effective, [], true))).toEqual(["2025-03-11", 69]);
  });
});

describe("packMilestoneLanes", () => {
  const lanes = (offsets: number[]): [number, number][] =>
    packMilestoneLanes(
      offsets.map((offsetDays, id) => ({ id, offsetDays })),
      30,
      130,
    ).map((a) => [a.id, a.lane]);

  it.each([
    [
      "offsets 0, 2 and 5",
      [0, 2, 5],
      [
        [0, 0],
        [1, 1],
        [2, 0],
      ],
    ],
    [
      "sorted by offset, equal offsets in given order",
      [9, 0, 0, 4],
      [
        [1, 0],
        [2, 1],
        [3, 2],
        [0, 0],
      ],
    ],
    [
      "a label ending where the next starts shares its lane",
      [0, 130 / 30],
      [
        [0, 0],
        [1, 0],
      ],
    ],
    [
      "the first free lane from the top",
      [0, 1, 2, 6, 6.5, 7],
      [
        [0, 0],
        [1, 1],
        [2, 2],
        [3, 0],
        [4, 1],
        [5, 2],
      ],
    ],
    ["nothing", [], []],
  ])("%s", (_, offsets, expected) => {
    expect(lanes(offsets)).toEqual(expected);
  });

  it("matches first-fit for other widths and scales", () => {
    const rand = mulberry32(5);
    for (let k = 0; k < 200; k += 1) {
      const items = Array.from({ length: Math.floor(rand() * 30) }, (_, id) => ({
        id,
        offsetDays: Math.floor(rand() * 40) - 5,
      }));
      const px = [1, 7.5, 30][k % 3];
      const width = [0, 45, 130, 400, -10][k % 5];
      const expected = naive.packMilestoneLanes(items, px, width);
      expect(packMilestoneLanes(items, px, width)).toEqual(expected);
    }
  });
});

describe("rangesOverlap", () => {
  it.each([
    [0, 3, 3, 2, false],
    [0, 3, 2, 2, true],
    [3, 2, 0, 3, false],
    [2, 2, 0, 3, true],
    [0, 1, 0, 1, true],
    [0, 10, 4, 1, true],
  ])("(%i, %i, %i, %i) is %s", (aStart, aLength, bStart, bLength, expected) => {
    expect(rangesOverlap(aStart, aLength, bStart, bLength)).toBe(expected);
  });
});

describe("findRoleConflicts", () => {
  // [id, start, days, roles (default dev), parent (default 100)]
  type Task = [number, string | null, number | null, string[]?, (number | null)?];
  const build = ([id, placedAt, days, roles = ["dev"], parentId = 100]: Task): ClientNode =>
    node(id, { parentId, placedAt, guesstimateDays: days, roles });
  const conflicts = (nodes: ClientNode[], weekends = false): number[] =>
    [...findRoleConflicts(nodes, computeRollups(nodes), weekends)].sort((a, b) => a - b);

  it.each<[string, Task[], boolean, number[]]>([
    [
      "nothing placed",
      [
        [1, null, 3],
        [2, null, 3],
      ],
      false,
      [],
    ],
    [
      "Monday 3 days and Wednesday 1 day overlap",
      [
        [1, "2025-03-10", 3],
        [2, "2025-03-12", 1],
      ],
      false,
      [1, 2],
    ],
    [
      "moving the second to Thursday ends it",
      [
        [1, "2025-03-10", 3],
        [2, "2025-03-13", 1],
      ],
      false,
      [],
    ],
    [
      "Friday 2 days and Monday overlap with weekends respected",
      [
        [1, "2025-03-14", 2],
        [2, "2025-03-17", 1],
      ],
      true,
      [1, 2],
    ],
    [
      "but not without",
      [
        [1, "2025-03-14", 2],
        [2, "2025-03-17", 1],
      ],
      false,
      [],
    ],
    [
      "the later node reaching back",
      [
        [1, "2025-03-12", 1],
        [2, "2025-03-10", 3],
      ],
      false,
      [1, 2],
    ],
    [
      "same start, no guesstimates: one day each",
      [
        [1, "2025-03-10", null],
        [2, "2025-03-10", null],
      ],
      false,
      [1, 2],
    ],
    [
      "different roles",
      [
        [1, "2025-03-10", 3],
        [2, "2025-03-10", 3, ["Dev"]],
      ],
      false,
      [],
    ],
    [
      "one shared role among others",
      [
        [1, "2025-03-10", 3, ["QA", "ops"]],
        [2, "2025-03-10", 3, ["dev", "ops"]],
      ],
      false,
      [1, 2],
    ],
    [
      "different parents",
      [
        [1, "2025-03-10", 3],
        [2, "2025-03-10", 3, ["dev"], 101],
      ],
      false,
      [],
    ],
    [
      "an unplaced node",
      [
        [1, "2025-03-10", 3],
        [2, null, 3],
      ],
      false,
      [],
    ],
    [
      "a node without roles",
      [
        [1, "2025-03-10", 3],
        [2, "2025-03-10", 3, []],
      ],
      false,
      [],
    ],
    [
      "a node whose date cannot be read",
      [
        [1, "2025-03-10", 3],
        [2, "03/10/2025", 3],
      ],
      false,
      [],
    ],
    ["a node listing its role twice does not conflict with itself", [[1, "2025-03-10", 3, ["dev", "dev"]]], false, []],
    [
      "only the overlapping ones of three",
      [
        [1, "2025-03-10", 2],
        [2, "2025-03-11", 1],
        [3, "2025-03-12", 4],
      ],
      false,
      [1, 2],
    ],
    [
      "top-level nodes form one group",
      [
        [1, "2025-03-10", 2, ["dev"], null],
        [2, "2025-03-11", 1, ["dev"], null],
      ],
      false,
      [1, 2],
    ],
    [
      "siblings under a missing parent form one group",
      [
        [1, "2025-03-10", 2, ["dev"], 77],
        [2, "2025-03-11", 1, ["dev"], 77],
      ],
      false,
      [1, 2],
    ],
    [
      "but not with those under another missing parent",
      [
        [1, "2025-03-10", 2, ["dev"], 77],
        [2, "2025-03-11", 1, ["dev"], 78],
      ],
      false,
      [],
    ],
  ])("%s", (_, tasks, weekends, expected) => {
    expect(conflicts([node(100), node(101), ...tasks.map(build)], weekends)).toEqual(expected);
  });

  it("finds nothing in an empty list", () => {
    expect(findRoleConflicts([], new Map(), true).size).toBe(0);
  });

  it("measures a placed parent by its rollup and never compares it with its children", () => {
    const nodes = [
      node(1, { placedAt: "2025-03-10", roles: ["dev"], guesstimateDays: 1 }),
      child(2, 1, { placedAt: "2025-03-10", roles: ["dev"], guesstimateDays: 4 }),
      child(3, 1, { guesstimateDays: 4 }),
      node(4, { placedAt: "2025-03-17", roles: ["dev"], guesstimateDays: 1 }),
    ];
    expect(conflicts(nodes)).toEqual([1, 4]);
  });
});

describe.each([
  ["a plan", 21, { size: 300, shape: "plan" as const, daySpread: 40 }],
  ["a random tree", 22, { size: 250, daySpread: 20 }],
  ["a random tree with cycles and missing parents", 23, { size: 250, faults: true, daySpread: 60 }],
  ["a crowded tree", 24, { size: 200, daySpread: 6, roles: ["x", "y"] }],
  ["dates centuries apart", 25, { size: 250, daySpread: 200_000, roles: ["x"] }],
])("same results as the straightforward versions: %s", (_, seed, options) => {
  const { nodes, milestoneDates, today } = generatePlan(seed, options);
  const rollups = computeRollups(nodes);

  it.each([false, true])("conflicts and the window, weekends respected: %s", (weekends) => {
    const expected = naive.findRoleConflicts(nodes, rollups, weekends);
    expect(findRoleConflicts(nodes, rollups, weekends)).toEqual(expected);
    const slow = (n: ClientNode): number | null => naiveTree.effectiveDays(nodes, rollups, n);
    const fast = effectiveDaysOf(nodes, rollups);
    expect(timelineWindow(nodes, today, fast, milestoneDates, weekends)).toEqual(
      naive.timelineWindow(nodes, today, slow, milestoneDates, weekends),
    );
  });

  it("spans from every weekday", () => {
    const rand = mulberry32(seed);
    for (let k = 0; k < 500; k += 1) {
      const start = instant("2025-03-01") + Math.floor(rand() * 30) * DAY;
      const days = rand() < 0.1 ? null : Math.round(rand() * 400 - 20) / 10;
      expect(spanDays(days, start, true)).toBe(naive.spanDays(days, start, true));
      expect(spanDays(days, start, false)).toBe(naive.spanDays(days, start, false));
      expect(formatIsoDate(start)).toBe(naive.formatIsoDate(start));
      expect(parseIsoDate(iso(start))).toBe(naive.parseIsoDate(iso(start)));
    }
  });
});
