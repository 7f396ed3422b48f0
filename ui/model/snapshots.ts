// What the history dialog tells of each snapshot: how the current plan differs
// from it, what it holds, and how long ago it was taken. No Vue here.

import { roleTotals } from "./tree";
import type { ClientNode, Milestone, Person, PlanData } from "./types";

export interface SnapshotDelta {
  added: number;
  removed: number;
  changed: number;
  noteChanged: boolean;
}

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

const sortedText = (list: readonly string[]): string[] => [...list].sort();

// Signatures leave out what is no change to the user: a node's place among its
// siblings, and the order of roles and blocked ranges. Records are never
// changed in place, so each one's signature is worked out once.
function remembered<T extends object>(make: (record: T) => string): (record: T) => string {
  const cache = new WeakMap<T, string>();
  return (record) => {
    let signature = cache.get(record);
    if (signature === undefined) {
      signature = make(record);
      cache.set(record, signature);
    }
    return signature;
  };
}
const nodeSignature = remembered((n: ClientNode) =>
  JSON.stringify([n.title, n.parentId, sortedText(n.roles), n.guesstimateDays, n.note, n.placedAt]),
);
const milestoneSignature = remembered((m: Milestone) => JSON.stringify([m.title, m.date]));
const personSignature = remembered((p: Person) =>
  JSON.stringify([p.name, sortedText(p.roles), sortedText(p.blocks.map((b) => `${b.from}~${b.to}`))]),
);

/** Added, removed and changed records of one kind, by id. */
function countChanges<T extends { id: number }>(
  saved: readonly T[],
  current: readonly T[],
  signature: (record: T) => string,
  into: SnapshotDelta,
): void {
  const savedById = new Map<number, string>();
  for (const record of saved) savedById.set(record.id, signature(record));
  const currentIds = new Set<number>();
  for (const record of current) {
    currentIds.add(record.id);
    const before = savedById.get(record.id);
    if (before === undefined) into.added += 1;
    else if (before !== signature(record)) into.changed += 1;
  }
  for (const id of savedById.keys()) if (!currentIds.has(id)) into.removed += 1;
}

/** How the current plan differs from a snapshot's data (its nodes in the interface's form). */
export function snapshotDelta(
  data: PlanData,
  savedNodes: readonly ClientNode[],
  currentNodes: readonly ClientNode[],
  currentMilestones: readonly Milestone[],
  currentPeople: readonly Person[],
  currentNote: string,
): SnapshotDelta {
  const delta: SnapshotDelta = { added: 0, removed: 0, changed: 0, noteChanged: data.note !== currentNote };
  countChanges(savedNodes, currentNodes, nodeSignature, delta);
  countChanges(data.milestones, currentMilestones, milestoneSignature, delta);
  countChanges(data.people, currentPeople, personSignature, delta);
  return delta;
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
