// The outline's typed-array walk against the plain one, over random plans with
// broken links, repeated ids, ranges and every filter; and the kept document.
import { describe, expect, it } from "vitest";
import {
  buildPrintDocument,
  milestoneStages,
  normalizePrintSettings,
  PrintDocumentCache,
  PRINT_CHOICES,
} from "../../../model/print";
import type { ClientNode, Milestone, PrintSettings } from "../../../model/types";
import { generatePlan } from "../fixtures";
import * as plain from "../reference/print";

function randomPlan(seed: number): {
  nodes: ClientNode[];
  milestones: Milestone[];
  people: ReturnType<typeof generatePlan>["people"];
} {
  const plan = generatePlan(seed, { size: 70, shape: "random", faults: true, people: 4 });
  const nodes = plan.nodes.map((node, i) => {
    // Some ranged tasks (a few of them not around their likely value), and a repeated id.
    if (i % 5 === 0 && node.guesstimateDays !== null)
      return { ...node, guesstimateLowDays: node.guesstimateDays / 2, guesstimateHighDays: node.guesstimateDays * 3 };
    if (i % 17 === 0) return { ...node, guesstimateLowDays: 4, guesstimateHighDays: 1 };
    return node;
  });
  // A parent's id again, once before it and once after it in the list.
  const parent = nodes.find((node) => nodes.some((other) => other.parentId === node.id && other !== node)) ?? nodes[3];
  nodes.unshift({ ...parent, title: "before", parentId: null });
  nodes.push({ ...parent, title: "after", parentId: nodes[7].id });
  const dates = nodes
    .map((node) => node.placedAt)
    .filter((day): day is string => day !== null)
    .sort();
  const milestones: Milestone[] = [
    { id: 1, title: "mid", date: dates[Math.floor(dates.length / 2)] },
    { id: 2, title: "early", date: dates[Math.floor(dates.length / 4)] },
  ];
  return { nodes, milestones, people: plan.people };
}

describe("buildPrintDocument's walk", () => {
  it("gives the plain walk's document for every filter and listing", () => {
    for (const seed of [1, 2, 3, 4, 5, 6]) {
      const { nodes, milestones, people } = randomPlan(seed);
      const parent = nodes.find((node) => nodes.some((other) => other.parentId === node.id && other !== node));
      const role = nodes.find((node) => node.roles.length > 0)?.roles[0] ?? "dev";
      const stages = milestoneStages(milestones).map((stage) => stage.id);
      const filters: Partial<PrintSettings>[] = [];
      for (const who of [null, `r:${role}`, `p:${people[0].name}`, "p:nobody"])
        for (const stage of [null, stages[0], stages[stages.length - 1], 999])
          for (const part of [null, parent?.id ?? null, nodes[0].id, 123456]) filters.push({ who, stage, part });
      for (const rows of PRINT_CHOICES.rows)
        for (const days of PRINT_CHOICES.days)
          for (const filter of filters) {
            const settings = normalizePrintSettings({ rows, days, ...filter });
            const label = JSON.stringify({ seed, rows, days, ...filter });
            expect(buildPrintDocument(nodes, milestones, people, settings), label).toEqual(
              plain.buildPrintDocument(nodes, milestones, people, settings),
            );
          }
    }
  });
});

describe("PrintDocumentCache", () => {
  it("gives the kept document for the same lists and settings, and a new one when any of them changes", () => {
    const { nodes, milestones, people } = randomPlan(9);
    const settings = normalizePrintSettings({ who: `p:${people[0].name}` });
    const cache = new PrintDocumentCache();
    const first = cache.get(nodes, milestones, people, settings);
    expect(cache.get(nodes, milestones, people, { ...settings })).toBe(first);

    const renamed = nodes.map((node, i) => (i === 0 ? { ...node, title: "renamed" } : node));
    const changes: [string, Parameters<PrintDocumentCache["get"]>][] = [
      ["node list", [renamed, milestones, people, settings]],
      ["milestones", [nodes, [...milestones, { id: 3, title: "late", date: "2099-01-01" }], people, settings]],
      ["people", [nodes, milestones, people.map((p, i) => (i === 0 ? { ...p, roles: ["nobody"] } : p)), settings]],
      ["settings", [nodes, milestones, people, { ...settings, rows: "leaves" }]],
      ["part", [nodes, milestones, people, { ...settings, part: nodes[0].id }]],
    ];
    for (const [what, args] of changes) {
      cache.get(nodes, milestones, people, settings);
      const doc = cache.get(...args);
      expect(doc, what).not.toBe(first);
      expect(doc, what).toEqual(buildPrintDocument(...args));
    }
  });
});
