import { describe, expect, it } from "vitest";
import { categoriesOf, parseHelpDocument, searchHelp, sectionKindOf, type HelpCategory } from "../../../model/help";

describe("sectionKindOf", () => {
  it.each([
    ["What is a node?", "whatIs"],
    ["what is", "whatIs"],
    ["WHAT IS THIS THING", "whatIs"],
    ["  What is:  ", "whatIs"],
    ["How to use it", "howToUse"],
    ["How to use it:", "howToUse"],
    ["HOW TO USE IT::", "howToUse"],
    ["Example", "example"],
    ["example:", "example"],
    ["In short", "inShort"],
    ["IN SHORT:", "inShort"],
    ["How to use it well", null],
    ["Examples", null],
    ["Whatever", null],
    ["Notes", null],
  ])("%j gives %s", (heading, kind) => {
    expect(sectionKindOf(heading)).toBe(kind);
  });
});

describe("parseHelpDocument", () => {
  it("reads categories, topics and the four kinds of section, rendered", () => {
    const topics = parseHelpDocument(
      [
        "# Tree",
        "a line under the category, before any topic",
        "## First topic",
        "before the first section: dropped",
        "### What is it?",
        "Some *words*.",
        "",
        "### How to use it:",
        "- one",
        "- two",
        "### Example",
        "```",
        "a ├─ b",
        "```",
        "### Background",
        "dropped with its heading",
        "### IN SHORT",
        "  Short.  ",
        "",
        "## Second topic",
        "### In short",
        "Only this.",
      ].join("\n"),
    );
    expect(topics).toEqual([
      {
        category: "Tree",
        heading: "First topic",
        whatIs: "<p>Some <em>words</em>.</p>\n",
        howToUse: "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n",
        example: "<pre><code>a ├─ b\n</code></pre>\n",
        inShort: "<p>Short.</p>\n",
      },
      {
        category: "Tree",
        heading: "Second topic",
        whatIs: null,
        howToUse: null,
        example: null,
        inShort: "<p>Only this.</p>\n",
      },
    ]);
  });

  it("lets a second section of a kind replace the first, and keeps an empty section out", () => {
    const [topic] = parseHelpDocument(
      ["# C", "## T", "### Example", "first", "### What is", "### Example", "second"].join("\n"),
    );
    expect(topic).toMatchObject({ example: "<p>second</p>\n", whatIs: null });
  });

  it("gives a new category to the topics after it, and needs white space after the marks", () => {
    const topics = parseHelpDocument(
      [
        "#  One ",
        "## A",
        "### In short",
        "a",
        "#Two",
        "#### not a heading",
        "# Two",
        "##\tB",
        "### In short",
        "b",
      ].join("\n"),
    );
    expect(topics.map((t) => [t.category, t.heading, t.inShort])).toEqual([
      ["One", "A", "<p>a\n#Two</p>\n<h4>not a heading</h4>\n"],
      ["Two", "B", "<p>b</p>\n"],
    ]);
  });

  it.each([
    ["CR LF", "\r\n"],
    ["CR", "\r"],
    ["mixed", ["\r\n", "\n", "\r"]],
  ])("reads a document with %s line ends as with LF", (_name, ends) => {
    const lines = [
      "# Tree",
      "## Nodes",
      "### What is it?",
      "One *line*.",
      "Two.",
      "",
      "### In short",
      "Short.",
      "## Tiers",
    ];
    const pick = (k: number): string => (typeof ends === "string" ? ends : ends[k % ends.length]);
    const text = lines.map((line, k) => line + pick(k)).join("");
    expect(parseHelpDocument(text)).toEqual(parseHelpDocument(lines.join("\n")));
    expect(parseHelpDocument(text).map((t) => [t.category, t.heading, t.whatIs, t.inShort])).toEqual([
      ["Tree", "Nodes", "<p>One <em>line</em>.\nTwo.</p>\n", "<p>Short.</p>\n"],
      ["Tree", "Tiers", null, null],
    ]);
  });

  it("drops what follows a category line until the next topic", () => {
    const topics = parseHelpDocument(
      ["# One", "## A", "### In short", "a", "# Two", "### In short", "lost"].join("\n"),
    );
    expect(topics.map((t) => [t.heading, t.inShort])).toEqual([["A", "<p>a</p>\n"]]);
  });
});

describe("categoriesOf", () => {
  it("names each category after its first topic's and leaves out a document without topics", () => {
    const categories = categoriesOf(["# Alpha\n## A1\n## A2", "# Empty\nnothing here", "# Beta\n## B1"]);
    expect(categories.map((c) => [c.name, c.topics.map((t) => t.heading)])).toEqual([
      ["Alpha", ["A1", "A2"]],
      ["Beta", ["B1"]],
    ]);
  });
});

describe("searchHelp", () => {
  const categories: HelpCategory[] = categoriesOf([
    "# Tree\n## Roles and dependency warnings\n### What is\nabout overlap\n## Node tiers",
    "# Timeline\n## Milestones\n## Dependency-violation warnings",
    "# Concepts\n## Dependency-violation warnings\n## Snapshots\n### What is\na copy, in amber",
  ]);
  const listing = (search: string) =>
    searchHelp(categories, search).map((c) => [c.name, c.topics.map((t) => t.heading)]);

  it.each([
    [
      "warn",
      [
        ["Tree", ["Roles and dependency warnings"]],
        ["Timeline", ["Dependency-violation warnings"]],
        ["Concepts", ["Dependency-violation warnings"]],
      ],
    ],
    ["  TIERS ", [["Tree", ["Node tiers"]]]],
    ["amber", []],
    ["overlap", []],
  ])("%j lists %j", (search, expected) => {
    expect(listing(search)).toEqual(expected);
  });

  it("lists everything for an empty or blank query", () => {
    expect(searchHelp(categories, "")).toEqual(categories);
    expect(searchHelp(categories, "   ")).toEqual(categories);
  });
});
