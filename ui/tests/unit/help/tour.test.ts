// The guided tour's example plan holds something of every part the guide
// shows, and its history is the table of contents the guide names.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { planTitleOf } from "../../../views/frame";
import { helpCategories } from "../../../model/help";

const tourPath = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..", "examples", "tour.en.json");
const tour = JSON.parse(readFileSync(tourPath, "utf8"));

interface FileNode {
  id: number;
  parent_id: number | null;
  roles: string[];
  guesstimate_days: number | null;
  placed_at: string | null;
}

describe("the tour plan", () => {
  it("has tiers, roles, guesstimates, placed nodes, milestones, people with blocks and a titled note", () => {
    const nodes: FileNode[] = tour.nodes;
    const parents = new Set(nodes.map((n) => n.parent_id));
    const leaves = nodes.filter((n) => !parents.has(n.id));
    expect(tour.tiers.map((t: { name: string }) => t.name)).toEqual(["Phase", "Feature", "Task"]);
    expect(leaves.every((n) => n.roles.length > 0 && n.guesstimate_days !== null && n.placed_at !== null)).toBe(true);
    expect(tour.milestones.map((m: { title: string }) => m.title)).toEqual(["Beta", "Launch"]);
    expect(tour.people.some((p: { blocks: unknown[] }) => p.blocks.length > 0)).toBe(true);
    expect(planTitleOf(tour.note)).toBe("Website launch");
  });

  it("has the five steps of the tour as its snapshots, the last one the plan as it opens", () => {
    const labels = tour.snapshots.map((s: { label: string }) => s.label);
    expect(labels).toEqual([
      "1 · The tree and its tiers",
      "2 · Roles and guesstimates",
      "3 · On the timeline, with milestones",
      "4 · People and their time off",
      "5 · The finished plan",
    ]);
    const last = tour.snapshots[4].data;
    for (const key of ["nodes", "milestones", "people", "tiers", "respect_weekends", "note"]) {
      expect(last[key], key).toEqual(tour[key]);
    }
    const guide = helpCategories()
      .find((c) => c.name === "Concepts")
      ?.topics.find((t) => t.heading === "The guided tour");
    expect(guide?.howToUse).toContain(labels[0]);
  });
});
