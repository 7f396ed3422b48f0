// Person fit: week by week, does the placed work per role fit the people who
// can do it?
//
// Demand comes from placed, guesstimated leaves; capacity from each person's
// roles and blocked days. The chart and the overview summary both come from
// these functions, so they always agree.

import {
  DAY_MS,
  addDays,
  daysBetween,
  isWeekend,
  parseIsoDate,
  spanDays,
} from "./calendar";
import { effectiveDaysOf, type Rollups } from "./tree";
import type { ClientNode, DateRange, Person } from "./types";

/** Days in a week bucket, and what one person can give in one week. */
export const WEEK_DAYS = 7;
/** The grid never has fewer weeks than this. */
export const MIN_FIT_WEEKS = 4;

/** A week bucket: `start` is its Monday. */
export interface FitWeek {
  start: number;
  label: string;
}

export interface OverCapacityRole {
  role: string;
  /** Weeks whose demand exceeds the capacity. */
  overWeeks: number;
  totalWeeks: number;
}

export interface FitSummary {
  /** Roles needed by placed work that nobody holds. */
  unfilledRoles: string[];
  overCapacityRoles: OverCapacityRole[];
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const WEEK_MS = WEEK_DAYS * DAY_MS;

/** The Monday on or before the day. */
export function weekStart(date: number): number {
  const weekday = new Date(date).getUTCDay();
  return addDays(date, weekday === 0 ? -6 : -(weekday - 1));
}

/** "Mar 10–Mar 16": Monday and Sunday, in English, read in UTC. */
export function weekLabel(start: number): string {
  return `${monthDay(start)}\u2013${monthDay(addDays(start, 6))}`;
}

function monthDay(instant: number): string {
  const date = new Date(instant);
  return `${MONTHS[date.getUTCMonth()]} ${date.getUTCDate()}`;
}

/**
 * Days of the span [from, to) that fall into the week starting `start`; with
 * `workingOnly`, Saturdays and Sundays are not counted.
 */
export function countDaysInWeek(
  from: number,
  to: number,
  start: number,
  workingOnly: boolean,
): number {
  const lower = Math.max(from, start);
  const upper = Math.min(to, start + WEEK_MS);
  if (!workingOnly) {
    const days = daysBetween(lower, upper);
    return days > 0 ? days : 0;
  }
  let count = 0;
  for (let day = lower; day < upper; day = addDays(day, 1)) {
    if (!isWeekend(day)) count += 1;
  }
  return count;
}

/**
 * The week grid: the current week and the three after it, stretched back to the
 * Monday of the earliest placed node or blocked day and forward to cover the
 * last day of every placed node and blocked range.
 */
export function buildFitWeeks(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitWeek[] {
  const effective = effectiveDaysOf(nodes, rollups);
  let rangeStart = weekStart(today);
  let rangeEnd = addDays(rangeStart, MIN_FIT_WEEKS * WEEK_DAYS);
  for (const node of nodes) {
    if (node.placedAt === null) continue;
    const start = parseIsoDate(node.placedAt);
    if (start < rangeStart) rangeStart = weekStart(start);
    const end = addDays(start, spanDays(effective(node), start, respectWeekends));
    if (end > rangeEnd) rangeEnd = end;
  }
  for (const person of people) {
    for (const block of person.blocks) {
      const from = parseIsoDate(block.from);
      const to = addDays(parseIsoDate(block.to), 1);
      if (from < rangeStart) rangeStart = weekStart(from);
      if (to > rangeEnd) rangeEnd = to;
    }
  }
  const count = Math.max(MIN_FIT_WEEKS, Math.ceil(daysBetween(rangeStart, rangeEnd) / WEEK_DAYS));
  const weeks: FitWeek[] = [];
  for (let k = 0; k < count; k += 1) {
    const start = addDays(rangeStart, WEEK_DAYS * k);
    weeks.push({ start, label: weekLabel(start) });
  }
  return weeks;
}

/**
 * Every role some person holds, plus every role of a placed, guesstimated leaf;
 * once each, in code-unit order (capitals first).
 */
export function rolesInPlay(nodes: readonly ClientNode[], people: readonly Person[]): string[] {
  const roles = new Set<string>();
  for (const person of people) for (const role of person.roles) roles.add(role);
  const parents = parentIds(nodes);
  for (const node of nodes) {
    if (!isDemandLeaf(node, parents)) continue;
    for (const role of node.roles) roles.add(role);
  }
  return [...roles].sort();
}

/**
 * Person-days of `role` needed in each week: each placed, guesstimated leaf
 * carrying it spreads its days evenly over the days (or working days) it spans.
 */
export function roleDemandByWeek(
  nodes: readonly ClientNode[],
  role: string,
  weeks: readonly FitWeek[],
  respectWeekends: boolean,
): number[] {
  const grid = new WeekGrid(weeks);
  const demand = new Array<number>(weeks.length).fill(0);
  const parents = parentIds(nodes);
  for (const node of nodes) {
    if (!isDemandLeaf(node, parents) || !node.roles.includes(role)) continue;
    grid.spread(node, respectWeekends, (k, load) => {
      demand[k] += load;
    });
  }
  return demand;
}

/** Calendar days of the blocked range (both ends included) inside the week. */
export function blockedDaysInWeek(range: DateRange, start: number): number {
  return countDaysInWeek(
    parseIsoDate(range.from),
    addDays(parseIsoDate(range.to), 1),
    start,
    false,
  );
}

/**
 * Person-days available for `role` in each week: seven per holder, less the
 * days they are blocked, never below 0 per person.
 */
export function roleCapacityByWeek(
  people: readonly Person[],
  role: string,
  weeks: readonly FitWeek[],
): number[] {
  const grid = new WeekGrid(weeks);
  const capacity = new Array<number>(weeks.length).fill(0);
  for (const person of people) {
    if (!person.roles.includes(role)) continue;
    const free = grid.freeDays(person);
    for (let k = 0; k < weeks.length; k += 1) capacity[k] += free[k];
  }
  return capacity;
}

/** Roles nobody holds, and roles whose demand exceeds capacity in some week. */
export function summarizePersonFit(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitSummary {
  const roles = rolesInPlay(nodes, people);
  const weeks = buildFitWeeks(nodes, rollups, people, today, respectWeekends);
  const grid = new WeekGrid(weeks);

  const capacity = new Map<string, Float64Array>();
  for (const person of people) {
    const free = grid.freeDays(person);
    for (const role of new Set(person.roles)) {
      let series = capacity.get(role);
      if (!series) capacity.set(role, (series = new Float64Array(weeks.length)));
      for (let k = 0; k < weeks.length; k += 1) series[k] += free[k];
    }
  }

  const demand = new Map<string, Float64Array>();
  for (const role of capacity.keys()) demand.set(role, new Float64Array(weeks.length));
  const parents = parentIds(nodes);
  for (const node of nodes) {
    if (!isDemandLeaf(node, parents)) continue;
    const series: Float64Array[] = [];
    for (const role of new Set(node.roles)) {
      const found = demand.get(role);
      if (found) series.push(found);
    }
    if (series.length === 0) continue;
    grid.spread(node, respectWeekends, (k, load) => {
      for (const s of series) s[k] += load;
    });
  }

  const summary: FitSummary = { unfilledRoles: [], overCapacityRoles: [] };
  for (const role of roles) {
    const available = capacity.get(role);
    const needed = demand.get(role);
    if (!available || !needed) {
      summary.unfilledRoles.push(role);
      continue;
    }
    let overWeeks = 0;
    for (let k = 0; k < weeks.length; k += 1) if (needed[k] > available[k]) overWeeks += 1;
    if (overWeeks > 0) summary.overCapacityRoles.push({ role, overWeeks, totalWeeks: weeks.length });
  }
  return summary;
}

/** Placed, guesstimated and a leaf: the nodes that make demand. */
function isDemandLeaf(node: ClientNode, parents: ReadonlySet<number | null>): boolean {
  return node.placedAt !== null && node.guesstimateDays !== null && !parents.has(node.id);
}

function parentIds(nodes: readonly ClientNode[]): Set<number | null> {
  const ids = new Set<number | null>();
  for (const node of nodes) ids.add(node.parentId);
  return ids;
}

/**
 * Finds the weeks a span touches. On a grid of consecutive weeks (as
 * `buildFitWeeks` makes) only the weeks around the span are looked at; any other
 * list of weeks is scanned in full.
 */
class WeekGrid {
  private readonly first: number;
  private readonly consecutive: boolean;

  constructor(private readonly weeks: readonly FitWeek[]) {
    this.first = weeks.length > 0 ? weeks[0].start : 0;
    this.consecutive = weeks.every((week, k) => week.start === this.first + k * WEEK_MS);
  }

  /** Calls `visit` for every week k that the span [from, to) may touch. */
  forWeeks(from: number, to: number, visit: (k: number, start: number) => void): void {
    let low = 0;
    let high = this.weeks.length - 1;
    if (this.consecutive) {
      // One week of margin on each side; weeks the span misses count 0 anyway.
      low = Math.max(low, Math.floor((from - this.first) / WEEK_MS) - 1);
      high = Math.min(high, Math.floor((to - this.first) / WEEK_MS) + 1);
    }
    for (let k = low; k <= high; k += 1) visit(k, this.weeks[k].start);
  }

  /** Hands each week's share of a demand leaf to `add`. */
  spread(node: ClientNode, respectWeekends: boolean, add: (k: number, load: number) => void): void {
    const start = parseIsoDate(node.placedAt as string);
    if (Number.isNaN(start)) return;
    const days = node.guesstimateDays as number;
    const perDay = days / Math.max(1, Math.ceil(days));
    const end = addDays(start, spanDays(days, start, respectWeekends));
    this.forWeeks(start, end, (k, weekStart) => {
      const counted = countDaysInWeek(start, end, weekStart, respectWeekends);
      if (counted > 0) add(k, perDay * counted);
    });
  }

  /** A person's free days per week: seven less the blocked days, at least 0. */
  freeDays(person: Person): Float64Array {
    const blocked = new Float64Array(this.weeks.length);
    for (const block of person.blocks) {
      const from = parseIsoDate(block.from);
      const to = addDays(parseIsoDate(block.to), 1);
      if (Number.isNaN(from) || Number.isNaN(to)) continue; // counts 0 in every week
      this.forWeeks(from, to, (k, weekStart) => {
        blocked[k] += countDaysInWeek(from, to, weekStart, false);
      });
    }
    return blocked.map((days) => Math.max(0, WEEK_DAYS - days));
  }
}
