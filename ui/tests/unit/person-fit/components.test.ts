// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";

import { createCatalogI18n } from "../../../catalogs";
import { formatIsoDate, todayUtc } from "../../../model/calendar";
import { weekStart } from "../../../model/personFit";
import { collectRoles } from "../../../model/tree";
import type { ClientNode, Person } from "../../../model/types";
import type { PersonFitSelection } from "../../../views/frame";
import PersonFitOverviewPanel from "../../../views/person-fit/PersonFitOverviewPanel.vue";
import PersonFitSummaryPanel from "../../../views/person-fit/PersonFitSummaryPanel.vue";
import PersonFitView from "../../../views/person-fit/PersonFitView.vue";
import { child, node, person } from "../fixtures";

const global = { plugins: [createCatalogI18n(null)] };

function mountView(people: Person[], selection: PersonFitSelection | null = null, nodes: ClientNode[] = []) {
  return mount(PersonFitView, {
    props: {
      nodes,
      rollups: new Map(),
      people,
      roleSuggestions: collectRoles(nodes),
      selection,
      respectWeekends: false,
    },
    global,
    attachTo: document.body,
  });
}

const ann = person(4, ["dev"], [["2025-12-22", "2026-01-02"]], "Ann");

describe("PersonFitView", () => {
  it("adds a trimmed name on Enter or the button, empties the field, and ignores a blank one", async () => {
    const w = mountView([]);
    expect(w.get(".library-empty").text()).toBe("No one added yet — this view stays empty until you do.");
    const field = w.get<HTMLInputElement>(".add-person-field");
    const button = w.get(".add-person-button");
    await field.setValue("   ");
    expect(button.attributes("disabled")).toBeDefined();
    await field.trigger("keydown", { key: "Enter" });
    await field.setValue("  Ann ");
    expect(button.attributes("disabled")).toBeUndefined();
    await field.trigger("keydown", { key: "Enter" });
    expect(field.element.value).toBe("");
    await field.setValue("Ann");
    await button.trigger("click");
    expect(w.emitted("add-person")).toEqual([["Ann"], ["Ann"]]);
  });

  it("toggles a card's isolation on a click outside its buttons and fields", async () => {
    const w = mountView([ann], { kind: "person", id: 4 });
    const card = w.get(".person-card");
    expect(card.classes()).toContain("selected");
    await card.get(".blocked-label").trigger("click");
    await card.get(".remove-person").trigger("click");
    await card.get(".add-role-field").trigger("click");
    await card.get(".block-from").trigger("click");
    expect(w.emitted("select-fit")).toEqual([[null]]);
    expect(w.emitted("delete-person")).toEqual([[4]]);
    await w.setProps({ selection: { kind: "role", role: "dev" } });
    await card.get(".fit-tags").trigger("click");
    expect(w.emitted("select-fit")?.[1]).toEqual([{ kind: "person", id: 4 }]);
  });

  it("Enter or Space on a focused card toggles its isolation; the same keys in its fields do not", async () => {
    const w = mountView([ann], { kind: "person", id: 4 });
    const card = w.get(".person-card");
    expect(card.attributes()).toMatchObject({ tabindex: "0", "aria-label": "Show only Ann", "aria-current": "true" });
    expect(card.get(".block-from").attributes("aria-label")).toBe("Blocked out from");
    expect(card.get(".block-to").attributes("aria-label")).toBe("Blocked out until");
    expect(card.get(".add-role-field").attributes("aria-label")).toBe("Add a role to Ann");
    await card.get(".add-role-field").trigger("keydown", { key: " " });
    await card.get(".block-from").trigger("keydown", { key: "Enter" });
    await card.get(".remove-person").trigger("keydown", { key: "Enter" });
    await card.trigger("keydown", { key: "a" });
    expect(w.emitted("select-fit")).toBeUndefined();
    await card.trigger("keydown", { key: "Enter" });
    await card.trigger("keydown", { key: " " });
    expect(w.emitted("select-fit")).toEqual([[null], [null]]);

    await w.setProps({ selection: null });
    expect(card.attributes("aria-current")).toBeUndefined();
    await w.get(".by-role").trigger("click");
    const role = w.get('.role-card[data-role="dev"]');
    expect(role.attributes()).toMatchObject({ tabindex: "0", "aria-label": "Show only dev" });
    expect(role.get(".add-holder-field").attributes("aria-label")).toBe("Give dev to someone");
    await role.get(".add-holder-field").trigger("keydown", { key: "Enter" });
    await role.trigger("keydown", { key: " " });
    expect(w.emitted("select-fit")?.slice(2)).toEqual([[null], [{ kind: "role", role: "dev" }]]);
  });

  it("switching the grouping clears the isolation and shows the role cards", async () => {
    const w = mountView([ann, person(5, ["dev", "ux"], [], "Bo")], { kind: "person", id: 4 });
    await w.get(".by-role").trigger("click");
    expect(w.emitted("select-fit")).toEqual([[null]]);
    expect(w.get(".people-toolbar .pane-title").text()).toBe("Roles");
    expect(w.findAll(".role-card").map((c) => c.get(".role-name").text())).toEqual(["dev", "ux"]);
    expect(
      w
        .findAll(".role-card")[0]
        .findAll(".fit-tag-text")
        .map((t) => t.text()),
    ).toEqual(["Ann", "Bo"]);
  });

  it("renames on Enter or leaving the field, and Escape sends nothing", async () => {
    const w = mountView([ann]);
    const startEdit = async () => {
      await w.get(".person-name").trigger("dblclick");
      await nextTick();
      return w.get<HTMLInputElement>(".person-name-field");
    };
    let field = await startEdit();
    expect(document.activeElement).toBe(field.element);
    expect([field.element.selectionStart, field.element.selectionEnd]).toEqual([0, 3]);
    await field.setValue(" Anna ");
    await field.trigger("keydown", { key: "Enter" });
    expect(w.find(".person-name-field").exists()).toBe(false);

    field = await startEdit();
    await field.setValue("Bea");
    await field.trigger("keydown", { key: "Escape" });
    expect(w.find(".person-name-field").exists()).toBe(false);

    field = await startEdit();
    await field.setValue("Cy");
    await field.trigger("blur");
    expect(w.emitted("update-person")).toEqual([
      [4, "Anna", ["dev"], ann.blocks],
      [4, "Cy", ["dev"], ann.blocks],
    ]);
  });

  it("adds a role from its field once, and removes one with its button", async () => {
    const w = mountView([ann]);
    const field = w.get<HTMLInputElement>(".add-role-field");
    await field.setValue(" qa ");
    await field.trigger("keydown", { key: "Enter" });
    expect(field.element.value).toBe("");
    await field.setValue("dev");
    await field.trigger("blur");
    const remove = w.get('.fit-tag button[aria-label="Remove dev"]');
    await remove.trigger("click");
    expect(w.emitted("update-person")).toEqual([
      [4, "Ann", ["dev", "qa"], ann.blocks],
      [4, "Ann", [], ann.blocks],
    ]);
  });

  it("shows blocked ranges as chips and adds a range only when it runs forward", async () => {
    const w = mountView([ann]);
    expect(w.get(".block-chip").text()).toBe("Dec 22–Jan 2");
    const [from, to] = [w.get<HTMLInputElement>(".block-from"), w.get<HTMLInputElement>(".block-to")];
    const add = w.get(".add-block");
    expect(add.attributes("disabled")).toBeDefined();
    await from.setValue("2026-02-10");
    expect(add.attributes("disabled")).toBeDefined();
    await to.setValue("2026-02-09");
    await add.trigger("click");
    expect(w.emitted("update-person")).toBeUndefined();
    expect([from.element.value, to.element.value]).toEqual(["2026-02-10", "2026-02-09"]);
    await to.setValue("2026-02-12");
    await add.trigger("click");
    expect([from.element.value, to.element.value]).toEqual(["", ""]);
    await w.get('.block-chip button[aria-label="Remove blocked range"]').trigger("click");
    expect(w.emitted("update-person")).toEqual([
      [4, "Ann", ["dev"], [...ann.blocks, { from: "2026-02-10", to: "2026-02-12" }]],
      [4, "Ann", ["dev"], []],
    ]);
  });

  it("a role card gives its role to a person typed in any case, and never makes one", async () => {
    const w = mountView([ann, person(5, [], [], "Bo")], null, [node(1, { roles: ["ux"] })]);
    await w.get(".by-role").trigger("click");
    const ux = w.get('.role-card[data-role="ux"]');
    expect(ux.get(".role-unfilled").text()).toBe("no one can fill this role");
    const field = ux.get<HTMLInputElement>(".add-holder-field");
    await field.setValue("Nobody");
    await field.trigger("keydown", { key: "Enter" });
    await field.setValue("BO");
    await field.trigger("blur");
    expect(field.element.value).toBe("");
    expect(w.emitted("add-person")).toBeUndefined();
    expect(w.emitted("update-person")).toEqual([[5, "Bo", ["ux"], []]]);
  });

  it("names the isolation in bold with View all; otherwise the heading, and ? opens help", async () => {
    const w = mountView([ann], { kind: "person", id: 4 });
    expect(w.get(".showing-only").text()).toBe("Showing Ann only");
    expect(w.get(".showing-only strong").text()).toBe("Ann");
    await w.get(".view-all").trigger("click");
    await w.get(".help-button").trigger("click");
    expect(w.emitted("select-fit")).toEqual([[null]]);
    expect(w.emitted("open-help")).toEqual([[]]);
    await w.setProps({ selection: { kind: "person", id: 99 } });
    expect(w.get(".showing-only").text()).toBe("Showing  only");
    expect(w.get(".fit-chart-empty").text()).toBe(
      "Nothing to compare yet — add a role-tagged, placed, guesstimated node, or give someone a role.",
    );
    await w.setProps({ selection: null });
    expect(w.get(".chart-toolbar .pane-title").text()).toBe("Workload vs. availability, by week");
    expect(w.get(".help-button").attributes("title")).toBe("Help: Person-fit");
  });
});

describe("PersonFitOverviewPanel", () => {
  const mountOverview = (nodes: ClientNode[], people: Person[]) =>
    mount(PersonFitOverviewPanel, { props: { nodes, rollups: new Map(), people, respectWeekends: false }, global });
  // This week's Monday, the first of the four weeks.
  const monday = formatIsoDate(weekStart(todayUtc()));

  it("says all clear with nothing to attend to", () => {
    const w = mountOverview([node(1, { roles: ["qa"], guesstimateDays: 2 })], []);
    expect(w.text()).toBe("Nothing needs attention — every role's covered.");
  });

  it("lists the unfilled roles, then the roles over capacity", () => {
    const nodes = [
      node(1, { roles: ["qa"], guesstimateDays: 1, placedAt: monday }),
      node(2, { roles: ["dev"], guesstimateDays: 14, placedAt: monday }),
    ];
    // 7 days due in each of two weeks; the first has one blocked day.
    const w = mountOverview(nodes, [person(1, ["dev"], [[monday, monday]])]);
    expect(w.findAll("h3").map((h) => h.text())).toEqual(["Unfilled roles", "Over capacity"]);
    expect(w.get(".overview-unfilled li").text()).toBe("qa — no one can fill this");
    expect(w.get(".overview-over li").text()).toBe("dev — over capacity 1 of 4 weeks");
  });
});

describe("PersonFitSummaryPanel", () => {
  const nodes = [
    node(1, { title: "Launch" }),
    child(2, 1, { title: "Form", roles: ["dev"], guesstimateDays: 1.5 }),
    child(3, 1, { title: "Copy", roles: ["ux"], guesstimateDays: 2 }),
  ];
  const mountSummary = (selection: PersonFitSelection) =>
    mount(PersonFitSummaryPanel, { props: { nodes, people: [ann], selection }, global });

  it.each([
    ["no tasks", { kind: "role", role: "ops" }, "ops", "0 tasks · Σ 0d"],
    ["one task", { kind: "person", id: 4 }, "Ann", "1 task · Σ 1.5d"],
    ["more", { kind: "role", role: "ux" }, "ux", "1 task · Σ 2d"],
  ] as const)("counts %s in the head", (_name, selection, name, count) => {
    const w = mountSummary(selection);
    expect(w.get(".summary-name").text()).toBe(name);
    expect(w.get(".summary-count").text()).toBe(count);
  });

  it("writes each path with the task in bold and its days, or the empty line", () => {
    const w = mount(PersonFitSummaryPanel, {
      props: { nodes, people: [person(4, ["dev", "ux"], [], "Ann")], selection: { kind: "person", id: 4 } },
      global,
    });
    expect(w.get(".summary-count").text()).toBe("2 tasks · Σ 3.5d");
    const rows = w.findAll(".summary-task");
    expect(
      rows.map((r) => [r.get(".summary-path").text(), r.get("strong").text(), r.get(".summary-days").text()]),
    ).toEqual([
      ["Launch → Form", "Form", "1.5d"],
      ["Launch → Copy", "Copy", "2d"],
    ]);
    expect(mountSummary({ kind: "role", role: "ops" }).get(".summary-empty").text()).toBe(
      "Nothing guesstimated matches yet.",
    );
  });
});
