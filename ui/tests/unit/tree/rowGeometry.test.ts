import { describe, expect, it } from "vitest";
import type { TreeRow } from "../../../model/tree";
import { viewportRange } from "../../../views/shared/viewport";
import { guideLefts, rowOffsets, rowRect, WINDOW_STEP } from "../../../views/tree/rowGeometry";
import { node } from "../fixtures";

const rows = (count: number): TreeRow[] => Array.from({ length: count }, (_, k) => ({ node: node(k + 1), depth: 0 }));

describe("rowOffsets", () => {
  it("gives each row 32 px and an open add-child row 38 px more", () => {
    expect([...rowOffsets(rows(3), new Set())]).toEqual([0, 32, 64, 96]);
    expect([...rowOffsets(rows(3), new Set([2]))]).toEqual([0, 32, 102, 134]);
    expect([...rowOffsets([], new Set([2]))]).toEqual([0]);
  });
});

describe("the tree's drawn range", () => {
  const windowRange = (offsets: Float64Array, viewTop: number, viewHeight: number) =>
    viewportRange(offsets, { viewTop, viewHeight, step: WINDOW_STEP });
  const offsets = rowOffsets(rows(1000), new Set());
  it.each([
    // viewTop, viewHeight, start, end: 480 px of rows beyond either edge, in steps of 16 rows.
    ["at the top", 0, 600, 0, 48],
    ["scrolled a little, same range", 100, 600, 0, 48],
    ["further down", 3200, 600, 80, 144],
    ["at the bottom", 31400, 600, 960, 1000],
    ["a viewport taller than the list", 0, 50_000, 0, 1000],
  ])("%s", (_name, viewTop, viewHeight, start, end) => {
    expect(windowRange(offsets, viewTop, viewHeight)).toEqual({ start, end });
  });

  it("the range covers the viewport and the rows half in it", () => {
    for (const viewTop of [0, 17, 1000, 5555, 20000]) {
      const { start, end } = windowRange(offsets, viewTop, 700);
      expect(offsets[start]).toBeLessThanOrEqual(viewTop);
      expect(offsets[end]).toBeGreaterThanOrEqual(viewTop + 700);
    }
  });

  it("draws nothing for no rows", () => {
    expect(windowRange(rowOffsets([], new Set()), 0, 600)).toEqual({ start: 0, end: 0 });
  });
});

describe("row geometry", () => {
  it("places a row below its gap, indented by its depth", () => {
    const offsets = rowOffsets(rows(4), new Set([1]));
    const list = { left: 10, top: -500, right: 610, bottom: 0 };
    expect(rowRect(offsets, 2, 3, list)).toEqual({
      left: 10 + 3 * 24.75,
      top: -500 + 102 + 2,
      right: 610,
      bottom: -500 + 134,
    });
  });

  it("draws one dashed line per level above the row, at its parent's indentation plus 0.9em", () => {
    expect(guideLefts(0)).toEqual([]);
    expect(guideLefts(3)).toEqual([13.5, 38.25, 63]);
  });
});
