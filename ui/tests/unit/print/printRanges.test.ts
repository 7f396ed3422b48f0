// @vitest-environment happy-dom
// The days band's "+ ranges": each ranged task prints its low–high beside its
// days, each parent holding a range (and the total) its 80th percentile of
// what is shown; every other choice prints exactly as without ranges.
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { i18n, setLocale, type Locale } from "../../../catalogs";
import { DEFAULT_PRINT_SETTINGS, normalizePrintSettings } from "../../../model/print";
import type { ClientNode, PrintSettings } from "../../../model/types";
import PrintView from "../../../views/print/PrintView.vue";
import { child, node } from "../fixtures";

// Form is 3 days, 2 to 6 (80 % by 3.96); API is exactly 5; Guide exactly 1.
const NODES: ClientNode[] = [
  node(1, { title: "Launch" }),
  child(2, 1, { title: "Signup" }),
  child(3, 2, { title: "Form", roles: ["fe"], guesstimateDays: 3, guesstimateLowDays: 2, guesstimateHighDays: 6 }),
  child(4, 2, { title: "API", order: 1, roles: ["be"], guesstimateDays: 5 }),
  node(5, { title: "Docs", order: 1 }),
  child(6, 5, { title: "Guide", guesstimateDays: 1 }),
];

afterEach(() => setLocale("en", i18n, null));

function mountView(nodes: ClientNode[], settings: Partial<PrintSettings>, locale: Locale = "en") {
  setLocale(locale, i18n, null);
  return mount(PrintView, {
    props: {
      nodes,
      milestones: [],
      people: [],
      tiers: [],
      planNote: "",
      settings: { ...DEFAULT_PRINT_SETTINGS, roles: false, ...settings },
    },
    global: { plugins: [i18n] },
  });
}

/** A line's pieces (title, days; the total's label, figures and hint), space separated. */
const pieces = (element: Element): string =>
  [...element.children]
    .map((piece) => (piece.textContent ?? "").replace(/\s+/g, " ").trim())
    .filter((text) => text !== "")
    .join(" ");
const sheet = (wrapper: ReturnType<typeof mountView>) => [
  ...wrapper.findAll(".print-row").map((row) => pieces(row.element)),
  pieces(wrapper.get(".sheet-total").element),
];

describe("print days with ranges", () => {
  const HINT = "Guesstimate-days of effort, not calendar days";
  const cases: [string, Partial<PrintSettings>, Locale, string[]][] = [
    [
      "+ ranges: low–high on ranged tasks, the 80 % figure on parents holding one and the total",
      { days: "ranges" },
      "en",
      [
        "Launch 8d · 80 % ≤ 9d",
        "Signup 8d · 80 % ≤ 9d",
        "Form 3d · 2–6d",
        "API 5d",
        "Docs 1d",
        "Guide 1d",
        `Total 9d · 80 % ≤ 10d ${HINT}`,
      ],
    ],
    [
      "+ ranges in Russian",
      { days: "ranges" },
      "ru",
      [
        "Launch 8 дн. · 80 %: до 9 дн.",
        "Signup 8 дн. · 80 %: до 9 дн.",
        "Form 3 дн. · 2–6 дн.",
        "API 5 дн.",
        "Docs 1 дн.",
        "Guide 1 дн.",
        "Итого 9 дн. · 80 %: до 10 дн. Дни оценки трудозатрат, а не календарные дни",
      ],
    ],
    [
      "+ rollups: no range anywhere",
      { days: "rollup" },
      "en",
      ["Launch 8d", "Signup 8d", "Form 3d", "API 5d", "Docs 1d", "Guide 1d", `Total 9d ${HINT}`],
    ],
    [
      "+ ranges filtered to the ranged task's role: the figure of what is shown",
      { days: "ranges", who: "r:fe" },
      "en",
      [
        "Launch 3 of 8d · 80 % ≤ 4d",
        "Signup 3 of 8d · 80 % ≤ 4d",
        "Form 3d · 2–6d",
        `Total 3d of 9d · 80 % ≤ 4d ${HINT}`,
      ],
    ],
    [
      "+ ranges filtered to an exact task's role: nothing uncertain is shown",
      { days: "ranges", who: "r:be" },
      "en",
      ["Launch 5 of 8d", "Signup 5 of 8d", "API 5d", `Total 5d of 9d ${HINT}`],
    ],
    [
      "+ ranges, tasks only",
      { days: "ranges", rows: "leaves" },
      "en",
      [
        "Form · Launch › Signup 3d · 2–6d",
        "API · Launch › Signup 5d",
        "Guide · Docs 1d",
        `Total 9d · 80 % ≤ 10d ${HINT}`,
      ],
    ],
    [
      "+ ranges for a part",
      { days: "ranges", part: 2 },
      "en",
      ["Signup 8d · 80 % ≤ 9d", "Form 3d · 2–6d", "API 5d", `Total 8d · 80 % ≤ 9d ${HINT}`],
    ],
  ];
  it.each(cases)("%s", (_name, settings, locale, expected) => {
    expect(sheet(mountView(NODES, settings, locale))).toEqual(expected);
  });

  it("prints a range without spread as the plain days", () => {
    const flat = NODES.map((n) => (n.id === 3 ? { ...n, guesstimateLowDays: 3, guesstimateHighDays: 3 } : n));
    expect(sheet(mountView(flat, { days: "ranges" }))).toEqual([
      "Launch 8d",
      "Signup 8d",
      "Form 3d",
      "API 5d",
      "Docs 1d",
      "Guide 1d",
      "Total 9d Guesstimate-days of effort, not calendar days",
    ]);
  });

  it("offers + ranges as the fourth days choice, stored as the days value and read back", async () => {
    const wrapper = mountView(NODES, {});
    const choices = wrapper.findAll('[data-key="days"] button').map((b) => [b.attributes("data-value"), b.text()]);
    expect(choices).toEqual([
      ["none", "Off"],
      ["leaves", "Leaves"],
      ["rollup", "+ rollups"],
      ["ranges", "+ ranges"],
    ]);
    await wrapper.get('[data-key="days"] [data-value="ranges"]').trigger("click");
    expect(wrapper.emitted("update")).toEqual([[{ ...DEFAULT_PRINT_SETTINGS, roles: false, days: "ranges" }]]);
    expect(normalizePrintSettings({ days: "ranges" }).days).toBe("ranges");
  });
});
