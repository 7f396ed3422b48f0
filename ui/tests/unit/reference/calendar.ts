// Straightforward versions of the calendar helpers: spans are walked day by
// day, lanes are first-fit scans, and conflicts compare every pair of siblings.

import type { ClientNode } from "../../../model/types";
import { effectiveDays, type Rollups } from "./tree";

const DAY = 864e5;

export function parseIsoDate(text: string): number {
  const [year, month, day] = text.split("-").map(Number);
  return Date.UTC(year, month - 1, day);
}

export function formatIsoDate(instant: number): string {
  return new Date(instant).toISOString().slice(0, 10);
}

export function addDays(instant: number, days: number): number {
  return instant + days * DAY;
}

export function daysBetween(a: number, b: number): number {
  return Math.round((b - a) / DAY);
}

export function isWeekend(instant: number): boolean {
  const weekday = new Date(instant).getUTCDay();
  return weekday === 0 || weekday === 6;
}

export function spanDays(days: number | null, start: number, respectWeekends: boolean): number {
  let work = days === null ? 1 : Math.max(1, Math.ceil(days));
  if (!respectWeekends) return work;
  let walked = 0;
  let day = start;
  while (work > 0) {
    walked += 1;
    if (!isWeekend(day)) work -= 1;
    day = addDays(day, 1);
  }
  return walked;
}

export function padWindow(first: number, last: number): { start: number; days: number } {
  const start = addDays(first, -3);
  return { start, days: daysBetween(start, addDays(last, 10)) };
}

export function timelineWindow(
  nodes: readonly ClientNode[],
  today: number,
  effective: (node: ClientNode) => number | null,
  milestoneDates: readonly number[] = [],
  respectWeekends = false,
): { start: number; days: number } {
  const ranges: { start: number; end: number }[] = [];
  for (const node of nodes) {
    if (node.placedAt === null) continue;
    const start = parseIsoDate(node.placedAt);
    ranges.push({ start, end: addDays(start, spanDays(effective(node), start, respectWeekends)) });
  }
  for (const date of milestoneDates) ranges.push({ start: date, end: date });
  if (ranges.length === 0) return padWindow(today, addDays(today, 30));
  let first = Math.min(...ranges.map((range) => range.start));
  let last = Math.max(...ranges.map((range) => range.end));
  if (today >= addDays(first, -14) && today <= addDays(last, 14)) {
    if (today < first) first = today;
    if (today > last) last = today;
  }
  if (daysBetween(first, last) < 30) last = addDays(first, 30);
  return padWindow(first, last);
}

export function packMilestoneLanes(
  items: readonly { id: number; offsetDays: number }[],
  pixelsPerDay: number,
  labelWidth: number,
): { id: number; lane: number }[] {
  const sorted = [...items].sort((a, b) => a.offsetDays - b.offsetDays);
  const laneEnds: number[] = [];
  const result: { id: number; lane: number }[] = [];
  for (const item of sorted) {
    const x = item.offsetDays * pixelsPerDay;
    let lane = -1;
    for (let i = 0; i < laneEnds.length; i += 1) {
      if (laneEnds[i] <= x) {
        lane = i;
        break;
      }
    }
    if (lane === -1) {
      laneEnds.push(0);
      lane = laneEnds.length - 1;
    }
    laneEnds[lane] = x + labelWidth;
    result.push({ id: item.id, lane });
  }
  return result;
}

export function rangesOverlap(aStart: number, aLength: number, bStart: number, bLength: number): boolean {
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

export function findRoleConflicts(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  respectWeekends: boolean,
): Set<number> {
  const groups = new Map<number | null, ClientNode[]>();
  for (const node of nodes) {
    if (node.placedAt === null || node.roles.length === 0) continue;
    const group = groups.get(node.parentId) ?? [];
    group.push(node);
    groups.set(node.parentId, group);
  }
  const result = new Set<number>();
  for (const group of groups.values()) {
    for (let i = 0; i < group.length; i += 1) {
      for (let j = i + 1; j < group.length; j += 1) {
        const a = group[i];
        const b = group[j];
        if (!a.roles.some((role) => b.roles.includes(role))) continue;
        const aStart = parseIsoDate(a.placedAt as string);
        const bStart = parseIsoDate(b.placedAt as string);
        const aSpan = spanDays(effectiveDays(nodes, rollups, a), aStart, respectWeekends);
        const bSpan = spanDays(effectiveDays(nodes, rollups, b), bStart, respectWeekends);
        const offset = daysBetween(aStart, bStart);
        if (rangesOverlap(0, aSpan, offset, bSpan)) {
          result.add(a.id);
          result.add(b.id);
        }
      }
    }
  }
  return result;
}
