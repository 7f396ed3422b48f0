// @vitest-environment happy-dom
// Undo and redo through the plan session and the workspace, against a fake
// host that keeps a small history of whole plans.
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { createCatalogI18n, type LocaleStorage } from "../../../catalogs";
import type { UndoStep } from "../../../model/bindings";
import type { HostNode } from "../../../model/types";
import App from "../../../views/App.vue";
import SettingsPanel from "../../../views/dialogs/SettingsPanel.vue";
import SnapshotHistory from "../../../views/dialogs/SnapshotHistory.vue";
import { createPlanSession, NO_UNDO } from "../../../views/planSession";
import PlanTree from "../../../views/tree/PlanTree.vue";
import { installFakeHost, Refusal, type FakeHost } from "../fakeHost";
import { node, planHandlers, samplePlan, settle, type PlanState } from "./planFixture";

interface Step {
  label: UndoStep;
  nodes: HostNode[];
}

/** A host whose history keeps the node list before each step (titles and counts as the real one gives). */
function historyHost(plan: PlanState): FakeHost {
  const done: Step[] = [];
  const undone: Step[] = [];
  let next = 1;
  const state = () => ({
    canUndo: done.length > 0,
    canRedo: undone.length > 0,
    undoLabel: done.at(-1)?.label ?? null,
    redoLabel: undone.at(-1)?.label ?? null,
  });
  const push = (label: Omit<UndoStep, "step">) => {
    done.push({ label: { step: next++, ...label }, nodes: plan.nodes });
    undone.length = 0;
  };
  const swap = (from: Step[], to: Step[], message: string) => {
    const step = from.pop();
    if (!step) throw new Refusal(message);
    to.push({ label: step.label, nodes: plan.nodes });
    plan.nodes = step.nodes;
    plan.undo = state();
    return plan.undo;
  };
  const handlers = {
    ...planHandlers(plan),
    get_undo_state: () => state(),
    delete_node: (args: Record<string, unknown>) => {
      const gone = new Set([args.id as number]);
      for (const n of plan.nodes) if (n.parent_id !== null && gone.has(n.parent_id)) gone.add(n.id);
      const target = plan.nodes.find((n) => n.id === args.id);
      push({ command: "delete_node", title: target?.title, count: gone.size - 1 });
      plan.nodes = plan.nodes.filter((n) => !gone.has(n.id));
      return plan.nodes;
    },
    move_node: (args: Record<string, unknown>) => {
      push({ command: "move_node", title: plan.nodes.find((n) => n.id === args.id)?.title });
      return plan.nodes;
    },
    dialog_open: () => "/home/u/plans/q3.json",
    read_text_file: () => "{}",
    import_plan: () => {
      push({ command: "import_plan" });
      plan.nodes = [node(9, null, "Imported")];
      return null;
    },
    undo: () => swap(done, undone, "nothing to undo"),
    redo: () => swap(undone, done, "nothing to redo"),
  };
  return installFakeHost(handlers);
}

const ruStorage: LocaleStorage = { getItem: () => "ru", setItem: () => undefined };

describe("the session's undo history", () => {
  let host: FakeHost;
  let plan: PlanState;
  beforeEach(() => {
    plan = samplePlan();
    plan.nodes.push(node(3, 2, "Wire"));
    host = historyHost(plan);
  });
  afterEach(() => host.uninstall());

  const menuCalls = () => host.calls.filter((c) => c.cmd === "set_edit_menu_state").map((c) => c.args);

  it("reads the history with the lists and tells the Edit menu after each reload, and on a language change", async () => {
    const i18n = createCatalogI18n(null);
    const session = createPlanSession({ i18n });
    await session.reloadAll();
    expect(session.undoState.value).toEqual(NO_UNDO);
    expect(menuCalls()).toEqual([{ undoLabel: null, redoLabel: null }]);

    await session.actions.deleteNode(2);
    expect(session.nodes.value.map((n) => n.id)).toEqual([1]);
    expect(session.undoText.value).toBe("Delete “Build” and 1 item below it");
    expect(menuCalls().at(-1)).toEqual({ undoLabel: "Undo Delete “Build” and 1 item below it", redoLabel: null });

    await session.actions.undo();
    expect(session.nodes.value.map((n) => n.id)).toEqual([1, 2, 3]);
    expect(session.undoText.value).toBe(null);
    expect(session.redoText.value).toBe("Delete “Build” and 1 item below it");
    expect(menuCalls().at(-1)).toEqual({ undoLabel: null, redoLabel: "Redo Delete “Build” and 1 item below it" });

    const sent = menuCalls().length;
    i18n.global.locale.value = "ru";
    await settle();
    expect(menuCalls().slice(sent)).toEqual([
      { undoLabel: null, redoLabel: "Повторить: Удаление «Build» и одного вложенного элемента" },
    ]);
    expect(session.redoText.value).toBe("Удаление «Build» и одного вложенного элемента");

    await session.actions.redo();
    expect(session.nodes.value.map((n) => n.id)).toEqual([1]);
  });

  it("shows the host's refusal when there is nothing to undo or redo", async () => {
    const session = createPlanSession();
    await session.reloadAll();
    expect(await session.actions.undo()).toEqual({ ok: false });
    expect(session.error.value).toBe("nothing to undo");
    expect(await session.actions.redo()).toEqual({ ok: false });
    expect(session.error.value).toBe("nothing to redo");
  });

  it("names an opened plan by its file, for its step only, in undo and redo alike", async () => {
    const session = createPlanSession({ i18n: createCatalogI18n(ruStorage) });
    await session.reloadAll();
    expect(await session.actions.openPlan()).toBe("/home/u/plans/q3.json");
    expect(session.undoText.value).toBe("Открытие плана «q3.json»");
    await session.actions.moveNode(9, null, 0);
    expect(session.undoText.value).toBe("Перемещение «Imported»");
    await session.actions.undo();
    expect(session.undoText.value).toBe("Открытие плана «q3.json»");
    await session.actions.undo();
    expect(session.redoText.value).toBe("Открытие плана «q3.json»");
    expect(session.nodes.value.map((n) => n.title)).toEqual(["Launch", "Build", "Wire"]);
  });

  it("still shows the plan from a host that keeps no history", async () => {
    host.uninstall();
    const handlers = planHandlers(plan);
    delete handlers.get_undo_state;
    delete handlers.set_edit_menu_state;
    host = installFakeHost(handlers);
    const session = createPlanSession();
    await session.reloadAll();
    await settle();
    expect(session.nodes.value.map((n) => n.id)).toEqual([1, 2, 3]);
    expect(session.undoState.value).toEqual(NO_UNDO);
    expect(session.error.value).toBe(null);
  });
});

describe("undo in the workspace", () => {
  let host: FakeHost;
  let plan: PlanState;
  let wrapper: VueWrapper;

  beforeEach(() => {
    plan = samplePlan();
    plan.nodes.push(node(3, 2, "Wire"));
    host = historyHost(plan);
  });
  afterEach(() => {
    wrapper?.unmount();
    host.uninstall();
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  async function start(): Promise<VueWrapper> {
    wrapper = mount(App, { global: { plugins: [createCatalogI18n(null)] }, attachTo: document.body });
    await settle();
    return wrapper;
  }
  const ids = () =>
    wrapper
      .findComponent(PlanTree)
      .props("nodes")
      .map((n: { id: number }) => n.id);
  const notice = () => wrapper.find(".undo-notice");
  const deleteBuild = async () => {
    wrapper.findComponent(PlanTree).vm.$emit("delete", 2);
    await settle();
  };
  const press = async (key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
    target.dispatchEvent(
      new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true, ...init }),
    );
    await settle();
  };

  it("after a delete, says what went with an Undo button that brings it back", async () => {
    await start();
    await deleteBuild();
    expect(ids()).toEqual([1]);
    expect(notice().attributes("role")).toBe("status");
    expect(notice().find(".undo-notice-text").text()).toBe("Deleted “Build” and 1 item below it.");
    expect(notice().get("button").text()).toBe("Undo");

    await notice().get("button").trigger("click");
    await settle();
    expect(ids()).toEqual([1, 2, 3]);
    expect(notice().exists()).toBe(false);
  });

  it("after a restore too; gone at the next change", async () => {
    plan.snapshots[0].label = "Kickoff";
    host.handlers.restore_snapshot = () => {
      host.handlers.get_undo_state = () => ({
        canUndo: true,
        canRedo: false,
        undoLabel: { step: 50, command: "restore_snapshot", title: "Kickoff" },
        redoLabel: null,
      });
      return null;
    };
    await start();
    await wrapper.get(".history-button").trigger("click");
    wrapper.findComponent(SnapshotHistory).vm.$emit("restore", 5);
    await settle();
    expect(notice().find(".undo-notice-text").text()).toBe("Restored snapshot “Kickoff”.");

    host.handlers.get_undo_state = () => ({
      canUndo: true,
      canRedo: false,
      undoLabel: { step: 51, command: "move_node", title: "Build" },
      redoLabel: null,
    });
    wrapper.findComponent(PlanTree).vm.$emit("move", 2, null, 0);
    await settle();
    expect(notice().exists()).toBe(false);
  });

  it("after an open, names the file; undo and redo of it keep the header's path true", async () => {
    await start();
    await wrapper.get(".settings-button").trigger("click");
    wrapper.findComponent(SettingsPanel).vm.$emit("open-plan");
    await settle();
    expect(notice().find(".undo-notice-text").text()).toBe("Opened plan “q3.json”.");
    const header = () => wrapper.get(".app-header-line").text();
    expect(header()).toBe("io.vantrel.app · data in /tmp/data · imported from /home/u/plans/q3.json");

    // Undone, the plan from before is back, and the header says so; redone, the file's again.
    await notice().get("button").trigger("click");
    await settle();
    expect(header()).toBe("io.vantrel.app · data in /tmp/data");
    await press("y");
    expect(header()).toBe("io.vantrel.app · data in /tmp/data · imported from /home/u/plans/q3.json");
    expect(ids()).toEqual([9]);
  });

  it("goes after a few seconds", async () => {
    await start();
    vi.useFakeTimers();
    await deleteBuild();
    expect(notice().exists()).toBe(true);
    vi.advanceTimersByTime(7900);
    await nextTick();
    expect(notice().exists()).toBe(true);
    vi.advanceTimersByTime(200);
    await nextTick();
    expect(notice().exists()).toBe(false);
  });

  it("Ctrl+Z and Shift+Ctrl+Z outside a text field undo and redo the plan; inside one they are the field's", async () => {
    await start();
    await deleteBuild();
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const calls = host.calls.length;
    await press("z", {}, input);
    expect(host.calls.slice(calls)).toEqual([]);
    expect(ids()).toEqual([1]);

    input.blur();
    await press("z");
    expect(ids()).toEqual([1, 2, 3]);
    await press("Z", { shiftKey: true });
    expect(ids()).toEqual([1]);
    await press("z");
    await press("y");
    expect(ids()).toEqual([1]);

    // Nothing left to redo: the key does nothing, no refusal shows.
    const mark = host.calls.length;
    await press("y");
    expect(host.calls.length).toBe(mark);
    expect(wrapper.find(".error-banner").exists()).toBe(false);
  });

  it("the Edit menu's event undoes the plan and is cancelled, unless a text field has the focus", async () => {
    await start();
    await deleteBuild();
    const edit = (detail: string) =>
      window.dispatchEvent(new CustomEvent("vantrel:edit", { detail, cancelable: true }));

    const area = document.createElement("textarea");
    document.body.append(area);
    area.focus();
    expect(edit("undo")).toBe(true);
    await settle();
    expect(ids()).toEqual([1]);

    area.blur();
    expect(edit("undo")).toBe(false);
    await settle();
    expect(ids()).toEqual([1, 2, 3]);
    // The same press arriving as a key as well acts once.
    await press("z");
    expect(ids()).toEqual([1, 2, 3]);

    wrapper.unmount();
    expect(edit("redo")).toBe(true);
  });

  it("a redo pressed before the undo's reload is back is not dropped", async () => {
    await start();
    await deleteBuild();
    const edit = (detail: string) =>
      window.dispatchEvent(new CustomEvent("vantrel:edit", { detail, cancelable: true }));
    // The page has read no redo yet when the second press comes.
    expect(edit("undo")).toBe(false);
    expect(edit("redo")).toBe(false);
    await settle();
    expect(ids()).toEqual([1]);
    expect(wrapper.find(".error-banner").exists()).toBe(false);
  });
});
