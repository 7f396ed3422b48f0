import { describe, expect, it } from "vitest";

import {
  buildPrintDocument,
  DEFAULT_PRINT_SETTINGS,
  milestoneStages,
  normalizePrintSettings,
  type PrintDocument,
  whoRoles,
} from "../../../model/print";
import type { ClientNode, Milestone, PrintSettings } from "../../../model/types";
import { child, node, person } from "../fixtures";

const settings = (fields: Partial<PrintSettings> = {}): PrintSettings => ({ ...DEFAULT_PRINT_SETTINGS, ...fields });
const BETA: Milestone = { id: 7, title: "Beta", date: "2025-03-31" };
const LAUNCH: Milestone = { id: 9, title: "Launch", date: "2025-05-15" };

/** Rows as "depth/tierDepth title [trail] shown/full" lines, for whole-document comparisons. */
function lines(doc: PrintDocument): string[] {
  return doc.rows.map((row) => {
    const trail = row.trail.length > 0 ? ` [${row.trail.join(" › ")}]` : "";
    const days = row.days === null ? "" : ` ${row.days.shown}/${row.days.full}`;
    return `${row.depth}/${row.tierDepth} ${row.node.title}${trail}${days}`;
  });
}

/**
 * Product (fe, be tasks) and Ops (one ops task). Day counts are distinct so
 * every sum shows which tasks went into it.
 */
const PLAN: ClientNode[] = [
  node(1, { title: "Product", order: 0 }),
  child(2, 1, { title: "Signup", order: 0 }),
  child(3, 2, { title: "Form", order: 0, roles: ["fe"], guesstimateDays: 3, placedAt: "2025-03-31" }),
  child(4, 2, { title: "API", order: 1, roles: ["be"], guesstimateDays: 5, placedAt: "2025-04-01" }),
  child(5, 1, { title: "Docs", order: 1, roles: ["fe", "be"], guesstimateDays: null }),
  node(6, { title: "Ops", order: 1 }),
  child(8, 6, { title: "Deploy", order: 0, roles: ["ops"], guesstimateDays: 2, placedAt: "2025-06-01" }),
];

describe("normalizePrintSettings", () => {
  it.each([
    ["nothing stored", null, DEFAULT_PRINT_SETTINGS],
    ["an empty record", {}, DEFAULT_PRINT_SETTINGS],
    [
      "stored values kept",
      { rows: "leaves", layout: "flat", density: "tight", tier: "full", days: "none", ticks: true, part: 4 },
      {
        ...DEFAULT_PRINT_SETTINGS,
        rows: "leaves",
        layout: "flat",
        density: "tight",
        tier: "full",
        days: "none",
        ticks: true,
        part: 4,
      },
    ],
    [
      "unknown choices fall back one by one",
      { rows: "some", layout: "", density: "Normal", tier: "codes", days: "leaves", who: "x:1" },
      { ...DEFAULT_PRINT_SETTINGS, days: "leaves", who: "x:1" },
    ],
  ])("%s", (_, stored, expected) => {
    expect(normalizePrintSettings(stored as Partial<PrintSettings> | null)).toEqual(expected);
  });
});

describe("milestoneStages", () => {
  it("gives no stages without milestones", () => {
    expect(milestoneStages([])).toEqual([]);
  });

  it("sorts by date and closes with an open-ended stage", () => {
    expect(milestoneStages([LAUNCH, BETA])).toEqual([
      { id: 7, from: null, to: "2025-03-31", label: "→ Beta" },
      { id: 9, from: "2025-03-31", to: "2025-05-15", label: "Beta → Launch" },
      { id: -9, from: "2025-05-15", to: null, label: "Launch → …" },
    ]);
  });

  it.each([
    // stage id, tasks in it: the first stage takes its milestone's own day
    [7, ["Form"]],
    [9, ["API"]],
    [-9, ["Deploy"]],
  ])("stage %d holds %j", (stage, titles) => {
    const doc = buildPrintDocument(PLAN, [BETA, LAUNCH], [], settings({ rows: "leaves", stage }));
    expect(doc.rows.map((row) => row.node.title)).toEqual(titles);
  });
});

describe("whoRoles", () => {
  const people = [person(1, ["fe", "qa"], [], "Ann"), person(2, ["be"], [], "Ann"), person(3, [], [], "Bo")];
  it.each([
    [null, null],
    ["r:fe", ["fe"]],
    ["r:", [""]],
    ["p:Ann", ["fe", "qa"]],
    ["p:Bo", []],
    ["p:ann", []],
    ["fe", null],
  ])("%j → %j", (who, expected) => {
    expect(whoRoles(who, people)).toEqual(expected);
  });
});

describe("buildPrintDocument", () => {
  it("prints nothing but a zero total for an empty plan", () => {
    expect(buildPrintDocument([], [], [], settings())).toEqual({
      rows: [],
      milestones: [],
      total: { shown: 0, full: 0 },
      undatedOmitted: 0,
      filtered: false,
      part: null,
      stage: null,
      whoRoles: null,
    });
  });

  it("lists every level in sibling order with rollups, and milestones by date", () => {
    const reordered = PLAN.map((n) => (n.id === 1 ? { ...n, order: 2 } : n));
    const doc = buildPrintDocument(reordered, [LAUNCH, BETA], [], settings());
    expect(lines(doc)).toEqual([
      "0/0 Ops 2/2",
      "1/1 Deploy 2/2",
      "0/0 Product 8/8",
      "1/1 Signup 8/8",
      "2/2 Form 3/3",
      "2/2 API 5/5",
      "1/1 Docs",
    ]);
    expect(doc.milestones).toEqual([BETA, LAUNCH]);
    expect(doc.total).toEqual({ shown: 10, full: 10 });
    expect(buildPrintDocument(PLAN, [BETA], [], settings({ milestones: false })).milestones).toEqual([]);
  });

  it("counts undated tasks as omitted under a stage and totals only the stage", () => {
    const doc = buildPrintDocument(PLAN, [BETA, LAUNCH], [], settings({ stage: 9 }));
    expect(doc.filtered).toBe(true);
    expect(doc.stage?.label).toBe("Beta → Launch");
    expect(lines(doc)).toEqual(["0/0 Product 5/8", "1/1 Signup 5/8", "2/2 API 5/5"]);
    expect(doc.undatedOmitted).toBe(1);
    expect(doc.total).toEqual({ shown: 5, full: 10 });
  });

  it("filters by role: parents show the match's days of their rollup, unmatched parents drop out", () => {
    const all = buildPrintDocument(PLAN, [], [], settings({ who: "r:be" }));
    expect(lines(all)).toEqual(["0/0 Product 5/8", "1/1 Signup 5/8", "2/2 API 5/5", "1/1 Docs"]);
    expect(all.total).toEqual({ shown: 5, full: 10 });
    expect(all.undatedOmitted).toBe(0);

    const leaves = buildPrintDocument(PLAN, [], [], settings({ who: "r:ops", rows: "leaves" }));
    expect(lines(leaves)).toEqual(["0/1 Deploy [Ops] 2/2"]);
  });

  it("filters by a person's roles, and a person who is gone matches nothing", () => {
    const people = [person(1, ["ops", "fe"], [], "Ann")];
    const ann = buildPrintDocument(PLAN, [], people, settings({ who: "p:Ann", rows: "leaves" }));
    expect(lines(ann)).toEqual(["0/2 Form [Product › Signup] 3/3", "0/1 Docs [Product]", "0/1 Deploy [Ops] 2/2"]);
    const gone = buildPrintDocument(PLAN, [], people, settings({ who: "p:Bo" }));
    expect(gone.rows).toEqual([]);
    expect(gone.total).toEqual({ shown: 0, full: 10 });
  });

  it.each([
    ["none", ["0/0 Product", "1/1 Signup", "2/2 Form", "2/2 API", "1/1 Docs", "0/0 Ops", "1/1 Deploy"]],
    ["leaves", ["0/0 Product", "1/1 Signup", "2/2 Form 3/3", "2/2 API 5/5", "1/1 Docs", "0/0 Ops", "1/1 Deploy 2/2"]],
    [
      "rollup",
      ["0/0 Product 8/8", "1/1 Signup 8/8", "2/2 Form 3/3", "2/2 API 5/5", "1/1 Docs", "0/0 Ops 2/2", "1/1 Deploy 2/2"],
    ],
  ])("days %s", (days, expected) => {
    expect(lines(buildPrintDocument(PLAN, [], [], settings({ days })))).toEqual(expected);
  });

  it("prints a task with a zero guesstimate without days", () => {
    const doc = buildPrintDocument([node(1, { guesstimateDays: 0 })], [], [], settings());
    expect(doc.rows[0].days).toBeNull();
  });

  it("prints a part from its own depth in the plan", () => {
    const doc = buildPrintDocument(PLAN, [], [], settings({ part: 2 }));
    expect(lines(doc)).toEqual(["0/1 Signup 8/8", "1/2 Form 3/3", "1/2 API 5/5"]);
    expect(doc.part?.title).toBe("Signup");
    expect(doc.total).toEqual({ shown: 8, full: 8 });
    const leaves = buildPrintDocument(PLAN, [], [], settings({ part: 2, rows: "leaves" }));
    expect(lines(leaves)).toEqual(["0/2 Form [Signup] 3/3", "0/2 API [Signup] 5/5"]);
  });

  it.each([
    ["a deleted part", { part: 99 }],
    ["a deleted milestone's stage", { stage: 8 }],
    ["the stage of a milestone that is not the last any more", { stage: -7 }],
  ])("ignores %s", (_, stale) => {
    const doc = buildPrintDocument(PLAN, [BETA, LAUNCH], [], settings(stale));
    expect(doc).toEqual(buildPrintDocument(PLAN, [BETA, LAUNCH], [], settings()));
    expect(doc.filtered).toBe(false);
  });

  it("prints a part that lost its children as that node alone", () => {
    const doc = buildPrintDocument(PLAN, [], [], settings({ part: 5, rows: "leaves" }));
    expect(lines(doc)).toEqual(["0/1 Docs"]);
  });

  it("ends on parent links that form a cycle", () => {
    const nodes = [node(1, { title: "Top" }), child(2, 3, { title: "A" }), child(3, 2, { title: "B" })];
    expect(lines(buildPrintDocument(nodes, [], [], settings()))).toEqual(["0/0 Top"]);
    expect(lines(buildPrintDocument(nodes, [], [], settings({ part: 2 })))).toEqual(["0/2 A", "1/3 B"]);
  });
});
