import { describe, expect, it } from "vitest";
import { contrast, hue, hueDistance, over, parseColour } from "./contrast";

describe("contrast arithmetic", () => {
  // The figures an audit reported for the old palette.
  it.each([
    ["#ffffff", "#000000", 21],
    ["#2f6bff", "#dbe2f3", 3.46],
    ["#9aa1b1", "#f6f7f9", 2.41],
    ["#ffffff", "#c98a12", 2.94],
    ["#ffffff", "#35c99a", 2.1],
    ["#e6e8ee", "#e6e8ee", 1],
  ])("%s on %s is %d:1", (a, b, ratio) => {
    // Audits cut the ratio to two decimals.
    expect(Math.floor(contrast(parseColour(a).rgb, parseColour(b).rgb) * 100) / 100).toBe(ratio);
  });

  it("lays a translucent colour over an opaque one as the browser does", () => {
    // The old active tab: the soft accent over the inset background.
    const soft = parseColour("rgb(47 107 255 / 9%)");
    expect(soft.alpha).toBeCloseTo(0.09);
    expect(over(soft, parseColour("#eceef2").rgb).map(Math.round)).toEqual([219, 226, 243]);
    expect(() => parseColour("blue")).toThrow("not a colour: blue");
  });

  it("measures hues around the wheel", () => {
    expect(hue(parseColour("#ff0000").rgb)).toBe(0);
    expect(hue(parseColour("#0000ff").rgb)).toBe(240);
    expect(hue(parseColour("#808080").rgb)).toBe(0);
    expect(hueDistance(350, 10)).toBe(20);
    expect(hueDistance(40, 200)).toBe(160);
  });
});
