// @vitest-environment happy-dom
// Every figure of days is written by one formatter with the locale's day text,
// in every view and on the print sheet.
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import { i18n, setLocale, type Locale } from "../../../catalogs";
import { DEFAULT_PRINT_SETTINGS } from "../../../model/print";
import { daysSumText, daysText } from "../../../model/text";
import type { ClientSnapshot } from "../../../model/types";
import NodeDetailPanel from "../../../views/detail/NodeDetailPanel.vue";
import SnapshotCard from "../../../views/dialogs/SnapshotCard.vue";
import PersonFitSummaryPanel from "../../../views/person-fit/PersonFitSummaryPanel.vue";
import PrintView from "../../../views/print/PrintView.vue";
import { barTooltip } from "../../../views/timeline/geometry";
import { daysSum } from "../../../views/tree/treeContext";
import { fixedDetails, summaryOf } from "../dialogs/snapshotStub";
import { child, node, person, tiers } from "../fixtures";

// The views are mounted with the interface's own instance, the one the tree's
// and the timeline's plain functions read.
const global = { plugins: [i18n] };
const inLocale = (locale: Locale) => setLocale(locale, i18n, null);

afterEach(() => inLocale("en"));

describe("daysText", () => {
  it.each([
    ["en", 2.5, "2.5d", "Σ 2.5d"],
    ["en", 0.1 + 0.2, "0.3d", "Σ 0.3d"],
    ["ru", 4, "4 дн.", "Σ 4 дн."],
    ["ru", 6.5, "6.5 дн.", "Σ 6.5 дн."],
    ["eo", 3, "common.days", "Σ common.days"],
  ] as const)("%s %s → %s, %s", (locale, days, text, sum) => {
    inLocale(locale);
    const t = i18n.global.t as (path: string, named: Record<string, unknown>) => string;
    expect(daysText(days, t)).toBe(text);
    expect(daysSumText(days, t)).toBe(sum);
    expect(daysSumText(null, t)).toBe("—");
  });
});

const NODES = [
  node(1, { title: "Launch" }),
  child(2, 1, { title: "Form", roles: ["dev"], guesstimateDays: 1.5, placedAt: "2025-03-12" }),
  child(3, 1, { title: "Copy", order: 1, roles: ["dev"], guesstimateDays: 5 }),
];

const SNAPSHOT: ClientSnapshot = {
  id: 7,
  takenAt: 0,
  label: "Before",
  data: {
    nodes: [
      {
        id: 1,
        parent_id: null,
        order: 0,
        title: "A",
        roles: ["dev"],
        guesstimate_days: 2.5,
        note: null,
        placed_at: null,
      },
    ],
    milestones: [],
    people: [],
    tiers: [],
    respect_weekends: false,
    note: "",
  },
} as unknown as ClientSnapshot;

describe("each view's days", () => {
  const views: [string, () => string[] | Promise<string[]>][] = [
    ["tree rollup and total", () => [daysSum(6.5)]],
    ["timeline bar tooltip", () => [barTooltip(NODES[1], 1.5).split("\n")[2]]],
    [
      "detail rollup",
      () => {
        const w = mount(NodeDetailPanel, {
          props: {
            node: { ...NODES[0], guesstimateDays: 2 },
            roleSuggestions: [],
            rollup: 0.1 + 0.2,
            hasChildren: true,
          },
          global,
        });
        return [w.get(".rollup-readout").text()];
      },
    ],
    [
      "person-fit summary rows",
      () => {
        const w = mount(PersonFitSummaryPanel, {
          props: { nodes: NODES, people: [person(4, ["dev"], [], "Ann")], selection: { kind: "person", id: 4 } },
          global,
        });
        return w.findAll(".summary-days").map((d) => d.text());
      },
    ],
    [
      "snapshot role chips",
      async () => {
        const w = mount(SnapshotCard, {
          props: { snapshot: summaryOf(SNAPSHOT), details: fixedDetails([SNAPSHOT]), inView: true, expanded: true },
          global,
        });
        await flushPromises();
        return [w.get(".detail-roles .chip-dim").text()];
      },
    ],
    [
      "print rows and total",
      () => {
        const w = mount(PrintView, {
          props: {
            nodes: NODES,
            milestones: [],
            people: [],
            tiers: tiers(),
            planNote: "",
            settings: { ...DEFAULT_PRINT_SETTINGS, days: "rollup" },
          },
          global,
        });
        return [...w.findAll(".row-days").map((d) => d.text()), w.get(".total-shown").text()];
      },
    ],
  ];
  const expected: Record<string, [string[], string[]]> = {
    "tree rollup and total": [["Σ 6.5d"], ["Σ 6.5 дн."]],
    "timeline bar tooltip": [["2025-03-12 · 1.5d"], ["2025-03-12 · 1.5 дн."]],
    "detail rollup": [["Rollup: Σ 0.3d (own 2d — dormant)"], ["Итого: Σ 0.3 дн. (своя оценка 2 дн. — не учитывается)"]],
    "person-fit summary rows": [
      ["1.5d", "5d"],
      ["1.5 дн.", "5 дн."],
    ],
    "snapshot role chips": [["2.5d"], ["2.5 дн."]],
    "print rows and total": [
      ["6.5d", "1.5d", "5d", "6.5d"],
      ["6.5 дн.", "1.5 дн.", "5 дн.", "6.5 дн."],
    ],
  };

  it.each(views)("%s in en and ru", async (name, shown) => {
    const [en, ru] = expected[name];
    expect(await shown()).toEqual(en);
    inLocale("ru");
    expect(await shown()).toEqual(ru);
  });
});
