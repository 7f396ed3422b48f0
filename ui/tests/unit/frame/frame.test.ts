import { describe, expect, it } from "vitest";

import { helpCategoryForView, planTitleOf, windowTitleFor } from "../../../views/frame";

// ---------------------------------------------------------------------------
// Pure helpers

describe("planTitleOf", () => {
  it.each([
    ["an empty note", "", null],
    ["a level-1 heading", "# Launch plan", "Launch plan"],
    [
      "the first level-1 heading after other lines, trimmed",
      "intro\n## Sub\n#   Launch plan  \n## Later\n# Second",
      "Launch plan",
    ],
    ["a tab after the mark", "#\tTabbed", "Tabbed"],
    ["level-2 headings only", "## One\n### Two", null],
    ["a mark without a space", "#Title", null],
    ["an indented mark", "  # Title", null],
    ["a heading with nothing after it", "#   \n# Later", null],
    ["Windows line ends", "text\r\n# Title\r\nmore", "Title"],
  ])("%s", (_case, note, title) => {
    expect(planTitleOf(note)).toBe(title);
  });

  it("makes the window title", () => {
    expect(windowTitleFor("x\n#  My plan \n## y", "Vantrel")).toBe("My plan — Vantrel");
    expect(windowTitleFor("## only", "Vantrel")).toBe("Vantrel");
  });
});

describe("helpCategoryForView", () => {
  it.each([
    ["tree", "Tree"],
    ["timeline", "Timeline"],
    ["person-fit", "Person-fit"],
    ["settings", "Settings"],
  ] as const)("%s opens %s", (source, category) => {
    expect(helpCategoryForView(source)).toBe(category);
  });
});
