// Person fit: week by week, does the placed work per role fit the people who
// can do it?
//
// Demand comes from placed, guesstimated leaves; capacity from each person's
// roles and blocked days. The chart and the overview summary both come from
// these functions, so they always agree.

import { DAY_MS, addDays, daysBetween, parseIsoDate, spanDays, weekdayOf } from "./calendar";
import { NodeLookup, type Rollups } from "./tree";
import type { ClientNode, DateRange, Person } from "./types";

/** Days in a week bucket, and what one person can give in one week. */
export const WEEK_DAYS = 7;
/** The grid never has fewer weeks than this. */
export const MIN_FIT_WEEKS = 4;
/**
 * The grid reaches at most this many weeks (about twenty years) before and
 * after the current week; work and blocked days further away are not drawn.
 */
export const FIT_REACH_WEEKS = 1044;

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
  return addDays(date, -((weekdayOf(date) + 6) % 7));
}

/** "Mar 10–Mar 16": Monday and Sunday, in English, read in UTC. */
export function weekLabel(start: number): string {
  return `${monthDay(start)}\u2013${monthDay(addDays(start, 6))}`;
}

/** "Mar 10": the English month abbreviation and the day of the month, read in UTC. */
export function monthDay(instant: number): string {
  const date = new Date(instant);
  return `${MONTHS[date.getUTCMonth()]} ${date.getUTCDate()}`;
}

/**
 * Days of the span [from, to) that fall into the week starting `start`; with
 * `workingOnly`, Saturdays and Sundays are not counted.
 */
export function countDaysInWeek(from: number, to: number, start: number, workingOnly: boolean): number {
  const lower = Math.max(from, start);
  const upper = Math.min(to, start + WEEK_MS);
  if (!workingOnly) {
    const days = daysBetween(lower, upper);
    return days > 0 ? days : 0;
  }
  let count = 0;
  let weekday = weekdayOf(lower);
  for (let day = lower; day < upper; day += DAY_MS) {
    if (weekday !== 0 && weekday !== 6) count += 1;
    weekday = weekday === 6 ? 0 : weekday + 1;
  }
  return count;
}

/**
 * The week grid: the current week and the three after it, stretched back to the
 * Monday of the earliest placed node or blocked day and forward to cover the
 * last day of every placed node and blocked range, but never further than
 * FIT_REACH_WEEKS from the current week.
 */
export function buildFitWeeks(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitWeek[] {
  return new Survey(nodes, respectWeekends, rollups).weeks(people, today);
}

/**
 * Every role some person holds, plus every role of a placed, guesstimated leaf;
 * once each, in code-unit order (capitals first).
 */
export function rolesInPlay(nodes: readonly ClientNode[], people: readonly Person[]): string[] {
  return new Survey(nodes, false, null).rolesInPlay(people);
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
  return roleDemandsByWeek(nodes, [role], weeks, respectWeekends)[0];
}

/** `roleDemandByWeek` for several roles at once, in one pass over the nodes. */
export function roleDemandsByWeek(
  nodes: readonly ClientNode[],
  roles: readonly string[],
  weeks: readonly FitWeek[],
  respectWeekends: boolean,
): number[][] {
  const survey = new Survey(nodes, respectWeekends, null);
  const count = weeks.length;
  const demand = new Float64Array(roles.length * count);
  // Role id → its row; a role asked for twice is spread once and copied.
  const rowOf = new Int32Array(survey.roleIds.size).fill(-1);
  roles.forEach((role, r) => {
    const id = survey.roleIds.get(role);
    if (id !== undefined && rowOf[id] === -1) rowOf[id] = r;
  });
  survey.spread(new WeekGrid(weeks), rowOf, demand);
  return roles.map((role, r) => {
    const id = survey.roleIds.get(role);
    const row = id === undefined ? r : rowOf[id];
    return Array.from(demand.subarray(row * count, (row + 1) * count));
  });
}

/** Calendar days of the blocked range (both ends included) inside the week. */
export function blockedDaysInWeek(range: DateRange, start: number): number {
  return countDaysInWeek(parseIsoDate(range.from), addDays(parseIsoDate(range.to), 1), start, false);
}

/**
 * Person-days available for `role` in each week: seven per holder, less the
 * days they are blocked, never below 0 per person.
 */
export function roleCapacityByWeek(people: readonly Person[], role: string, weeks: readonly FitWeek[]): number[] {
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
  const survey = new Survey(nodes, respectWeekends, rollups);
  const roles = survey.rolesInPlay(people);
  const weeks = survey.weeks(people, today);
  const grid = new WeekGrid(weeks);
  const count = weeks.length;

  const capacity = new Map<string, Float64Array>();
  for (const person of people) {
    const free = grid.freeDays(person);
    person.roles.forEach((role, r) => {
      if (person.roles.indexOf(role) !== r) return; // listed twice
      let series = capacity.get(role);
      if (!series) capacity.set(role, (series = new Float64Array(count)));
      for (let k = 0; k < count; k += 1) series[k] += free[k];
    });
  }

  // Demand of every held role that placed work needs, one row of weeks each.
  const row = new Int32Array(survey.roleIds.size).fill(-1);
  let rows = 0;
  for (const [role, id] of survey.roleIds) if (capacity.has(role)) row[id] = rows++;
  const demand = new Float64Array(rows * count);
  survey.spread(grid, row, demand);

  const summary: FitSummary = { unfilledRoles: [], overCapacityRoles: [] };
  for (const role of roles) {
    const available = capacity.get(role);
    if (!available) {
      summary.unfilledRoles.push(role);
      continue;
    }
    const id = survey.roleIds.get(role);
    const offset = id === undefined ? -1 : row[id] * count;
    let overWeeks = 0;
    for (let k = 0; k < count; k += 1) {
      if ((offset < 0 ? 0 : demand[offset + k]) > available[k]) overWeeks += 1;
    }
    if (overWeeks > 0) summary.overCapacityRoles.push({ role, overWeeks, totalWeeks: count });
  }
  return summary;
}

/**
 * One pass over the nodes: the reach of the placed ones (with `rollups`), and
 * the demand leaves (placed, guesstimated leaves) with their spans and roles.
 */
class Survey {
  /** Roles of demand leaves, numbered in order of first appearance. */
  readonly roleIds = new Map<string, number>();
  /** Earliest start and latest end of the placed nodes. */
  private earliest = Infinity;
  private latest = -Infinity;
  // Demand leaves with a readable start, in list order.
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly perDay: number[] = [];
  /** Leaf k carries the roles leafRoles[roleFrom[k]] up to leafRoles[roleFrom[k + 1]]. */
  private readonly leafRoles: number[] = [];
  private readonly roleFrom: number[] = [0];

  constructor(
    nodes: readonly ClientNode[],
    private readonly respectWeekends: boolean,
    rollups: Rollups | null,
  ) {
    const lookup = new NodeLookup(nodes);
    for (let i = 0; i < nodes.length; i += 1) {
      const node = nodes[i];
      if (node.placedAt === null) continue;
      const isParent = lookup.childCount[i] > 0;
      const days = node.guesstimateDays;
      const start = parseIsoDate(node.placedAt);
      const valid = !Number.isNaN(start);
      if (rollups && valid) {
        const effective = isParent ? (rollups.get(node.id) ?? null) : days;
        const end = addDays(start, spanDays(effective, start, respectWeekends));
        if (start < this.earliest) this.earliest = start;
        if (end > this.latest) this.latest = end;
      }
      if (isParent || days === null) continue;
      const roles = node.roles;
      for (let r = 0; r < roles.length; r += 1) {
        let id = this.roleIds.get(roles[r]);
        if (id === undefined) this.roleIds.set(roles[r], (id = this.roleIds.size));
        if (valid && roles.indexOf(roles[r]) === r) this.leafRoles.push(id);
      }
      if (!valid) continue;
      this.starts.push(start);
      this.ends.push(addDays(start, spanDays(days, start, respectWeekends)));
      this.perDay.push(days / Math.max(1, Math.ceil(days)));
      this.roleFrom.push(this.leafRoles.length);
    }
  }

  rolesInPlay(people: readonly Person[]): string[] {
    const roles = new Set(this.roleIds.keys());
    for (const person of people) for (const role of person.roles) roles.add(role);
    return [...roles].sort();
  }

  weeks(people: readonly Person[], today: number): FitWeek[] {
    let rangeStart = weekStart(today);
    let rangeEnd = addDays(rangeStart, MIN_FIT_WEEKS * WEEK_DAYS);
    if (this.earliest < rangeStart) rangeStart = weekStart(this.earliest);
    if (this.latest > rangeEnd) rangeEnd = this.latest;
    for (const person of people) {
      for (const block of person.blocks) {
        const from = parseIsoDate(block.from);
        const to = addDays(parseIsoDate(block.to), 1);
        if (from < rangeStart) rangeStart = weekStart(from);
        if (to > rangeEnd) rangeEnd = to;
      }
    }
    const reach = FIT_REACH_WEEKS * WEEK_DAYS;
    const current = weekStart(today);
    if (rangeStart < addDays(current, -reach)) rangeStart = addDays(current, -reach);
    if (rangeEnd > addDays(current, reach)) rangeEnd = addDays(current, reach);
    const count = Math.max(MIN_FIT_WEEKS, Math.ceil(daysBetween(rangeStart, rangeEnd) / WEEK_DAYS));
    const weeks: FitWeek[] = [];
    for (let k = 0; k < count; k += 1) {
      const start = addDays(rangeStart, WEEK_DAYS * k);
      weeks.push({ start, label: weekLabel(start) });
    }
    return weeks;
  }

  /**
   * Adds every demand leaf's share of each week to `demand`, a row of weeks per
   * role: role id r goes to row `rowOf[r]`, or nowhere when that is -1.
   */
  spread(grid: WeekGrid, rowOf: Int32Array, demand: Float64Array): void {
    const count = grid.weeks.length;
    for (let k = 0; k < this.starts.length; k += 1) {
      const start = this.starts[k];
      const end = this.ends[k];
      let low = -1;
      let high = -2;
      for (let r = this.roleFrom[k]; r < this.roleFrom[k + 1]; r += 1) {
        const row = rowOf[this.leafRoles[r]];
        if (row < 0) continue;
        if (low === -1) [low, high] = grid.touched(start, end);
        for (let w = low; w <= high; w += 1) {
          const counted = countDaysInWeek(start, end, grid.weeks[w].start, this.respectWeekends);
          if (counted > 0) demand[row * count + w] += this.perDay[k] * counted;
        }
      }
    }
  }
}

/**
 * Finds the weeks a span touches. On a grid of consecutive weeks (as
 * `buildFitWeeks` makes) only the weeks the span reaches are looked at; any
 * other list of weeks is scanned in full.
 */
class WeekGrid {
  private readonly first: number;
  private readonly consecutive: boolean;

  constructor(readonly weeks: readonly FitWeek[]) {
    const first = weeks.length > 0 ? weeks[0].start : 0;
    this.first = first;
    this.consecutive = weeks.every((week, k) => week.start === first + k * WEEK_MS);
  }

  /** First and last index of the weeks that the span [from, to) may touch. */
  touched(from: number, to: number): [number, number] {
    const last = this.weeks.length - 1;
    if (!this.consecutive) return [0, last];
    // One week of margin on each side; weeks the span misses count 0 anyway.
    return [
      Math.max(0, Math.floor((from - this.first) / WEEK_MS) - 1),
      Math.min(last, Math.floor((to - this.first) / WEEK_MS) + 1),
    ];
  }

  /** A person's free days per week: seven less the blocked days, at least 0. */
  freeDays(person: Person): Float64Array {
    const free = new Float64Array(this.weeks.length).fill(WEEK_DAYS);
    for (const block of person.blocks) {
      const from = parseIsoDate(block.from);
      const to = addDays(parseIsoDate(block.to), 1);
      if (Number.isNaN(from) || Number.isNaN(to)) continue; // counts 0 in every week
      const [low, high] = this.touched(from, to);
      for (let k = low; k <= high; k += 1) {
        free[k] -= countDaysInWeek(from, to, this.weeks[k].start, false);
      }
    }
    for (let k = 0; k < free.length; k += 1) if (free[k] < 0) free[k] = 0;
    return free;
  }
}
