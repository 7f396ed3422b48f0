import { describe, expect, it } from "vitest";
import { flattenTree } from "../../../model/tree";
import { keyboardMove, treeKeyAction, type KeyPress, type MoveKind } from "../../../views/tree/treeKeys";
import { child, node } from "../fixtures";

describe("treeKeyAction", () => {
  it.each<[KeyPress, ReturnType<typeof treeKeyAction>]>([
    [{ key: "ArrowUp" }, "previous"],
    [{ key: "ArrowDown" }, "next"],
    [{ key: "Home" }, "first"],
    [{ key: "End" }, "last"],
    [{ key: "ArrowLeft" }, "collapse"],
    [{ key: "ArrowRight" }, "expand"],
    [{ key: "Enter" }, "rename"],
    [{ key: "F2" }, "rename"],
    [{ key: "Insert" }, "add-child"],
    [{ key: "+", shiftKey: true }, "add-child"],
    [{ key: "+" }, "add-child"],
    [{ key: "Delete" }, "delete"],
    [{ key: "ArrowUp", altKey: true }, "move-up"],
    [{ key: "ArrowDown", altKey: true }, "move-down"],
    [{ key: "ArrowRight", altKey: true }, "move-in"],
    [{ key: "ArrowLeft", altKey: true }, "move-out"],
    // Left alone: other modifiers, other keys, Alt with keys that do not move.
    [{ key: "ArrowUp", ctrlKey: true }, null],
    [{ key: "ArrowUp", metaKey: true }, null],
    [{ key: "ArrowUp", shiftKey: true }, null],
    [{ key: "ArrowUp", altKey: true, shiftKey: true }, null],
    [{ key: "Delete", altKey: true }, null],
    [{ key: "z", ctrlKey: true }, null],
    [{ key: "a" }, null],
    [{ key: "Tab" }, null],
    [{ key: "toString" }, null],
  ])("%o → %s", (press, action) => {
    expect(treeKeyAction(press)).toBe(action);
  });
});

describe("keyboardMove", () => {
  // A        (1)
  //   B      (2)
  //     C    (3)
  //   D      (4)
  //   E      (5)
  // F        (6)
  const nodes = [
    node(1, { order: 0 }),
    child(2, 1, { order: 0 }),
    child(3, 2, { order: 0 }),
    child(4, 1, { order: 1 }),
    child(5, 1, { order: 2 }),
    node(6, { order: 1 }),
  ];
  const rows = flattenTree(nodes, new Set());

  it.each<[string, number, MoveKind, number, ReturnType<typeof keyboardMove>]>([
    ["up among siblings", 4, "move-up", 0, { ok: true, target: { parentId: 1, index: 0 }, depth: 1 }],
    ["up past a sibling with children", 5, "move-up", 0, { ok: true, target: { parentId: 1, index: 1 }, depth: 1 }],
    ["up at the top level", 6, "move-up", 0, { ok: true, target: { parentId: null, index: 0 }, depth: 0 }],
    ["down among siblings", 2, "move-down", 0, { ok: true, target: { parentId: 1, index: 1 }, depth: 1 }],
    [
      "down past a sibling with children",
      1,
      "move-down",
      0,
      { ok: true, target: { parentId: null, index: 1 }, depth: 0 },
    ],
    [
      "in, under a sibling with children: last child",
      4,
      "move-in",
      0,
      { ok: true, target: { parentId: 2, index: 1 }, depth: 2 },
    ],
    ["in, under a leaf: its first child", 5, "move-in", 0, { ok: true, target: { parentId: 4, index: 0 }, depth: 2 }],
    ["out: right after the parent", 3, "move-out", 0, { ok: true, target: { parentId: 1, index: 1 }, depth: 1 }],
    ["out to the top level", 4, "move-out", 0, { ok: true, target: { parentId: null, index: 1 }, depth: 0 }],
    ["in, within three tiers", 4, "move-in", 3, { ok: true, target: { parentId: 2, index: 1 }, depth: 2 }],
    ["in, past the last of three tiers", 3, "move-in", 3, { ok: false, refusal: "nothing-above" }],
    ["in, past the last of two tiers", 4, "move-in", 2, { ok: false, refusal: "tier-limit" }],
    ["up, already first", 2, "move-up", 0, { ok: false, refusal: "first" }],
    ["down, already last", 5, "move-down", 0, { ok: false, refusal: "last" }],
    ["down, last top-level node", 6, "move-down", 0, { ok: false, refusal: "last" }],
    ["in, no sibling above", 2, "move-in", 0, { ok: false, refusal: "nothing-above" }],
    ["out, already at the top level", 1, "move-out", 0, { ok: false, refusal: "top-level" }],
  ])("%s", (_name, id, kind, tierCount, expected) => {
    expect(keyboardMove(nodes, rows, id, kind, tierCount)).toEqual(expected);
  });

  it("refuses a move in at the tier limit even where a sibling lies above", () => {
    // Under three tiers, D (depth 1) nests under B; C (depth 2) is at the last tier.
    const deeper = [...nodes, child(7, 2, { order: 1 })];
    expect(keyboardMove(deeper, flattenTree(deeper, new Set()), 7, "move-in", 3)).toEqual({
      ok: false,
      refusal: "tier-limit",
    });
  });
});
