// The timeline's keyboard. The sidebar rows are a tree with one tab stop:
// the arrows, Home and End move the selection and fold as in the plan tree,
// and Enter places an unplaced row on today (or on the first day shown, when
// today lies outside the chart) or, on a placed row, takes the focus to its
// bar. On a focused bar or milestone flag, Left and Right move it a day, as a
// one-day drag would; on a flag, Enter or F2 renames it.

import { computed, nextTick, ref, type Ref } from "vue";
import { daysBetween, formatIsoDate, type TimelineWindow } from "../../model/calendar";
import type { CollapsedSet } from "../shared/collapsedSet";
import { treeKeyAction, treeStep, type KeyPress } from "../tree/treeKeys";
import { DAY_HEADER_HEIGHT, rowHeight, type TimelineRow } from "./geometry";

/** The days a key moves a focused bar or flag: -1, 1, or null for other keys. */
export function dayStep(press: KeyPress): -1 | 1 | null {
  if (press.altKey || press.ctrlKey || press.metaKey || press.shiftKey) return null;
  return press.key === "ArrowLeft" ? -1 : press.key === "ArrowRight" ? 1 : null;
}

/** The day an unplaced row is placed on by the keyboard: today, or the chart's first day when today is not shown. */
export function placingDay(window: TimelineWindow, today: number): string {
  const offset = daysBetween(window.start, today);
  return formatIsoDate(offset >= 0 && offset < window.days ? today : window.start);
}

export interface SidebarKeyOptions {
  rows: () => readonly TimelineRow[];
  tops: () => Float64Array;
  collapsed: CollapsedSet;
  selectedId: Ref<number | null>;
  sidebarEl: Ref<HTMLElement | null>;
  chartEl: Ref<HTMLElement | null>;
  milestoneHeight: () => number;
  /** Tells the views of the sidebar's new scroll position. */
  scrolled: () => void;
  place: (id: number) => void;
}

export function useSidebarKeys(options: SidebarKeyOptions) {
  const { collapsed, selectedId } = options;
  const focusedId = ref<number | null>(null);

  function indexOf(id: number): number {
    return options.rows().findIndex((row) => row.node.id === id);
  }

  const tabStop = computed(() => {
    if (focusedId.value !== null) return focusedId.value;
    const selected = selectedId.value;
    if (selected !== null && indexOf(selected) >= 0) return selected;
    return options.rows()[0]?.node.id ?? null;
  });

  async function focusIn(container: HTMLElement | null, selector: string): Promise<void> {
    await nextTick();
    container?.querySelector<HTMLElement>(selector)?.focus({ preventScroll: true });
  }

  function scrollToRow(index: number): void {
    const sidebar = options.sidebarEl.value;
    if (!sidebar) return;
    const top = options.tops()[index];
    const bottom = top + rowHeight(options.rows()[index]);
    const room = sidebar.clientHeight - DAY_HEADER_HEIGHT - options.milestoneHeight();
    if (top < sidebar.scrollTop) sidebar.scrollTop = top;
    else if (bottom > sidebar.scrollTop + room) sidebar.scrollTop = bottom - room;
    options.scrolled();
  }

  function selectAndFocus(id: number): void {
    selectedId.value = id;
    const index = indexOf(id);
    if (index >= 0) scrollToRow(index);
    void focusIn(options.sidebarEl.value, `[role=treeitem][data-node-id="${id}"]`);
  }

  function onKeydown(event: KeyboardEvent): void {
    const target = event.target;
    if (!(target instanceof HTMLElement) || target.getAttribute("role") !== "treeitem") return;
    const id = Number(target.dataset.nodeId);
    const rows = options.rows();
    const at = indexOf(id);
    if (at < 0) return;
    const row = rows[at];
    if (event.key === "Enter" && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
      event.preventDefault();
      selectedId.value = id;
      if (row.node.placedAt === null) options.place(id);
      else void focusIn(options.chartEl.value, `.chart-row[data-node-id="${id}"] .bar`);
      return;
    }
    const step = treeStep(
      treeKeyAction(event),
      rows,
      at,
      { parentId: row.node.parentId, hasChildren: row.hasChildren, isCollapsed: row.isCollapsed },
      (p) => indexOf(p) >= 0,
    );
    if (step === null) return;
    if (step === "toggle") collapsed.toggle(id);
    else if (step !== "stay") selectAndFocus(step.go);
    event.preventDefault();
  }

  function onFocusIn(event: FocusEvent): void {
    const target = event.target;
    if (target instanceof HTMLElement && target.getAttribute("role") === "treeitem")
      focusedId.value = Number(target.dataset.nodeId);
  }

  function onFocusOut(event: FocusEvent): void {
    const to = event.relatedTarget;
    if (to instanceof Node && options.sidebarEl.value?.contains(to)) return;
    focusedId.value = null;
  }

  return { focusedId, tabStop, onKeydown, onFocusIn, onFocusOut };
}
