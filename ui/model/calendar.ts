// Day arithmetic for the timeline, the conflict warnings and person fit.
//
// Every calendar day is handled as the instant of 00:00 UTC on that day, so a
// day is always exactly DAY_MS long and no daylight-saving shift interferes.

import { NodeLookup, type Rollups } from "./tree";
import type { ClientNode } from "./types";

export const DAY_MS = 864e5;
/** Days shown before the earliest item. */
export const WINDOW_LEAD_DAYS = 3;
/** Days shown after the latest end. */
export const WINDOW_TRAIL_DAYS = 10;
/** Today is pulled into the window only when at most this far outside the items. */
export const TODAY_REACH_DAYS = 14;
/** A shorter item range is stretched to this many days from its first day. */
export const MIN_RANGE_DAYS = 30;
/**
 * The most days the timeline shows (about 2,700 years): its day columns stay
 * within the widths a browser can lay out. Items beyond are cut at its end.
 */
export const MAX_WINDOW_DAYS = 1_000_000;

/** The days shown by the timeline: `start` is the first day's instant. */
export interface TimelineWindow {
  start: number;
  days: number;
}

export interface LaneItem {
  id: number;
  /** Days from the window start. */
  offsetDays: number;
}

export interface LaneAssignment {
  id: number;
  /** 0 is the top lane. */
  lane: number;
}

/**
 * The 00:00 UTC instant of a `YYYY-MM-DD` day. Anything that is not a real
 * calendar day in that form (such as "2025-02-30" or "") gives NaN, which the
 * helpers below treat as "no date".
 */
export function parseIsoDate(text: string): number {
  if (text.length !== 10 || text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45) return NaN;
  const year = digits(text, 0, 4);
  const month = digits(text, 5, 2);
  const day = digits(text, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return NaN;
  return daysFromCivil(year, month, day) * DAY_MS;
}

/** The number written by `length` decimal digits at `from`, or -1. */
function digits(text: string, from: number, length: number): number {
  let value = 0;
  for (let i = from; i < from + length; i += 1) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

function daysInMonth(year: number, month: number): number {
  if (month !== 2) return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
  return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
}

/** Days from 1970-01-01 to the given day of the proleptic Gregorian calendar. */
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

/** The first and the last day a date can name: 0001-01-01 and 9999-12-31. */
export const FIRST_DAY = daysFromCivil(1, 1, 1) * DAY_MS;
export const LAST_DAY = daysFromCivil(9999, 12, 31) * DAY_MS;
/** The end of the calendar: the instant just after its last day. */
export const CALENDAR_END = LAST_DAY + DAY_MS;
/** Days from the first day to the end of the calendar. */
export const CALENDAR_DAYS = (CALENDAR_END - FIRST_DAY) / DAY_MS;

/** The UTC weekday of an instant: 0 Sunday to 6 Saturday (NaN for NaN). */
export function weekdayOf(instant: number): number {
  // 1970-01-01 was a Thursday.
  const weekday = (Math.floor(instant / DAY_MS) + 4) % 7;
  return weekday < 0 ? weekday + 7 : weekday;
}

/** The UTC calendar day of an instant as `YYYY-MM-DD`; "" for an invalid instant. */
export function formatIsoDate(instant: number): string {
  if (!Number.isFinite(instant)) return "";
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return "";
  return date.toISOString().slice(0, 10);
}

export function addDays(instant: number, days: number): number {
  return instant + days * DAY_MS;
}

/** Whole days from a to b (negative when b is earlier), halves rounded up. */
export function daysBetween(a: number, b: number): number {
  // Adding 0 turns the -0 that Math.round gives for (-0.5, 0] into 0.
  return Math.round((b - a) / DAY_MS) + 0;
}

/** Today's local calendar date, as the 00:00 UTC instant of that day. */
export function todayUtc(): number {
  const now = new Date();
  return daysFromCivil(now.getFullYear(), now.getMonth() + 1, now.getDate()) * DAY_MS;
}

/** Saturday or Sunday. */
export function isWeekend(instant: number): boolean {
  const weekday = weekdayOf(instant);
  return weekday === 0 || weekday === 6;
}

/**
 * Calendar days occupied from `start` by an item of `days` work days: at least
 * one. With `respectWeekends`, Saturdays and Sundays do not count as work days
 * but are spanned; weekend days at the start are included, none are added after
 * the last work day. However many days are asked for, the span ends with the
 * calendar's last day, 9999-12-31 (an item starting on it still spans one day).
 */
export function spanDays(days: number | null, start: number, respectWeekends: boolean): number {
  const work = days === null || Number.isNaN(days) ? 1 : Math.max(1, Math.ceil(days));
  const span = uncutSpanDays(work, start, respectWeekends);
  // Without a readable start, at most the whole calendar.
  const room = Number.isNaN(start) ? CALENDAR_DAYS : Math.max(1, daysBetween(start, CALENDAR_END));
  return span <= room ? span : room;
}

function uncutSpanDays(work: number, start: number, respectWeekends: boolean): number {
  if (!respectWeekends) return work;
  const weekday = weekdayOf(start);
  if (Number.isNaN(weekday)) return work;
  // Skip to the first working day, then count in weeks of five working days
  // from that week's Monday.
  const leading = weekday === 6 ? 2 : weekday === 0 ? 1 : 0;
  const fromMonday = weekday === 6 || weekday === 0 ? 0 : weekday - 1;
  const counted = work + fromMonday - 1;
  const weeks = Math.floor(counted / 5);
  const lastWeekday = counted - weeks * 5;
  return leading + weeks * 7 + lastWeekday + 1 - fromMonday;
}

/** The window from three days before `first` to ten days after `last`. */
export function padWindow(first: number, last: number): TimelineWindow {
  const start = addDays(first, -WINDOW_LEAD_DAYS);
  return { start, days: daysBetween(start, addDays(last, WINDOW_TRAIL_DAYS)) };
}

/**
 * The days the timeline shows: every placed node's span and every milestone,
 * today when it lies near them, at least MIN_RANGE_DAYS, plus padding. Nodes and
 * milestones whose date cannot be read are left out.
 */
export function timelineWindow(
  nodes: readonly ClientNode[],
  today: number,
  effectiveDaysOfNode: (node: ClientNode) => number | null,
  milestoneDates: readonly number[] = [],
  respectWeekends = false,
): TimelineWindow {
  let first = Infinity;
  let last = -Infinity;
  for (const node of nodes) {
    if (node.placedAt === null) continue;
    const start = parseIsoDate(node.placedAt);
    if (Number.isNaN(start)) continue;
    const end = addDays(start, spanDays(effectiveDaysOfNode(node), start, respectWeekends));
    if (start < first) first = start;
    if (end > last) last = end;
  }
  for (const date of milestoneDates) {
    if (Number.isNaN(date)) continue;
    if (date < first) first = date;
    if (date > last) last = date;
  }
  if (first === Infinity) return padWindow(today, addDays(today, MIN_RANGE_DAYS));
  if (today >= addDays(first, -TODAY_REACH_DAYS) && today <= addDays(last, TODAY_REACH_DAYS)) {
    if (today < first) first = today;
    if (today > last) last = today;
  }
  if (daysBetween(first, last) < MIN_RANGE_DAYS) last = addDays(first, MIN_RANGE_DAYS);
  const longest = MAX_WINDOW_DAYS - WINDOW_LEAD_DAYS - WINDOW_TRAIL_DAYS;
  if (daysBetween(first, last) > longest) last = addDays(first, longest);
  return padWindow(first, last);
}

/**
 * Stacks milestone labels into lanes: items sorted by offset (stable), each put
 * into the first lane whose previous label ends at or before its position.
 */
export function packMilestoneLanes(
  items: readonly LaneItem[],
  pixelsPerDay: number,
  labelWidth: number,
): LaneAssignment[] {
  const sorted = [...items].sort((a, b) => a.offsetDays - b.offsetDays);
  const xs = sorted.map((item) => item.offsetDays * pixelsPerDay);
  if (!(labelWidth >= 0) || !xs.every(Number.isFinite)) {
    return firstFitLanes(sorted, xs, labelWidth);
  }
  // Positions only grow and every label is equally wide, so the lane taken
  // last always ends last: busy lanes free up in the order they were taken.
  const busyLane: number[] = [];
  const busyEnd: number[] = [];
  let busyHead = 0;
  const free = new MinHeap();
  let laneCount = 0;
  return sorted.map((item, i) => {
    const x = xs[i];
    while (busyHead < busyLane.length && busyEnd[busyHead] <= x) {
      free.push(busyLane[busyHead]);
      busyHead += 1;
    }
    const lane = free.size > 0 ? free.pop() : laneCount++;
    busyLane.push(lane);
    busyEnd.push(x + labelWidth);
    return { id: item.id, lane };
  });
}

function firstFitLanes(sorted: readonly LaneItem[], xs: readonly number[], labelWidth: number): LaneAssignment[] {
  const ends: number[] = [];
  return sorted.map((item, i) => {
    const x = xs[i];
    let lane = ends.findIndex((end) => end <= x);
    if (lane < 0) lane = ends.push(0) - 1;
    ends[lane] = x + labelWidth;
    return { id: item.id, lane };
  });
}

class MinHeap {
  private readonly items: number[] = [];

  get size(): number {
    return this.items.length;
  }

  push(value: number): void {
    const items = this.items;
    let i = items.push(value) - 1;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (items[parent] <= value) break;
      items[i] = items[parent];
      i = parent;
    }
    items[i] = value;
  }

  pop(): number {
    const items = this.items;
    const top = items[0];
    const last = items.pop() as number;
    if (items.length > 0) {
      let i = 0;
      for (;;) {
        const left = 2 * i + 1;
        if (left >= items.length) break;
        const right = left + 1;
        const child = right < items.length && items[right] < items[left] ? right : left;
        if (items[child] >= last) break;
        items[i] = items[child];
        i = child;
      }
      items[i] = last;
    }
    return top;
  }
}

/** Half-open ranges [start, start + length); touching ranges do not overlap. */
export function rangesOverlap(aStart: number, aLength: number, bStart: number, bLength: number): boolean {
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

/**
 * Ids of placed nodes that share a role with a placed sibling whose busy range
 * overlaps theirs. Only siblings are compared; nodes without roles or without a
 * start never conflict.
 */
export function findRoleConflicts(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  respectWeekends: boolean,
): Set<number> {
  const conflicts = new Set<number>();
  addRoleConflicts(nodes, new NodeLookup(nodes), rollups, respectWeekends, null, conflicts);
  return conflicts;
}

/**
 * Adds to `into` the ids of the nodes at `positions` (every position when
 * null) that `findRoleConflicts` finds, counting only the roles in `roles`
 * (every role when null). The positions must hold, for each of those roles,
 * every sibling that carries it: a node is only compared with the siblings
 * among them.
 */
export function addRoleConflicts(
  nodes: readonly ClientNode[],
  lookup: NodeLookup,
  rollups: Rollups,
  respectWeekends: boolean,
  positions: ArrayLike<number> | null,
  into: Set<number>,
  roles: ReadonlySet<string> | null = null,
): void {
  const only = roles;
  const n = nodes.length;
  // One entry per placed node and distinct role: its sibling group, role and
  // busy range in day numbers [from, to).
  const group: number[] = [];
  const role: number[] = [];
  const from: number[] = [];
  const to: number[] = [];
  const owner: number[] = [];
  const roleIds = new Map<string, number>();
  const strayGroups = new Map<number, number>(); // parents missing from the list
  const count = positions === null ? n : positions.length;
  for (let k = 0; k < count; k += 1) {
    const i = positions === null ? k : positions[k];
    const node = nodes[i];
    const roles = node.roles;
    if (node.placedAt === null || roles.length === 0) continue;
    const start = parseIsoDate(node.placedAt);
    if (Number.isNaN(start)) continue; // its offset to any sibling is NaN: no overlap
    const days = lookup.childCount[i] > 0 ? (rollups.get(node.id) ?? null) : node.guesstimateDays;
    const first = start / DAY_MS;
    const end = first + spanDays(days, start, respectWeekends);
    let g = lookup.parent[i];
    if (g < 0) {
      const parentId = node.parentId as number;
      g = strayGroups.get(parentId) ?? n + 1 + strayGroups.size;
      strayGroups.set(parentId, g);
    }
    for (let r = 0; r < roles.length; r += 1) {
      if (roles.indexOf(roles[r]) !== r) continue; // listed twice
      if (only !== null && !only.has(roles[r])) continue;
      let id = roleIds.get(roles[r]);
      if (id === undefined) roleIds.set(roles[r], (id = roleIds.size));
      group.push(g);
      role.push(id);
      from.push(first);
      to.push(end);
      owner.push(i);
    }
  }

  const order = byGroupRoleAndStart(group, role, from, roleIds.size);

  const conflicts = into;
  let furthest = -Infinity;
  for (let k = 0; k < order.length; k += 1) {
    const e = order[k];
    const f = k + 1 < order.length ? order[k + 1] : -1;
    const d = k > 0 ? order[k - 1] : -1;
    if (d < 0 || group[d] !== group[e] || role[d] !== role[e]) furthest = -Infinity;
    // A range overlaps an earlier one when it starts before the furthest end so
    // far, and a later one when the next range starts before it ends.
    const overlapsNext = f >= 0 && group[f] === group[e] && role[f] === role[e] && from[f] < to[e];
    if (from[e] < furthest || overlapsNext) conflicts.add(nodes[owner[e]].id);
    if (to[e] > furthest) furthest = to[e];
  }
}

/**
 * Entry numbers ordered so that entries of one group and role lie together, by
 * start: a stable counting sort by start, then by role, then by group.
 */
function byGroupRoleAndStart(
  group: readonly number[],
  role: readonly number[],
  from: readonly number[],
  roleCount: number,
): Int32Array {
  const count = group.length;
  if (count === 0) return new Int32Array(0);
  // Group numbers are positions in the plan; the entries sought among one
  // sibling group's members need buckets for that group alone.
  let lowest = Infinity;
  let highest = -Infinity;
  let first = Infinity;
  let last = -Infinity;
  for (let e = 0; e < count; e += 1) {
    if (group[e] < lowest) lowest = group[e];
    if (group[e] > highest) highest = group[e];
    if (from[e] < first) first = from[e];
    if (from[e] > last) last = from[e];
  }
  let order: Int32Array = new Int32Array(count);
  for (let e = 0; e < count; e += 1) order[e] = e;
  const days = last - first + 1;
  if (days <= 4 * count + 1024) {
    order = countingSort(order, (e) => from[e] - first, days);
  } else {
    order.sort((a, b) => from[a] - from[b] || a - b);
  }
  order = countingSort(order, (e) => role[e], roleCount);
  return countingSort(order, (e) => group[e] - lowest, highest - lowest + 1);
}

/** `entries` stably sorted by `key`, whose values are whole numbers below `range`. */
function countingSort(entries: Int32Array, key: (entry: number) => number, range: number): Int32Array {
  const starts = new Int32Array(range + 1);
  for (let k = 0; k < entries.length; k += 1) starts[key(entries[k]) + 1] += 1;
  for (let v = 0; v < range; v += 1) starts[v + 1] += starts[v];
  const sorted = new Int32Array(entries.length);
  for (let k = 0; k < entries.length; k += 1) {
    const e = entries[k];
    sorted[starts[key(e)]++] = e;
  }
  return sorted;
}
