// What the history dialog tells of each snapshot: how the current plan differs
// from it, what it holds, and how long ago it was taken. No Vue here.

import { roleTotals } from "./tree";
import type { ClientNode, HostNode, Milestone, Person, PlanData } from "./types";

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

/** The same strings, in any order. */
function sameSet(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  if (a.every((x, i) => x === b[i])) return true;
  const sa = sortedText(a);
  const sb = sortedText(b);
  return sa.every((x, i) => x === sb[i]);
}

// What counts as a change leaves out what is no change to the user: a node's
// place among its siblings, and the order of roles and blocked ranges.
const sameNode = (saved: HostNode, now: ClientNode): boolean =>
  saved.title === now.title &&
  saved.parent_id === now.parentId &&
  saved.guesstimate_days === now.guesstimateDays &&
  saved.note === now.note &&
  saved.placed_at === now.placedAt &&
  sameSet(saved.roles, now.roles);
const sameMilestone = (saved: Milestone, now: Milestone): boolean =>
  saved.title === now.title && saved.date === now.date;
const blockTexts = (p: Person): string[] => p.blocks.map((b) => `${b.from}~${b.to}`);
const samePerson = (saved: Person, now: Person): boolean =>
  saved.name === now.name && sameSet(saved.roles, now.roles) && sameSet(blockTexts(saved), blockTexts(now));

// The current lists are shared by every card and replaced whole on a reload,
// so each is indexed by id once.
const indexes = new WeakMap<readonly { id: number }[], Map<number, unknown>>();
function byId<T extends { id: number }>(list: readonly T[]): Map<number, T> {
  let index = indexes.get(list) as Map<number, T> | undefined;
  if (!index) {
    index = new Map();
    for (const record of list) if (!index.has(record.id)) index.set(record.id, record);
    indexes.set(list, index);
  }
  return index;
}

/** Adds the added, removed and changed records of one kind, matched by id. */
function countChanges<S extends { id: number }, C extends { id: number }>(
  saved: readonly S[],
  current: readonly C[],
  same: (saved: S, now: C) => boolean,
  into: SnapshotDelta,
): void {
  const now = byId(current);
  const seen = new Set<number>();
  for (const record of saved) {
    if (seen.has(record.id)) continue;
    seen.add(record.id);
    const match = now.get(record.id);
    if (match === undefined) into.removed += 1;
    else if (!same(record, match)) into.changed += 1;
  }
  for (const id of now.keys()) if (!seen.has(id)) into.added += 1;
}

/** How the current plan differs from a snapshot's data. */
export function snapshotDelta(
  data: PlanData,
  currentNodes: readonly ClientNode[],
  currentMilestones: readonly Milestone[],
  currentPeople: readonly Person[],
  currentNote: string,
): SnapshotDelta {
  const delta: SnapshotDelta = { added: 0, removed: 0, changed: 0, noteChanged: data.note !== currentNote };
  countChanges(data.nodes, currentNodes, sameNode, delta);
  countChanges(data.milestones, currentMilestones, sameMilestone, delta);
  countChanges(data.people, currentPeople, samePerson, delta);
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
