import { describe, expect, it } from "vitest";
import { dropTarget, flattenTree } from "../../../model/tree";
import type { ClientNode } from "../../../model/types";
import {
  computeDropIndicator,
  DEPTH_STEP_PX,
  passesDragThreshold,
  tierPathLabel,
  type Rect,
} from "../../../views/tree/dropIndicator";
import { child, node, tiers } from "../fixtures";

// Rows 30 px high, one under the other from the top of a scroll area whose
// top is at y = 100; each row starts at x = 10, indented by its depth. The
// area reaches far to the left, so that the pointer may go left of the rows.
const AREA: Rect = { left: -300, top: 100, right: 500, bottom: 700 };
const ROW_HEIGHT = 30;

function layout(nodes: ClientNode[], draggedId: number, scroll = { left: 0, top: 0 }) {
  const rows = flattenTree(nodes, new Set());
  const rects = new Map<number, Rect>();
  rows.forEach((row, i) => {
    const top = AREA.top + i * ROW_HEIGHT - scroll.top;
    const left = 10 + row.depth * DEPTH_STEP_PX - scroll.left;
    rects.set(row.node.id, { left, top, right: 480, bottom: top + ROW_HEIGHT });
  });
  const excluded = new Set([draggedId]);
  for (let grew = true; grew;) {
    grew = false;
    for (const n of nodes) {
      if (n.parentId !== null && excluded.has(n.parentId) && !excluded.has(n.id)) {
        excluded.add(n.id);
        grew = true;
      }
    }
  }
  return {
    rows,
    rects,
    /** The pointer `dx` px right of the row's left edge, `dy` px below its top. */
    at: (id: number, dx: number, dy: number) => {
      const rect = rects.get(id) as Rect;
      return { x: rect.left + dx, y: rect.top + dy };
    },
    indicator: (point: { x: number; y: number }, tierCount = 0, rectOf = (id: number) => rects.get(id)) =>
      computeDropIndicator({
        ...point,
        area: { rect: AREA, scrollLeft: scroll.left, scrollTop: scroll.top },
        rows,
        excluded,
        rectOf,
        tierCount,
      }),
  };
}

// A and B at the top level, B with two children, and D dragged from the end.
const flat = [node(1, { order: 0 }), node(2, { order: 1 }), node(4, { order: 2 })];
// With a depth-2 pair under A › S made before the tiers were cut to two.
const deep = [node(1), child(2, 1), child(3, 2, { order: 0 }), child(4, 2, { order: 1 }), node(9, { order: 1 })];

describe("computeDropIndicator", () => {
  it.each([
    ["25 px right of the row above nests one level under it", 25, { afterId: 2, depth: 1 }],
    ["12 px right stays at the row above's depth", 12, { afterId: 2, depth: 0 }],
    ["half a step rounds up", DEPTH_STEP_PX / 2, { afterId: 2, depth: 1 }],
    ["half a step left rounds up to no change", -DEPTH_STEP_PX / 2, { afterId: 2, depth: 0 }],
    ["far right is capped one below the row above", 200, { afterId: 2, depth: 1 }],
    ["far left is held at the row below's depth", -200, { afterId: 2, depth: 0 }],
  ])("%s", (_name, dx, expected) => {
    const { at, indicator } = layout(flat, 4);
    // Just below B's middle: B is above, D (dragged) is no candidate, none below.
    expect(indicator(at(2, dx, 16))).toMatchObject(expected);
  });

  it("places the line 1 px under the row above, shifted by the depth it adds", () => {
    const { at, indicator } = layout(flat, 4);
    // B occupies 30..60 in the area's content; its left edge is 310 in from the area's.
    expect(indicator(at(2, 25, 16))).toEqual({ afterId: 2, depth: 1, topPx: 61, leftPx: 310 + DEPTH_STEP_PX });
    expect(indicator(at(2, 5, 16))).toEqual({ afterId: 2, depth: 0, topPx: 61, leftPx: 310 });
  });

  it("counts the scroll offsets into the position inside the content", () => {
    const { at, indicator } = layout(flat, 4, { left: 7, top: 40 });
    expect(indicator(at(2, 5, 16))).toEqual({ afterId: 2, depth: 0, topPx: 61, leftPx: 310 });
  });

  it("above the first row's middle: first at the top level, 1 px above that row", () => {
    const { at, indicator } = layout(flat, 4);
    const result = indicator(at(1, 200, 10));
    expect(result).toEqual({ afterId: null, depth: 0, topPx: -1, leftPx: 310 });
    expect(dropTarget(flat, 4, null, 0)).toEqual({ parentId: null, index: 0 });
  });

  it("a release at 25 px lands as the row above's first child", () => {
    const { at, indicator } = layout(flat, 4);
    const result = indicator(at(2, 25, 16));
    expect(result && dropTarget(flat, 4, result.afterId, result.depth)).toEqual({ parentId: 2, index: 0 });
  });

  it("with two tiers, refuses the gap between two rows at depth 2", () => {
    const { at, indicator } = layout(deep, 9);
    // Between the two depth-2 rows: deepest allowed 1 (tiers − 1), shallowest 2.
    expect(indicator(at(3, 0, 20), 2)).toBeNull();
    // Without tiers the same gap takes the node at depth 2.
    expect(indicator(at(3, 0, 20), 0)).toMatchObject({ afterId: 3, depth: 2 });
  });

  it("tiers cap the depth at one less than their number", () => {
    const { at, indicator } = layout(deep, 9);
    // Below the last depth-2 row, far right: depth 3 without tiers, 2 with three.
    expect(indicator(at(4, 300, 20), 0)).toMatchObject({ afterId: 4, depth: 3 });
    expect(indicator(at(4, 300, 20), 3)).toMatchObject({ afterId: 4, depth: 2 });
    expect(indicator(at(4, 300, 20), 1)).toMatchObject({ afterId: 4, depth: 0 });
  });

  it("the dragged node and its subtree are no candidates", () => {
    // X, then A with children B and C, then D; A is dragged.
    const nodes = [
      node(1, { order: 0 }),
      node(2, { order: 1 }),
      child(3, 2),
      child(4, 2, { order: 1 }),
      node(5, { order: 2 }),
    ];
    const { at, indicator } = layout(nodes, 2);
    // Over C's lower half: the row above is X, the row below D.
    expect(indicator(at(4, 40, 20))).toMatchObject({ afterId: 1, depth: 1 });
    expect(indicator(at(4, 40, 20))?.topPx).toBe(31);

    const alone = layout([node(2), child(3, 2)], 2);
    expect(alone.indicator(alone.at(3, 0, 20))).toBeNull();
  });

  it.each([
    ["left of the area", { x: -301, y: 150 }, null],
    ["below the area", { x: 50, y: 701 }, null],
    ["on the area's left edge", { x: -300, y: 146 }, { afterId: 2, depth: 0 }],
    ["on the area's bottom edge", { x: 10, y: 700 }, { afterId: 2, depth: 0 }],
  ])("a pointer %s", (_name, point, expected) => {
    const { indicator } = layout(flat, 4);
    const result = indicator(point);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject(expected);
  });

  it("without the reference row's rectangle there is no indicator", () => {
    const { at, indicator, rects } = layout(flat, 4);
    const point = at(2, 5, 16);
    expect(indicator(point, 0, (id) => (id === 2 ? undefined : rects.get(id)))).toMatchObject({ afterId: 1 });
    const below = at(1, 5, 10);
    expect(indicator(below, 0, (id) => (id === 1 ? undefined : rects.get(id)))).toBeNull();
  });
});

describe("passesDragThreshold", () => {
  it.each([
    [3, 0, false],
    [0, -4, true],
    [2.8, 2.8, false],
    [3, 3, true],
  ])("a move of (%s, %s) starts a drag: %s", (dx, dy, expected) => {
    expect(passesDragThreshold(100, 200, 100 + dx, 200 + dy)).toBe(expected);
  });
});

describe("tierPathLabel", () => {
  const named = [
    { name: "Epic", short: "E", note: "" },
    { name: "Story", short: "S", note: "user-facing" },
    { name: "Task", short: "T", note: "" },
  ];
  it.each([
    [0, { path: [], last: "Epic", note: null }],
    [1, { path: ["Epic"], last: "Story", note: "user-facing" }],
    [2, { path: ["Epic", "Story"], last: "Task", note: null }],
    [3, null],
  ])("at depth %s", (depth, expected) => {
    expect(tierPathLabel(named, depth)).toEqual(expected);
  });

  it("is null without tiers", () => {
    expect(tierPathLabel(tiers(), 0)).toBeNull();
  });
});
