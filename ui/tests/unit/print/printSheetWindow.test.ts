// @vitest-environment happy-dom
// Which blocks of a long sheet exist and which are drawn, with an observer the
// test drives: runs far away stand as one block, open into their groups when
// near, and every row is drawn for printing.
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createCatalogI18n } from "../../../catalogs";
import { buildPrintDocument, DEFAULT_PRINT_SETTINGS } from "../../../model/print";
import PrintSheet from "../../../views/print/PrintSheet.vue";
import { node } from "../fixtures";

const observed = new Set<Element>();
let report: ((entries: { target: Element; isIntersecting: boolean }[]) => void) | null = null;

class FakeObserver {
  constructor(callback: (entries: { target: Element; isIntersecting: boolean }[]) => void) {
    report = callback;
  }
  observe(element: Element): void {
    observed.add(element);
  }
  disconnect(): void {
    observed.clear();
  }
}

beforeEach(() => vi.stubGlobal("IntersectionObserver", FakeObserver));
afterEach(() => {
  vi.unstubAllGlobals();
  observed.clear();
  report = null;
});

// 48 rows to a group, 16 groups to a run: 2,000 rows are 42 groups in 3 runs.
const ROWS = 2000;
const doc = buildPrintDocument(
  Array.from({ length: ROWS }, (_, i) => node(i + 1, { title: `N${i + 1}`, order: i })),
  [],
  [],
  DEFAULT_PRINT_SETTINGS,
);

function mountSheet() {
  return mount(PrintSheet, {
    props: { doc, settings: DEFAULT_PRINT_SETTINGS, tiers: [], planNote: "", part: null, printing: false },
    global: { plugins: [createCatalogI18n(null)] },
  });
}

const blocks = (wrapper: ReturnType<typeof mountSheet>) =>
  wrapper.findAll(".print-rows > *").map((block) => {
    const data = (block.element as HTMLElement).dataset;
    return data.run !== undefined ? `run ${data.run}` : `group ${data.chunk}`;
  });
const titles = (wrapper: ReturnType<typeof mountSheet>) =>
  wrapper.findAll(".print-row .row-title").map((title) => title.text());

describe("PrintSheet on a long sheet", () => {
  it("opens with the first run's groups and one block per further run, the first group drawn", async () => {
    const wrapper = mountSheet();
    await flushPromises();
    const groups = Array.from({ length: 16 }, (_, c) => `group ${c}`);
    expect(blocks(wrapper)).toEqual([...groups, "run 1", "run 2"]);
    expect(titles(wrapper)).toEqual(Array.from({ length: 48 }, (_, i) => `N${i + 1}`));
    expect(observed.size).toBe(18);
    const runBlock = wrapper.find('[data-run="2"]').element as HTMLElement;
    expect(runBlock.style.getPropertyValue("--rows")).toBe(String(ROWS - 32 * 48));
  });

  it("opens a run that comes near into groups, watches them, and draws the group in view", async () => {
    const wrapper = mountSheet();
    await flushPromises();
    report?.([{ target: wrapper.find('[data-run="2"]').element, isIntersecting: true }]);
    await flushPromises();
    expect(blocks(wrapper).slice(16)).toEqual(["run 1", ...Array.from({ length: 10 }, (_, k) => `group ${32 + k}`)]);
    const last = wrapper.find('[data-chunk="41"]').element;
    expect(observed.has(last)).toBe(true);

    report?.([{ target: last, isIntersecting: true }]);
    await flushPromises();
    expect(titles(wrapper).slice(48)).toEqual(Array.from({ length: ROWS - 41 * 48 }, (_, i) => `N${41 * 48 + i + 1}`));
  });

  it("draws every row while printing", async () => {
    const wrapper = mountSheet();
    await wrapper.setProps({ printing: true });
    expect(titles(wrapper)).toHaveLength(ROWS);
    expect(blocks(wrapper)).toHaveLength(42);
  });
});
