// The style sheet's palette, read from the style sheet itself, in both
// themes: every text colour on every surface it is drawn on reaches 4.5:1,
// every icon 3:1, and no tier colour passes for the warning colour.

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { contrast, hue, hueDistance, over, parseColour, type Rgb } from "./contrast";

const css = readFileSync(new URL("../../../style/app.css", import.meta.url), "utf8");

function properties(block: string): Record<string, string> {
  const found: Record<string, string> = {};
  for (const m of block.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/--([\w-]+):\s*([^;]+);/g)) found[m[1]] = m[2].trim();
  return found;
}

function block(after: RegExp): string {
  const start = css.search(after);
  if (start < 0) throw new Error(`no ${after} in the style sheet`);
  return css.slice(start, css.indexOf("}", start));
}

const dark = properties(block(/^:root \{/m));
const THEMES: Record<string, Record<string, string>> = {
  dark,
  light: { ...dark, ...properties(block(/@media \(prefers-color-scheme: light\) \{\s*:root \{/)) },
};

/**
 * A surface: property names from the top layer down to an opaque one;
 * "name@30" is that colour at 30 % (a tint).
 */
function surface(theme: Record<string, string>, layers: string[]): Rgb {
  const [bottom, ...rest] = [...layers].reverse();
  let result = parseColour(theme[bottom]).rgb;
  for (const layer of rest) {
    const [name, percent] = layer.split("@");
    const colour = parseColour(theme[name]);
    result = over(percent ? { ...colour, alpha: Number(percent) / 100 } : colour, result);
  }
  return result;
}

const SURFACES = ["bg", "bg-raised", "bg-inset"].map((s) => [s]);
const DEPTHS = [0, 1, 2, 3];

// [what, foreground, surfaces it is drawn on]
const TEXTS: [string, string, string[][]][] = [
  ["text", "text", SURFACES],
  [
    "dim text (also on a selected card and an over week)",
    "text-dim",
    [...SURFACES, ["accent-soft", "bg"], ["accent-soft", "bg-inset"], ["warning-soft", "bg-raised"]],
  ],
  ["faint text (hints, empty notes)", "text-faint", SURFACES],
  [
    "accent text (active tabs, role pills, links)",
    "accent",
    [
      ...SURFACES,
      ["accent-soft", "bg-inset"],
      ["accent-soft", "bg-raised"],
      ["accent-soft", "accent-soft", "bg"],
      ["accent-soft", "accent-soft", "bg-raised"],
    ],
  ],
  ["text on the accent", "accent-text", [["accent"]]],
  ["danger text", "danger", [...SURFACES, ["danger-soft", "bg"]]],
  ["warning text", "warning", [...SURFACES, ["warning-soft", "bg-raised"]]],
  ["milestone flag label", "on-milestone", [["milestone"]]],
  ...DEPTHS.map((d): [string, string, string[][]] => [`bar label on depth ${d}`, `on-depth-${d}`, [[`depth-${d}`]]]),
];

// Row chevrons where the depth tint is strongest, and the warning mark on a chart track.
const ICONS: [string, string, string[][]][] = [
  ...DEPTHS.map((d): [string, string, string[][]] => [
    `chevron on a depth ${d} row`,
    "text-dim",
    [
      [`depth-${d}@30`, "bg"],
      [`depth-${d}@30`, "bg-raised"],
    ],
  ]),
  ["warning mark on a chart track", "warning", [["warning-soft", "bg-inset"], ["bg-inset"]]],
];

const cases = (table: [string, string, string[][]][], minimum: number) =>
  Object.keys(THEMES).flatMap((theme) =>
    table.flatMap(([what, fg, surfaces]) => surfaces.map((layers) => ({ theme, what, fg, layers, minimum }))),
  );

describe("the palette's contrast", () => {
  it("reads both themes from the style sheet", () => {
    expect(THEMES.dark.bg).toBe("#16181d");
    expect(THEMES.light.bg).toBe("#f6f7f9");
    expect(THEMES.light.radius).toBe("8px");
  });

  it.each([...cases(TEXTS, 4.5), ...cases(ICONS, 3)])(
    "$theme: $what ($fg) on $layers reaches $minimum:1",
    ({ theme, fg, layers, minimum }) => {
      const colours = THEMES[theme];
      const ratio = contrast(surface(colours, [fg]), surface(colours, layers));
      expect(ratio).toBeGreaterThanOrEqual(minimum);
    },
  );
});

describe("the tier colours", () => {
  it.each(Object.keys(THEMES))("%s: no depth colour is within 40° of the warning's hue", (theme) => {
    const colours = THEMES[theme];
    const warning = hue(parseColour(colours.warning).rgb);
    const near = DEPTHS.filter((d) => hueDistance(hue(parseColour(colours[`depth-${d}`]).rgb), warning) < 40);
    expect(near).toEqual([]);
  });
});
