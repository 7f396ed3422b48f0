// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import { createCatalogI18n } from "../../../catalogs";
import type { ClientNode } from "../../../model/types";
import PartPicker from "../../../views/print/PartPicker.vue";
import { compactPath, PartIndex } from "../../../views/print/printSheet";
import { child, node } from "../fixtures";

const global = { plugins: [createCatalogI18n(null)] };

// Launch › Signup › Form (a task), Launch › Billing › Cards › Visa › Tokens, Ops › Deploy.
const NODES: ClientNode[] = [
  node(1, { title: "Launch" }),
  child(2, 1, { title: "Signup" }),
  child(3, 2, { title: "Form" }),
  child(4, 1, { title: "Billing", order: 1 }),
  child(5, 4, { title: "Cards" }),
  child(6, 5, { title: "Visa" }),
  child(7, 6, { title: "Tokens" }),
  child(8, 7, { title: "Store a token" }),
  node(9, { title: "Ops", order: 1 }),
  child(10, 9, { title: "Deploy" }),
];

describe("PartIndex", () => {
  const index = new PartIndex(NODES);
  const ids = (query: string) => index.filter(query).map((i) => index.ids[i]);

  it.each<[string, string, number[]]>([
    ["nothing typed", "", [1, 2, 4, 5, 6, 7, 9]],
    ["only spaces", "   ", [1, 2, 4, 5, 6, 7, 9]],
    ["a title, case aside", "TOKENS", [7]],
    ["an ancestor's title takes its whole subtree", "billing", [4, 5, 6, 7]],
    ["every word, each in the path", "launch visa", [6, 7]],
    ["a word inside a title", "ign", [2]],
    ["a word found nowhere", "visa ops", []],
    ["a task's title is no part", "form", []],
  ])("%s: %j", (_, query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("gives each part its ancestors and its whole label", () => {
    const at = index.ids.indexOf(7);
    expect([index.title(at), index.ancestors(at), index.label(at)]).toEqual([
      "Tokens",
      ["Launch", "Billing", "Cards", "Visa"],
      "Launch › Billing › Cards › Visa › Tokens",
    ]);
  });

  it("stops at a loop of parents", () => {
    const loop = new PartIndex([child(1, 2, { title: "A" }), child(2, 1, { title: "B" }), child(3, 1)]);
    expect(loop.ancestors(loop.ids.indexOf(1))).toEqual(["B"]);
    expect(loop.filter("b").map((i) => loop.ids[i])).toEqual([1, 2]);
  });

  it.each<[string[], string]>([
    [[], ""],
    [["A", "B", "C"], "A › B › C"],
    [["A", "B", "C", "D", "E"], "A › … › D › E"],
  ])("compacts a path %j", (titles, text) => {
    expect(compactPath(titles)).toBe(text);
  });
});

describe("PartPicker", () => {
  let wrappers: { unmount(): void }[] = [];
  afterEach(() => {
    for (const w of wrappers) w.unmount();
    wrappers = [];
  });

  function mountPicker(value: number | null = null, nodes: ClientNode[] = NODES, chosenLabel: string | null = null) {
    const wrapper = mount(PartPicker, { props: { nodes, value, chosenLabel }, global, attachTo: document.body });
    wrappers.push(wrapper);
    return wrapper;
  }
  type Picker = ReturnType<typeof mountPicker>;
  const rows = (w: Picker) =>
    w.findAll(".part-option").map((o) => [o.attributes("data-id"), o.find(".part-title").text()]);
  const activeId = (w: Picker) => w.find(".part-option.active").attributes("data-id");
  const key = async (w: Picker, name: string) => {
    await w.find(".part-filter").trigger("keydown", { key: name });
    await flushPromises();
  };

  it("lists nothing until opened, then the whole plan first and every part with its compact path", async () => {
    const w = mountPicker();
    expect(w.find(".part-chosen").text()).toBe("Whole plan");
    expect(w.find(".print-part").attributes("aria-expanded")).toBe("false");
    expect(w.findAll(".part-option")).toHaveLength(0);
    await w.find(".print-part").trigger("click");
    await flushPromises();
    expect(w.find(".print-part").attributes("aria-expanded")).toBe("true");
    expect(document.activeElement).toBe(w.find(".part-filter").element);
    expect(
      w
        .findAll(".part-option")
        .map((o) => [o.find(".part-title").text(), o.element.querySelector(".part-path")?.textContent ?? ""]),
    ).toEqual([
      ["Whole plan", ""],
      ["Launch", ""],
      ["Signup", "Launch"],
      ["Billing", "Launch"],
      ["Cards", "Launch › Billing"],
      ["Visa", "Launch › Billing › Cards"],
      ["Tokens", "Launch › … › Cards › Visa"],
      ["Ops", ""],
    ]);
    expect(w.find('.part-option[data-id="7"]').attributes("title")).toBe("Launch › Billing › Cards › Visa › Tokens");
  });

  it("names the chosen part, marks it and starts on it; a part that is gone names and marks nothing", async () => {
    const w = mountPicker(5, NODES, "Launch › Billing › Cards");
    expect(w.find(".part-chosen").text()).toBe("Launch › Billing › Cards");
    await w.find(".print-part").trigger("click");
    await flushPromises();
    expect(activeId(w)).toBe("5");
    expect(w.findAll('[aria-selected="true"]').map((o) => o.attributes("data-id"))).toEqual(["5"]);
    const input = w.find(".part-filter");
    expect(input.attributes("aria-activedescendant")).toBe(w.find(".part-option.active").attributes("id"));

    const gone = mountPicker(3, NODES, null);
    expect(gone.find(".part-chosen").text()).toBe("");
    await gone.find(".print-part").trigger("click");
    await flushPromises();
    expect(gone.findAll('[aria-selected="true"]')).toHaveLength(0);
    expect(activeId(gone)).toBe("");
  });

  it.each<[string, string[], number | null | "none", string | undefined]>([
    ["Enter on the first row chooses the whole plan (unchanged: nothing sent)", ["Enter"], "none", undefined],
    ["down twice then Enter", ["ArrowDown", "ArrowDown", "Enter"], 2, undefined],
    ["up stops at the first row", ["ArrowUp", "ArrowDown", "Enter"], 1, undefined],
    ["End then Enter chooses the last part", ["End", "Enter"], 9, undefined],
    ["down past the end stops at the last", ["End", "ArrowDown", "Enter"], 9, undefined],
    ["Home goes back to the whole plan", ["End", "Home", "ArrowDown", "Enter"], 1, undefined],
    ["Escape closes without choosing", ["ArrowDown", "Escape"], "none", undefined],
  ])("keys: %s", async (_, keys, chosen) => {
    const w = mountPicker();
    await w.find(".print-part").trigger("click");
    await flushPromises();
    for (const name of keys) await key(w, name);
    expect(w.emitted("choose") ?? []).toEqual(chosen === "none" ? [] : [[chosen]]);
    expect(w.find(".part-popup").exists()).toBe(false);
    expect(document.activeElement).toBe(w.find(".print-part").element);
  });

  it("narrows the list as one types, starting on the first match, and chooses it", async () => {
    const w = mountPicker(9, NODES, "Ops");
    await w.find(".print-part").trigger("click");
    await flushPromises();
    await w.find(".part-filter").setValue("billing");
    await flushPromises();
    expect(rows(w)).toEqual([
      ["", "Whole plan"],
      ["4", "Billing"],
      ["5", "Cards"],
      ["6", "Visa"],
      ["7", "Tokens"],
    ]);
    expect(activeId(w)).toBe("4");
    await key(w, "ArrowDown");
    await key(w, "Enter");
    expect(w.emitted("choose")).toEqual([[5]]);

    // Opened again, the field is empty and every part is back.
    await w.find(".print-part").trigger("click");
    await flushPromises();
    expect((w.find(".part-filter").element as HTMLInputElement).value).toBe("");
    expect(rows(w)).toHaveLength(8);
  });

  it("opens from the keyboard on the button: arrows, Enter, and typing, which goes into the field", async () => {
    for (const name of ["ArrowDown", "ArrowUp", "Enter", " "]) {
      const w = mountPicker();
      await w.find(".print-part").trigger("keydown", { key: name });
      await flushPromises();
      expect(w.find(".part-popup").exists()).toBe(true);
    }
    const w = mountPicker();
    await w.find(".print-part").trigger("keydown", { key: "v" });
    await flushPromises();
    expect((w.find(".part-filter").element as HTMLInputElement).value).toBe("v");
    expect(rows(w).map(([id]) => id)).toEqual(["", "6", "7"]);
    expect(activeId(w)).toBe("6");
  });

  it("chooses a row by click, and closes when the focus leaves it", async () => {
    const w = mountPicker();
    await w.find(".print-part").trigger("click");
    await flushPromises();
    await w.find('.part-option[data-id="9"]').trigger("click");
    expect(w.emitted("choose")).toEqual([[9]]);
    expect(w.find(".part-popup").exists()).toBe(false);

    await w.find(".print-part").trigger("click");
    await flushPromises();
    // A press on the list's scroll bar leaves the keys with the field.
    (w.find(".part-list").element as HTMLElement).focus();
    expect(document.activeElement).toBe(w.find(".part-filter").element);
    await w.find(".part-filter").trigger("focusout", { relatedTarget: document.body });
    expect(w.find(".part-popup").exists()).toBe(false);
  });

  it("draws only the rows near the list's view, and the active one wherever it is", async () => {
    const many: ClientNode[] = [];
    for (let i = 1; i <= 600; i += 2) many.push(node(i, { title: `Part ${i}`, order: i }), child(i + 1, i));
    const w = mountPicker(null, many);
    await w.find(".print-part").trigger("click");
    await flushPromises();
    const drawn = w.findAll(".part-option").length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(30);
    expect(w.find(".part-option").attributes("aria-setsize")).toBe("301");
    await key(w, "End");
    expect(activeId(w)).toBe("599");
    expect(w.find(".part-option.active").attributes("aria-posinset")).toBe("301");
    expect(w.findAll(".part-option").length).toBeLessThan(30);
  });
});
