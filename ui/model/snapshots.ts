// What the history dialog tells of each snapshot: what it holds and how long
// ago it was taken (how the current plan differs from it is counted by the
// host, which holds both). No Vue here.

import { roleTotals } from "./tree";
import type { ClientNode, PlanData } from "./types";

export interface SnapshotOverview {
  totalDays: number;
  roles: { role: string; days: number }[];
  people: string[];
  milestones: string[];
}

/** A catalog key under `snapshot.` and its count. */
export interface RelativeAge {
  key: "relativeJustNow" | "relativeMinutesAgo" | "relativeHoursAgo" | "relativeDaysAgo";
  n: number;
}

/** What a snapshot holds: its guesstimated days, by role, its people and milestones. */
export function snapshotOverview(data: PlanData, savedNodes: readonly ClientNode[]): SnapshotOverview {
  const totals = roleTotals(savedNodes);
  const parents = new Set(savedNodes.map((n) => n.parentId));
  let totalDays = 0;
  for (const n of savedNodes) if (n.guesstimateDays !== null && !parents.has(n.id)) totalDays += n.guesstimateDays;
  // A stable sort keeps equal totals in the order their roles first occur.
  const roles = [...totals].map(([role, days]) => ({ role, days })).sort((a, b) => b.days - a.days);
  const people = data.people.map((p) => p.name).sort((a, b) => a.localeCompare(b));
  const milestones = [...data.milestones]
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
    .map((m) => m.title);
  return { totalDays, roles, people, milestones };
}

/** How long ago `takenAt` was, in the largest whole unit; the future reads "just now". */
export function relativeTime(takenAt: number, now: number = Date.now()): RelativeAge {
  const minutes = Math.round((now - takenAt) / 60000);
  if (minutes < 1) return { key: "relativeJustNow", n: 0 };
  if (minutes < 60) return { key: "relativeMinutesAgo", n: minutes };
  const hours = Math.round(minutes / 60);
  if (hours < 24) return { key: "relativeHoursAgo", n: hours };
  return { key: "relativeDaysAgo", n: Math.round(hours / 24) };
}

/** Snapshots newest first (equal times keep their order), or the same reversed. */
export function orderSnapshots<T extends { takenAt: number }>(snapshots: readonly T[], oldestFirst: boolean): T[] {
  const newest = [...snapshots].sort((a, b) => b.takenAt - a.takenAt);
  return oldestFirst ? newest.reverse() : newest;
}
