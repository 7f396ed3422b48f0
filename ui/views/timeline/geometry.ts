// The timeline's arithmetic: where bars, flags and rows go, how a pointer
// movement becomes whole days, which rows are shown and which are folded.
// Plain functions over the plan lists; the components only call them.

import {
  addDays,
  daysBetween,
  formatIsoDate,
  isWeekend,
  packMilestoneLanes,
  parseIsoDate,
  spanDays,
  timelineWindow,
  type TimelineWindow,
} from "../../model/calendar";
import { translate } from "../../catalogs";
import { daysText, type Translate } from "../../model/text";
import { flattenTree, placedIds, TreeIndex, unplacedDescendantCounts } from "../../model/tree";
import type { ClientNode, Milestone } from "../../model/types";

/** Width of one day column; there is no zoom. */
export const DAY_WIDTH = 30;
/** Gap left free at each end of a bar. */
export const BAR_INSET = 3;
/** Width a milestone label is taken to need when labels are stacked. */
export const MILESTONE_LABEL_WIDTH = 130;
export const MILESTONE_LANE_HEIGHT = 26;
/** A flag stands this far below the top of its lane. */
export const MILESTONE_FLAG_TOP = 2;
export const ROW_HEIGHT = 40;
/** A row whose node has no start day of its own. */
export const COMPACT_ROW_HEIGHT = 24;
export const DAY_HEADER_HEIGHT = 34;
/** Room left free at each end of the empty box of a row without a bar. */
export const EMPTY_BOX_MARGIN = 8;
export const INDENT_BASE = 4;
export const INDENT_STEP = 14;
export const SIDEBAR_WIDTH = { initialWidth: 210, min: 140, max: 420 } as const;

/** One row of the sidebar and the chart. */
export interface TimelineRow {
  node: ClientNode;
  depth: number;
  hasChildren: boolean;
  isCollapsed: boolean;
  /** Nothing in the node's subtree has a start day. */
  isEmpty: boolean;
  /** The node has no start day of its own. */
  isCompact: boolean;
  /** Unplaced nodes at any level below. */
  hiddenCount: number;
}

/** What the rows are derived from; built once per node list. */
export interface PlanFacts {
  lookup: TreeIndex;
  placed: ReadonlySet<number>;
  unplacedBelow: ReadonlyMap<number, number>;
}

export function planFacts(nodes: readonly ClientNode[], index: TreeIndex = new TreeIndex(nodes)): PlanFacts {
  return { lookup: index, placed: placedIds(nodes), unplacedBelow: unplacedDescendantCounts(nodes) };
}

/** What changed since an earlier list of the same ids, parents and orders. */
export interface ListChanges {
  /** The earlier list. */
  readonly from: readonly ClientNode[] | null;
  /** The positions whose record (or figures) changed since. */
  readonly changed: readonly number[];
}

/**
 * `planFacts` carried over from those of the list before, for a list whose
 * index has the same shape and where no node gained or lost its start day;
 * null when they must be read again.
 */
export function followPlanFacts(
  previous: PlanFacts | undefined,
  nodes: readonly ClientNode[],
  index: TreeIndex | undefined,
  changes: ListChanges | undefined,
): PlanFacts | null {
  if (previous === undefined || index === undefined || changes === undefined || changes.from === null) return null;
  const before = previous.lookup.nodes;
  if (changes.from !== before || index.childList !== previous.lookup.childList) return null;
  for (const i of changes.changed) if ((before[i].placedAt === null) !== (nodes[i].placedAt === null)) return null;
  return { lookup: index, placed: previous.placed, unplacedBelow: previous.unplacedBelow };
}

// Rows made by copying others with only their nodes replaced: the same rows
// in the same order, each as high as before.
const carriedRows = new WeakMap<readonly TimelineRow[], readonly TimelineRow[]>();

/** The rows a set of rows was copied from, every row's folding and height kept; undefined when made afresh. */
export function rowsCarriedFrom(rows: readonly TimelineRow[]): readonly TimelineRow[] | undefined {
  return carriedRows.get(rows);
}

/**
 * A count of the nodes that `counts` holds for, carried over from the list
 * before by reading only the changed records (or read afresh when the list is
 * not one that `changes` describes).
 */
export function nodeCountKeeper(
  counts: (node: ClientNode) => boolean,
): (nodes: readonly ClientNode[], changes?: ListChanges) => number {
  let last: { nodes: readonly ClientNode[]; count: number } | null = null;
  return (nodes, changes) => {
    if (last !== null && last.nodes === nodes) return last.count;
    let count = 0;
    if (last !== null && changes !== undefined && changes.from === last.nodes && nodes.length === last.nodes.length) {
      const before = last.nodes;
      count = last.count;
      for (const i of changes.changed) count += Number(counts(nodes[i])) - Number(counts(before[i]));
    } else {
      for (const node of nodes) if (counts(node)) count += 1;
    }
    last = { nodes, count };
    return count;
  };
}

/**
 * `timelineWindow` that keeps every node's first and last day: when the list
 * is one that `changes` describes, only the changed nodes' days are read
 * again. `daysOf` must then differ from the one before at the changed nodes
 * alone; `ranged` says that it does not (it reaches to figures that the
 * changes do not name), and every node is read again.
 */
export function timelineWindowKeeper(): (
  nodes: readonly ClientNode[],
  today: number,
  daysOf: (node: ClientNode) => number | null,
  milestoneDates: readonly number[],
  respectWeekends: boolean,
  ranged: boolean,
  changes?: ListChanges,
) => TimelineWindow {
  let last: {
    nodes: readonly ClientNode[];
    daysOf: (node: ClientNode) => number | null;
    respectWeekends: boolean;
    ranged: boolean;
    starts: Float64Array;
    ends: Float64Array;
  } | null = null;
  // A node's first day and the day after its last; NaN without a readable start day.
  const read = (node: ClientNode, daysOf: (node: ClientNode) => number | null, respectWeekends: boolean) => {
    const start = node.placedAt === null ? NaN : parseIsoDate(node.placedAt);
    return [start, Number.isNaN(start) ? NaN : addDays(start, spanDays(daysOf(node), start, respectWeekends))];
  };
  return (nodes, today, daysOf, milestoneDates, respectWeekends, ranged, changes) => {
    let starts: Float64Array;
    let ends: Float64Array;
    const same = last !== null && last.respectWeekends === respectWeekends && !ranged && !last.ranged;
    if (same && last!.nodes === nodes && last!.daysOf === daysOf) {
      ({ starts, ends } = last!);
    } else if (same && changes !== undefined && changes.from === last!.nodes && nodes.length === last!.nodes.length) {
      // The held days are this keeper's own: they are changed in place.
      ({ starts, ends } = last!);
      for (const i of changes.changed) [starts[i], ends[i]] = read(nodes[i], daysOf, respectWeekends);
    } else {
      starts = new Float64Array(nodes.length);
      ends = new Float64Array(nodes.length);
      for (let i = 0; i < nodes.length; i += 1) [starts[i], ends[i]] = read(nodes[i], daysOf, respectWeekends);
    }
    last = { nodes, daysOf, respectWeekends, ranged, starts, ends };
    let first = Infinity;
    let end = -Infinity;
    for (let i = 0; i < starts.length; i += 1) {
      const start = starts[i];
      if (Number.isNaN(start)) continue;
      if (start < first) first = start;
      if (ends[i] > end) end = ends[i];
    }
    // The nodes' reach stands in for them as two more dates: the window is the same.
    const dates = first === Infinity ? milestoneDates : [first, end, ...milestoneDates];
    return timelineWindow([], today, daysOf, dates, respectWeekends);
  };
}

/**
 * `timelineRows` that keeps its previous rows: when the facts were carried
 * over and the same rows are folded, the previous rows are copied with the
 * changed nodes' rows made again.
 */
export function timelineRowsKeeper(): (
  nodes: readonly ClientNode[],
  collapsed: ReadonlySet<number>,
  hideUnplaced: boolean,
  facts: PlanFacts,
  changes?: ListChanges,
) => TimelineRow[] {
  let last: {
    nodes: readonly ClientNode[];
    collapsed: ReadonlySet<number>;
    hideUnplaced: boolean;
    facts: PlanFacts;
    rows: TimelineRow[];
  } | null = null;
  // Row numbers by node id, made at the first carry-over of a set of rows.
  let rowOf: Map<number, number> | null = null;
  return (nodes, collapsed, hideUnplaced, facts, changes) => {
    let rows: TimelineRow[];
    if (
      last !== null &&
      changes !== undefined &&
      changes.from === last.nodes &&
      collapsed === last.collapsed &&
      hideUnplaced === last.hideUnplaced &&
      facts.placed === last.facts.placed &&
      facts.unplacedBelow === last.facts.unplacedBelow &&
      facts.lookup.childList === last.facts.lookup.childList
    ) {
      const held = last.rows;
      if (rowOf === null) {
        rowOf = new Map();
        for (let k = 0; k < held.length; k += 1) rowOf.set(held[k].node.id, k);
      }
      rows = held.slice();
      for (const i of changes.changed) {
        const node = nodes[i];
        const k = rowOf.get(node.id);
        if (k !== undefined && rows[k].node !== node) rows[k] = { ...rows[k], node };
      }
      carriedRows.set(rows, held);
    } else {
      rows = timelineRows(nodes, collapsed, hideUnplaced, facts);
      rowOf = null;
    }
    last = { nodes, collapsed, hideUnplaced, facts, rows };
    return rows;
  };
}

/** The visible rows in tree order; with `hideUnplaced`, rows with nothing placed are left out. */
export function timelineRows(
  nodes: readonly ClientNode[],
  collapsed: ReadonlySet<number>,
  hideUnplaced: boolean,
  facts: PlanFacts = planFacts(nodes),
): TimelineRow[] {
  const rows: TimelineRow[] = [];
  for (const { node, depth } of flattenTree(nodes, collapsed, facts.lookup)) {
    const isEmpty = !facts.placed.has(node.id);
    if (hideUnplaced && isEmpty) continue;
    rows.push({
      node,
      depth,
      hasChildren: facts.lookup.hasChildren(node.id),
      isCollapsed: collapsed.has(node.id),
      isEmpty,
      isCompact: node.placedAt === null,
      hiddenCount: facts.unplacedBelow.get(node.id) ?? 0,
    });
  }
  return rows;
}

/** Every node that has children: what "Collapse all" folds. */
export function parentIdsOf(nodes: readonly ClientNode[], facts: PlanFacts = planFacts(nodes)): Set<number> {
  return new Set(nodes.filter((n) => facts.lookup.hasChildren(n.id)).map((n) => n.id));
}

/** Nodes with children and nothing placed below: what "Collapse non-timelined" folds. */
export function nonTimelinedIds(nodes: readonly ClientNode[], facts: PlanFacts = planFacts(nodes)): Set<number> {
  return new Set([...parentIdsOf(nodes, facts)].filter((id) => !facts.placed.has(id)));
}

/** The number of nodes, at any level, with a start day of their own. */
export function placedCount(nodes: readonly ClientNode[]): number {
  let count = 0;
  for (const node of nodes) if (node.placedAt !== null) count += 1;
  return count;
}

/** Whole days for a horizontal pointer movement: nearest day, halves towards the later day. */
export function dragDeltaDays(startX: number, x: number): number {
  return Math.floor((x - startX) / DAY_WIDTH + 0.5) + 0;
}

/** The day offset under the pointer, counted from a chart row's left edge. */
export function dropDayAt(pointerX: number, rowLeft: number): number {
  return Math.floor((pointerX - rowLeft) / DAY_WIDTH);
}

/** The `YYYY-MM-DD` day that many days after a `YYYY-MM-DD` day. */
export function shiftIsoDate(date: string, days: number): string {
  return formatIsoDate(addDays(parseIsoDate(date), days));
}

/** The `YYYY-MM-DD` day at an offset into the window. */
export function isoDateAt(window: TimelineWindow, offset: number): string {
  return formatIsoDate(addDays(window.start, offset));
}

export interface BarGeometry {
  left: number;
  width: number;
}

/**
 * Where a node's bar is drawn: from its start day (shifted while dragged) for
 * its span, cut at the window's end (a huge guesstimate makes no empty
 * scroll beyond the last day). Null when the node has no readable start day.
 */
export function barGeometry(
  window: TimelineWindow,
  placedAt: string | null,
  days: number | null,
  respectWeekends: boolean,
  deltaDays = 0,
): BarGeometry | null {
  if (placedAt === null) return null;
  const start = parseIsoDate(placedAt);
  if (Number.isNaN(start)) return null;
  const offset = daysBetween(window.start, start);
  const drawnDays = Math.max(0, Math.min(spanDays(days, start, respectWeekends), window.days - offset));
  return {
    left: (offset + deltaDays) * DAY_WIDTH + BAR_INSET,
    width: Math.max(0, drawnDays * DAY_WIDTH - 2 * BAR_INSET),
  };
}

/**
 * The lighter tail after a ranged bar: from the end of its likely span to the
 * end of the span its 80 % days would take, counted by the same calendar rule
 * and cut at the window's end like the bar. Null when there is nothing to draw:
 * no such figure, or one that ends on the bar's own last day or before it.
 */
export function tailGeometry(
  window: TimelineWindow,
  placedAt: string | null,
  days: number | null,
  p80Days: number | null,
  respectWeekends: boolean,
  deltaDays = 0,
): BarGeometry | null {
  if (placedAt === null || p80Days === null) return null;
  const start = parseIsoDate(placedAt);
  if (Number.isNaN(start)) return null;
  const offset = daysBetween(window.start, start);
  const room = window.days - offset;
  const barDays = Math.max(0, Math.min(spanDays(days, start, respectWeekends), room));
  const tailDays = Math.max(0, Math.min(spanDays(p80Days, start, respectWeekends), room));
  if (tailDays <= barDays) return null;
  // The bar's right edge, where the tail takes over.
  return { left: (offset + deltaDays + barDays) * DAY_WIDTH - BAR_INSET, width: (tailDays - barDays) * DAY_WIDTH };
}

/** A chance as a whole percentage, rounded down so that nothing short of sure reads 100. */
export function wholePercent(chance: number): number {
  return chance >= 1 ? 100 : Math.max(0, Math.floor(chance * 100 + 1e-9));
}

/** A milestone flag's tooltip: its title, and its chance to be met when there is one. */
export function milestoneTooltip(title: string, chance: number | null, t: Translate = translate): string {
  return chance === null ? title : `${title}\n${t("timeline.onTime", { n: wholePercent(chance) })}`;
}

/** A drawn chart row with its bar (null: the empty box), the bar's range tail (null: none) and tooltip. */
export interface ChartRowFigures {
  row: TimelineRow;
  top: number;
  bar: BarGeometry | null;
  tail: BarGeometry | null;
  tooltip: string;
}

/** What every drawn bar is read from besides its row. */
export interface BarInputs {
  window: TimelineWindow;
  respectWeekends: boolean;
  daysOf: (node: ClientNode) => number | null;
  /** A ranged bar's 80 % days, which its tail reaches to; null without a range. */
  p80Of: (node: ClientNode) => number | null;
  /** Days a bar is shifted while dragged. */
  shiftOf: (id: number) => number;
  /** The language of the tooltips. */
  locale: string;
}

interface KeptBar {
  node: ClientNode;
  days: number | null;
  p80: number | null;
  windowStart: number;
  windowDays: number;
  respectWeekends: boolean;
  shift: number;
  locale: string;
  figures: ChartRowFigures;
}

/**
 * A keeper of the drawn rows' bars and tooltips: each worked out once per
 * row, and handed out again, the very same object, while the row, its top and
 * what the bar is read from stay as they were. A reload after one bar moved
 * works out that bar alone, and the rows beside it keep their props.
 */
export function chartRowKeeper(): (
  drawn: readonly { row: TimelineRow; top: number }[],
  inputs: BarInputs,
) => ChartRowFigures[] {
  let kept = new Map<number, KeptBar>();
  return (drawn, { window, respectWeekends, daysOf, p80Of, shiftOf, locale }) => {
    const next = new Map<number, KeptBar>();
    const result = drawn.map(({ row, top }) => {
      const node = row.node;
      const days = daysOf(node);
      const p80 = p80Of(node);
      const shift = shiftOf(node.id);
      const old = kept.get(node.id);
      const same =
        old !== undefined &&
        old.node === node &&
        Object.is(old.days, days) &&
        Object.is(old.p80, p80) &&
        old.windowStart === window.start &&
        old.windowDays === window.days &&
        old.respectWeekends === respectWeekends &&
        old.shift === shift &&
        old.locale === locale;
      let figures: ChartRowFigures;
      if (same && old.figures.row === row && old.figures.top === top) figures = old.figures;
      else if (same) figures = { ...old.figures, row, top };
      else {
        const bar = barGeometry(window, node.placedAt, days, respectWeekends, shift);
        const tail = tailGeometry(window, node.placedAt, days, p80, respectWeekends, shift);
        figures = { row, top, bar, tail, tooltip: barTooltip(node, days) };
      }
      next.set(node.id, {
        node,
        days,
        p80,
        windowStart: window.start,
        windowDays: window.days,
        respectWeekends,
        shift,
        locale,
        figures,
      });
      return figures;
    });
    kept = next;
    return result;
  };
}

/** The bar's tooltip: title, roles, start and days, and the note after an empty line. */
export function barTooltip(node: ClientNode, days: number | null): string {
  const lines = [node.title];
  if (node.roles.length > 0) lines.push(node.roles.join(", "));
  if (node.placedAt !== null)
    lines.push(days === null ? node.placedAt : `${node.placedAt} · ${daysText(days, translate)}`);
  if (node.note !== null && node.note !== "") lines.push("", node.note);
  return lines.join("\n");
}

export function rowHeight(row: TimelineRow): number {
  return row.isCompact ? COMPACT_ROW_HEIGHT : ROW_HEIGHT;
}

/** What a sidebar row measured of itself, in px. */
export interface RowRoom {
  /** The title is cut short. */
  titleCut: boolean;
  /** Room left after the row's last item. */
  free: number;
  /** Width of all the role pills together. */
  pillsWidth: number;
  /** Width of the count shown in their place, when it is shown. */
  countWidth: number;
}

/**
 * Whether a sidebar row shows its roles as one count instead of a pill each,
 * given what it shows now: the pills give way as soon as they cut the title,
 * and come back only when they fit in place of the count.
 */
export function rolesAsCount(showingCount: boolean, room: RowRoom): boolean {
  if (!showingCount) return room.titleCut;
  return room.titleCut || room.free < room.pillsWidth - room.countWidth;
}

export function rowIndent(depth: number): number {
  return INDENT_BASE + INDENT_STEP * depth;
}

/** The day columns [first, end) that reach into the band [from, to) of the chart's width. */
export function daysInBand(days: number, from: number, to: number): [number, number] {
  const first = Math.max(0, Math.floor(from / DAY_WIDTH));
  const end = Math.min(days, Math.max(first, Math.ceil(to / DAY_WIDTH)));
  return [Math.min(first, end), end];
}

export interface DayCell {
  offset: number;
  dayOfMonth: number;
  weekend: boolean;
  /**
   * The month (0 for January) to name above the day: on the first day of each
   * month and on the first day in sight, so that no run of days is ambiguous;
   * null elsewhere.
   */
  month: number | null;
}

/** The day cells of the window from offset `first` up to `end`; `firstInSight` names its month. */
export function dayCells(window: TimelineWindow, first = 0, end = window.days, firstInSight = first): DayCell[] {
  const cells: DayCell[] = [];
  for (let offset = first; offset < end; offset += 1) {
    const day = addDays(window.start, offset);
    const date = new Date(day);
    const dayOfMonth = date.getUTCDate();
    const month = dayOfMonth === 1 || offset === firstInSight ? date.getUTCMonth() : null;
    cells.push({ offset, dayOfMonth, weekend: isWeekend(day), month });
  }
  return cells;
}

/** The short names of the months in a language, as the day header shows them. */
export function shortMonthNames(locale: string): string[] {
  const format = new Intl.DateTimeFormat(locale, { month: "short", timeZone: "UTC" });
  return Array.from({ length: 12 }, (_, month) => format.format(Date.UTC(2001, month, 15)));
}

export interface PlacedMilestone {
  milestone: Milestone;
  /** Days from the window start, with the drag applied. */
  offset: number;
  lane: number;
}

export interface MilestoneDragShift {
  id: number;
  deltaDays: number;
}

/**
 * Every milestone with a readable date, at its day (shifted while dragged),
 * stacked into lanes so that labels do not overlap; and the milestone row's height.
 */
export function milestoneLayout(
  milestones: readonly Milestone[],
  windowStart: number,
  drag: MilestoneDragShift | null = null,
): { flags: PlacedMilestone[]; height: number } {
  const items: { id: number; offsetDays: number }[] = [];
  const byId = new Map<number, Milestone>();
  for (const milestone of milestones) {
    const date = parseIsoDate(milestone.date);
    if (Number.isNaN(date)) continue;
    const shift = drag !== null && drag.id === milestone.id ? drag.deltaDays : 0;
    items.push({ id: milestone.id, offsetDays: daysBetween(windowStart, date) + shift });
    byId.set(milestone.id, milestone);
  }
  const offsets = new Map(items.map((item) => [item.id, item.offsetDays]));
  let lanes = 0;
  const flags = packMilestoneLanes(items, DAY_WIDTH, MILESTONE_LABEL_WIDTH).map(({ id, lane }) => {
    lanes = Math.max(lanes, lane + 1);
    return { milestone: byId.get(id) as Milestone, offset: offsets.get(id) as number, lane };
  });
  return { flags, height: Math.max(1, lanes) * MILESTONE_LANE_HEIGHT };
}
