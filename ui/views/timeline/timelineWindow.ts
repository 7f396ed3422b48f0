// The timeline's two scroll areas: the sidebar and the chart scroll together
// vertically, and only the rows and day columns in and near the chart's
// visible part are drawn; the others are represented by the height and width
// of their containers.

import { computed, ref, type Ref } from "vue";
import type { TimelineWindow } from "../../model/calendar";
import { OVERSCAN_PX, offsetsOf, useScrollViewport, viewportRange } from "../shared/viewport";
import {
  dayCells,
  daysInBand,
  DAY_HEADER_HEIGHT,
  DAY_WIDTH,
  EMPTY_BOX_MARGIN,
  rowHeight,
  rowsCarriedFrom,
  type TimelineRow,
} from "./geometry";

export function useTimelineScroll(
  sidebarEl: Ref<HTMLElement | null>,
  chartEl: Ref<HTMLElement | null>,
  rows: () => readonly TimelineRow[],
  timeline: () => TimelineWindow,
  /** The milestone row's height, above the rows under the day header. */
  milestoneHeight: () => number,
) {
  const scrollbarThickness = ref(0);
  // Until the chart is measured, the window's size is a safe upper bound.
  const viewport = useScrollViewport(chartEl, { height: window.innerHeight, width: window.innerWidth }, (chart) => {
    scrollbarThickness.value = chart.offsetHeight - chart.clientHeight;
  });
  // Rows copied with only their nodes replaced keep the tops of those copied.
  let measured: { rows: readonly TimelineRow[]; tops: Float64Array } | null = null;
  const tops = computed(() => {
    const list = rows();
    if (measured === null || (measured.rows !== list && rowsCarriedFrom(list) !== measured.rows))
      measured = { rows: list, tops: offsetsOf(list, rowHeight) };
    else measured = { rows: list, tops: measured.tops };
    return measured.tops;
  });

  // Whichever of the two the user scrolls leads, and the other follows. The
  // follower then reports a scroll of its own; when it only reports the
  // position it was given, that is not passed back, or a late echo would pull
  // the leader back while it is still moving.
  const given = new WeakMap<HTMLElement, number>();
  function isEcho(el: HTMLElement): boolean {
    const top = given.get(el);
    given.delete(el);
    return top !== undefined && top === el.scrollTop;
  }
  function lead(from: HTMLElement, to: HTMLElement | null): void {
    if (to === null || to.scrollTop === from.scrollTop) return;
    to.scrollTop = from.scrollTop;
    given.set(to, to.scrollTop);
  }
  function onChartScroll(): void {
    const chart = chartEl.value;
    if (chart === null) return;
    if (!isEcho(chart)) lead(chart, sidebarEl.value);
    viewport.follow();
  }
  function onSidebarScroll(): void {
    const sidebar = sidebarEl.value;
    if (sidebar === null || isEcho(sidebar)) return;
    lead(sidebar, chartEl.value);
    viewport.scrollTop.value = sidebar.scrollTop;
  }

  const rowsViewHeight = (): number => viewport.height.value - DAY_HEADER_HEIGHT - milestoneHeight();
  const visibleRows = computed(() => {
    const { start, end } = viewportRange(tops.value, {
      viewTop: viewport.scrollTop.value,
      viewHeight: rowsViewHeight(),
    });
    const list = rows();
    const result = [];
    for (let i = start; i < end; i += 1) result.push({ row: list[i], top: tops.value[i] });
    return result;
  });
  const visibleDays = computed(() => {
    const left = viewport.scrollLeft.value;
    const [first, end] = daysInBand(timeline().days, left - OVERSCAN_PX, left + viewport.width.value + OVERSCAN_PX);
    // The first day in sight is the first whose cell shows at least half.
    return dayCells(timeline(), first, end, Math.floor(left / DAY_WIDTH + 0.5));
  });

  // The stretch of the rows' height that the day columns and the vertical
  // lines are drawn over: the part in sight and an overscan either side,
  // moved in whole overscans. Lines as tall as every row would make each frame
  // paint (and dash) a length that grows with the plan.
  const lineBand = computed(() => {
    const top = Math.max(0, Math.floor((viewport.scrollTop.value - OVERSCAN_PX) / OVERSCAN_PX) * OVERSCAN_PX);
    return { top, height: Math.max(0, rowsViewHeight()) + 3 * OVERSCAN_PX };
  });

  // The same for the empty box of a row without a bar, across the days: the
  // stretch in sight and an overscan either side, inside the box's margins.
  const emptyBox = computed(() => {
    const chartWidth = timeline().days * DAY_WIDTH;
    const from = Math.floor((viewport.scrollLeft.value - OVERSCAN_PX) / OVERSCAN_PX) * OVERSCAN_PX;
    const left = Math.max(EMPTY_BOX_MARGIN, from);
    const right = Math.min(chartWidth - EMPTY_BOX_MARGIN, from + viewport.width.value + 3 * OVERSCAN_PX);
    return { left, width: Math.max(0, right - left) };
  });

  return { tops, visibleRows, visibleDays, lineBand, emptyBox, scrollbarThickness, onChartScroll, onSidebarScroll };
}
