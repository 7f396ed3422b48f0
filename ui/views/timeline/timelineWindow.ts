// The timeline's two scroll areas: the sidebar and the chart scroll together
// vertically, and only the rows and day columns in and near the chart's
// visible part are drawn; the others are represented by the height and width
// of their containers.

import { computed, ref, type Ref } from "vue";
import type { TimelineWindow } from "../../model/calendar";
import { OVERSCAN_PX, offsetsOf, useScrollViewport, viewportRange } from "../shared/viewport";
import { dayCells, daysInBand, DAY_HEADER_HEIGHT, DAY_WIDTH, rowHeight, type TimelineRow } from "./geometry";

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
  const tops = computed(() => offsetsOf(rows(), rowHeight));

  function onChartScroll(): void {
    const chart = chartEl.value;
    const sidebar = sidebarEl.value;
    if (chart === null) return;
    if (sidebar !== null && sidebar.scrollTop !== chart.scrollTop) sidebar.scrollTop = chart.scrollTop;
    viewport.follow();
  }
  function onSidebarScroll(): void {
    const sidebar = sidebarEl.value;
    const chart = chartEl.value;
    if (sidebar === null) return;
    if (chart !== null && chart.scrollTop !== sidebar.scrollTop) chart.scrollTop = sidebar.scrollTop;
    viewport.scrollTop.value = sidebar.scrollTop;
  }

  const visibleRows = computed(() => {
    const { start, end } = viewportRange(tops.value, {
      viewTop: viewport.scrollTop.value,
      viewHeight: viewport.height.value - DAY_HEADER_HEIGHT - milestoneHeight(),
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

  return { tops, visibleRows, visibleDays, scrollbarThickness, onChartScroll, onSidebarScroll };
}
