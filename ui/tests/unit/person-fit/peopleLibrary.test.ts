import { describe, expect, it } from "vitest";

import { isolationSummary } from "../../../views/person-fit/isolationSummary";
import {
  blockedRangeLabel,
  holdersOf,
  peopleSuggestionList,
  renamed,
  roleCardAdd,
  roleSuggestionList,
  toggledSelection,
  withBlock,
  withoutBlock,
  withoutRole,
  withRole,
} from "../../../views/person-fit/peopleLibrary";
import { child, node, person } from "../fixtures";

const ann = person(1, ["dev", "ux"], [["2025-03-01", "2025-03-02"]], "Ann");
const bo = person(2, ["ops"], [], "Bo");
const ann2 = person(3, [], [], "ann");
const people = [ann, bo, ann2];

describe("blockedRangeLabel", () => {
  it.each([
    ["2025-12-22", "2026-01-02", "Dec 22–Jan 2"],
    ["2025-03-10", "2025-03-10", "Mar 10–Mar 10"],
    ["2024-02-29", "2024-03-01", "Feb 29–Mar 1"],
    ["2025-02-30", "soon", "2025-02-30–soon"],
  ])("%s to %s reads %s", (from, to, label) => {
    expect(blockedRangeLabel({ from, to })).toBe(label);
  });
});

describe("suggestions", () => {
  it("offers every suggested or held role once, in code-unit order, and the names in people order", () => {
    expect(roleSuggestionList(["fe", "QA", "dev"], people)).toEqual(["QA", "dev", "fe", "ops", "ux"]);
    expect(peopleSuggestionList(people)).toEqual(["Ann", "Bo", "ann"]);
    expect(holdersOf(people, "dev")).toEqual([ann]);
    expect(holdersOf(people, "Dev")).toEqual([]);
  });
});

describe("person card edits", () => {
  it.each([
    ["a trimmed new name", "  Anna ", "Anna"],
    ["the same name", " Ann ", null],
    ["a blank name", "   ", null],
  ])("renaming to %s", (_name, text, name) => {
    expect(renamed(ann, text)).toEqual(name === null ? null : { ...ann, name });
  });

  it.each([
    ["a new role, trimmed, at the end", " qa ", ["dev", "ux", "qa"]],
    ["a role already held", "dev", null],
    ["a blank role", "  ", null],
  ])("adding %s", (_name, text, roles) => {
    expect(withRole(ann, text)).toEqual(roles === null ? null : { ...ann, roles });
  });

  it("removes a role and a range by position, keeping everything else", () => {
    expect(withoutRole(ann, "dev")).toEqual({ ...ann, roles: ["ux"] });
    const twice = { ...ann, blocks: [...ann.blocks, { from: "2025-04-01", to: "2025-04-03" }, ann.blocks[0]] };
    expect(withoutBlock(twice, 2).blocks).toEqual(twice.blocks.slice(0, 2));
  });

  it.each([
    ["a forward range", "2025-12-22", "2026-01-02", true],
    ["a one-day range", "2025-05-05", "2025-05-05", true],
    ["a reversed range", "2025-05-06", "2025-05-05", false],
    ["a missing end", "2025-05-05", "", false],
  ])("adding %s", (_name, from, to, sent) => {
    expect(withBlock(ann, from, to)).toEqual(sent ? { ...ann, blocks: [...ann.blocks, { from, to }] } : null);
  });
});

describe("roleCardAdd", () => {
  it.each([
    ["the first person matched ignoring case", " ANN ", "qa", { ...ann, roles: ["dev", "ux", "qa"] }],
    ["another person", "bo", "qa", { ...bo, roles: ["ops", "qa"] }],
    ["someone who already holds the role", "ann", "dev", null],
    ["a name nobody has: no one is created", "Cy", "qa", null],
    ["a blank name", " ", "qa", null],
  ])("gives the role to %s", (_name, text, role, expected) => {
    expect(roleCardAdd(people, role, text)).toEqual(expected);
  });
});

describe("toggledSelection", () => {
  it.each([
    ["isolates a card", null, { kind: "person", id: 1 }, { kind: "person", id: 1 }],
    ["clears the isolated card", { kind: "person", id: 1 }, { kind: "person", id: 1 }, null],
    ["moves to another person", { kind: "person", id: 1 }, { kind: "person", id: 2 }, { kind: "person", id: 2 }],
    [
      "moves from a role to a person",
      { kind: "role", role: "1" },
      { kind: "person", id: 1 },
      { kind: "person", id: 1 },
    ],
    ["clears the isolated role", { kind: "role", role: "dev" }, { kind: "role", role: "dev" }, null],
  ] as const)("%s", (_name, current, card, next) => {
    expect(toggledSelection(current, card)).toEqual(next);
  });
});

describe("isolationSummary", () => {
  const nodes = [
    node(1, { title: "Launch" }),
    child(2, 1, { title: "Form", roles: ["dev", "ux"], guesstimateDays: 0.1 }),
    child(3, 1, { title: "Copy", roles: ["ux"], guesstimateDays: 0.2, placedAt: "2025-03-03" }),
    child(4, 1, { title: "Unsized", roles: ["dev"] }),
    node(5, { title: "Ops", roles: ["ops"], guesstimateDays: 4 }),
  ];

  it("lists a leaf carrying both of a person's roles once, placed or not, with the total", () => {
    expect(isolationSummary(nodes, people, { kind: "person", id: 1 })).toEqual({
      name: "Ann",
      tasks: [
        { nodeId: 2, path: ["Launch", "Form"], days: 0.1 },
        { nodeId: 3, path: ["Launch", "Copy"], days: 0.2 },
      ],
      total: 0.3,
    });
  });

  it("takes a role alone, and has no name and no tasks for a person who is gone", () => {
    expect(isolationSummary(nodes, people, { kind: "role", role: "ops" })).toMatchObject({ name: "ops", total: 4 });
    expect(isolationSummary(nodes, people, { kind: "person", id: 9 })).toEqual({ name: "", tasks: [], total: 0 });
  });
});
