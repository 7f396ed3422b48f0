import { describe, expect, it } from "vitest";
import { toClientNode } from "../../../model/bindings";
import { orderSnapshots, relativeTime, snapshotOverview } from "../../../model/snapshots";
import { tierShortCode } from "../../../model/tree";
import type { ClientNode, HostNode, Milestone, Person, PlanData } from "../../../model/types";
import { child, node, person } from "../fixtures";

const toHost = (n: ClientNode): HostNode => ({
  id: n.id,
  parent_id: n.parentId,
  order: n.order,
  title: n.title,
  roles: n.roles,
  guesstimate_days: n.guesstimateDays,
  note: n.note,
  placed_at: n.placedAt,
});

function data(nodes: ClientNode[], milestones: Milestone[], people: Person[], note = ""): PlanData {
  return { nodes: nodes.map(toHost), milestones, people, tiers: [], respect_weekends: false, note };
}

describe("snapshotOverview", () => {
  it("sums guesstimated leaves, totals roles largest first, sorts people and milestones", () => {
    const nodes = [
      node(1, { guesstimateDays: 50 }), // a parent: its own days do not count
      child(2, 1, { roles: ["qa"], guesstimateDays: 2 }),
      child(3, 1, { roles: ["fe", "qa"], guesstimateDays: 3 }),
      child(4, 1, { roles: ["be"], guesstimateDays: 5 }),
      child(5, 1, { roles: ["ux"] }),
    ];
    const saved = data(
      nodes,
      [
        { id: 7, title: "Late", date: "2025-06-01" },
        { id: 8, title: "Early", date: "2025-02-01" },
      ],
      [person(9, [], [], "zoë"), person(10, [], [], "Ann"), person(11, [], [], "émile")],
    );
    expect(snapshotOverview(saved, saved.nodes.map(toClientNode))).toEqual({
      totalDays: 10,
      roles: [
        { role: "qa", days: 5 },
        { role: "be", days: 5 },
        { role: "fe", days: 3 },
      ],
      people: ["Ann", "émile", "zoë"],
      milestones: ["Early", "Late"],
    });
  });
});

describe("relativeTime", () => {
  const now = Date.UTC(2025, 0, 10, 12);
  it.each([
    ["20 s", 20e3, { key: "relativeJustNow", n: 0 }],
    ["30 s counts as a minute", 30e3, { key: "relativeMinutesAgo", n: 1 }],
    ["59 min", 59 * 60e3, { key: "relativeMinutesAgo", n: 59 }],
    ["60 min", 60 * 60e3, { key: "relativeHoursAgo", n: 1 }],
    ["90 min", 90 * 60e3, { key: "relativeHoursAgo", n: 2 }],
    ["23 h 29 min", (23 * 60 + 29) * 60e3, { key: "relativeHoursAgo", n: 23 }],
    ["36 h", 36 * 3600e3, { key: "relativeDaysAgo", n: 2 }],
    ["the future", -3600e3, { key: "relativeJustNow", n: 0 }],
  ])("%s", (_case, ago, expected) => {
    expect(relativeTime(now - ago, now)).toEqual(expected);
  });
});

describe("orderSnapshots", () => {
  it("puts the newest first, keeps equal times in list order, and flips", () => {
    const list = [
      { id: 1, takenAt: 10 },
      { id: 2, takenAt: 30 },
      { id: 3, takenAt: 20 },
      { id: 4, takenAt: 30 },
    ];
    expect(orderSnapshots(list, false).map((s) => s.id)).toEqual([2, 4, 3, 1]);
    expect(orderSnapshots(list, true).map((s) => s.id)).toEqual([1, 3, 4, 2]);
  });
});

describe("tierShortCode", () => {
  it.each([
    ["a short code", { name: "Epic", short: " EP ", note: "" }, "EP"],
    ["no short code: the name's first letter, upper case", { name: "epic", short: "", note: "" }, "E"],
    ["a short code of spaces", { name: " epic", short: "   ", note: "" }, "E"],
    ["a letter outside ASCII", { name: "этап", short: "", note: "" }, "Э"],
    ["no name", { name: "  ", short: "", note: "" }, ""],
  ])("%s", (_case, tier, code) => {
    expect(tierShortCode(tier)).toBe(code);
  });
});
