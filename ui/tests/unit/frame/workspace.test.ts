// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";
import { createCatalogI18n } from "../../../catalogs";

import App from "../../../views/App.vue";

import HelpPanel from "../../../views/help/HelpPanel.vue";
import NodeDetailPanel from "../../../views/detail/NodeDetailPanel.vue";
import PersonFitOverviewPanel from "../../../views/person-fit/PersonFitOverviewPanel.vue";
import PersonFitSummaryPanel from "../../../views/person-fit/PersonFitSummaryPanel.vue";
import PersonFitView from "../../../views/person-fit/PersonFitView.vue";
import PlanNotePanel from "../../../views/detail/PlanNotePanel.vue";
import PlanTree from "../../../views/tree/PlanTree.vue";
import PrintView from "../../../views/print/PrintView.vue";
import { initialHelpWidth } from "../../../views/resizablePanel";
import SettingsPanel from "../../../views/dialogs/SettingsPanel.vue";
import SnapshotHistory from "../../../views/dialogs/SnapshotHistory.vue";

import TimelineView from "../../../views/timeline/TimelineView.vue";
import Workspace from "../../../views/Workspace.vue";
import { installFakeHost, Refusal, type FakeHost } from "../fakeHost";
import {
  defaultPrint,
  node,
  planHandlers,
  RELOAD,
  replyFor,
  samplePlan,
  settle,
  someSnapshot,
  type PlanState,
} from "./planFixture";

// ---------------------------------------------------------------------------
// The workspace against a fake host

describe("Workspace", () => {
  let host: FakeHost;
  let plan: PlanState;
  let wrapper: VueWrapper;

  async function start(): Promise<VueWrapper> {
    wrapper = mount(App, { global: { plugins: [createCatalogI18n(null)] }, attachTo: document.body });
    await settle();
    return wrapper;
  }
  const ws = () => wrapper.findComponent(Workspace);
  const exposed = () => ws().vm as unknown as { selectedId: number | null };
  const banner = () => wrapper.find(".error-banner");
  const historyLabel = () => wrapper.get(".history-button").text();
  const treeTitles = () =>
    wrapper
      .findComponent(PlanTree)
      .props("nodes")
      .map((n: { title: string }) => n.title);
  /** The calls made since the given count. */
  const since = (mark: number) => host.names().slice(mark);
  const showView = async (name: string) => {
    await wrapper.get(`[data-view="${name}"]`).trigger("click");
  };

  beforeEach(() => {
    plan = samplePlan();
    host = installFakeHost(planHandlers(plan));
    document.title = "Vantrel";
  });
  afterEach(() => {
    wrapper?.unmount();
    host.uninstall();
  });

  it("loads the nine lists once, converted, and hands them to the views", async () => {
    wrapper = mount(App, { global: { plugins: [createCatalogI18n(null)] } });
    expect(wrapper.findComponent(PlanTree).props("loading")).toBe(true);
    await settle();
    expect([...host.names()].sort()).toEqual([...RELOAD, "app_info"].sort());
    const tree = wrapper.findComponent(PlanTree);
    expect(tree.props("loading")).toBe(false);
    expect(tree.props("nodes")[1]).toEqual({
      id: 2,
      parentId: 1,
      order: 0,
      title: "Build",
      roles: ["fe"],
      guesstimateDays: 3,
      note: "n",
      placedAt: "2025-03-03",
    });
    expect(tree.props("rollups").get(1)).toBe(3);
    expect(tree.props("tiers")).toEqual(plan.tiers);
    expect(tree.props("people")).toEqual(plan.people);
    expect(historyLabel()).toBe("History (1)");
    expect(banner().exists()).toBe(false);

    await showView("timeline");
    const timeline = wrapper.findComponent(TimelineView);
    expect(timeline.props("milestones")).toEqual(plan.milestones);
    expect(timeline.props("respectWeekends")).toBe(true);
    expect(wrapper.findComponent(PlanTree).exists()).toBe(false);

    await showView("print");
    expect(wrapper.findComponent(PrintView).props("settings")).toEqual(plan.print);
    expect(wrapper.findComponent(PrintView).props("planNote")).toBe("# Launch plan");

    await wrapper.get(".history-button").trigger("click");
    const history = wrapper.findComponent(SnapshotHistory);
    expect(history.props("snapshots")[0]).toMatchObject({ id: 5, takenAt: 1, label: "first" });
    expect(history.props("autoSnapshotOnRestore")).toBe(false);
    expect(history.props("snapshots")[0]).toMatchObject({ nodeCount: 0, milestoneCount: 0, personCount: 0 });
  });

  it("keeps every list when one of the nine reloads fails, and shows that failure", async () => {
    await start();
    plan.nodes = [node(9, null, "Changed")];
    plan.snapshots = [];
    host.handlers.get_print_settings = () => new Refusal("store lock was poisoned by an earlier panic");
    host.handlers.create_snapshot = () => someSnapshot;
    await wrapper.get(".save-snapshot").trigger("click");
    await settle();
    expect(banner().text()).toBe("store lock was poisoned by an earlier panic");
    expect(treeTitles()).toEqual(["Launch", "Build"]);
    expect(historyLabel()).toBe("History (1)");
  });

  it("shows a refused action verbatim, keeps the lists and does not reload", async () => {
    await start();
    const message = 'could not rename "/d/.plan.json.tmp" to "/d/plan.json": Is a directory';
    host.handlers.create_snapshot = () => new Refusal(message);
    const mark = host.calls.length;
    await wrapper.get(".save-snapshot").trigger("click");
    await settle();
    expect(since(mark)).toEqual(["create_snapshot"]);
    expect(host.calls[mark].args).toEqual({ label: null });
    expect(banner().text()).toBe(message);
    expect(treeTitles()).toEqual(["Launch", "Build"]);

    // The banner stays until the next action starts, which clears it.
    host.handlers.create_snapshot = () => someSnapshot;
    await wrapper.get(".save-snapshot").trigger("click");
    await settle();
    expect(banner().exists()).toBe(false);
    expect(since(mark + 1)).toEqual(["create_snapshot", ...RELOAD]);
  });

  it("a failed first load leaves the lists empty and the print view blank, and ends loading", async () => {
    host.handlers.list_people = () => new Refusal("no app data directory: unset");
    await start();
    expect(banner().text()).toBe("no app data directory: unset");
    const tree = wrapper.findComponent(PlanTree);
    expect(tree.props("nodes")).toEqual([]);
    expect(tree.props("loading")).toBe(false);
    await showView("print");
    expect(wrapper.findComponent(PrintView).exists()).toBe(false);
    expect(wrapper.get(".view-host").text()).toBe("");
  });

  it.each([
    ["in order", [0, 1], ["Launch,Build", "Reload 2"]],
    ["the older one last", [1, 0], ["Reload 2", "Reload 2"]],
  ])(
    "shows only the reload after the last action when actions overlap and reloads complete %s",
    async (_case, order, shown) => {
      await start();
      const releases: (() => void)[] = [];
      let served = 0;
      host.handlers.create_snapshot = () => someSnapshot;
      host.handlers.list_nodes = () => {
        served += 1;
        const answer = [node(20 + served, null, `Reload ${served}`)];
        return new Promise((resolve) => releases.push(() => resolve(answer)));
      };
      await wrapper.get(".save-snapshot").trigger("click");
      await settle();
      await wrapper.get(".save-snapshot").trigger("click");
      await settle();
      expect(releases).toHaveLength(2);
      for (const [step, which] of order.entries()) {
        releases[which]();
        await settle();
        expect(treeTitles().join(",")).toEqual(shown[step]);
      }
    },
  );

  // Every plan-changing event: where it comes from, what it carries, and the
  // one command it must send before the reload.
  type Setup = (w: VueWrapper) => Promise<void>;
  const inView =
    (name: string): Setup =>
    async (w) => {
      await w.get(`[data-view="${name}"]`).trigger("click");
    };
  const withHistory: Setup = async (w) => {
    await w.get(".history-button").trigger("click");
  };
  const withSettings: Setup = async (w) => {
    await w.get(".settings-button").trigger("click");
  };
  const withNodeSelected: Setup = async (w) => {
    await w.get('.tree-row[data-node-id="2"]').trigger("click");
  };
  const eventCases: [string, Setup | null, unknown, string, unknown[], string, Record<string, unknown>][] = [
    ["add-child", null, PlanTree, "add-child", [1, "Child"], "create_node", { parentId: 1, title: "Child" }],
    [
      "add-child at the top",
      null,
      PlanTree,
      "add-child",
      [null, "Top"],
      "create_node",
      { parentId: null, title: "Top" },
    ],
    [
      "rename keeps the node's other fields",
      null,
      PlanTree,
      "rename",
      [2, "Renamed"],
      "update_node",
      { id: 2, title: "Renamed", roles: ["fe"], guesstimateDays: 3, note: "n", placedAt: "2025-03-03" },
    ],
    ["delete", null, PlanTree, "delete", [2], "delete_node", { id: 2 }],
    ["move", null, PlanTree, "move", [2, null, 0], "move_node", { id: 2, parentId: null, index: 0 }],
    [
      "reschedule changes only the date",
      inView("timeline"),
      TimelineView,
      "reschedule",
      [2, "2025-05-05"],
      "update_node",
      { id: 2, title: "Build", roles: ["fe"], guesstimateDays: 3, note: "n", placedAt: "2025-05-05" },
    ],
    [
      "add-milestone",
      inView("timeline"),
      TimelineView,
      "add-milestone",
      ["GA", "2025-06-01"],
      "create_milestone",
      { title: "GA", date: "2025-06-01" },
    ],
    [
      "update-milestone",
      inView("timeline"),
      TimelineView,
      "update-milestone",
      [3, "Beta 2", "2025-04-02"],
      "update_milestone",
      { id: 3, title: "Beta 2", date: "2025-04-02" },
    ],
    ["delete-milestone", inView("timeline"), TimelineView, "delete-milestone", [3], "delete_milestone", { id: 3 }],
    [
      "update-respect-weekends",
      inView("timeline"),
      TimelineView,
      "update-respect-weekends",
      [false],
      "set_respect_weekends",
      { value: false },
    ],
    ["add-person", inView("person-fit"), PersonFitView, "add-person", ["Bob"], "create_person", { name: "Bob" }],
    [
      "update-person",
      inView("person-fit"),
      PersonFitView,
      "update-person",
      [4, "Ann", ["fe", "be"], [{ from: "2025-01-01", to: "2025-01-02" }]],
      "update_person",
      { id: 4, name: "Ann", roles: ["fe", "be"], blocks: [{ from: "2025-01-01", to: "2025-01-02" }] },
    ],
    ["delete-person", inView("person-fit"), PersonFitView, "delete-person", [4], "delete_person", { id: 4 }],
    [
      "node detail update sends exactly its values",
      withNodeSelected,
      NodeDetailPanel,
      "update",
      [2, "Build", [], null, null, null],
      "update_node",
      { id: 2, title: "Build", roles: [], guesstimateDays: null, note: null, placedAt: null },
    ],
    ["plan note update", null, PlanNotePanel, "update", ["# New"], "set_plan_note", { note: "# New" }],
    [
      "print settings update",
      inView("print"),
      PrintView,
      "update",
      [{ ...defaultPrint, ticks: true }],
      "set_print_settings",
      { settings: { ...defaultPrint, ticks: true } },
    ],
    ["snapshot rename", withHistory, SnapshotHistory, "rename", [5, null], "rename_snapshot", { id: 5, label: null }],
    ["snapshot delete", withHistory, SnapshotHistory, "delete", [5], "delete_snapshot", { id: 5 }],
    ["snapshot restore", withHistory, SnapshotHistory, "restore", [5], "restore_snapshot", { id: 5 }],
    [
      "enable-auto-snapshot",
      withHistory,
      SnapshotHistory,
      "enable-auto-snapshot",
      [],
      "enable_auto_snapshot_on_restore",
      {},
    ],
    [
      "update-tiers",
      withSettings,
      SettingsPanel,
      "update-tiers",
      [[{ name: "Story", short: "S", note: "" }]],
      "set_tiers",
      { tiers: [{ name: "Story", short: "S", note: "" }] },
    ],
  ];
  it.each(eventCases)("%s", async (_case, setup, component, event, args, cmd, sent) => {
    await start();
    if (setup) await setup(wrapper);
    host.handlers[cmd] = () => replyFor(cmd);
    const mark = host.calls.length;
    const source = wrapper.findComponent(component as typeof PlanTree);
    expect(source.exists()).toBe(true);
    source.vm.$emit(event, ...args);
    await settle();
    expect(host.calls[mark]).toEqual({ cmd, args: sent });
    expect(since(mark + 1)).toEqual(RELOAD);
  });

  it.each([
    ["rename", PlanTree, null, [99, "X"]],
    ["reschedule", TimelineView, inView("timeline"), [99, "2025-01-01"]],
  ] as const)("%s of a node that is not in the list sends nothing", async (event, component, setup, args) => {
    await start();
    if (setup) await setup(wrapper);
    const mark = host.calls.length;
    wrapper.findComponent(component as typeof PlanTree).vm.$emit(event, ...args);
    await settle();
    expect(since(mark)).toEqual([]);
  });

  it("deleting the selected node clears the selection before the command runs", async () => {
    await start();
    await wrapper.get('.tree-row[data-node-id="2"]').trigger("click");
    expect(exposed().selectedId).toBe(2);
    let selectedWhenSent: number | null | undefined;
    host.handlers.delete_node = () => {
      selectedWhenSent = exposed().selectedId;
      plan.nodes = plan.nodes.filter((n) => n.id !== 2);
      return plan.nodes;
    };
    wrapper.findComponent(PlanTree).vm.$emit("delete", 2);
    await settle();
    expect(selectedWhenSent).toBeNull();
    expect(wrapper.findComponent(NodeDetailPanel).exists()).toBe(false);
    expect(wrapper.findComponent(PlanNotePanel).exists()).toBe(true);
  });

  it.each([
    ["succeeds", () => null, null],
    ["is refused", () => new Refusal("no snapshot with id 5"), "no snapshot with id 5"],
  ])("a restore that %s clears the selections and closes the history", async (_case, handler, message) => {
    await start();
    await wrapper.get('.tree-row[data-node-id="2"]').trigger("click");
    await showView("person-fit");
    wrapper.findComponent(PersonFitView).vm.$emit("select-fit", { kind: "role", role: "fe" });
    await nextTick();
    expect(wrapper.findComponent(PersonFitSummaryPanel).exists()).toBe(true);
    await wrapper.get(".history-button").trigger("click");
    host.handlers.restore_snapshot = handler;
    wrapper.findComponent(SnapshotHistory).vm.$emit("restore", 5);
    await settle();
    expect(exposed().selectedId).toBeNull();
    expect(wrapper.findComponent(SnapshotHistory).exists()).toBe(false);
    expect(wrapper.findComponent(PersonFitView).props("selection")).toBeNull();
    expect(wrapper.findComponent(PersonFitOverviewPanel).exists()).toBe(true);
    if (message === null) expect(banner().exists()).toBe(false);
    else expect(banner().text()).toBe(message);
  });

  it("shows a failure caused in a dialog inside it, and drops it when the dialog closes", async () => {
    await start();
    host.handlers.set_tiers = () => new Refusal("a tier name must not be empty");
    await wrapper.get(".settings-button").trigger("click");
    wrapper.findComponent(SettingsPanel).vm.$emit("update-tiers", [{ name: "", note: "", short: "" }]);
    await settle();
    expect(wrapper.get(".settings-panel .dialog-message").text()).toBe("a tier name must not be empty");
    expect(banner().exists()).toBe(false);
    await wrapper.get(".settings-panel .dialog-close").trigger("click");
    await settle();
    expect(banner().exists()).toBe(false);

    host.handlers.rename_snapshot = () => new Refusal("no snapshot with id 5");
    await wrapper.get(".history-button").trigger("click");
    wrapper.findComponent(SnapshotHistory).vm.$emit("rename", 5, "x");
    await settle();
    expect(wrapper.get(".snapshot-history .dialog-message").text()).toBe("no snapshot with id 5");
    expect(banner().exists()).toBe(false);
    // The next change that succeeds clears it.
    host.handlers.rename_snapshot = () => someSnapshot;
    wrapper.findComponent(SnapshotHistory).vm.$emit("rename", 5, "x");
    await settle();
    expect(wrapper.find(".dialog-message").exists() ? wrapper.get(".dialog-message").text() : null).toBe(null);
  });

  it("the banner's close button dismisses it", async () => {
    await start();
    host.handlers.create_snapshot = () => new Refusal("disk full");
    await wrapper.get(".save-snapshot").trigger("click");
    await settle();
    expect(banner().text()).toBe("disk full");
    const dismiss = banner().get(".error-dismiss");
    expect(dismiss.attributes("aria-label")).toBe("Dismiss message");
    await dismiss.trigger("click");
    expect(banner().exists()).toBe(false);
  });

  it("an opened plan file is named in the header and closes the settings", async () => {
    await start();
    host.handlers.dialog_open = () => "/home/u/other.json";
    host.handlers.read_text_file = () => "{}";
    host.handlers.import_plan = () => {
      plan.nodes = [];
      return null;
    };
    await wrapper.get(".settings-button").trigger("click");
    const mark = host.calls.length;
    wrapper.findComponent(SettingsPanel).vm.$emit("open-plan");
    await settle();
    expect(since(mark)).toEqual(["dialog_open", "read_text_file", "import_plan", ...RELOAD]);
    expect(wrapper.findComponent(SettingsPanel).exists()).toBe(false);
    expect(wrapper.get(".app-header-line").text()).toBe(
      "io.vantrel.app · data in /tmp/data · imported from /home/u/other.json",
    );
    expect(treeTitles()).toEqual([]);
  });

  it("a cancelled open still reloads, names nothing and leaves the settings open", async () => {
    await start();
    host.handlers.dialog_open = () => null;
    await wrapper.get(".settings-button").trigger("click");
    const mark = host.calls.length;
    wrapper.findComponent(SettingsPanel).vm.$emit("open-plan");
    await settle();
    expect(since(mark)).toEqual(["dialog_open", ...RELOAD]);
    expect(wrapper.findComponent(SettingsPanel).exists()).toBe(true);
    expect(wrapper.get(".app-header-line").text()).toBe("io.vantrel.app · data in /tmp/data");
  });

  it("save plan as runs the save flow and keeps the settings open", async () => {
    await start();
    host.handlers.export_plan = () => "TEXT";
    host.handlers.dialog_save = () => "/home/u/copy.json";
    host.handlers.write_text_file = () => null;
    await wrapper.get(".settings-button").trigger("click");
    const mark = host.calls.length;
    wrapper.findComponent(SettingsPanel).vm.$emit("save-plan-as");
    await settle();
    expect(since(mark)).toEqual(["export_plan", "dialog_save", "write_text_file", ...RELOAD]);
    expect(host.calls[mark + 2].args).toEqual({ path: "/home/u/copy.json", contents: "TEXT" });
    expect(wrapper.findComponent(SettingsPanel).exists()).toBe(true);
  });

  it("the print view shows new settings before the host has answered", async () => {
    await start();
    await showView("print");
    host.handlers.set_print_settings = () => new Promise(() => {});
    const changed = { ...defaultPrint, density: "tight" };
    wrapper.findComponent(PrintView).vm.$emit("update", changed);
    await nextTick();
    expect(wrapper.findComponent(PrintView).props("settings")).toEqual(changed);
  });

  describe("detail pane", () => {
    const tabs = () => wrapper.findAll(".detail-tab").map((b) => [b.text(), b.attributes("disabled") !== undefined]);

    it("shows the plan note until a node is selected, then that node", async () => {
      await start();
      expect(tabs()).toEqual([
        ["Plan", false],
        ["Selected", true],
      ]);
      expect(wrapper.findComponent(PlanNotePanel).props("note")).toBe("# Launch plan");

      await wrapper.get('.tree-row[data-node-id="1"]').trigger("click");
      const detail = wrapper.findComponent(NodeDetailPanel);
      expect(detail.props()).toMatchObject({ rollup: 3, hasChildren: true, roleSuggestions: ["fe", "pm"] });
      expect(detail.props("node")).toMatchObject({ id: 1, title: "Launch" });
      expect(wrapper.get(".detail-tab-selected").classes()).toContain("active");
      const first = detail.vm.$.uid;

      await wrapper.get('.tree-row[data-node-id="2"]').trigger("click");
      const second = wrapper.findComponent(NodeDetailPanel);
      expect(second.props()).toMatchObject({ rollup: 3, hasChildren: false });
      expect(second.vm.$.uid).not.toBe(first);

      await wrapper.get(".detail-tab-plan").trigger("click");
      expect(wrapper.findComponent(NodeDetailPanel).exists()).toBe(false);
      expect(wrapper.findComponent(PlanNotePanel).exists()).toBe(true);
    });

    it("has no Selected tab in the print view, whatever is selected", async () => {
      await start();
      await wrapper.get('.tree-row[data-node-id="2"]').trigger("click");
      await showView("print");
      expect(tabs()).toEqual([["Plan", false]]);
      expect(wrapper.findComponent(PlanNotePanel).exists()).toBe(true);
      expect(wrapper.findComponent(NodeDetailPanel).exists()).toBe(false);
    });

    it("in the person-fit view shows the overview, then the isolation's summary", async () => {
      await start();
      await wrapper.get(".detail-tab-plan").trigger("click");
      await showView("person-fit");
      expect(tabs()).toEqual([
        ["Plan", false],
        ["Selected", false],
      ]);
      const overview = wrapper.findComponent(PersonFitOverviewPanel);
      expect(overview.props()).toMatchObject({ respectWeekends: true, people: plan.people });
      const selection = { kind: "person", id: 4 };
      wrapper.findComponent(PersonFitView).vm.$emit("select-fit", selection);
      await nextTick();
      expect(wrapper.findComponent(PersonFitSummaryPanel).props("selection")).toEqual(selection);
      // The isolation survives a round trip through another view.
      await showView("tree");
      await showView("person-fit");
      expect(wrapper.findComponent(PersonFitView).props("selection")).toEqual(selection);
    });

    it("collapses to nothing and reopens from its splitter", async () => {
      await start();
      const pane = () => wrapper.get(".detail-pane");
      expect(pane().attributes("style")).toContain("width: 320px");
      await wrapper.get(".detail-splitter .splitter-handle").trigger("click");
      expect(pane().attributes("style")).toContain("width: 0px");
      expect(pane().attributes("hidden")).toBeDefined();
      await wrapper.get(".detail-splitter .splitter-handle").trigger("click");
      expect(pane().attributes("style")).toContain("width: 320px");
    });
  });

  describe("help pane", () => {
    it.each([
      ["tree", null, PlanTree, "Tree"],
      ["timeline", inView("timeline"), TimelineView, "Timeline"],
      ["person-fit", inView("person-fit"), PersonFitView, "Person-fit"],
      ["settings", withSettings, SettingsPanel, "Settings"],
    ] as const)("opens on the %s category and closes the settings", async (_name, setup, component, category) => {
      await start();
      if (setup) await setup(wrapper);
      wrapper.findComponent(component as typeof PlanTree).vm.$emit("open-help");
      await nextTick();
      expect(wrapper.findComponent(HelpPanel).props("openCategory")).toBe(category);
      expect(wrapper.findComponent(SettingsPanel).exists()).toBe(false);
    });

    it("moves to a new category while open, and keeps its width across closing", async () => {
      await start();
      const expected = `width: ${initialHelpWidth(window.innerWidth)}px`;
      wrapper.findComponent(PlanTree).vm.$emit("open-help");
      await nextTick();
      expect(wrapper.get(".help-pane").attributes("style")).toContain(expected);
      await wrapper.get(".help-splitter .splitter-handle").trigger("click");
      wrapper.findComponent(HelpPanel).vm.$emit("close");
      await nextTick();
      expect(wrapper.find(".help-pane").exists()).toBe(false);
      await showView("timeline");
      wrapper.findComponent(TimelineView).vm.$emit("open-help");
      await nextTick();
      expect(wrapper.findComponent(HelpPanel).props("openCategory")).toBe("Timeline");
      expect(wrapper.get(".help-pane").attributes("hidden")).toBeDefined();
      await wrapper.get(".help-splitter .splitter-handle").trigger("click");
      expect(wrapper.get(".help-pane").attributes("style")).toContain(expected);
    });
  });

  it("titles the window after the plan note's first level-1 heading", async () => {
    plan.note = "Intro\n## Scope\n#   Launch plan  \n## Later";
    await start();
    expect(document.title).toBe("Launch plan — Vantrel");
    plan.note = "## Only a sub-heading";
    host.handlers.set_plan_note = () => null;
    wrapper.findComponent(PlanNotePanel).vm.$emit("update", plan.note);
    await settle();
    expect(document.title).toBe("Vantrel");
  });
});
