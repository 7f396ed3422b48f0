// The views, panels and dialogs that the first screen does not show. Each is
// its own chunk of the page's script, so the first screen need not wait for
// them; once the first plan is on screen the workspace loads them all, so that
// the first opening of each is as quick as any later one.

import { defineAsyncComponent, type Component } from "vue";

export const TimelineView = defineAsyncComponent(() => import("./timeline/TimelineView.vue"));
export const PersonFitView = defineAsyncComponent(() => import("./person-fit/PersonFitView.vue"));
export const PersonFitOverviewPanel = defineAsyncComponent(() => import("./person-fit/PersonFitOverviewPanel.vue"));
export const PersonFitSummaryPanel = defineAsyncComponent(() => import("./person-fit/PersonFitSummaryPanel.vue"));
export const PrintView = defineAsyncComponent(() => import("./print/PrintView.vue"));
export const HelpPanel = defineAsyncComponent(() => import("./help/HelpPanel.vue"));
export const SettingsPanel = defineAsyncComponent(() => import("./dialogs/SettingsPanel.vue"));
export const SnapshotHistory = defineAsyncComponent(() => import("./dialogs/SnapshotHistory.vue"));

const LATER: Component[] = [
  TimelineView,
  PersonFitView,
  PersonFitOverviewPanel,
  PersonFitSummaryPanel,
  PrintView,
  HelpPanel,
  SettingsPanel,
  SnapshotHistory,
];

/**
 * Loads every one of them now. Once loaded, an async component is drawn at
 * once wherever it is used, without waiting a turn.
 */
export async function loadLaterViews(): Promise<void> {
  await Promise.all(LATER.map((c) => (c as { __asyncLoader?: () => Promise<unknown> }).__asyncLoader?.()));
}
