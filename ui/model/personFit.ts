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
 * last day of every placed node and blocked range.
 */
export function buildFitWeeks(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitWeek[] {
  return new Placements(nodes).weeks(rollups, people, today, respectWeekends);
}

/**
 * Every role some person holds, plus every role of a placed, guesstimated leaf;
 * once each, in code-unit order (capitals first).
 */
export function rolesInPlay(nodes: readonly ClientNode[], people: readonly Person[]): string[] {
  return new Placements(nodes).rolesInPlay(people);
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
  const placements = new Placements(nodes);
  const grid = new WeekGrid(weeks);
  const demand = new Float64Array(weeks.length);
  for (let i = 0; i < nodes.length; i += 1) {
    if (placements.makesDemand(i) && nodes[i].roles.includes(role)) {
      placements.spread(i, grid, respectWeekends, [demand]);
    }
  }
  return Array.from(demand);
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
  const placements = new Placements(nodes);
  const roles = placements.rolesInPlay(people);
  const weeks = placements.weeks(rollups, people, today, respectWeekends);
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

  const demand = new Map<string, Float64Array>();
  for (const role of capacity.keys()) demand.set(role, new Float64Array(count));
  const series: Float64Array[] = [];
  for (let i = 0; i < nodes.length; i += 1) {
    if (!placements.makesDemand(i)) continue;
    const nodeRoles = nodes[i].roles;
    series.length = 0;
    for (let r = 0; r < nodeRoles.length; r += 1) {
      const found = demand.get(nodeRoles[r]);
      if (found && nodeRoles.indexOf(nodeRoles[r]) === r) series.push(found);
    }
    if (series.length > 0) placements.spread(i, grid, respectWeekends, series);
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
    for (let k = 0; k < count; k += 1) if (needed[k] > available[k]) overWeeks += 1;
    if (overWeeks > 0) summary.overCapacityRoles.push({ role, overWeeks, totalWeeks: count });
  }
  return summary;
}

/** The start day of every node and who is a leaf, worked out once per call. */
class Placements {
  private readonly lookup: NodeLookup;
  /** Instant of each node's `placedAt`; NaN when unset or unreadable. */
  private readonly starts: Float64Array;

  constructor(private readonly nodes: readonly ClientNode[]) {
    this.lookup = new NodeLookup(nodes);
    this.starts = new Float64Array(nodes.length);
    nodes.forEach((node, i) => {
      this.starts[i] = node.placedAt === null ? NaN : parseIsoDate(node.placedAt);
    });
  }

  /** Placed, guesstimated and a leaf: the nodes that make demand. */
  makesDemand(i: number): boolean {
    const node = this.nodes[i];
    return (
      node.placedAt !== null && node.guesstimateDays !== null && this.lookup.childCount[i] === 0
    );
  }

  rolesInPlay(people: readonly Person[]): string[] {
    const roles = new Set<string>();
    for (const person of people) for (const role of person.roles) roles.add(role);
    for (let i = 0; i < this.nodes.length; i += 1) {
      if (this.makesDemand(i)) for (const role of this.nodes[i].roles) roles.add(role);
    }
    return [...roles].sort();
  }

  weeks(
    rollups: Rollups,
    people: readonly Person[],
    today: number,
    respectWeekends: boolean,
  ): FitWeek[] {
    let rangeStart = weekStart(today);
    let rangeEnd = addDays(rangeStart, MIN_FIT_WEEKS * WEEK_DAYS);
    for (let i = 0; i < this.nodes.length; i += 1) {
      const start = this.starts[i];
      if (Number.isNaN(start)) continue;
      const node = this.nodes[i];
      if (start < rangeStart) rangeStart = weekStart(start);
      const days =
        this.lookup.childCount[i] > 0 ? (rollups.get(node.id) ?? null) : node.guesstimateDays;
      const end = addDays(start, spanDays(days, start, respectWeekends));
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

  /** Adds each week's share of the demand leaf at `i` to every one of `into`. */
  spread(i: number, grid: WeekGrid, respectWeekends: boolean, into: readonly Float64Array[]): void {
    const start = this.starts[i];
    if (Number.isNaN(start)) return;
    const days = this.nodes[i].guesstimateDays as number;
    const perDay = days / Math.max(1, Math.ceil(days));
    const end = addDays(start, spanDays(days, start, respectWeekends));
    const [low, high] = grid.touched(start, end);
    for (let k = low; k <= high; k += 1) {
      const counted = countDaysInWeek(start, end, grid.weeks[k].start, respectWeekends);
      if (counted <= 0) continue;
      const load = perDay * counted;
      for (const series of into) series[k] += load;
    }
  }
}

/**
 * Finds the weeks a span touches. On a grid of consecutive weeks (as
 * `buildFitWeeks` makes) only the weeks around the span are looked at; any other
 * list of weeks is scanned in full.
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
    const blocked = new Float64Array(this.weeks.length);
    for (const block of person.blocks) {
      const from = parseIsoDate(block.from);
      const to = addDays(parseIsoDate(block.to), 1);
      if (Number.isNaN(from) || Number.isNaN(to)) continue; // counts 0 in every week
      const [low, high] = this.touched(from, to);
      for (let k = low; k <= high; k += 1) {
        blocked[k] += countDaysInWeek(from, to, this.weeks[k].start, false);
      }
    }
    return blocked.map((days) => Math.max(0, WEEK_DAYS - days));
  }
}
