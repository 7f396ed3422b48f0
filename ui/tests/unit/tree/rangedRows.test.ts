// @vitest-environment happy-dom
// How sure a rollup is, on the tree's rows and its total: the rows whose
// subtree holds a range read "Σ 6d · 80 % ≤ 7.5d", every other row (and a plan
// without ranges altogether) reads as it always has.
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, ref } from "vue";
import { i18n, setLocale, type Locale } from "../../../catalogs";
import { percentileDays, planConfidence, type ConfidenceRollups } from "../../../model/ranges";
import { computeRollups } from "../../../model/tree";
import type { ClientNode } from "../../../model/types";
import { provideSelectedId } from "../../../views/frameState";
import PlanTree from "../../../views/tree/PlanTree.vue";
import { rowItemBuilder } from "../../../views/tree/rowItems";
import { child, node } from "../fixtures";

const ranged = (likely: number, low: number, high: number): Partial<ClientNode> => ({
  guesstimateDays: likely,
  guesstimateLowDays: low,
  guesstimateHighDays: high,
});

// Build holds one ranged leaf beside an exact one; Docs holds a range that is
// a single value (no spread); Spare holds nothing guesstimated.
const PLAN: ClientNode[] = [
  node(1, { title: "Build" }),
  child(2, 1, { title: "Sign-up form", ...ranged(4, 3, 8) }),
  child(3, 1, { title: "Confirmation mail", order: 1, guesstimateDays: 2 }),
  node(4, { title: "Docs", order: 1 }),
  child(5, 4, { title: "Guide", ...ranged(1, 1, 1) }),
  node(6, { title: "Spare", order: 2 }),
];

let wrapper: VueWrapper | undefined;
afterEach(() => {
  wrapper?.unmount();
  setLocale("en", i18n, null);
});

function mountTree(nodes: ClientNode[], confidence?: ConfidenceRollups, locale: Locale = "en") {
  const Host = defineComponent({
    setup() {
      provideSelectedId(ref<number | null>(null));
      return () =>
        h(PlanTree, {
          nodes,
          rollups: computeRollups(nodes),
          conflicts: new Set<number>(),
          tiers: [],
          people: [],
          loading: false,
          ...(confidence ? { confidence } : {}),
        });
    },
  });
  // The rows read the interface's own catalogs, as the views do.
  setLocale(locale, i18n, null);
  wrapper = mount(Host, { global: { plugins: [i18n] }, attachTo: document.body });
  const w = wrapper;
  const rollup = (id: number) => w.get(`.tree-row[data-node-id="${id}"] .rollup`);
  return { w, rollup, total: () => w.get(".tree-total strong") };
}

describe("tree rows with ranges", () => {
  // Sign-up form 3–8 around 4 ends by 5.25 days with 80 % chance; with the
  // exact 2 beside it, Build by 7.25; with Guide's 1, the plan by 8.25: each
  // shown rounded up to the half day.
  const cases: [Locale, number | "total", string, string | undefined][] = [
    ["en", 1, "Σ 6d · 80 % ≤ 7.5d", "Likely 6d; 80 % sure it takes no more than 7.5d"],
    ["en", 2, "Σ 4d · 80 % ≤ 5.5d", "Likely 4d; 80 % sure it takes no more than 5.5d"],
    ["en", 3, "Σ 2d", undefined],
    ["en", 4, "Σ 1d", undefined],
    ["en", 5, "Σ 1d", undefined],
    ["en", 6, "—", undefined],
    ["en", "total", "Σ 7d · 80 % ≤ 8.5d", "Likely 7d; 80 % sure it takes no more than 8.5d"],
    ["ru", 1, "Σ 6 дн. · 80 %: до 7.5 дн.", "Вероятнее всего 6 дн.; с вероятностью 80 % — не больше 7.5 дн."],
    ["ru", 3, "Σ 2 дн.", undefined],
    ["ru", "total", "Σ 7 дн. · 80 %: до 8.5 дн.", "Вероятнее всего 7 дн.; с вероятностью 80 % — не больше 8.5 дн."],
  ];
  it.each(cases)("%s row %s reads %s", (locale, id, text, title) => {
    const { rollup, total } = mountTree(PLAN, planConfidence(PLAN), locale);
    const shown = id === "total" ? total() : rollup(id);
    expect(shown.text()).toBe(text);
    expect(shown.attributes("title")).toBe(title);
  });

  it("draws a plan without ranges exactly as without any figures", () => {
    const plain = PLAN.map(({ guesstimateLowDays: _low, guesstimateHighDays: _high, ...rest }) => rest);
    const before = mountTree(plain).w.html();
    wrapper?.unmount();
    const figures = planConfidence(plain);
    expect(figures.size).toBe(0);
    expect(mountTree(plain, figures).w.html()).toBe(before);
    expect(before).not.toContain("80 %");
  });
});

describe("row items with ranges", () => {
  it("renew only the rows whose shown figure moved when a range changes, and none on an equal reload", () => {
    const build = rowItemBuilder();
    const first = build(PLAN, computeRollups(PLAN), new Set(), undefined, undefined, planConfidence(PLAN));
    expect(first.map((i) => [i.node.id, i.p80, i.children.map((c) => c.p80)])).toEqual([
      [1, 7.5, [5.5, null]],
      [4, null, [null]],
      [6, null, []],
    ]);
    // A reload brings a new map of figures with the same values.
    expect(build(PLAN, computeRollups(PLAN), new Set(), undefined, undefined, planConfidence(PLAN))).toBe(first);

    const widened = PLAN.map((n) => (n.id === 2 ? { ...n, guesstimateHighDays: 12 } : n));
    const [b, d, s] = build(widened, computeRollups(widened), new Set(), undefined, undefined, planConfidence(widened));
    expect(b).not.toBe(first[0]);
    expect(b.children[1]).toBe(first[0].children[1]);
    expect(b.p80).toBeGreaterThan(7.5);
    expect(b.rollup).toBe(6);
    expect([d, s]).toEqual([first[1], first[2]]);
    expect(d).toBe(first[1]);

    // Clearing the range takes the figure away again.
    const cleared = PLAN.map((n) => (n.id === 2 ? { ...n, guesstimateLowDays: null, guesstimateHighDays: null } : n));
    const [c] = build(cleared, computeRollups(cleared), new Set(), undefined, undefined, planConfidence(cleared));
    expect([c.p80, c.children[0].p80]).toEqual([null, null]);
  });
});

describe("percentileDays", () => {
  it.each([
    [7.251, 7.5],
    [7.5, 7.5],
    [7.5001, 8],
    [7.000000000001, 7],
    [0.2, 0.5],
    [0, 0],
  ])("%s shows as %s", (days, shown) => {
    expect(percentileDays(days)).toBe(shown);
  });
});
