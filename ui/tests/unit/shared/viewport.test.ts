import { describe, expect, it } from "vitest";
import { offsetsOf, rowsInBand, viewportRange } from "../../../views/shared/viewport";

// Five rows of 20, 40, 20, 100 and 20 px: tops 0, 20, 60, 80, 180; 200 in all.
const mixed = offsetsOf([20, 40, 20, 100, 20], (height) => height);
// A hundred rows of 10 px.
const even = offsetsOf(
  Array.from({ length: 100 }, () => 10),
  (height) => height,
);

describe("offsetsOf", () => {
  it("gives every row's top and, last, the height of them all", () => {
    expect([...mixed]).toEqual([0, 20, 60, 80, 180, 200]);
    expect([...offsetsOf([], () => 5)]).toEqual([0]);
  });
});

describe("the rows to draw", () => {
  it.each([
    // offsets, viewTop, viewHeight, overscan, step, start, end
    ["no rows at all", offsetsOf([], () => 10), 0, 500, 100, 1, 0, 0],
    ["the viewport holds every row", mixed, 0, 500, 0, 1, 0, 5],
    ["a viewport inside one tall row", mixed, 100, 50, 0, 1, 3, 4],
    ["a viewport starting on a row's bottom edge", mixed, 60, 30, 0, 1, 2, 4],
    ["a viewport ending on a row's top edge", mixed, 0, 80, 0, 1, 0, 3],
    ["scrolled past the last row", mixed, 400, 100, 0, 1, 5, 5],
    ["scrolled past the last row, within the overscan", mixed, 210, 100, 20, 1, 4, 5],
    ["overscan above and below", even, 500, 100, 30, 1, 47, 63],
    ["overscan clipped at the top", even, 10, 100, 50, 1, 0, 16],
    ["overscan clipped at the bottom", even, 900, 100, 50, 1, 85, 100],
    ["rounded out to steps of 16", even, 500, 100, 30, 16, 32, 64],
    ["a rounded end stops at the last row", even, 900, 100, 50, 16, 80, 100],
  ])("%s", (_case, offsets, viewTop, viewHeight, overscan, step, start, end) => {
    expect(viewportRange(offsets, { viewTop, viewHeight, overscan, step })).toEqual({ start, end });
  });

  it("draws 480 px beyond either edge unless told otherwise", () => {
    expect(viewportRange(even, { viewTop: 500, viewHeight: 100 })).toEqual({ start: 2, end: 100 });
    expect(viewportRange(even, { viewTop: 0, viewHeight: 10 })).toEqual({ start: 0, end: 49 });
  });

  it("covers every row that reaches into the band, and no other", () => {
    for (const [from, to] of [
      [-50, 5],
      [19, 21],
      [61, 179],
      [199, 400],
    ]) {
      const [first, end] = rowsInBand(mixed, from, to);
      const reaching = [0, 1, 2, 3, 4].filter((i) => mixed[i + 1] > from && mixed[i] < to);
      expect([first, end]).toEqual([reaching[0], reaching[reaching.length - 1] + 1]);
    }
  });
});
