// Straightforward versions of the person-fit computations: every node is
// tested against every week, and leaves are found by scanning the whole list.

import type { ClientNode, DateRange, Person } from "../../../model/types";
import { addDays, daysBetween, isWeekend, parseIsoDate, spanDays } from "./calendar";
import { effectiveDays, type Rollups } from "./tree";

export interface FitWeek {
  start: number;
  label: string;
}

export interface FitSummary {
  unfilledRoles: string[];
  overCapacityRoles: { role: string; overWeeks: number; totalWeeks: number }[];
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function isLeaf(nodes: readonly ClientNode[], node: ClientNode): boolean {
  return !nodes.some((other) => other.parentId === node.id);
}

function makesDemand(nodes: readonly ClientNode[], node: ClientNode): boolean {
  return node.placedAt !== null && node.guesstimateDays !== null && isLeaf(nodes, node);
}

export function weekStart(date: number): number {
  const day = new Date(date).getUTCDay();
  return day === 0 ? addDays(date, -6) : addDays(date, -(day - 1));
}

export function weekLabel(start: number): string {
  const write = (instant: number): string => {
    const date = new Date(instant);
    return MONTHS[date.getUTCMonth()] + " " + date.getUTCDate();
  };
  return write(start) + "\u2013" + write(addDays(start, 6));
}

export function countDaysInWeek(from: number, to: number, start: number, workingOnly: boolean): number {
  const lower = Math.max(from, start);
  const upper = Math.min(to, addDays(start, 7));
  if (!workingOnly) {
    const days = daysBetween(lower, upper);
    return days > 0 ? days : 0;
  }
  if (lower >= upper) return 0;
  let count = 0;
  for (let day = lower; day < upper; day = addDays(day, 1)) if (!isWeekend(day)) count += 1;
  return count;
}

export function buildFitWeeks(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitWeek[] {
  let rangeStart = weekStart(today);
  let rangeEnd = addDays(rangeStart, 4 * 7);
  for (const node of nodes) {
    if (node.placedAt === null) continue;
    const s = parseIsoDate(node.placedAt);
    if (s < rangeStart) rangeStart = weekStart(s);
    const e = addDays(s, spanDays(effectiveDays(nodes, rollups, node), s, respectWeekends));
    if (e > rangeEnd) rangeEnd = e;
  }
  for (const person of people) {
    for (const block of person.blocks) {
      const f = parseIsoDate(block.from);
      const t = addDays(parseIsoDate(block.to), 1);
      if (f < rangeStart) rangeStart = weekStart(f);
      if (t > rangeEnd) rangeEnd = t;
    }
  }
  const count = Math.max(4, Math.ceil(daysBetween(rangeStart, rangeEnd) / 7));
  const weeks: FitWeek[] = [];
  for (let k = 0; k < count; k += 1) {
    const start = addDays(rangeStart, 7 * k);
    weeks.push({ start, label: weekLabel(start) });
  }
  return weeks;
}

export function rolesInPlay(nodes: readonly ClientNode[], people: readonly Person[]): string[] {
  const roles: string[] = [];
  const add = (role: string): void => {
    if (!roles.includes(role)) roles.push(role);
  };
  for (const person of people) person.roles.forEach(add);
  for (const node of nodes) if (makesDemand(nodes, node)) node.roles.forEach(add);
  return roles.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function roleDemandByWeek(
  nodes: readonly ClientNode[],
  role: string,
  weeks: readonly FitWeek[],
  respectWeekends: boolean,
): number[] {
  const demand = weeks.map(() => 0);
  for (const node of nodes) {
    if (!makesDemand(nodes, node) || !node.roles.includes(role)) continue;
    const start = parseIsoDate(node.placedAt as string);
    const g = node.guesstimateDays as number;
    const n = Math.max(1, Math.ceil(g));
    const load = g / n;
    const end = addDays(start, spanDays(g, start, respectWeekends));
    weeks.forEach((week, k) => {
      const p = countDaysInWeek(start, end, week.start, respectWeekends);
      if (p > 0) demand[k] += load * p;
    });
  }
  return demand;
}

export function blockedDaysInWeek(range: DateRange, start: number): number {
  const from = parseIsoDate(range.from);
  return countDaysInWeek(from, addDays(parseIsoDate(range.to), 1), start, false);
}

export function roleCapacityByWeek(people: readonly Person[], role: string, weeks: readonly FitWeek[]): number[] {
  return weeks.map((week) => {
    let total = 0;
    for (const person of people) {
      if (!person.roles.includes(role)) continue;
      let blocked = 0;
      for (const block of person.blocks) blocked += blockedDaysInWeek(block, week.start);
      total += Math.max(0, 7 - blocked);
    }
    return total;
  });
}

export function summarizePersonFit(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  today: number,
  respectWeekends: boolean,
): FitSummary {
  const roles = rolesInPlay(nodes, people);
  const weeks = buildFitWeeks(nodes, rollups, people, today, respectWeekends);
  const held = (role: string): boolean => people.some((person) => person.roles.includes(role));
  const summary: FitSummary = { unfilledRoles: [], overCapacityRoles: [] };
  for (const role of roles) {
    if (!held(role)) summary.unfilledRoles.push(role);
  }
  for (const role of roles) {
    if (!held(role)) continue;
    const demand = roleDemandByWeek(nodes, role, weeks, respectWeekends);
    const capacity = roleCapacityByWeek(people, role, weeks);
    const overWeeks = weeks.filter((_, k) => demand[k] > capacity[k]).length;
    if (overWeeks > 0) {
      summary.overCapacityRoles.push({ role, overWeeks, totalWeeks: weeks.length });
    }
  }
  return summary;
}
