// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";

import { createCatalogI18n } from "../../../catalogs";

import { clampWidth, initialHelpWidth, useResizablePanel, type PointerTarget } from "../../../views/resizablePanel";

import Splitter from "../../../views/shared/Splitter.vue";

// ---------------------------------------------------------------------------
// Pane widths

class FakePointerTarget implements PointerTarget {
  private listeners = new Map<string, Set<(e: PointerEvent) => void>>();
  addEventListener(type: string, listener: (e: PointerEvent) => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: (e: PointerEvent) => void): void {
    this.listeners.get(type)?.delete(listener);
  }
  fire(type: string, clientX = 0): void {
    for (const l of [...(this.listeners.get(type) ?? [])]) l({ clientX } as PointerEvent);
  }
  count(): number {
    return [...this.listeners.values()].reduce((n, s) => n + s.size, 0);
  }
}

const press = (clientX: number): PointerEvent => ({ clientX, preventDefault: () => {} }) as PointerEvent;

describe("useResizablePanel", () => {
  const detailOptions = { initialWidth: 320, min: 220, max: 520, growDirection: "left" as const };

  it.each([
    ["500 px left from 320 reaches the maximum", detailOptions, -500, 520],
    ["500 px right from 320 reaches the minimum", detailOptions, 500, 220],
    ["40 px left widens the detail pane", detailOptions, -40, 360],
    [
      "the timeline sidebar grows to the right",
      { initialWidth: 210, min: 140, max: 420, growDirection: "right" as const },
      100,
      310,
    ],
    [
      "the timeline sidebar stops at its maximum",
      { initialWidth: 210, min: 140, max: 420, growDirection: "right" as const },
      400,
      420,
    ],
  ])("a drag of %s", (_case, options, dx, width) => {
    const target = new FakePointerTarget();
    const panel = useResizablePanel(options, target);
    panel.startDrag(press(1000));
    expect(panel.dragging.value).toBe(true);
    target.fire("pointermove", 1000 + dx);
    expect(panel.width.value).toBe(width);
    target.fire("pointerup", 1000 + dx);
    expect(panel.dragging.value).toBe(false);
    target.fire("pointermove", 0);
    expect(panel.width.value).toBe(width);
    expect(target.count()).toBe(0);
  });

  it("takes the initial width unclamped until a drag", () => {
    const target = new FakePointerTarget();
    const panel = useResizablePanel(
      { initialWidth: initialHelpWidth(700), min: 260, max: 640, growDirection: "left" },
      target,
    );
    expect(panel.width.value).toBe(245);
    panel.startDrag(press(500));
    target.fire("pointermove", 500);
    expect(panel.width.value).toBe(260);
  });

  it.each([
    [1000, 350],
    [2000, 420],
    [700, 245],
    [1001, 350],
  ])("the help pane starts at min(420, 0.35 × %i) = %i", (windowWidth, width) => {
    expect(initialHelpWidth(windowWidth)).toBe(width);
  });

  it("collapses, reopens at the remembered width, and a drag reopens a collapsed pane", () => {
    const target = new FakePointerTarget();
    const panel = useResizablePanel(detailOptions, target);
    panel.startDrag(press(600));
    target.fire("pointermove", 550);
    target.fire("pointerup");
    expect(panel.width.value).toBe(370);
    panel.toggleCollapsed();
    expect(panel.collapsed.value).toBe(true);
    expect(panel.width.value).toBe(370);
    panel.toggleCollapsed();
    expect([panel.collapsed.value, panel.width.value]).toEqual([false, 370]);

    panel.toggleCollapsed();
    panel.startDrag(press(600));
    expect(panel.collapsed.value).toBe(true);
    target.fire("pointermove", 590);
    expect([panel.collapsed.value, panel.width.value]).toEqual([false, 380]);
  });

  it("clamps to its bounds", () => {
    expect([clampWidth(100, 220, 520), clampWidth(300, 220, 520), clampWidth(900, 220, 520)]).toEqual([220, 300, 520]);
  });
});

describe("Splitter", () => {
  const i18n = createCatalogI18n(null);
  const mountSplitter = (collapsed: boolean, growDirection: "left" | "right") =>
    mount(Splitter, { props: { collapsed, growDirection }, global: { plugins: [i18n] } });

  it.each([
    [true, "left", "left", "Expand"],
    [false, "left", "right", "Collapse"],
    [true, "right", "right", "Expand"],
    [false, "right", "left", "Collapse"],
  ] as const)("collapsed %s growing %s points %s, labelled %s", (collapsed, grow, chevron, label) => {
    const w = mountSplitter(collapsed, grow);
    const handle = w.get(".splitter-handle");
    expect(handle.classes()).toContain(`chevron-${chevron}`);
    expect(handle.attributes("aria-label")).toBe(label);
  });

  it("a press on the strip starts a drag; the handle only toggles", async () => {
    const w = mountSplitter(false, "left");
    await w.get(".splitter-handle").trigger("pointerdown");
    expect(w.emitted("start-drag")).toBeUndefined();
    await w.get(".splitter-handle").trigger("click");
    expect(w.emitted("toggle")).toHaveLength(1);
    await w.get(".splitter").trigger("pointerdown", { clientX: 40 });
    expect(w.emitted("start-drag")).toHaveLength(1);
  });
});
