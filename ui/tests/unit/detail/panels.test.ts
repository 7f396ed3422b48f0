// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { createCatalogI18n } from "../../../catalogs";
import type { ClientNode } from "../../../model/types";
import NodeDetailPanel from "../../../views/detail/NodeDetailPanel.vue";
import PlanNotePanel from "../../../views/detail/PlanNotePanel.vue";
import { node } from "../fixtures";

const mounted: VueWrapper[] = [];
afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount();
});

const WIRE = node(7, {
  title: "Wire",
  roles: ["dev"],
  guesstimateDays: 2,
  note: "Keep it short",
  placedAt: "2025-03-10",
});

interface DetailProps {
  node: ClientNode;
  roleSuggestions: string[];
  rollup: number | null;
  hasChildren: boolean;
}

function mountDetail(props: Partial<DetailProps> = {}) {
  const wrapper = mount(NodeDetailPanel, {
    props: { node: WIRE, roleSuggestions: ["dev", "qa"], rollup: 2, hasChildren: false, ...props },
    global: { plugins: [createCatalogI18n(null)] },
    attachTo: document.body,
  });
  mounted.push(wrapper);
  return wrapper;
}

const updates = (wrapper: VueWrapper) => (wrapper.emitted("update") ?? []) as unknown[][];

function mountNote(note: string) {
  const wrapper = mount(PlanNotePanel, {
    props: { note },
    global: { plugins: [createCatalogI18n(null)] },
    attachTo: document.body,
  });
  mounted.push(wrapper);
  return wrapper;
}

describe("NodeDetailPanel commits", () => {
  type Step = (w: VueWrapper) => Promise<unknown>;
  const setAndLeave =
    (selector: string, value: string, how: "blur" | "enter" | "change" = "blur"): Step =>
    async (w) => {
      // Setting a value fires "input" and "change", as a date picker does.
      const field = w.get(selector);
      await field.setValue(value);
      if (how === "enter") await field.trigger("keydown", { key: "Enter" });
      if (how === "blur") await field.trigger("blur");
    };
  // Each step leaves exactly one update: the whole record as the fields hold it.
  const cases: [string, Step, unknown[]][] = [
    [
      "a title, trimmed, on leaving",
      setAndLeave(".title-input", "  Wire it  "),
      [7, "Wire it", ["dev"], 2, "Keep it short", "2025-03-10"],
    ],
    [
      "a title on Enter",
      setAndLeave(".title-input", "Rewire", "enter"),
      [7, "Rewire", ["dev"], 2, "Keep it short", "2025-03-10"],
    ],
    [
      "a cleared guesstimate as null",
      setAndLeave(".guesstimate-input", ""),
      [7, "Wire", ["dev"], null, "Keep it short", "2025-03-10"],
    ],
    [
      "a guesstimate of 2.5",
      setAndLeave(".guesstimate-input", "2.5", "enter"),
      [7, "Wire", ["dev"], 2.5, "Keep it short", "2025-03-10"],
    ],
    [
      "a new date",
      setAndLeave(".date-input", "2025-04-01", "change"),
      [7, "Wire", ["dev"], 2, "Keep it short", "2025-04-01"],
    ],
    [
      "the date removed as null",
      (w) => w.get(".date-remove").trigger("click"),
      [7, "Wire", ["dev"], 2, "Keep it short", null],
    ],
    [
      "an added role, trimmed, on Enter",
      setAndLeave(".role-input", "  qa ", "enter"),
      [7, "Wire", ["dev", "qa"], 2, "Keep it short", "2025-03-10"],
    ],
    [
      "an added role on leaving",
      setAndLeave(".role-input", "ops"),
      [7, "Wire", ["dev", "ops"], 2, "Keep it short", "2025-03-10"],
    ],
    [
      "a removed role",
      (w) => w.get('[aria-label="Remove dev"]').trigger("click"),
      [7, "Wire", [], 2, "Keep it short", "2025-03-10"],
    ],
    [
      "an unchanged record, all the same",
      (w) => w.get(".title-input").trigger("blur"),
      [7, "Wire", ["dev"], 2, "Keep it short", "2025-03-10"],
    ],
  ];
  it.each(cases)("sends %s", async (_name, step, expected) => {
    const wrapper = mountDetail();
    await step(wrapper);
    expect(updates(wrapper)).toEqual([expected]);
  });

  it("hides Remove once the date is gone", async () => {
    const wrapper = mountDetail();
    await wrapper.get(".date-remove").trigger("click");
    expect(wrapper.get<HTMLInputElement>(".date-input").element.value).toBe("");
    expect(wrapper.find(".date-remove").exists()).toBe(false);
    expect(
      mountDetail({ node: { ...WIRE, placedAt: null } })
        .find(".date-remove")
        .exists(),
    ).toBe(false);
  });

  it.each([
    ["a blank title, on Enter, and resets the field", ".title-input", "   ", "Enter", "Wire"],
    ["a blank title, on leaving, and resets the field", ".title-input", "", "blur", "Wire"],
    ["an empty role", ".role-input", "  ", "Enter", ""],
    ["a role already there", ".role-input", " dev ", "Enter", ""],
    ["a role already there, on leaving", ".role-input", "dev", "blur", ""],
  ])("sends nothing for %s", async (_name, selector, typed, how, shown) => {
    const wrapper = mountDetail();
    const field = wrapper.get<HTMLInputElement>(selector);
    await field.setValue(typed);
    await (how === "Enter" ? field.trigger("keydown", { key: "Enter" }) : field.trigger("blur"));
    expect(updates(wrapper)).toEqual([]);
    expect(field.element.value).toBe(shown);
    expect(wrapper.findAll(".role-name").map((r) => r.text())).toEqual(["dev"]);
  });

  it("offers the role suggestions to the role field", () => {
    const wrapper = mountDetail({ roleSuggestions: ["Backend", "api"] });
    const list = wrapper.get<HTMLInputElement>(".role-input").attributes("list");
    expect(wrapper.findAll(`datalist[id="${list}"] option`).map((o) => o.attributes("value"))).toEqual([
      "Backend",
      "api",
    ]);
    expect(wrapper.get(".role-input").attributes("placeholder")).toBe("+ add role…");
  });
});

describe("NodeDetailPanel note", () => {
  it("starts editing from Edit, a double-click on the note or on the hint, with the caret at the end", async () => {
    for (const [note, start] of [
      ["Keep it short", ".note-button"],
      ["Keep it short", ".note-body"],
      [null, ".note-empty"],
    ] as const) {
      const wrapper = mountDetail({ node: { ...WIRE, note } });
      await wrapper.get(start).trigger(start === ".note-button" ? "click" : "dblclick");
      const area = wrapper.get<HTMLTextAreaElement>(".note-input").element;
      expect(area.value).toBe(note ?? "");
      expect(document.activeElement).toBe(area);
      expect([area.selectionStart, area.selectionEnd]).toEqual([area.value.length, area.value.length]);
      expect(area.placeholder).toBe("Anything worth remembering about this item. Markdown works.");
      expect(wrapper.get(".note-button").text()).toBe("Done");
      wrapper.unmount();
    }
  });

  it("commits on leaving and stays editing; Done commits and ends", async () => {
    const wrapper = mountDetail();
    await wrapper.get(".note-button").trigger("click");
    const area = wrapper.get(".note-input");
    await area.setValue("First **draft**");
    await area.trigger("blur");
    expect(updates(wrapper)).toEqual([[7, "Wire", ["dev"], 2, "First **draft**", "2025-03-10"]]);
    expect(wrapper.find(".note-input").exists()).toBe(true);

    await area.setValue("  \n ");
    await wrapper.get(".note-button").trigger("click");
    expect(updates(wrapper)[1]).toEqual([7, "Wire", ["dev"], 2, null, "2025-03-10"]);
    expect(wrapper.find(".note-input").exists()).toBe(false);
    expect(wrapper.get(".note-button").text()).toBe("Edit");
    expect(wrapper.get(".note-button").attributes("title")).toBe("Edit this note");
    // The reload brings the emptied note: the hint shows.
    await wrapper.setProps({ node: { ...WIRE, note: null } });
    expect(wrapper.get(".note-empty").text()).toBe("No note yet — double-click to add one.");
  });

  it("renders the note as Markdown, with markup in it as text", () => {
    const wrapper = mountDetail({ node: { ...WIRE, note: "**Bold** <img src=x onerror=alert(1)>" } });
    expect(wrapper.get(".note-body").html()).toContain("<strong>Bold</strong> &lt;img src=x onerror=alert(1)&gt;");
    expect(wrapper.find(".note-body img").exists()).toBe(false);
  });
});

describe("NodeDetailPanel follows the record", () => {
  it("takes changes from elsewhere into every field, so a commit sends them back", async () => {
    const wrapper = mountDetail();
    // A rename in the tree, a drag on the timeline and a reload, then a role added here.
    await wrapper.setProps({
      node: {
        ...WIRE,
        title: "Renamed in the tree",
        roles: ["dev", "ops"],
        guesstimateDays: 4,
        placedAt: "2025-05-05",
      },
    });
    expect(wrapper.get<HTMLInputElement>(".title-input").element.value).toBe("Renamed in the tree");
    expect(wrapper.get<HTMLInputElement>(".date-input").element.value).toBe("2025-05-05");
    const role = wrapper.get(".role-input");
    await role.setValue("qa");
    await role.trigger("keydown", { key: "Enter" });
    expect(updates(wrapper)).toEqual([
      [7, "Renamed in the tree", ["dev", "ops", "qa"], 4, "Keep it short", "2025-05-05"],
    ]);
  });

  it("takes a changed note only while the note is not being edited", async () => {
    const wrapper = mountDetail();
    await wrapper.setProps({ node: { ...WIRE, note: "From a restore" } });
    await wrapper.get(".title-input").trigger("blur");
    expect(updates(wrapper)[0][4]).toBe("From a restore");

    await wrapper.get(".note-button").trigger("click");
    await wrapper.get(".note-input").setValue("My draft");
    await wrapper.setProps({ node: { ...WIRE, note: "From elsewhere" } });
    expect(wrapper.get<HTMLTextAreaElement>(".note-input").element.value).toBe("My draft");
    await wrapper.get(".title-input").trigger("blur");
    expect(updates(wrapper)[1][4]).toBe("My draft");
  });
});

describe("NodeDetailPanel guesstimate and rollup", () => {
  it("shows a parent's own guesstimate as dormant beside the rollup of its children", () => {
    const wrapper = mountDetail({ node: { ...WIRE, guesstimateDays: 5 }, rollup: 3, hasChildren: true });
    const field = wrapper.get(".guesstimate-input");
    expect(field.classes()).toContain("dormant");
    expect(field.attributes()).toMatchObject({ type: "number", step: "0.5", min: "0", placeholder: "—" });
    expect(wrapper.get(".dormant-note").text()).toBe("— not counted, has children");
    expect(wrapper.get(".rollup-readout").text()).toBe("Rollup: Σ 3d (own 5d — dormant)");
    expect(wrapper.get(".rollup-value").element.tagName).toBe("STRONG");
  });

  it.each([
    ["a guesstimated leaf shows its own value", { guesstimateDays: 2.5 }, 2.5, false, "Rollup: Σ 2.5d"],
    ["a parent without its own guesstimate", { guesstimateDays: null }, 3, true, "Rollup: Σ 3d"],
    ["a leaf without a guesstimate shows no readout", { guesstimateDays: null }, null, false, null],
  ] as const)("%s", (_name, fields, rollup, hasChildren, readout) => {
    const wrapper = mountDetail({ node: { ...WIRE, ...fields }, rollup, hasChildren });
    expect(wrapper.find(".rollup-readout").exists() ? wrapper.get(".rollup-readout").text() : null).toBe(readout);
    expect(wrapper.find(".dormant-note").exists()).toBe(hasChildren);
    expect(wrapper.get(".guesstimate-input").classes("dormant")).toBe(hasChildren);
  });
});

describe("NodeDetailPanel range", () => {
  const RANGED = { ...WIRE, guesstimateLowDays: 1.5, guesstimateHighDays: 4 };
  const ranges = (wrapper: VueWrapper) => (wrapper.emitted("set-range") ?? []) as unknown[][];
  const low = (w: VueWrapper) => w.get<HTMLInputElement>(".range-low");
  const high = (w: VueWrapper) => w.get<HTMLInputElement>(".range-high");
  // Leaving the pair: the focus goes somewhere outside it (here the title field).
  const leave = (w: VueWrapper, from: "low" | "high") =>
    (from === "low" ? low(w) : high(w)).trigger("focusout", { relatedTarget: w.get(".title-input").element });

  type Typing = [low: string, high: string, end: "leave" | "enter" | "to-high"];
  const cases: [string, ClientNode, Typing, unknown[][], [string, string]][] = [
    ["both ends, on leaving the pair", WIRE, ["1.5", "4", "leave"], [[7, 1.5, 4]], ["1.5", "4"]],
    ["both ends, on Enter", WIRE, ["1", "3.5", "enter"], [[7, 1, 3.5]], ["1", "3.5"]],
    ["nothing while moving from low to high", WIRE, ["1", "", "to-high"], [], ["1", ""]],
    ["one end only, for the host to refuse, keeping it", WIRE, ["1", "", "leave"], [[7, 1, null]], ["1", ""]],
    ["a value the host refuses, keeping it", WIRE, ["3", "-1", "enter"], [[7, 3, -1]], ["3", "-1"]],
    ["two nulls for both ends cleared", RANGED, ["", "", "leave"], [[7, null, null]], ["", ""]],
    ["nothing for the range the record holds", RANGED, ["1.5", "4", "leave"], [], ["1.5", "4"]],
    ["nothing for an empty pair on a node without a range", WIRE, ["", "", "enter"], [], ["", ""]],
  ];
  it.each(cases)("sends %s", async (_name, record, [lowText, highText, end], expected, shown) => {
    const wrapper = mountDetail({ node: record });
    await low(wrapper).setValue(lowText);
    await high(wrapper).setValue(highText);
    if (end === "enter") await high(wrapper).trigger("keydown", { key: "Enter" });
    if (end === "leave") await leave(wrapper, "high");
    if (end === "to-high") await low(wrapper).trigger("focusout", { relatedTarget: high(wrapper).element });
    expect(ranges(wrapper)).toEqual(expected);
    expect(updates(wrapper)).toEqual([]);
    expect([low(wrapper).element.value, high(wrapper).element.value]).toEqual(shown);
  });

  it("sends a range once when Enter is followed by leaving, and again once the record has moved on", async () => {
    const wrapper = mountDetail();
    await low(wrapper).setValue("1");
    await high(wrapper).setValue("3");
    await high(wrapper).trigger("keydown", { key: "Enter" });
    await leave(wrapper, "high");
    expect(ranges(wrapper)).toEqual([[7, 1, 3]]);
    // The reload brings the range; an undo takes it away again, and the same typing sends anew.
    await wrapper.setProps({ node: { ...WIRE, guesstimateLowDays: 1, guesstimateHighDays: 3 } });
    await wrapper.setProps({ node: WIRE });
    expect([low(wrapper).element.value, high(wrapper).element.value]).toEqual(["", ""]);
    await low(wrapper).setValue("1");
    await high(wrapper).setValue("3");
    await leave(wrapper, "low");
    expect(ranges(wrapper)).toEqual([
      [7, 1, 3],
      [7, 1, 3],
    ]);
  });

  it("shows the pair under the guesstimate of a leaf only, labelled, and following the record", async () => {
    const wrapper = mountDetail({ node: RANGED });
    const pair = wrapper.get(".range-row");
    expect(pair.attributes("role")).toBe("group");
    expect(wrapper.get(`#${pair.attributes("aria-labelledby")}`).text()).toBe("Range");
    expect([low(wrapper).attributes("aria-label"), high(wrapper).attributes("aria-label")]).toEqual(["Low", "High"]);
    expect(low(wrapper).attributes()).toMatchObject({ type: "number", step: "0.5", min: "0", placeholder: "Low" });
    const fields = wrapper.findAll(".field").map((f) => f.classes());
    expect(fields.findIndex((c) => c.includes("range-field"))).toBe(3);
    expect([low(wrapper).element.value, high(wrapper).element.value]).toEqual(["1.5", "4"]);

    // A guesstimate moved outside the range clears it on the host; the pair follows.
    await wrapper.setProps({
      node: { ...WIRE, guesstimateDays: 9, guesstimateLowDays: null, guesstimateHighDays: null },
    });
    expect([low(wrapper).element.value, high(wrapper).element.value]).toEqual(["", ""]);

    expect(mountDetail({ node: RANGED, hasChildren: true, rollup: 3 }).find(".range-field").exists()).toBe(false);
  });
});

describe("PlanNotePanel", () => {
  it("sends the text untrimmed when leaving it changed, and nothing when unchanged", async () => {
    const wrapper = mountNote("# Plan");
    await wrapper.get(".note-button").trigger("click");
    const area = wrapper.get<HTMLTextAreaElement>(".note-input");
    expect(area.attributes("rows")).toBe("10");
    expect(area.element.value).toBe("# Plan");
    expect(document.activeElement).toBe(area.element);
    expect(area.element.selectionStart).toBe(6);
    await area.trigger("blur");
    expect(wrapper.emitted("update")).toBeUndefined();

    await area.setValue("  # Plan\n\nMore  ");
    await area.trigger("blur");
    expect(wrapper.emitted("update")).toEqual([["  # Plan\n\nMore  "]]);
    expect(wrapper.find(".note-input").exists()).toBe(true);
  });

  it("Done sends a change and ends editing; unchanged, it only ends", async () => {
    const wrapper = mountNote("Old");
    await wrapper.get(".note-body").trigger("dblclick");
    expect(wrapper.find(".note-input").exists()).toBe(true);
    await wrapper.get(".note-button").trigger("click");
    expect(wrapper.find(".note-body").exists()).toBe(true);
    expect(wrapper.emitted("update")).toBeUndefined();

    await wrapper.get(".note-button").trigger("click");
    await wrapper.get(".note-input").setValue("New");
    expect(wrapper.get(".note-button").text()).toBe("Done");
    await wrapper.get(".note-button").trigger("click");
    expect(wrapper.emitted("update")).toEqual([["New"]]);
    expect(wrapper.get(".note-button").text()).toBe("Edit");
    expect(wrapper.get(".note-button").attributes("title")).toBe("Edit the plan note");
  });

  it("follows the note while not editing, and keeps the draft while editing", async () => {
    const wrapper = mountNote("");
    expect(wrapper.get(".note-empty").text()).toBe("No plan note yet — double-click to describe what this plan is.");
    await wrapper.setProps({ note: "# Restored\n\nText" });
    expect(wrapper.get(".note-body h1").text()).toBe("Restored");
    await wrapper.get(".note-body").trigger("dblclick");
    expect(wrapper.get<HTMLTextAreaElement>(".note-input").element.value).toBe("# Restored\n\nText");
    await wrapper.get(".note-input").setValue("Draft");
    await wrapper.setProps({ note: "Imported" });
    expect(wrapper.get<HTMLTextAreaElement>(".note-input").element.value).toBe("Draft");
    await wrapper.get(".note-input").trigger("blur");
    expect(wrapper.emitted("update")).toEqual([["Draft"]]);
  });

  it("always shows the hint to select a node, under the head and body", async () => {
    const wrapper = mountNote("Text");
    expect(wrapper.get(".panel-heading").text()).toBe("About this plan");
    const last = () => wrapper.get(".plan-note-panel").element.lastElementChild?.textContent;
    expect(last()).toBe("Select a node to edit it.");
    await wrapper.get(".note-button").trigger("click");
    expect(last()).toBe("Select a node to edit it.");
    expect(wrapper.get(".note-input").attributes("placeholder")).toBe(
      "What is this project, what does it assume, what is out of scope? Markdown works.",
    );
  });
});
