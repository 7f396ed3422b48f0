// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick, ref, shallowRef } from "vue";
import { createCatalogI18n } from "../../../catalogs";
import type { ClientSnapshot, Tier } from "../../../model/types";
import SettingsPanel from "../../../views/dialogs/SettingsPanel.vue";
import SnapshotHistory from "../../../views/dialogs/SnapshotHistory.vue";
import { createSnapshotDetails } from "../../../views/dialogs/snapshotDetails";
import DialogFrame from "../../../views/shared/DialogFrame.vue";
import { installFakeHost, type FakeHost } from "../fakeHost";
import { tiers } from "../fixtures";
import { fixedDetails, summaryOf } from "./snapshotStub";

const global = { plugins: [createCatalogI18n(null)] };

afterEach(() => {
  document.body.innerHTML = "";
});

describe("SettingsPanel tiers", () => {
  const mountSettings = (list: Tier[]) => mount(SettingsPanel, { props: { tiers: list }, global });
  const saved = (w: ReturnType<typeof mountSettings>) => w.emitted("update-tiers")?.map((e) => e[0]) ?? [];

  it("saves the whole private copy, as typed, on Enter or blur", async () => {
    const w = mountSettings(tiers("Epic", "Story"));
    const name = w.findAll(".tier-name")[1];
    await name.setValue("Story ");
    expect(saved(w)).toEqual([]);
    await name.trigger("keydown", { key: "Enter" });
    await w.findAll(".tier-note")[0].setValue("big things");
    await w.findAll(".tier-note")[0].trigger("blur");
    expect(saved(w)).toEqual([
      [
        { name: "Epic", note: "", short: "" },
        { name: "Story ", note: "", short: "" },
      ],
      [
        { name: "Epic", note: "big things", short: "" },
        { name: "Story ", note: "", short: "" },
      ],
    ]);
  });

  it("moves, removes and adds rows, saving each time", async () => {
    const w = mountSettings(tiers("Epic", "Story", "Task"));
    const buttons = (cls: string) => w.findAll(cls);
    expect(buttons(".tier-up")[0].attributes("disabled")).toBeDefined();
    expect(buttons(".tier-down")[2].attributes("disabled")).toBeDefined();
    await buttons(".tier-down")[0].trigger("click");
    await buttons(".tier-remove")[2].trigger("click");
    const add = w.get(".tier-add-input");
    await add.setValue("   ");
    expect(w.get(".tier-add-button").attributes("disabled")).toBeDefined();
    await add.trigger("keydown", { key: "Enter" });
    await add.setValue("  Subtask ");
    await w.get(".tier-add-button").trigger("click");
    const names = saved(w).map((list) => list.map((t) => t.name));
    expect(names).toEqual([
      ["Story", "Epic", "Task"],
      ["Story", "Epic"],
      ["Story", "Epic", "Subtask"],
    ]);
    expect((add.element as HTMLInputElement).value).toBe("");
  });

  it("shows the short code as placeholder, takes at most three characters, and follows a reload", async () => {
    const w = mountSettings([{ name: "epic", short: "", note: "" }]);
    const short = w.get(".tier-short");
    expect(short.attributes("placeholder")).toBe("E");
    expect(short.attributes("maxlength")).toBe("3");
    await w.findAll(".tier-name")[0].setValue("typed but not saved");
    await w.setProps({ tiers: [{ name: "Phase", short: "PH", note: "" }] });
    expect((w.get(".tier-name").element as HTMLInputElement).value).toBe("Phase");
    expect(w.get(".tier-short").attributes("placeholder")).toBe("PH");
    await w.setProps({ tiers: [] });
    expect(w.get(".tiers-empty").text()).toBe("No tiers configured — unrestricted depth.");
  });

  it("keeps what was typed while its own last save was answered, and takes any other list", async () => {
    const w = mountSettings(tiers("Epic", "Task", "Story"));
    await w.findAll(".tier-up")[2].trigger("click");
    const moved = saved(w)[0];
    expect(moved.map((t) => t.name)).toEqual(["Epic", "Story", "Task"]);
    // Typed before the move's answer arrived: the answer leaves it in place.
    await w.findAll(".tier-short")[1].setValue("ST");
    await w.setProps({ tiers: moved.map((t) => ({ ...t })) });
    const shortAt = (i: number) => (w.findAll(".tier-short")[i].element as HTMLInputElement).value;
    expect(shortAt(1)).toBe("ST");
    await w.findAll(".tier-short")[1].trigger("keydown", { key: "Enter" });
    expect(saved(w)[1][1]).toEqual({ name: "Story", note: "", short: "ST" });
    // A list this dialog did not save (an undo elsewhere) replaces the copy.
    await w.findAll(".tier-note")[0].setValue("typed but not saved");
    await w.setProps({ tiers: moved.map((t) => ({ ...t })) });
    expect((w.findAll(".tier-note")[0].element as HTMLInputElement).value).toBe("");
    expect(shortAt(1)).toBe("");
  });

  it("asks for help, the file flows and closing through events", async () => {
    const w = mountSettings([]);
    await w.get(".help-button").trigger("click");
    await w.get(".open-plan").trigger("click");
    await w.get(".save-plan-as").trigger("click");
    await w.get(".dialog").trigger("click");
    expect(w.emitted("close")).toBeUndefined();
    await w.get(".dialog-backdrop").trigger("click");
    await w.get(".dialog-close").trigger("click");
    for (const event of ["open-help", "open-plan", "save-plan-as"]) expect(w.emitted(event)).toHaveLength(1);
    expect(w.emitted("close")).toHaveLength(2);
  });
});

describe("SnapshotHistory", () => {
  const planData = { nodes: [], milestones: [], people: [], tiers: [], respect_weekends: false, note: "" };
  const snap = (id: number, takenAt: number, label: string | null): ClientSnapshot => ({
    id,
    takenAt,
    label,
    data: planData,
  });
  const mountHistory = (snapshots: ClientSnapshot[], autoSnapshotOnRestore = true) =>
    mount(SnapshotHistory, {
      props: {
        snapshots: snapshots.map(summaryOf),
        details: fixedDetails(snapshots),
        autoSnapshotOnRestore,
      },
      global,
    });
  const labels = (w: ReturnType<typeof mountHistory>) => w.findAll(".snapshot-label").map((l) => l.text());

  it("orders newest first and flips only with two or more", async () => {
    expect(
      mountHistory([snap(1, 5, "one")])
        .find(".order-button")
        .exists(),
    ).toBe(false);
    const w = mountHistory([snap(1, 5, "old"), snap(2, 9, null)]);
    expect(labels(w)).toEqual(["Untitled snapshot", "old"]);
    expect(w.get(".order-button").text()).toBe("Newest first");
    await w.get(".order-button").trigger("click");
    expect(labels(w)).toEqual(["old", "Untitled snapshot"]);
    expect(w.get(".order-button").text()).toBe("Oldest first");
  });

  it.each([
    ["a new label", "  Before the move ", "Enter", [[1, "Before the move"]]],
    ["spaces only remove the label", "   ", "Enter", [[1, null]]],
    ["Escape sends nothing", "other", "Escape", undefined],
  ])("renames on double-click: %s", async (_case, text, key, emitted) => {
    const w = mountHistory([snap(1, 5, "old")]);
    await w.get(".snapshot-label").trigger("dblclick");
    const input = w.get(".label-input");
    expect((input.element as HTMLInputElement).value).toBe("old");
    await input.setValue(text);
    await input.trigger("keydown", { key });
    expect(w.emitted("rename")).toEqual(emitted);
  });

  it("shows a long label whole in the tooltip and in the expanded details", async () => {
    const long = "2 · Roles and guesstimates for the whole kitchen";
    const w = mountHistory([snap(1, 5, long), snap(2, 9, null)]);
    const [untitled, labelled] = w.findAll(".snapshot-card");
    expect(labelled.get(".snapshot-label").attributes("title")).toBe(`${long}\nDouble-click to rename`);
    expect(untitled.get(".snapshot-label").attributes("title")).toBe("Double-click to rename");
    expect(labelled.find(".detail-label").exists()).toBe(false);
    await labelled.get(".expand-button").trigger("click");
    await untitled.get(".expand-button").trigger("click");
    expect(labelled.get(".snapshot-details").text()).toBe(`Label${long}`);
    expect(untitled.find(".detail-label").exists()).toBe(false);
  });

  it("offers to turn automatic snapshots on only when they are off", async () => {
    expect(mountHistory([], true).get(".history-footer").text()).toBe(
      "Restoring saves your current plan as a new snapshot first — unless nothing would be lost.",
    );
    const w = mountHistory([], false);
    expect(w.get(".history-empty").text()).toContain("No snapshots yet");
    await w.get(".turn-on").trigger("click");
    expect(w.emitted("enable-auto-snapshot")).toHaveLength(1);
  });
});

describe("SnapshotHistory details", () => {
  // Lets the test say which cards scrolled into view.
  let observed: Element[] = [];
  let notify: ((entries: { target: Element; isIntersecting: boolean }[]) => void) | null = null;
  class FakeObserver {
    constructor(callback: (entries: { target: Element; isIntersecting: boolean }[]) => void) {
      notify = callback;
    }
    observe(target: Element): void {
      observed.push(target);
    }
    disconnect(): void {
      observed = [];
    }
  }
  const showCards = async (...ids: number[]) => {
    notify?.(
      observed.map((target) => ({
        target,
        isIntersecting: ids.includes(Number((target as HTMLElement).dataset.snapshotId)),
      })),
    );
    await flushPromises();
  };
  let host: FakeHost;
  beforeEach(() => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    host = installFakeHost({
      compare_snapshot: ({ id }) => ({ added: Number(id), removed: 1, changed: 2, note_changed: id === 3 }),
      get_snapshot: ({ id }) => ({
        id,
        taken_at: Number(id),
        label: null,
        data: {
          nodes: [
            {
              id: 1,
              parent_id: null,
              order: 0,
              title: "A",
              roles: ["dev"],
              guesstimate_days: 2,
              note: null,
              placed_at: null,
            },
          ],
          milestones: [],
          people: [{ id: 2, name: "Ann", roles: [], blocks: [] }],
          tiers: [],
          respect_weekends: false,
          note: "",
        },
      }),
    });
  });
  afterEach(() => {
    host.uninstall();
    vi.unstubAllGlobals();
  });

  it("asks only the cards in view how the plan differs, keeps the answers for the plan held, and loads contents on expanding", async () => {
    const current = {
      nodes: shallowRef<unknown[]>([]),
      milestones: shallowRef<unknown[]>([]),
      people: shallowRef<unknown[]>([]),
      planNote: ref(""),
    };
    const details = createSnapshotDetails(current);
    const summaries = Array.from({ length: 10 }, (_, i) => ({
      id: i + 1,
      takenAt: i + 1,
      label: null,
      nodeCount: 1,
      milestoneCount: 0,
      personCount: 1,
    }));
    const open = () =>
      mount(SnapshotHistory, { props: { snapshots: summaries, details, autoSnapshotOnRestore: true }, global });
    const markers = (w: ReturnType<typeof open>) =>
      w.findAll(".markers").map((m) => [m.text(), m.attributes("aria-busy")]);
    const asked = () => host.calls.map((c) => [c.cmd, c.args.id]);
    const compared = (...ids: number[]) => ids.map((id) => ["compare_snapshot", id]);

    // Newest first, 10 down to 1. Before the observer reports, the top eight ask at once.
    let w = open();
    await flushPromises();
    expect(asked()).toEqual(compared(10, 9, 8, 7, 6, 5, 4, 3));
    expect(markers(w)[0]).toEqual(["+10−1~2 changed", "false"]);
    expect(markers(w)[7]).toEqual(["+3−1~2 changednote edited", "false"]);
    expect(markers(w).slice(8)).toEqual([
      ["", "true"],
      ["", "true"],
    ]);
    // Then only what scrolls into view asks.
    await showCards(10, 9);
    await showCards(1);
    expect(asked()).toEqual(compared(10, 9, 8, 7, 6, 5, 4, 3, 1));
    expect(markers(w)[9]).toEqual(["+1−1~2 changed", "false"]);

    // Opened again over the same plan, the cards show what is known at once and ask nothing.
    w.unmount();
    host.calls.length = 0;
    w = open();
    await flushPromises();
    expect(markers(w).map(([, busy]) => busy)).toEqual([...Array(8).fill("false"), "true", "false"]);
    await showCards(10, 9);
    expect(asked()).toEqual([]);

    // Another plan held: the cards in view ask again, showing the old counts meanwhile.
    current.nodes.value = [{ id: 99 }];
    await nextTick();
    expect(asked()).toEqual(compared(10, 9));
    expect(markers(w)[0]).toEqual(["+10−1~2 changed", "false"]);

    host.calls.length = 0;
    await w.findAll(".expand-button")[9].trigger("click");
    await flushPromises();
    expect(asked()).toEqual([["get_snapshot", 1]]);
    expect(w.findAll(".snapshot-card")[9].get(".snapshot-details").text()).toBe(
      "Scope2 guesstimate-days totalPeopleAnnRolesdev 2d",
    );
  });

  it("draws a long history a batch at a time, the next batch when the end comes near", async () => {
    const details = createSnapshotDetails({
      nodes: shallowRef([]),
      milestones: shallowRef([]),
      people: shallowRef([]),
      planNote: ref(""),
    });
    const summaries = Array.from({ length: 30 }, (_, i) => ({
      id: i + 1,
      takenAt: i + 1,
      label: null,
      nodeCount: 0,
      milestoneCount: 0,
      personCount: 0,
    }));
    const w = mount(SnapshotHistory, { props: { snapshots: summaries, details, autoSnapshotOnRestore: true }, global });
    await flushPromises();
    expect(w.findAll(".snapshot-card")).toHaveLength(24);
    expect(w.find(".more-cards").exists()).toBe(true);
    notify?.(observed.map((target) => ({ target, isIntersecting: target.classList.contains("more-cards") })));
    await flushPromises();
    expect(w.findAll(".snapshot-card").map((c) => Number(c.attributes("data-snapshot-id")))).toEqual(
      summaries.map((s) => s.id).reverse(),
    );
    expect(w.find(".more-cards").exists()).toBe(false);
  });
});

describe("DialogFrame focus", () => {
  it("takes the focus when it opens, keeps Tab inside, and gives it back when it closes", async () => {
    const open = ref(false);
    const Host = defineComponent(() => () => [
      h("button", { class: "opener", onClick: () => (open.value = true) }, "open"),
      open.value
        ? h(DialogFrame, { title: "T", onClose: () => (open.value = false) }, () => [
            h("input", { class: "first" }),
            h("button", { class: "last" }, "last"),
          ])
        : null,
    ]);
    const w = mount(Host, { global, attachTo: document.body });
    const opener = w.get(".opener").element as HTMLButtonElement;
    opener.focus();
    await w.get(".opener").trigger("click");
    await nextTick();
    await nextTick();
    const close = w.get(".dialog-close").element as HTMLElement;
    expect(document.activeElement).toBe(close);
    (w.get(".last").element as HTMLElement).focus();
    await w.get(".dialog").trigger("keydown", { key: "Tab" });
    expect(document.activeElement).toBe(close);
    await w.get(".dialog").trigger("keydown", { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(w.get(".last").element);
    await w.get(".dialog-close").trigger("click");
    expect(document.activeElement).toBe(opener);
    w.unmount();
  });

  it("closes on Escape from inside, and gives the focus back; an Escape an input used up does not close", async () => {
    const open = ref(false);
    const Host = defineComponent(() => () => [
      h("button", { class: "opener", onClick: () => (open.value = true) }, "open"),
      open.value
        ? h(DialogFrame, { title: "Settings", onClose: () => (open.value = false) }, () => [
            h("input", { class: "editing", onKeydown: (e: KeyboardEvent) => e.key === "Escape" && e.preventDefault() }),
          ])
        : null,
    ]);
    const w = mount(Host, { global, attachTo: document.body });
    const opener = w.get(".opener").element as HTMLButtonElement;
    opener.focus();
    await w.get(".opener").trigger("click");
    await nextTick();
    const dialog = w.get(".dialog");
    expect([dialog.attributes("role"), dialog.attributes("aria-modal"), dialog.attributes("aria-label")]).toEqual([
      "dialog",
      "true",
      "Settings",
    ]);
    await w.get(".editing").trigger("keydown", { key: "Escape" });
    expect(w.find(".dialog").exists()).toBe(true);
    await w.get(".dialog-close").trigger("keydown", { key: "Escape" });
    expect(w.find(".dialog").exists()).toBe(false);
    expect(document.activeElement).toBe(opener);
    w.unmount();
  });
});
