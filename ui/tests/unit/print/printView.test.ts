// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";

import { createCatalogI18n } from "../../../catalogs";
import { DEFAULT_PRINT_SETTINGS } from "../../../model/print";
import type { ClientNode, Milestone, Person, PrintSettings, Tier } from "../../../model/types";
import PrintView from "../../../views/print/PrintView.vue";
import { noteWithoutTitle, partOptions } from "../../../views/print/printSheet";
import { child, node, person, tiers as tierList } from "../fixtures";

const global = { plugins: [createCatalogI18n(null)] };

const NODES: ClientNode[] = [
  node(1, { title: "Launch" }),
  child(2, 1, { title: "Signup", roles: ["fe"] }),
  child(3, 2, {
    title: "Form",
    roles: ["fe", "ux"],
    guesstimateDays: 3,
    note: "**keep** as typed\nsecond line",
    placedAt: "2025-03-31",
  }),
  child(4, 2, { title: "API", order: 1, roles: ["be"], guesstimateDays: 5 }),
];
const EPIC_STORY: Tier[] = tierList("Epic", "Story");

interface Props {
  nodes?: ClientNode[];
  milestones?: Milestone[];
  people?: Person[];
  tiers?: Tier[];
  planNote?: string;
  settings?: Partial<PrintSettings>;
}

function mountView(props: Props = {}) {
  return mount(PrintView, {
    props: {
      nodes: props.nodes ?? NODES,
      milestones: props.milestones ?? [],
      people: props.people ?? [],
      tiers: props.tiers ?? EPIC_STORY,
      planNote: props.planNote ?? "",
      settings: { ...DEFAULT_PRINT_SETTINGS, ...props.settings },
    },
    global,
  });
}

/** The texts of an element's children (a row's marker, title, roles, date, days), space separated. */
const pieces = (element: Element): string =>
  [...element.children]
    .map((piece) => (piece.textContent ?? "").replace(/\s+/g, " ").trim())
    .filter((text) => text !== "")
    .join(" ");
const rowTexts = (wrapper: ReturnType<typeof mountView>) =>
  wrapper.findAll(".print-row").map((row) => pieces(row.element));

describe("PrintView sheet", () => {
  it("prints an empty plan as heading, empty message and a zero total", () => {
    const wrapper = mountView({ nodes: [], tiers: [] });
    expect(wrapper.find(".sheet-title").text()).toBe("Untitled plan");
    expect(wrapper.find(".nothing-matches").text()).toBe("Nothing matches the current filter.");
    expect(pieces(wrapper.find(".sheet-total").element)).toBe("Total 0d Guesstimate-days of effort, not calendar days");
    expect(wrapper.find(".tier-legend").exists()).toBe(false);
  });

  it("heads the sheet with the plan title, today's date and the filters in force", () => {
    const today = new Date().toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
    const wrapper = mountView({
      planNote: "# Spring release\n\nShip *it*.",
      settings: { part: 2, who: "r:fe", rows: "leaves" },
    });
    expect(wrapper.find(".sheet-title").text()).toBe("Spring release");
    expect(wrapper.find(".sheet-meta").text().replace(/\s+/g, " ")).toBe(
      `${today} · Part: Launch › Signup · Who: fe · Tasks only`,
    );
    expect(wrapper.find(".sheet-note").element.innerHTML).toBe("<p>Ship <em>it</em>.</p>\n");
    expect(mountView({ planNote: "# Only the title\n" }).find(".sheet-note").exists()).toBe(false);
    expect(
      mountView({ planNote: "# T\n\nx", settings: { plan_note: false } })
        .find(".sheet-note")
        .exists(),
    ).toBe(false);
  });

  it("leaves a part that lost its children out of the meta line", () => {
    const wrapper = mountView({ settings: { part: 4 } });
    expect(wrapper.find(".meta-filter").exists()).toBe(false);
    expect(rowTexts(wrapper)).toEqual(["API be 5d"]);
  });

  it("shows tier codes with a legend, none past the last tier, and the part's own tier", () => {
    const whole = mountView();
    expect(
      whole
        .findAll(".legend-entry")
        .map((entry) => entry.text())
        .join(" "),
    ).toBe("[E] Epic [S] Story");
    expect(
      whole.findAll(".print-row").map((row) => row.element.querySelector(".tier-code")?.textContent ?? ""),
    ).toEqual(["[E]", "[S]", "", ""]);
    const part = mountView({ settings: { part: 2 } });
    expect(part.find(".print-row .tier-code").text()).toBe("[S]");
    const full = mountView({ settings: { tier: "full" } });
    expect(full.find(".tier-legend").exists()).toBe(false);
    expect(full.findAll(".tier-name").map((el) => el.text())).toEqual(["Epic", "Story"]);
  });

  it("keeps an invisible tick box on parent rows so that every title lines up", () => {
    const wrapper = mountView({ settings: { ticks: true } });
    const boxes = wrapper.findAll(".print-row").map((row) => row.find(".tick").classes().includes("hidden"));
    expect(boxes).toEqual([true, true, false, false]);
    expect(mountView().find(".tick").exists()).toBe(false);
  });

  it("draws guides and note indents by depth, none in the flat layout", () => {
    const indented = mountView({ settings: { ticks: true } });
    expect(indented.findAll(".print-row").map((row) => row.findAll(".guide").length)).toEqual([0, 1, 2, 2]);
    expect(indented.find(".print-note").attributes("style")).toContain("margin-left: 4.96rem");
    const flat = mountView({ settings: { layout: "flat" } });
    expect(flat.findAll(".guide")).toHaveLength(0);
    expect(flat.find(".print-note").attributes("style")).toContain("margin-left: 1.1rem");
    expect(flat.find(".print-sheet").classes()).toEqual(["print-sheet", "density-normal", "flat"]);
  });

  it("prints roles, dates and the raw note on task rows only", () => {
    const wrapper = mountView();
    expect(rowTexts(wrapper)).toEqual(["[E] Launch 8d", "[S] Signup 8d", "Form fe, ux 2025-03-31 3d", "API be 5d"]);
    expect(wrapper.find(".print-note").text()).toBe("**keep** as typed\nsecond line");
    const bare = mountView({ settings: { roles: false, dates: false, notes: false } });
    expect(rowTexts(bare)).toEqual(["[E] Launch 8d", "[S] Signup 8d", "Form 3d", "API 5d"]);
    expect(bare.find(".print-note").exists()).toBe(false);
  });

  it("writes a filtered figure as shown of full, and the total likewise", () => {
    const wrapper = mountView({ settings: { who: "r:be", tier: "off" } });
    expect(rowTexts(wrapper)).toEqual(["Launch 5 of 8d", "Signup 5 of 8d", "API be 5d"]);
    expect(pieces(wrapper.find(".sheet-total").element)).toBe(
      "Total 5d of 8d Guesstimate-days of effort, not calendar days",
    );
  });

  it("names the undated tasks a stage leaves out, and lists the milestones", () => {
    const milestones = [
      { id: 5, title: "Launch", date: "2025-05-15" },
      { id: 4, title: "Beta", date: "2025-03-31" },
    ];
    const wrapper = mountView({ milestones, settings: { stage: 4, tier: "off", rows: "leaves" } });
    expect(rowTexts(wrapper)).toEqual(["Form · Launch › Signup fe, ux 2025-03-31 3d"]);
    expect(wrapper.find(".undated-omitted").text()).toBe(
      "1 task has no date and so belongs to no stage — not shown here.",
    );
    expect(wrapper.find(".sheet-meta").text()).toContain("Stage: → Beta");
    expect(wrapper.findAll(".milestone-line").map((line) => pieces(line.element))).toEqual([
      "2025-03-31 Beta",
      "2025-05-15 Launch",
    ]);
  });

  it("sets the density and page-per-phase classes on the sheet", () => {
    const wrapper = mountView({ settings: { density: "tight", page_per_phase: true } });
    expect(wrapper.find(".print-sheet").classes()).toEqual(["print-sheet", "density-tight", "page-per-phase"]);
  });
});

describe("PrintView bands", () => {
  const people = [person(1, ["fe"], [], "Ann")];

  it.each([
    [
      "a switch",
      (w: ReturnType<typeof mountView>) => w.find('[data-key="density"] [data-value="compact"]').trigger("click"),
      { density: "compact" },
    ],
    [
      "a detail check box",
      (w: ReturnType<typeof mountView>) => w.find('[data-key="ticks"] input').setValue(true),
      { ticks: true },
    ],
    [
      "page per phase",
      (w: ReturnType<typeof mountView>) => w.find('[data-key="page_per_phase"] input').setValue(true),
      { page_per_phase: true },
    ],
    [
      "the part",
      async (w: ReturnType<typeof mountView>) => {
        await w.find(".print-part").trigger("click");
        await flushPromises();
        await w.find('.part-option[data-id="2"]').trigger("click");
      },
      { part: 2 },
    ],
    ["the stage", (w: ReturnType<typeof mountView>) => w.find(".print-stage").setValue("-4"), { stage: -4 }],
    ["who", (w: ReturnType<typeof mountView>) => w.find(".print-who").setValue("p:Ann"), { who: "p:Ann" }],
  ])("%s emits the whole record with that key set", async (_, act, changed) => {
    const wrapper = mountView({
      people,
      milestones: [{ id: 4, title: "Beta", date: "2025-03-31" }],
      settings: { rows: "bogus" },
    });
    await act(wrapper);
    expect(wrapper.emitted("update")).toEqual([[{ ...DEFAULT_PRINT_SETTINGS, ...changed }]]);
  });

  it("emits none for the first entry of a drop-down", async () => {
    const wrapper = mountView({ settings: { part: 2, who: "r:fe" } });
    await wrapper.find(".print-part").trigger("click");
    await flushPromises();
    await wrapper.find(".part-option.whole").trigger("click");
    await wrapper.find(".print-who").setValue("");
    expect(wrapper.emitted("update")).toEqual([
      [{ ...DEFAULT_PRINT_SETTINGS, who: "r:fe" }],
      [{ ...DEFAULT_PRINT_SETTINGS, part: 2 }],
    ]);
  });

  it("offers parts, stages, roles and people", async () => {
    const wrapper = mountView({ people, milestones: [{ id: 4, title: "Beta", date: "2025-03-31" }] });
    const options = (css: string) => wrapper.findAll(`${css} option`).map((o) => [o.attributes("value"), o.text()]);
    await wrapper.find(".print-part").trigger("click");
    await flushPromises();
    expect(wrapper.findAll(".part-option").map((o) => [o.attributes("data-id"), o.attributes("title")])).toEqual([
      ["", "Whole plan"],
      ["1", "Launch"],
      ["2", "Launch › Signup"],
    ]);
    expect(options(".print-stage")).toEqual([
      ["", "Whole schedule"],
      ["4", "→ Beta"],
      ["-4", "Beta → …"],
    ]);
    expect(options(".print-who")).toEqual([
      ["", "Everyone"],
      ["r:be", "be"],
      ["r:fe", "fe"],
      ["r:ux", "ux"],
      ["p:Ann", "Ann"],
    ]);
    expect(wrapper.findAll(".print-who optgroup").map((g) => g.attributes("label"))).toEqual(["Role", "Person"]);
    expect(mountView().find(".print-stage").attributes("disabled")).toBe("");
  });

  it.each<[string, number | null, string]>([
    ["no part", null, "Whole plan"],
    ["a part", 2, "Launch › Signup"],
    ["a part that lost its children", 4, ""],
  ])("names the chosen part on the closed Part picker, listing none: %s", (_, part, shown) => {
    const wrapper = mountView({ settings: { part } });
    expect(wrapper.find(".print-part .part-chosen").text()).toBe(shown);
    expect(wrapper.findAll(".part-option")).toHaveLength(0);
  });

  it("marks the chosen switch entries", () => {
    const wrapper = mountView({ settings: { rows: "leaves", days: "none" } });
    expect(wrapper.findAll(".print-switch .active").map((b) => b.attributes("data-value"))).toEqual([
      "leaves",
      "indent",
      "normal",
      "code",
      "none",
    ]);
  });
});

describe("partOptions", () => {
  it.each<[string, ClientNode[], { id: number; label: string }[]]>([
    [
      "a child part stored after a later sibling",
      [
        node(1, { title: "Kitchen" }),
        node(2, { title: "Bathroom", order: 1 }),
        child(3, 1, { title: "Cabinets" }),
        child(4, 2),
        child(5, 3),
      ],
      [
        { id: 1, label: "Kitchen" },
        { id: 3, label: "Kitchen › Cabinets" },
        { id: 2, label: "Bathroom" },
      ],
    ],
    [
      "siblings by their order, not their place in the list",
      [node(1, { title: "B", order: 2 }), node(2, { title: "A", order: 1 }), child(3, 1), child(4, 2)],
      [
        { id: 2, label: "A" },
        { id: 1, label: "B" },
      ],
    ],
    [
      "a deep part before its parent in the list, and a part under a missing parent last",
      [
        child(5, 3, { title: "Deep" }),
        child(6, 5),
        child(4, 99, { title: "Lost" }),
        child(7, 4),
        node(3, { title: "Top" }),
      ],
      [
        { id: 3, label: "Top" },
        { id: 5, label: "Top › Deep" },
        { id: 4, label: "Lost" },
      ],
    ],
  ])("lists parents in tree order with their title path: %s", (_name, nodes, options) => {
    expect(partOptions(nodes)).toEqual(options);
  });
});

describe("noteWithoutTitle", () => {
  it.each<[string, string, string]>([
    ["the title heading first", "# Plan\n\nBody text.\n", "\nBody text.\n"],
    ["only the title", "# Plan", ""],
    ["CR LF line ends", "# Plan\r\nBody\r\n", "Body\r\n"],
    ["the title after a paragraph", "Intro.\n# Plan\nBody", "Intro.\nBody"],
    ["a level-2 heading first", "## Scope\n# Plan\nBody", "## Scope\n# Plan\nBody"],
    ["a fenced heading before the title", "```\n# not a heading\n```\n# Plan\nBody", "```\n# not a heading\n```\nBody"],
    ["a first heading that is not the title", "# Other\nBody", "# Other\nBody"],
    ["no heading", "Just text.", "Just text."],
  ])("%s", (_name, note, printed) => {
    expect(noteWithoutTitle(note, "Plan")).toBe(printed);
  });

  it("keeps the note whole without a title", () => {
    expect(noteWithoutTitle("# \nBody", null)).toBe("# \nBody");
  });
});
