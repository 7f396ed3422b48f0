// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { createCatalogI18n } from "../../../catalogs";
import { computeRollups } from "../../../model/tree";
import type { ClientNode, Milestone } from "../../../model/types";
import TimelineView from "../../../views/timeline/TimelineView.vue";
import { child, node } from "../fixtures";

let wrapper: VueWrapper | null = null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 1, 12)); // local 2025-03-01
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.useRealTimers();
});

function show(nodes: ClientNode[], milestones: Milestone[] = [], respectWeekends = false) {
  wrapper = mount(TimelineView, {
    props: { nodes, rollups: computeRollups(nodes), conflicts: new Set<number>(), milestones, respectWeekends },
    global: { plugins: [createCatalogI18n(null)] },
    attachTo: document.body,
  });
  return wrapper;
}

const sidebarTitles = (w: VueWrapper) => w.findAll(".sidebar-row .row-title").map((e) => e.text());
const emitted = (w: VueWrapper, name: string) => w.emitted(name) ?? [];

// With today 2025-03-01 and everything early in March, the window starts on 2025-02-26.

describe("initial folding", () => {
  const plan = [
    node(1, { title: "Placed branch" }),
    child(2, 1, { title: "Placed leaf", placedAt: "2025-03-03" }),
    node(3, { title: "Idea", order: 1 }),
    child(4, 3, { title: "Unplaced leaf" }),
  ];

  it("folds the branches with nothing placed as soon as the view shows a plan", () => {
    expect(sidebarTitles(show(plan))).toEqual(["Placed branch", "Placed leaf", "Idea"]);
  });

  it("runs once, the first time the node list is not empty", async () => {
    const w = show([]);
    expect(w.find(".timeline-empty").text()).toBe("No plan yet.");
    await w.setProps({ nodes: plan, rollups: computeRollups(plan) });
    expect(sidebarTitles(w)).toEqual(["Placed branch", "Placed leaf", "Idea"]);
    await w.get(".expand-all").trigger("click");
    await w.setProps({ nodes: [...plan, child(5, 3, { title: "Another" })] });
    expect(sidebarTitles(w)).toEqual(["Placed branch", "Placed leaf", "Idea", "Unplaced leaf", "Another"]);
  });

  it("shows the unplaced count of a folded parent", async () => {
    const w = show([
      node(1, { title: "P" }),
      child(2, 1, { placedAt: "2025-03-03" }),
      child(3, 1, { order: 1 }),
      child(4, 3),
      child(5, 1, { order: 2 }),
    ]);
    // The initial folding folded the unplaced branch below P.
    expect(w.findAll(".hidden-count").map((e) => e.text())).toEqual(["(1 hidden)"]);
    await w.get('.sidebar-row[data-node-id="1"] .chevron').trigger("click");
    expect(w.get('.sidebar-row[data-node-id="1"] .hidden-count').text()).toBe("(3 hidden)");
    expect(emitted(w, "select")).toEqual([]);
  });
});

describe("rows", () => {
  it("draws a parent without its own date but with a placed child compact, and not dimmed", () => {
    const w = show([node(1), child(2, 1, { placedAt: "2025-03-03" }), node(3, { order: 1 })]);
    const classes = (id: number) => w.get(`.sidebar-row[data-node-id="${id}"]`).classes();
    expect(classes(1)).toEqual(expect.arrayContaining(["compact"]));
    expect(classes(1)).not.toContain("empty");
    expect(classes(2)).not.toContain("compact");
    expect(classes(3)).toEqual(expect.arrayContaining(["compact", "empty"]));
    expect(w.findAll(".chart-row .bar")).toHaveLength(1);
    expect(w.findAll(".chart-row .empty-box")).toHaveLength(2);
  });

  it("with unplaced rows hidden and one milestone, shows the body without rows; with none, the hint", async () => {
    const nodes = [node(1, { title: "Unplaced" })];
    const w = show(nodes, [{ id: 9, title: "Beta", date: "2025-03-05" }]);
    await w.get(".hide-unplaced").trigger("click");
    expect(w.findAll(".sidebar-row")).toHaveLength(0);
    expect(w.get(".milestone-flag .milestone-title").text()).toBe("Beta");
    await w.setProps({ milestones: [] });
    expect(w.get(".timeline-empty").text()).toBe(
      'Nothing placed yet — turn off "Hide unplaced" to find something to drag onto the calendar.',
    );
  });

  it("counts the placed nodes at every level", () => {
    const w = show([node(1, { placedAt: "2025-03-03" }), child(2, 1, { placedAt: "2025-03-04" }), node(3)]);
    expect(w.get(".placed-count").text()).toBe("2 placed");
  });
});

describe("placing and moving", () => {
  const plan = [
    node(1, { title: "Leaf", placedAt: "2025-03-03", guesstimateDays: 2 }),
    node(2, { title: "Other", order: 1 }),
  ];

  it("places a sidebar row dropped 75 px into any chart row on the window start + 2 days", async () => {
    const w = show(plan);
    await w.get('.sidebar-row[data-node-id="2"]').trigger("dragstart");
    const target = w.get('.chart-row[data-node-id="1"]');
    await target.trigger("dragover", { clientX: 75 });
    expect(target.classes()).toContain("drop-row");
    expect(w.get(".drop-line").attributes("style")).toContain("left: 60px");
    await target.trigger("drop", { clientX: 75 });
    expect(emitted(w, "reschedule")).toEqual([[2, "2025-02-28"]]);
    expect(w.find(".drop-line").exists()).toBe(false);
  });

  it("offers no drop for something that is not a sidebar row", async () => {
    const w = show(plan);
    const target = w.get('.chart-row[data-node-id="1"]');
    await target.trigger("dragover", { clientX: 75 });
    await target.trigger("drop", { clientX: 75 });
    expect(target.classes()).not.toContain("drop-row");
    expect(emitted(w, "reschedule")).toEqual([]);
  });

  it.each([
    [44, [[1, "2025-03-04"]]],
    [14, []],
    [-46, [[1, "2025-03-01"]]],
    [45, [[1, "2025-03-05"]]],
    [-45, [[1, "2025-03-02"]]],
  ])("a bar dragged %i px reschedules by whole days", async (dx, sent) => {
    const w = show(plan);
    const bar = w.get(".bar");
    expect(bar.attributes("style")).toBe("left: 153px; width: 54px;");
    await bar.trigger("pointerdown", { button: 0, clientX: 400, pointerId: 1 });
    await bar.trigger("pointermove", { clientX: 400 + dx, pointerId: 1 });
    const shifted = (5 + Math.floor(dx / 30 + 0.5)) * 30 + 3;
    expect(bar.attributes("style")).toBe(`left: ${shifted}px; width: 54px;`);
    await bar.trigger("pointerup", { clientX: 400 + dx, pointerId: 1 });
    expect(emitted(w, "reschedule")).toEqual(sent);
    expect(bar.attributes("style")).toBe("left: 153px; width: 54px;");
  });

  it("draws a 5-day leaf from a Thursday 7 days wide with weekends respected, 5 without", async () => {
    const leaf = [node(1, { placedAt: "2025-03-13", guesstimateDays: 5 })];
    const w = show(leaf, [], true);
    expect(w.get(".bar").attributes("style")).toContain("width: 204px");
    expect(w.get(".respect-weekends").classes()).toContain("active");
    await w.get(".respect-weekends").trigger("click");
    expect(emitted(w, "update-respect-weekends")).toEqual([[false]]);
    await w.setProps({ respectWeekends: false });
    expect(w.get(".bar").attributes("style")).toContain("width: 144px");
  });
});

describe("ranges", () => {
  // Beta(1, 5) on [0, 10] days: 80 % by 2.75 days, so three work days; by day 3, 1 − 0.7⁵ ≈ 83 %.
  const ranged = (fields: Partial<ClientNode> = {}) =>
    node(1, { placedAt: "2025-03-03", guesstimateDays: 0, guesstimateLowDays: 0, guesstimateHighDays: 10, ...fields });
  const milestone = { id: 9, title: "Beta", date: "2025-03-05" };

  it("trail a tail after a ranged bar, and show the milestone's chance in its tooltip", async () => {
    const w = show([ranged()], [milestone]);
    expect(w.get(".bar").attributes("style")).toBe("left: 153px; width: 24px;");
    expect(w.get(".bar-tail").attributes("style")).toBe("left: 177px; width: 60px;");
    expect(w.get(".milestone-title").attributes("title")).toBe("Beta\n83 % on time");
    expect(w.get(".milestone-flag").attributes("aria-label")).toBe("Beta, 2025-03-05, 83 % on time");
    // The range cleared: the bar alone, and the tooltip as before.
    await w.setProps({ nodes: [ranged({ guesstimateLowDays: undefined, guesstimateHighDays: undefined })] });
    expect(w.find(".bar-tail").exists()).toBe(false);
    expect(w.get(".milestone-title").attributes("title")).toBe("Beta");
    expect(w.get(".milestone-flag").attributes("aria-label")).toBe("Beta, 2025-03-05");
  });

  it("give a parent the tail of its rolled-up days", () => {
    const plan = [
      node(1, { title: "Parent", placedAt: "2025-03-03" }),
      child(2, 1, { guesstimateDays: 0, guesstimateLowDays: 0, guesstimateHighDays: 10 }),
      child(3, 1, { guesstimateDays: 2, order: 1 }),
    ];
    const w = show(plan);
    // Two days likely; 80 % by 4.75 days, so five.
    expect(w.get('.chart-row[data-node-id="1"] .bar').attributes("style")).toBe("left: 153px; width: 54px;");
    expect(w.get('.chart-row[data-node-id="1"] .bar-tail').attributes("style")).toBe("left: 207px; width: 90px;");
    expect(w.findAll(".bar-tail")).toHaveLength(1); // the unplaced leaves draw nothing
  });

  it("widen the window to the end of the longest tail, with the usual days after it", () => {
    const w = show([ranged({ guesstimateDays: 1, guesstimateLowDays: 1, guesstimateHighDays: 200 })]);
    const px = (style: string | undefined, name: string) =>
      Number(new RegExp(`${name}: (\\d+)px`).exec(style ?? "")?.[1]);
    const tail = w.get(".bar-tail").attributes("style");
    const tailEnd = px(tail, "left") + px(tail, "width") + 3;
    expect(px(w.get(".chart-content").attributes("style"), "width") - tailEnd).toBe(10 * 30);
  });
});

describe("milestones", () => {
  const ms = (id: number, date: string, title = `M${id}`) => ({ id, title, date });

  it.each([
    ["two days apart stack in two lanes", "2025-03-07", "52px", ["top: 2px", "top: 28px"]],
    ["five days apart share one lane", "2025-03-10", "26px", ["top: 2px", "top: 2px"]],
  ])("%s", (_case, second, height, tops) => {
    const w = show([node(1)], [ms(1, "2025-03-05"), ms(2, second)]);
    expect(w.get(".milestone-row").attributes("style")).toBe(`height: ${height};`);
    expect(w.get(".sidebar-spacer").attributes("style")).toBe(`height: ${height};`);
    expect(w.findAll(".milestone-flag").map((f) => f.attributes("style")?.match(/top: \d+px/)?.[0])).toEqual(tops);
  });

  it.each([
    [45, [[1, "M1", "2025-03-07"]]],
    [-45, [[1, "M1", "2025-03-04"]]],
    [14, []],
  ])("a flag dragged %i px moves the milestone by whole days", async (dx, sent) => {
    const w = show([node(1)], [ms(1, "2025-03-05")]);
    const flag = w.get(".milestone-flag");
    await flag.trigger("pointerdown", { button: 0, clientX: 300, pointerId: 2 });
    await flag.trigger("pointermove", { clientX: 300 + dx, pointerId: 2 });
    await flag.trigger("pointerup", { clientX: 300 + dx, pointerId: 2 });
    expect(emitted(w, "update-milestone")).toEqual(sent);
  });

  it("renames on double-click: Enter sends the trimmed new title, Escape or the same title sends nothing", async () => {
    const w = show([node(1)], [ms(1, "2025-03-05", "Beta")]);
    const rename = async (text: string, key: "enter" | "escape") => {
      await w.get(".milestone-title").trigger("dblclick");
      const input = w.get<HTMLInputElement>(".milestone-title-input");
      expect(document.activeElement).toBe(input.element);
      await input.setValue(text);
      await input.trigger("keydown", { key: key === "enter" ? "Enter" : "Escape" });
    };
    await rename("  Gamma ", "escape");
    await rename(" Beta ", "enter");
    await rename("   ", "enter");
    expect(emitted(w, "update-milestone")).toEqual([]);
    await rename("  Gamma ", "enter");
    expect(emitted(w, "update-milestone")).toEqual([[1, "Gamma", "2025-03-05"]]);
  });

  it("deletes at once, and a press on the cross starts no drag", async () => {
    const w = show([node(1)], [ms(1, "2025-03-05")]);
    const cross = w.get(".milestone-delete");
    expect(cross.attributes("title")).toBe("Delete milestone");
    await cross.trigger("pointerdown", { button: 0, clientX: 300, pointerId: 3 });
    await w.get(".milestone-flag").trigger("pointerup", { clientX: 400, pointerId: 3 });
    await cross.trigger("click");
    expect(emitted(w, "delete-milestone")).toEqual([[1]]);
    expect(emitted(w, "update-milestone")).toEqual([]);
  });

  it("adds from the add row: today's date, trimmed title, Add disabled while blank, Escape closes", async () => {
    const w = show([node(1)]);
    await w.get(".add-milestone").trigger("click");
    const title = w.get<HTMLInputElement>(".milestone-new-title");
    expect(document.activeElement).toBe(title.element);
    expect(w.get<HTMLInputElement>(".milestone-new-date").element.value).toBe("2025-03-01");
    expect(w.get(".milestone-add").attributes("disabled")).toBeDefined();
    await title.trigger("keydown", { key: "Enter" });
    expect(emitted(w, "add-milestone")).toEqual([]);
    await title.setValue("  Launch ");
    await title.trigger("keydown", { key: "Enter" });
    expect(emitted(w, "add-milestone")).toEqual([["Launch", "2025-03-01"]]);
    expect(w.find(".add-milestone-row").exists()).toBe(false);

    await w.get(".add-milestone").trigger("click");
    expect(w.get<HTMLInputElement>(".milestone-new-title").element.value).toBe("");
    await w.get(".milestone-new-title").trigger("keydown", { key: "Escape" });
    expect(w.find(".add-milestone-row").exists()).toBe(false);
  });
});

describe("the chart", () => {
  it("starts the window three days before today, marks today, shades weekends and names the months", () => {
    const w = show([node(1, { placedAt: "2025-03-03" })]);
    const cells = w.findAll(".day-cell");
    expect(cells).toHaveLength(43);
    expect(cells.slice(0, 5).map((c) => c.get(".day-number").text())).toEqual(["26", "27", "28", "1", "2"]);
    expect(cells.slice(0, 5).map((c) => c.find(".day-month").exists() && c.get(".day-month").text())).toEqual([
      "Feb",
      false,
      false,
      "Mar",
      false,
    ]);
    expect(w.get(".day-cell.today .day-number").text()).toBe("1");
    expect(w.findAll(".day-cell.weekend .day-number").map((c) => c.text())).toEqual(
      expect.arrayContaining(["1", "2", "8", "9"]),
    );
    expect(w.get(".today-line").attributes("style")).toBe("left: 90px;");
  });
});

describe("what is drawn across a long plan", () => {
  it("draws the day lines over the rows near sight and each empty box over the days near sight", async () => {
    // A bar of 2,000 days and 400 unplaced rows below it: the chart is
    // 60,000 px wide and more than 9,000 px tall.
    const nodes = [
      node(1, { placedAt: "2025-03-03", guesstimateDays: 2000 }),
      ...Array.from({ length: 400 }, (_, k) => node(10 + k, { order: k + 1 })),
    ];
    const w = show(nodes);
    const chart = w.get(".chart").element as HTMLElement;
    const chartWidth = parseFloat((w.get(".chart-content").element as HTMLElement).style.width);
    const rowsHeight = parseFloat((w.get(".grid").element as HTMLElement).style.minHeight);
    expect(chartWidth).toBeGreaterThan(60_000);
    expect(rowsHeight).toBeGreaterThan(9_000);
    const band = (selector: string, from: "left" | "top", size: "width" | "height") =>
      w.findAll(selector).map((e) => {
        const style = (e.element as HTMLElement).style;
        return [parseFloat(style[from]), parseFloat(style[from]) + parseFloat(style[size])];
      });
    const inSight = (scroll: number, extent: number) => [scroll, scroll + extent];
    const covers = ([from, to]: number[], [low, high]: number[]) => from <= low && to >= high;
    for (const [left, top] of [
      [0, 0],
      [30_000, 4_000],
      [chartWidth - window.innerWidth, rowsHeight - window.innerHeight],
    ]) {
      chart.scrollLeft = left;
      chart.scrollTop = top;
      chart.dispatchEvent(new Event("scroll"));
      await nextTick();
      const [lines] = band(".grid-lines", "top", "height");
      expect(covers(lines, inSight(top, window.innerHeight))).toBe(true);
      expect(lines[1] - lines[0]).toBeLessThan(4 * window.innerHeight);
      const boxes = band(".chart-row .empty-box", "left", "width");
      expect(boxes.length).toBeGreaterThan(0);
      for (const box of boxes) {
        expect(covers(box, inSight(Math.max(8, left), Math.min(window.innerWidth, chartWidth - 8 - left)))).toBe(true);
        expect(box[0]).toBeGreaterThanOrEqual(8);
        expect(box[1]).toBeLessThanOrEqual(chartWidth - 8);
        expect(box[1] - box[0]).toBeLessThan(4 * window.innerWidth);
      }
    }
    // At either end the box keeps its margin from the chart's edge.
    expect(band(".chart-row .empty-box", "left", "width")[0][1]).toBe(chartWidth - 8);
    chart.scrollLeft = 0;
    chart.dispatchEvent(new Event("scroll"));
    await nextTick();
    expect(band(".chart-row .empty-box", "left", "width")[0][0]).toBe(8);
  });
});

describe("the sidebar's bottom padding", () => {
  it("is the chart's horizontal scrollbar thickness, measured when the view is shown", async () => {
    const restore = ["offsetHeight", "clientHeight"].map((key) => {
      const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, key);
      Object.defineProperty(HTMLElement.prototype, key, {
        configurable: true,
        get(this: HTMLElement) {
          return this.classList.contains("chart") ? (key === "offsetHeight" ? 300 : 288) : 0;
        },
      });
      return () => original && Object.defineProperty(HTMLElement.prototype, key, original);
    });
    try {
      const w = show([node(1, { placedAt: "2025-03-03" })]);
      await nextTick();
      expect(w.get(".sidebar-scroll").attributes("style")).toBe("padding-bottom: 12px;");
    } finally {
      restore.forEach((undo) => undo());
    }
  });
});

describe("scrolling together", () => {
  it("lets the scrolled side lead, and passes no late echo of the follower back", async () => {
    const w = show(Array.from({ length: 80 }, (_, i) => node(i + 1, { order: i, placedAt: "2025-03-03" })));
    const chart = w.get(".chart").element as HTMLElement;
    const sidebar = w.get(".sidebar-scroll").element as HTMLElement;
    const scroll = (el: HTMLElement, top?: number) => {
      if (top !== undefined) el.scrollTop = top;
      el.dispatchEvent(new Event("scroll"));
    };
    scroll(chart, 300);
    expect(sidebar.scrollTop).toBe(300);
    // The chart moves on before the sidebar's event for 300 arrives: that event changes nothing.
    chart.scrollTop = 400;
    scroll(sidebar);
    expect(chart.scrollTop).toBe(400);
    scroll(chart);
    expect(sidebar.scrollTop).toBe(400);
    // Now the sidebar leads, and the chart's echo is not sent back.
    scroll(sidebar, 520);
    expect(chart.scrollTop).toBe(520);
    sidebar.scrollTop = 560;
    scroll(chart);
    expect(sidebar.scrollTop).toBe(560);
    scroll(sidebar);
    expect(chart.scrollTop).toBe(560);
  });
});

describe("the keyboard", () => {
  const plan = [
    node(1, { title: "Placed", placedAt: "2025-03-03", guesstimateDays: 2 }),
    node(2, { title: "Unplaced", order: 1 }),
    node(3, { title: "Also placed", order: 2, placedAt: "2025-03-04" }),
  ];
  const milestones: Milestone[] = [{ id: 9, title: "Beta", date: "2025-03-05" }];
  const key = (key: string, more: Record<string, boolean> = {}) => ({ key, ...more });

  it("makes the sidebar a tree with one tab stop; the arrows move the selection along it", async () => {
    const w = show(plan);
    expect(w.get(".sidebar-rows").attributes()).toMatchObject({ role: "tree", "aria-label": "Plan rows" });
    const stops = () => w.findAll('.sidebar-row[tabindex="0"]').map((r) => r.attributes("data-node-id"));
    expect(stops()).toEqual(["1"]);
    await w.get('.sidebar-row[data-node-id="1"]').trigger("keydown", key("ArrowDown"));
    await nextTick();
    expect(stops()).toEqual(["2"]);
    expect(w.get('.sidebar-row[data-node-id="2"]').attributes("aria-selected")).toBe("true");
    await w.get('.sidebar-row[data-node-id="2"]').trigger("keydown", key("End"));
    await nextTick();
    expect(stops()).toEqual(["3"]);
  });

  it("places an unplaced row on today with Enter, and leaves a placed one where it is", async () => {
    const w = show(plan);
    await w.get('.sidebar-row[data-node-id="2"]').trigger("keydown", key("Enter"));
    await w.get('.sidebar-row[data-node-id="1"]').trigger("keydown", key("Enter"));
    expect(emitted(w, "reschedule")).toEqual([[2, "2025-03-01"]]);
  });

  it("moves a focused bar a day with Left and Right, counting on from a key not yet read back", async () => {
    const w = show(plan);
    const bar = w.get('.chart-row[data-node-id="1"] .bar');
    await bar.trigger("keydown", key("ArrowRight"));
    await bar.trigger("keydown", key("ArrowRight"));
    await bar.trigger("keydown", key("ArrowRight", { shiftKey: true }));
    await w.setProps({ nodes: plan.map((n) => (n.id === 1 ? { ...n, placedAt: "2025-03-05" } : n)) });
    await w.get('.chart-row[data-node-id="1"] .bar').trigger("keydown", key("ArrowLeft"));
    expect(emitted(w, "reschedule")).toEqual([
      [1, "2025-03-04"],
      [1, "2025-03-05"],
      [1, "2025-03-04"],
    ]);
  });

  it("moves a focused flag a day, and renames it with F2", async () => {
    const w = show(plan, milestones);
    const flag = w.get('.milestone-flag[data-milestone-id="9"]');
    expect(flag.attributes()).toMatchObject({ tabindex: "0", "aria-label": "Beta, 2025-03-05" });
    await flag.trigger("keydown", key("ArrowLeft"));
    expect(emitted(w, "update-milestone")).toEqual([[9, "Beta", "2025-03-04"]]);
    await flag.trigger("keydown", key("F2"));
    await nextTick();
    expect(w.find(".milestone-title-input").exists()).toBe(true);
  });
});
