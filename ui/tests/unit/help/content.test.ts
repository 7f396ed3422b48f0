// The guide's own documents: the topics each category must hold, the sections
// and closing lines of each, the passages that fix facts of the program, and
// the illustrations they show.
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { helpCategories, type HelpTopic } from "../../../model/help";
import { en, translate } from "../../../catalogs";
import { planConfidence, shownP80 } from "../../../model/ranges";
import { rollupText } from "../../../model/text";
import { computeRollups } from "../../../model/tree";
import { child, node } from "../fixtures";

const publicDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "public");

/** The text of rendered HTML: tags dropped, the renderer's entities read back. */
function textOf(html: string | null): string {
  return (html ?? "")
    .replace(/<[^>]*>/g, "")
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
    .trim();
}

function sectionsOf(topic: HelpTopic): string {
  return [topic.whatIs && "W", topic.howToUse && "H", topic.example && "E", topic.inShort && "S"]
    .filter(Boolean)
    .join(" ");
}

// Category, heading, sections, and the closing line (or, where its wording is
// ours, a phrase it must hold).
const EXPECTED: [string, string, string, string][] = [
  [
    "Tree",
    "Adding and organizing nodes",
    "W H E S",
    "Type a title, hit Add or press +, then fill in the details on the right.",
  ],
  [
    "Tree",
    "Reordering and nesting by dragging",
    "W H E S",
    "Up/down picks the spot; left/right picks the depth. Watch the tier label while you drag.",
  ],
  [
    "Tree",
    "Guesstimates and rollups",
    "W H E S",
    "Only leaves count. A parent's total is always the sum of what's under it.",
  ],
  [
    "Tree",
    "Entering a range",
    "W H E S",
    "Type a low and a high end under the guesstimate; every row holding a range then shows its sum and the days it stays within, 80 % sure.",
  ],
  [
    "Tree",
    "Roles and dependency warnings",
    "W H S",
    "Shared role + overlapping dates + same parent = a warning icon, nothing more.",
  ],
  [
    "Tree",
    "Sum by: All, Role, or Person",
    "W H E S",
    "All = one number. Role = per-tag totals. Person = per-person totals, never double-counted for one person.",
  ],
  [
    "Tree",
    "Node tiers",
    "W H S",
    "Tiers name the levels of your tree and cap how deep new nodes can go. See the Settings chapter for how to edit them.",
  ],
  [
    "Tree",
    "Copy, paste and duplicate",
    "W H E S",
    "Ctrl+C copies a row with everything below it, Ctrl+V pastes rows below the selected row, Ctrl+D duplicates it; one Undo takes any of them back.",
  ],
  [
    "Timeline",
    "Placing a node on the calendar",
    "W H S",
    "Drag from the sidebar onto a date, or set/clear a date in the detail panel.",
  ],
  ["Timeline", "Rescheduling", "W H S", "Drag a bar to move it in time. Change the guesstimate to change its length."],
  ["Timeline", "Milestones", "W H S", "A dated flag on the calendar, not tied to any particular node."],
  [
    "Timeline",
    "Respect weekends",
    "W H E S",
    "Off: 1 guesstimate-day = 1 calendar day, always. On: weekends don't count toward a task's length anywhere in the app.",
  ],
  [
    "Timeline",
    "Hide unplaced, and Collapse non-timelined",
    "W H S",
    "Hide unplaced removes empty rows. Collapse non-timelined just folds them, and is the default.",
  ],
  [
    "Timeline",
    "Dependency-violation warnings",
    "W S",
    "A shared-role, overlapping-dates, same-parent warning — visible here as a genuine overlap on the calendar itself.",
  ],
  ["Person-fit", "The people library", "W H S", "Name, roles, blocked-out dates — that's the whole person record."],
  [
    "Person-fit",
    "Workload vs. availability, by week",
    "W H S",
    "Demand bar taller than the capacity line means that role is overbooked that week.",
  ],
  [
    "Person-fit",
    "Group by: Person or Role",
    "W H S",
    "Same data, two ways to browse it: by who does the work, or by what role needs doing.",
  ],
  [
    "Person-fit",
    "Isolating a person or role",
    "W H S",
    "Click a card to focus the chart on just them; View all to reset.",
  ],
  [
    "Person-fit",
    "The overview panel",
    "W H S",
    "A read-only heads-up: what's unfilled, and what's overloaded, at a glance.",
  ],
  [
    "Settings",
    "Node tiers",
    "W H E S",
    "An ordered list naming your tree's levels. Empty means no restriction at all.",
  ],
  [
    "Settings",
    "Where your plan lives",
    "W H E S",
    "One always-saved plan in the app's own folder. Open and Save are import and export; files you open are copies, not links.",
  ],
  [
    "Settings",
    "Spreadsheet rows: export and import",
    "W H S",
    "Export rows gives a spreadsheet the whole plan; Import rows brings such a file back in as one undoable step, nesting and all.",
  ],
  ["Concepts", "The guided tour", "W H S", "examples/tour.en.json"],
  ["Concepts", "Guesstimates, not estimates", "W S", "rough number of days"],
  [
    "Concepts",
    "Ranges and confidence",
    "W H S",
    "A range says how far a guess may be off; every total holding one then says how sure it is, as in Σ 42d · 80 % ≤ 51d.",
  ],
  [
    "Concepts",
    "Snapshots",
    "W H S",
    "A named point-in-time copy of everything. Save often; restoring never throws away where you were.",
  ],
  [
    "Concepts",
    "Undo and redo",
    "W H S",
    "Ctrl+Z takes back the last change to the plan, Shift+Ctrl+Z puts it back; inside a text field they edit the text.",
  ],
  [
    "Concepts",
    "Dependency-violation warnings",
    "W H S",
    "Shared role + overlapping dates + same parent = a warning icon. A nudge, not a block.",
  ],
  [
    "Concepts",
    "Roles are just tags",
    "W S",
    "Roles are just words you type consistently — no separate list to maintain, for now.",
  ],
];
const PHRASE_ONLY = new Set(["The guided tour", "Guesstimates, not estimates"]);

const topics = helpCategories().flatMap((c) => c.topics.map((t) => ({ category: c.name, topic: t })));
const find = (category: string, heading: string): HelpTopic => {
  const found = topics.find((t) => t.category === category && t.topic.heading === heading);
  if (!found) throw new Error(`no topic ${category} › ${heading}`);
  return found.topic;
};

describe("the guide", () => {
  it("has the five categories and exactly the listed topics, in order", () => {
    expect(helpCategories().map((c) => c.name)).toEqual(["Tree", "Timeline", "Person-fit", "Settings", "Concepts"]);
    expect(topics.map((t) => [t.category, t.topic.heading])).toEqual(EXPECTED.map(([c, h]) => [c, h]));
  });

  it.each(EXPECTED)("%s › %s has the sections %s and its closing line", (category, heading, sections, inShort) => {
    const topic = find(category, heading);
    expect(sectionsOf(topic)).toBe(sections);
    if (PHRASE_ONLY.has(heading)) expect(textOf(topic.inShort)).toContain(inShort);
    else expect(textOf(topic.inShort)).toBe(inShort);
  });

  it.each([
    [
      "Timeline",
      "Respect weekends",
      "whatIs",
      "a 5-day task starting on a Thursday then runs Thursday and Friday, skips Saturday and Sunday, and finishes up the following Monday through Wednesday: 5 working days spread across 7 calendar ones.",
    ],
    [
      "Timeline",
      "Respect weekends",
      "howToUse",
      "affects every placed bar's length, the dependency-warning overlap check, and Person-fit's weekly workload numbers all at once",
    ],
    [
      "Settings",
      "Where your plan lives",
      "whatIs",
      "Vantrel keeps one plan, in its own data folder, and that plan is always saved",
    ],
    [
      "Settings",
      "Where your plan lives",
      "whatIs",
      "Open plan… and Save plan as… are import and export, not open and save.",
    ],
    ["Settings", "Where your plan lives", "whatIs", "$XDG_DATA_HOME/io.vantrel.app/plan.json"],
    [
      "Concepts",
      "Snapshots",
      "howToUse",
      "Restoring auto-saves the plan's current state first, but only if it isn't already recoverable from an existing snapshot",
    ],
    [
      "Person-fit",
      "Isolating a person or role",
      "howToUse",
      "shows every role they have, even one with no current demand",
    ],
    ["Concepts", "The guided tour", "howToUse", "/usr/local/share/vantrel/examples/tour.en.json"],
    [
      "Tree",
      "Adding and organizing nodes",
      "howToUse",
      "its Undo button (or Ctrl+Z with no text field focused) brings it all back. See Concepts › Undo and redo.",
    ],
    [
      "Concepts",
      "Undo and redo",
      "whatIs",
      "even opening a plan file (which brings back the replaced plan with all of its snapshots)",
    ],
    [
      "Concepts",
      "Undo and redo",
      "howToUse",
      "While the cursor is in a text field, the same keys undo and redo the typing in that field instead",
    ],
    ["Settings", "Where your plan lives", "howToUse", "Undo brings the replaced plan back until the app is closed"],
  ] as const)("%s › %s (%s) says: %s", (category, heading, section, passage) => {
    expect(textOf(find(category, heading)[section])).toContain(passage);
  });

  it("shows each illustration in its topic's how-to section, and every image it names exists", () => {
    const images = topics.flatMap(({ category, topic }) =>
      (["whatIs", "howToUse", "example", "inShort"] as const).flatMap((section) =>
        [...(topic[section] ?? "").matchAll(/<img src="([^"]+)"/g)].map((m) => [
          category,
          topic.heading,
          section,
          m[1],
        ]),
      ),
    );
    expect(images).toEqual([
      ["Tree", "Adding and organizing nodes", "howToUse", "/help/en/images/tree-overview.png"],
      ["Timeline", "Milestones", "howToUse", "/help/en/images/timeline-milestone.png"],
      ["Person-fit", "Workload vs. availability, by week", "howToUse", "/help/en/images/person-fit-chart.png"],
    ]);
    for (const [, , , src] of images) expect(existsSync(join(publicDir, src)), src).toBe(true);
  });

  it("gives the range example the figures the tree shows for it, and names the print choice as it reads", () => {
    const nodes = [
      node(1, { title: "Build" }),
      child(2, 1, { title: "Sign-up form", guesstimateDays: 4, guesstimateLowDays: 3, guesstimateHighDays: 8 }),
      child(3, 1, { title: "Confirmation mail", order: 1, guesstimateDays: 2 }),
    ];
    const figures = planConfidence(nodes);
    const rollups = computeRollups(nodes);
    const shown = (id: number) => rollupText(rollups.get(id) ?? null, shownP80(figures.get(id)), translate);
    const example = textOf(find("Tree", "Entering a range").example);
    expect([shown(2), shown(1)]).toEqual(["Σ 4d · 80 % ≤ 5.5d", "Σ 6d · 80 % ≤ 7.5d"]);
    expect(example).toContain(`Its row now reads ${shown(2)}`);
    expect(example).toContain(`reads ${shown(1)}.`);
    expect(textOf(find("Concepts", "Ranges and confidence").howToUse)).toContain(`${en.print.daysRanges} prints`);
  });

  it("outlines a small tree in a code block as the first topic's example", () => {
    expect(find("Tree", "Adding and organizing nodes").example).toMatch(/^(<p>.*<\/p>\n)?<pre><code[^>]*>[\s\S]*├─/);
  });
});
