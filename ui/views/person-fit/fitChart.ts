// The person-fit chart's arithmetic: which roles it shows and in which colour,
// the one scale all rows share, the heights of bars and capacity lines, each
// week's state and the numbers under the columns. No Vue here.

import { translate } from "../../catalogs";
import {
  buildFitWeeks,
  monthDay,
  roleCapacityByWeek,
  roleDemandsByWeek,
  rolesInPlay,
  type FitWeek,
} from "../../model/personFit";
import type { Rollups } from "../../model/tree";
import type { ClientNode, Person } from "../../model/types";
import type { PersonFitSelection } from "../frame";

/** The smallest scale maximum, so an empty or light chart is not blown up. */
export const MIN_FIT_SCALE = 7;
/** Role colours cycle through the style sheet's four depth colours. */
export const ROLE_COLOURS = 4;

export type WeekState = "ok" | "over" | "unfillable";

/** One role of the chart: its colour, who can fill it, and its weekly series. */
export interface FitChartRow {
  role: string;
  /** "depth-0" to "depth-3". */
  depthClass: string;
  /** The people holding the role, in people order. */
  canFill: Person[];
  demand: number[];
  capacity: number[];
}

/** What one week column draws. */
export interface FitChartColumn {
  label: string;
  /** The week's first day, "Mar 10". */
  weekOf: string;
  /** The week's demand and capacity, in days. */
  demand: number;
  capacity: number;
  state: WeekState;
  /** Bar height and capacity line height, in percent of the track. */
  demandLevel: number;
  capacityLevel: number;
  /** The numbers as written under the column. */
  demandText: string;
  capacityText: string;
}

export interface FitChart {
  weeks: FitWeek[];
  rows: FitChartRow[];
  scale: number;
}

/**
 * The roles the chart shows: the isolated role alone, the isolated person's
 * roles in their own order (none when that person is gone), or every role in
 * play.
 */
export function rolesShown(
  selection: PersonFitSelection | null,
  people: readonly Person[],
  inPlay: readonly string[],
): string[] {
  if (selection === null) return [...inPlay];
  if (selection.kind === "role") return [selection.role];
  const person = people.find((p) => p.id === selection.id);
  return person ? [...new Set(person.roles)] : [];
}

/** The colour class of a role: its position among the roles in play (0 when absent), modulo 4. */
export function depthClassOf(role: string, inPlay: readonly string[]): string {
  const position = Math.max(0, inPlay.indexOf(role));
  return `depth-${position % ROLE_COLOURS}`;
}

/** The largest of 7 and every demand and capacity value of every row. */
export function fitScale(rows: readonly Pick<FitChartRow, "demand" | "capacity">[]): number {
  let scale = MIN_FIT_SCALE;
  for (const row of rows) {
    for (const value of row.demand) if (value > scale) scale = value;
    for (const value of row.capacity) if (value > scale) scale = value;
  }
  return scale;
}

/** Height of a value on the track, in percent: never above 100. */
export function levelPercent(value: number, scale: number): number {
  return Math.min(100, (value / scale) * 100);
}

/** "unfillable" when nobody is free but work is due, "over" when demand beats capacity, else "ok". */
export function weekState(demand: number, capacity: number): WeekState {
  if (capacity === 0 && demand > 0) return "unfillable";
  return demand > capacity ? "over" : "ok";
}

/** One decimal, halves rounded up, no trailing zeros: 1.25 → "1.3", 2.0 → "2". */
export function formatDays(value: number): string {
  // Sums of fractions carry binary noise (0.35 may be 0.34999…); settle it
  // before rounding so a written half still rounds up.
  const tenths = Math.round(Number((value * 10).toPrecision(12)));
  return String(tenths / 10 + 0);
}

/** The chart for the current isolation: the week grid, one row per shown role, and the scale. */
export function buildFitChart(
  nodes: readonly ClientNode[],
  rollups: Rollups,
  people: readonly Person[],
  selection: PersonFitSelection | null,
  today: number,
  respectWeekends: boolean,
): FitChart {
  const weeks = buildFitWeeks(nodes, rollups, people, today, respectWeekends);
  const inPlay = rolesInPlay(nodes, people);
  const roles = rolesShown(selection, people, inPlay);
  const demands = roleDemandsByWeek(nodes, roles, weeks, respectWeekends);
  const rows = roles.map((role, r) => ({
    role,
    depthClass: depthClassOf(role, inPlay),
    canFill: people.filter((p) => p.roles.includes(role)),
    demand: demands[r],
    capacity: roleCapacityByWeek(people, role, weeks),
  }));
  return { weeks, rows, scale: fitScale(rows) };
}

/** The week columns [first, end) of one row, drawn against the shared scale. */
export function chartColumns(
  row: FitChartRow,
  weeks: readonly FitWeek[],
  scale: number,
  first = 0,
  end = weeks.length,
): FitChartColumn[] {
  const columns: FitChartColumn[] = [];
  for (let k = Math.max(0, first); k < Math.min(end, weeks.length); k += 1) {
    const demand = row.demand[k];
    const capacity = row.capacity[k];
    columns.push({
      label: weeks[k].label,
      weekOf: monthDay(weeks[k].start),
      demand,
      capacity,
      state: weekState(demand, capacity),
      demandLevel: levelPercent(demand, scale),
      capacityLevel: levelPercent(capacity, scale),
      demandText: formatDays(demand),
      capacityText: formatDays(capacity),
    });
  }
  return columns;
}

const STATE_KEYS: Readonly<Record<WeekState, string>> = {
  ok: "personFit.weekOk",
  over: "personFit.weekOver",
  unfillable: "personFit.weekUnfillable",
};

/**
 * What a week column says to a screen reader: "dev, week of Mar 10: 8.8 days
 * of demand, 7 days of capacity, over".
 */
export function weekColumnText(role: string, column: FitChartColumn, say: typeof translate = translate): string {
  return say("personFit.weekColumn", {
    name: role,
    week: column.weekOf,
    demand: say("personFit.weekDemand", { n: column.demandText }, column.demand),
    capacity: say("personFit.weekCapacity", { n: column.capacityText }, column.capacity),
    state: say(STATE_KEYS[column.state]),
  });
}

/** A week column is never narrower than this; wider, when the chart has room to spare. */
export const MIN_WEEK_COLUMN_PX = 132;
/** Columns drawn beyond each edge of the visible part, so a scroll never shows a gap. */
export const OVERSCAN_COLUMNS = 2;
/** The width assumed before the chart has been measured. */
export const UNMEASURED_WIDTH_PX = 1600;

/** The columns to draw: their common width, and the weeks first to end (exclusive). */
export interface WeekWindow {
  columnWidth: number;
  first: number;
  end: number;
}

/**
 * Which week columns the chart's visible width shows at a horizontal scroll
 * offset. All columns share one width: the visible width split evenly, but
 * never below the minimum (then the chart scrolls). Only those columns, with
 * a margin, need drawing.
 */
export function weekWindow(count: number, visibleWidth: number, scrollLeft: number): WeekWindow {
  const width = visibleWidth > 0 ? visibleWidth : UNMEASURED_WIDTH_PX;
  const columnWidth = count > 0 ? Math.max(MIN_WEEK_COLUMN_PX, width / count) : MIN_WEEK_COLUMN_PX;
  const clamp = (k: number) => Math.min(count, Math.max(0, k));
  return {
    columnWidth,
    first: clamp(Math.floor(scrollLeft / columnWidth) - OVERSCAN_COLUMNS),
    end: clamp(Math.ceil((scrollLeft + width) / columnWidth) + OVERSCAN_COLUMNS),
  };
}
