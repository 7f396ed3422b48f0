// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { createCatalogI18n, i18n, setLocale, type Locale } from "../../../catalogs";
import type { ClientSnapshot } from "../../../model/types";
import SettingsPanel from "../../../views/dialogs/SettingsPanel.vue";
import {
  NOTICE_MS,
  announcePlanSaved,
  announceSnapshotSaved,
  notice,
  planSavedText,
  snapshotSavedText,
} from "../../../views/notice";

const snapshot = (label: string | null): ClientSnapshot => ({
  id: 1,
  takenAt: 0,
  label,
  data: { nodes: [], milestones: [], people: [], tiers: [], respect_weekends: false, note: "" },
});

describe("the notice of what was saved where", () => {
  afterEach(() => setLocale("en", i18n, null));

  it.each<[Locale, string, string, string]>([
    [
      "en",
      "Saved the plan to /home/u/plans/q3 {draft}.json",
      "Saved snapshot “Kickoff” in History",
      "Saved a snapshot of the plan in History",
    ],
    [
      "ru",
      "План сохранён в /home/u/plans/q3 {draft}.json",
      "Снимок «Kickoff» сохранён в истории",
      "Снимок плана сохранён в истории",
    ],
  ])("reads in %s with the path and label as given", (code, plan, labelled, untitled) => {
    setLocale(code, i18n, null);
    expect(planSavedText("/home/u/plans/q3 {draft}.json")).toBe(plan);
    expect(snapshotSavedText("Kickoff")).toBe(labelled);
    expect(snapshotSavedText(null)).toBe(untitled);
  });
});

describe("the notice's life", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows in the settings dialog after a save and goes by itself", async () => {
    const w = mount(SettingsPanel, { props: { tiers: [] }, global: { plugins: [createCatalogI18n(null)] } });
    expect(w.find(".saved-notice").exists()).toBe(false);
    announcePlanSaved(null); // a cancelled dialog saved nothing
    await nextTick();
    expect(w.find(".saved-notice").exists()).toBe(false);

    announcePlanSaved("/home/u/q3.json");
    await nextTick();
    const shown = w.find(".saved-notice");
    expect(shown.text()).toBe("Saved the plan to /home/u/q3.json");
    expect(shown.attributes("role")).toBe("status");
    vi.advanceTimersByTime(NOTICE_MS - 1);
    await nextTick();
    expect(w.find(".saved-notice").exists()).toBe(true);
    vi.advanceTimersByTime(1);
    await nextTick();
    expect(w.find(".saved-notice").exists()).toBe(false);
  });

  it("a new notice replaces the last one and has its own full time", () => {
    announcePlanSaved("/a.json");
    vi.advanceTimersByTime(NOTICE_MS - 10);
    announceSnapshotSaved(snapshot(null));
    expect(notice.value).toBe("Saved a snapshot of the plan in History");
    vi.advanceTimersByTime(NOTICE_MS - 1);
    expect(notice.value).toBe("Saved a snapshot of the plan in History");
    vi.advanceTimersByTime(1);
    expect(notice.value).toBeNull();
  });
});
