// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";
import { createCatalogI18n } from "../../../catalogs";
import { computeRollups } from "../../../model/tree";
import type { ClientNode, Person, Tier } from "../../../model/types";
import { provideSelectedId } from "../../../views/frameState";
import PlanTree from "../../../views/tree/PlanTree.vue";
import { child, node, person, tiers } from "../fixtures";

const plan = (): ClientNode[] => [
  node(1, { title: "Launch" }),
  child(2, 1, { title: "Build", roles: ["fe", "be"], guesstimateDays: 2.5, note: "Ask <b>Ann</b>" }),
  child(3, 1, { title: "Test", order: 1, roles: ["qa"], guesstimateDays: 3 }),
];

let wrapper: VueWrapper | undefined;
afterEach(() => wrapper?.unmount());

function mountTree(nodes: ClientNode[], options: { tiers?: Tier[]; people?: Person[]; loading?: boolean } = {}) {
  const selectedId = ref<number | null>(null);
  const Host = defineComponent({
    setup() {
      provideSelectedId(selectedId);
      return () =>
        h(PlanTree, {
          nodes,
          rollups: computeRollups(nodes),
          conflicts: new Set([3]),
          tiers: options.tiers ?? [],
          people: options.people ?? [],
          loading: options.loading ?? false,
        });
    },
  });
  wrapper = mount(Host, { global: { plugins: [createCatalogI18n(null)] }, attachTo: document.body });
  const tree = wrapper.findComponent(PlanTree);
  return { wrapper, tree, selectedId, row: (id: number) => wrapper!.get(`.tree-row[data-node-id="${id}"]`) };
}

describe("PlanTree rows", () => {
  it("shows each row's title, badges, pills and rollup, and the plan total", () => {
    const { wrapper, row } = mountTree(plan(), {
      tiers: [{ name: "Epic", short: "E", note: "Big" }, ...tiers("Story")],
    });
    expect(row(1).get(".title").text()).toBe("Launch");
    expect(row(1).get(".tier-badge").text()).toBe("Epic");
    expect(row(1).get(".tier-badge").attributes("title")).toBe("Big");
    expect(row(2).get(".tier-badge").attributes("title")).toBeUndefined();
    expect(row(1).get(".rollup").text()).toBe("Σ 5.5d");
    expect(row(2).get(".rollup").text()).toBe("Σ 2.5d");
    expect(
      row(2)
        .findAll(".role-pill")
        .map((p) => p.text()),
    ).toEqual(["fe", "be"]);
    expect(row(2).get(".note-badge").attributes("title")).toBe("Ask <b>Ann</b>");
    expect(row(2).find("b").exists()).toBe(false);
    expect(row(3).get(".conflict-badge").attributes("title")).toBe(
      "Role overlap: this overlaps a sibling that shares a role",
    );
    expect(row(2).find(".conflict-badge").exists()).toBe(false);
    expect(wrapper.get(".tree-total strong").text()).toBe("Σ 5.5d");
    expect(wrapper.find('li[data-node-id="2"]').exists()).toBe(true);
  });

  it("shows — where nothing is guesstimated, and the empty text only once loaded", () => {
    const bare = mountTree([node(1), child(2, 1)]);
    expect(bare.row(1).get(".rollup").text()).toBe("—");
    expect(bare.row(2).get(".rollup").text()).toBe("—");
    expect(bare.wrapper.get(".tree-total strong").text()).toBe("—");
    bare.wrapper.unmount();

    const loading = mountTree([], { loading: true });
    expect(loading.wrapper.find(".tree-empty").exists()).toBe(false);
    loading.wrapper.unmount();
    const empty = mountTree([]);
    expect(empty.wrapper.get(".tree-empty").text()).toBe("No plan yet — add the first node above.");
  });

  it("a click selects the row; the chevron and the buttons do not; a suppressed click only clears the flag", async () => {
    const { wrapper, tree, row, selectedId } = mountTree(plan());
    await row(1).get(".chevron").trigger("click");
    expect(wrapper.find('.tree-row[data-node-id="2"]').exists()).toBe(false);
    expect(row(1).get(".chevron").attributes("aria-label")).toBe("Expand");
    await row(1).get(".chevron").trigger("click");
    expect(row(1).get(".chevron").attributes("aria-label")).toBe("Collapse");
    await row(2).get(".delete-button").trigger("click");
    expect(tree.emitted("delete")).toEqual([[2]]);
    expect(selectedId.value).toBeNull();

    await row(2).get(".title").trigger("click");
    expect(selectedId.value).toBe(2);
    expect(row(2).classes()).toContain("selected");

    // The click that ends a drag: the release sets the flag.
    window.dispatchEvent(new PointerEvent("pointerup"));
    await row(3).trigger("pointerdown", { button: 0, clientX: 10, clientY: 10 });
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 30, clientY: 10 }));
    window.dispatchEvent(new PointerEvent("pointerup", { clientX: 30, clientY: 10 }));
    await row(3).trigger("click");
    expect(selectedId.value).toBe(2);
    await row(3).trigger("click");
    expect(selectedId.value).toBe(3);
  });

  it("chevrons are hidden from assistive technology (the row's own state says it); no row button is a tab stop", () => {
    const { row, wrapper } = mountTree(plan());
    expect(row(2).get(".chevron").attributes()).toMatchObject({ tabindex: "-1", "aria-hidden": "true" });
    expect(row(1).get(".chevron").attributes()).toMatchObject({ tabindex: "-1", "aria-hidden": "true" });
    expect(row(1).get(".row-actions").attributes("aria-hidden")).toBe("true");
    const buttons = wrapper.findAll(".tree-list button");
    expect(buttons.length).toBeGreaterThan(3);
    expect(buttons.filter((b) => b.attributes("tabindex") !== "-1").map((b) => b.classes())).toEqual([]);
  });

  it("is a tree of items with levels, one of them in the tab order", async () => {
    const { row, wrapper, selectedId } = mountTree(plan());
    expect(wrapper.get(".tree-list").attributes()).toMatchObject({ role: "tree", "aria-label": "Plan tree" });
    expect(row(1).attributes()).toMatchObject({ role: "treeitem", "aria-level": "1", "aria-expanded": "true" });
    expect(row(2).attributes()).toMatchObject({ "aria-level": "2", "aria-selected": "false" });
    expect(row(2).attributes("aria-expanded")).toBeUndefined();
    const stops = () => wrapper.findAll("[role=treeitem]").filter((r) => r.attributes("tabindex") === "0");
    expect(stops().map((r) => r.attributes("data-node-id"))).toEqual(["1"]);
    selectedId.value = 2;
    await nextTick();
    expect(stops().map((r) => r.attributes("data-node-id"))).toEqual(["2"]);
    expect(row(2).attributes("aria-selected")).toBe("true");
  });
});

describe("PlanTree inline rename", () => {
  const startEditing = async (r: ReturnType<typeof mountTree>) => {
    await r.row(2).get(".title").trigger("dblclick");
    const input = r.row(2).get<HTMLInputElement>(".title-input");
    expect(input.element.value).toBe("Build");
    expect(document.activeElement).toBe(input.element);
    return input;
  };

  it.each([
    ["Enter commits the trimmed text", "  Build it  ", "keydown.enter", [[2, "Build it"]]],
    ["leaving the input commits", "Ship", "blur", [[2, "Ship"]]],
    ["a blank title sends nothing", "   ", "keydown.enter", undefined],
    ["the unchanged title sends nothing", " Build ", "keydown.enter", undefined],
    ["Escape abandons the edit", "Other", "keydown.escape", undefined],
  ])("%s", async (_name, text, event, expected) => {
    const r = mountTree(plan());
    const input = await startEditing(r);
    await input.setValue(text);
    await input.trigger(event);
    expect(r.tree.emitted("rename")).toEqual(expected);
    expect(r.row(2).find(".title-input").exists()).toBe(false);
    expect(r.row(2).get(".title").text()).toBe("Build");
  });

  it("Enter and the blur that follows send once; clicks in the input select nothing", async () => {
    const r = mountTree(plan());
    const input = await startEditing(r);
    await input.trigger("click");
    expect(r.selectedId.value).toBeNull();
    await input.setValue("Once");
    await input.trigger("keydown.enter");
    await input.trigger("blur");
    expect(r.tree.emitted("rename")).toEqual([[2, "Once"]]);
  });
});

describe("PlanTree inputs", () => {
  it("the root input adds a trimmed top-level node by Enter or the button, and clears", async () => {
    const { wrapper, tree } = mountTree(plan());
    const input = wrapper.get<HTMLInputElement>(".root-input input");
    const button = wrapper.get(".root-input button");
    expect(input.attributes("placeholder")).toBe("Add a top-level node…");
    expect(button.attributes("disabled")).toBeDefined();
    await input.setValue("   ");
    expect(button.attributes("disabled")).toBeDefined();
    await input.trigger("keydown.enter");
    await input.setValue("  Phase two ");
    expect(button.attributes("disabled")).toBeUndefined();
    await input.trigger("keydown.enter");
    expect(input.element.value).toBe("");
    await input.setValue("Phase three");
    await button.trigger("click");
    expect(tree.emitted("add-child")).toEqual([
      [null, "Phase two"],
      [null, "Phase three"],
    ]);
  });

  it("the add-child row opens focused, adds trimmed children and stays open; Escape or leaving closes it", async () => {
    const { tree, row, wrapper, selectedId } = mountTree(plan(), { tiers: tiers("Epic", "Story") });
    // Story is the deepest tier: its rows cannot have children.
    expect(row(2).find(".add-child-button").exists()).toBe(false);
    await row(1).get(".add-child-button").trigger("click");
    expect(selectedId.value).toBeNull();
    const input = wrapper.get<HTMLInputElement>(".add-child-row input");
    expect(input.attributes("placeholder")).toBe("New child node…");
    expect(document.activeElement).toBe(input.element);
    expect(wrapper.get(".add-child-row button").attributes("disabled")).toBeDefined();
    await input.setValue("  Docs ");
    await input.trigger("keydown.enter");
    expect(input.element.value).toBe("");
    expect(document.activeElement).toBe(input.element);
    await input.setValue("Specs");
    await wrapper.get(".add-child-row button").trigger("click");
    expect(tree.emitted("add-child")).toEqual([
      [1, "Docs"],
      [1, "Specs"],
    ]);
    expect(wrapper.get<HTMLInputElement>(".add-child-row input").element.value).toBe("");
    await wrapper.get(".add-child-row input").trigger("keydown.escape");
    expect(wrapper.find(".add-child-row").exists()).toBe(false);

    // Focus moving to the row's own Add button keeps it open; anywhere else closes it.
    await row(1).get(".add-child-button").trigger("click");
    const addButton = wrapper.get(".add-child-row button");
    await wrapper.get(".add-child-row input").trigger("focusout", { relatedTarget: addButton.element });
    expect(wrapper.find(".add-child-row").exists()).toBe(true);
    await wrapper.get(".add-child-row input").trigger("focusout", { relatedTarget: row(2).element });
    expect(wrapper.find(".add-child-row").exists()).toBe(false);
    expect(tree.emitted("add-child")).toHaveLength(2);
  });
});

describe("PlanTree sum by", () => {
  const texts = (w: VueWrapper) =>
    w.findAll(".breakdown-item").map((i) => `${i.get(".breakdown-name").text()} ${i.get(".breakdown-days").text()}`);

  it("lists role totals in first-met order and people in people order", async () => {
    const people = [person(10, ["qa"], [], "Zoe"), person(11, ["ux"], [], "Uma"), person(12, ["fe", "qa"], [], "Ann")];
    const { wrapper } = mountTree(plan(), { people });
    expect(wrapper.find(".breakdown").exists()).toBe(false);
    await wrapper.get(".sum-by-role").trigger("click");
    expect(texts(wrapper)).toEqual(["fe 2.5d", "be 2.5d", "qa 3d"]);
    await wrapper.get(".sum-by-person").trigger("click");
    expect(texts(wrapper)).toEqual(["Zoe 3d", "Ann 5.5d"]);
    await wrapper.get(".sum-by-all").trigger("click");
    expect(wrapper.find(".breakdown").exists()).toBe(false);
  });

  it("says so when no role or no person matches", async () => {
    const { wrapper } = mountTree([node(1, { guesstimateDays: 2 })], { people: [person(10, ["qa"])] });
    await wrapper.get(".sum-by-role").trigger("click");
    expect(wrapper.get(".breakdown").text()).toBe("No guesstimated work assigned to a role yet.");
    await wrapper.get(".sum-by-person").trigger("click");
    expect(wrapper.get(".breakdown").text()).toBe("No one's roles match any guesstimated work yet.");
  });
});

describe("PlanTree rows near the viewport", () => {
  it("draws the rows near the viewport in a list of the full height, and follows scrolling", async () => {
    // 300 top-level nodes, the second with a child; without layout a 1200 px viewport is assumed.
    const nodes = [...Array.from({ length: 300 }, (_, k) => node(k + 1, { order: k })), child(301, 2)];
    const { wrapper, row } = mountTree(nodes);
    const list = wrapper.get<HTMLElement>(".tree-list");
    const drawn = () => wrapper.findAll(".tree-row").map((r) => Number(r.attributes("data-node-id")));
    expect(list.element.style.height).toBe(`${301 * 32 + 2}px`);
    expect(list.element.style.paddingTop).toBe("0px");
    expect(drawn()).toEqual([1, 2, 301, ...Array.from({ length: 61 }, (_, k) => k + 3)]);
    expect(row(301).element.closest("li")?.querySelectorAll(".tree-guide")).toHaveLength(1);
    expect(wrapper.get('li[data-node-id="301"]').attributes("style")).toContain("padding-left: 24.75px");

    const area = wrapper.get<HTMLElement>(".tree-scroll");
    area.element.scrollTop = 5000;
    await area.trigger("scroll");
    // Rows from 5000 − 480 px (row 141, rounded down to 128) to 5000 + 1200 + 480 px.
    expect(drawn()[0]).toBe(128);
    expect(list.element.style.paddingTop).toBe(`${128 * 32}px`);
    expect(wrapper.find('.tree-row[data-node-id="1"]').exists()).toBe(false);
  });

  it("an add-child row and its text outlive the row's scrolling out of sight", async () => {
    const nodes = Array.from({ length: 300 }, (_, k) => node(k + 1, { order: k }));
    const { wrapper, row, tree } = mountTree(nodes);
    await row(1).get(".add-child-button").trigger("click");
    await wrapper.get(".add-child-row input").setValue("Half typed");
    expect(wrapper.get<HTMLElement>(".tree-list").element.style.height).toBe(`${300 * 32 + 38 + 2}px`);
    const area = wrapper.get<HTMLElement>(".tree-scroll");
    area.element.scrollTop = 5000;
    await area.trigger("scroll");
    expect(wrapper.find(".add-child-row").exists()).toBe(false);
    area.element.scrollTop = 0;
    await area.trigger("scroll");
    const input = wrapper.get<HTMLInputElement>(".add-child-row input");
    expect(input.element.value).toBe("Half typed");
    await input.trigger("keydown.enter");
    expect(tree.emitted("add-child")).toEqual([[1, "Half typed"]]);
  });

  it("a row scrolled out of sight while its title is edited stays drawn, in its place, and keeps the edit", async () => {
    const nodes = Array.from({ length: 300 }, (_, k) => node(k + 1, { order: k }));
    const { wrapper, row, tree } = mountTree(nodes);
    await row(2).get(".title").trigger("dblclick");
    const input = row(2).get<HTMLInputElement>(".title-input");
    await input.setValue("Moved on");
    await input.trigger("focusin");
    const area = wrapper.get<HTMLElement>(".tree-scroll");
    area.element.scrollTop = 5000;
    await area.trigger("scroll");
    expect(wrapper.find('.tree-row[data-node-id="3"]').exists()).toBe(false);
    expect(row(2).element.parentElement?.style.top).toBe(`${32}px`);
    expect(row(2).get<HTMLInputElement>(".title-input").element.value).toBe("Moved on");
    await row(2).get(".title-input").trigger("keydown.enter");
    expect(tree.emitted("rename")).toEqual([[2, "Moved on"]]);
  });
});
