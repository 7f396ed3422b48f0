// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import type { NewNode } from "../../../model/bindings";
import type { Recognised } from "../../../model/rows";
import type { ClientNode } from "../../../model/types";
import { duplicatePlace, pastedText, useTreeClipboard } from "../../../views/tree/clipboard";

const node = (id: number, parentId: number | null, order: number, title: string, days: number | null = null) => ({
  id,
  parentId,
  order,
  title,
  roles: [],
  guesstimateDays: days,
  note: null,
  placedAt: null,
});
// A(1) [B(2) [C(4)], D(3)], E(5); stored out of order.
const nodes: ClientNode[] = [
  node(3, 1, 1, "D"),
  node(1, null, 0, "A"),
  node(4, 2, 0, "C", 2),
  node(2, 1, 0, "B"),
  node(5, null, 1, "E"),
];

// A clipboard event as the page gets it, with its own data.
function clipboardEvent(type: "copy" | "cut" | "paste", target: EventTarget, text = "") {
  const data = new Map<string, string>([["text/plain", text]]);
  const clipboardData = {
    setData: (kind: string, value: string) => data.set(kind, value),
    getData: (kind: string) => data.get(kind) ?? "",
  };
  let prevented = false;
  const event = {
    type,
    target,
    clipboardData,
    preventDefault: () => (prevented = true),
    get defaultPrevented() {
      return prevented;
    },
  } as unknown as ClipboardEvent;
  return { event, data, prevented: () => prevented };
}

function setUp(selected: number | null, focusInTree = true) {
  const inserts: [number | null, number | null, NewNode[]][] = [];
  const removed: number[] = [];
  // A paste's preview inserts at once here.
  const offer = (parentId: number | null, rows: Recognised) => inserts.push([parentId, null, rows.forest]);
  const clipboard = useTreeClipboard({
    nodes: () => nodes,
    selectedId: () => selected,
    insert: (parentId, index, forest) => inserts.push([parentId, index, forest]),
    focusInTree: () => focusInTree,
    remove: (id) => removed.push(id),
    offer,
  });
  return { clipboard, inserts, removed };
}

const row = document.createElement("div");
const input = document.createElement("input");

describe("the tree's clipboard", () => {
  it("copies the selected subtree as a table, a Markdown list and an outline, and leaves text fields alone", () => {
    const { clipboard } = setUp(2);
    const copy = clipboardEvent("copy", row);
    clipboard.onCopy(copy.event);
    expect(copy.prevented()).toBe(true);
    expect(copy.data.get("text/plain")).toBe(
      "WBS\tLevel\tTitle\tDays\tRoles\tStart\tNote\r\n1\t1\tB\t\t\t\t\r\n1.1\t2\tC\t2\t\t\t\r\n",
    );
    expect(copy.data.get("text/markdown")).toBe("- B\n  - C\n");
    expect(copy.data.get("text/x-vantrel-outline")).toBe("B\n  C\n");
    for (const [selected, target, inTree] of [
      [2, input, true],
      [null, row, true],
      [2, row, false],
    ] as const) {
      const { clipboard: other } = setUp(selected, inTree);
      const untouched = clipboardEvent("copy", target);
      other.onCopy(untouched.event);
      expect(untouched.prevented()).toBe(false);
      expect(untouched.data.get("text/markdown")).toBeUndefined();
    }
  });

  it("cuts the selected subtree: the same copy, then the delete; nothing outside the tree's rows", () => {
    const { clipboard, removed } = setUp(4);
    const cut = clipboardEvent("cut", row);
    clipboard.onCut(cut.event);
    expect(cut.data.get("text/markdown")).toBe("- C\n");
    expect(removed).toEqual([4]);
    const inField = setUp(4);
    inField.clipboard.onCut(clipboardEvent("cut", input).event);
    const outside = setUp(4, false);
    outside.clipboard.onCut(clipboardEvent("cut", row).event);
    expect([...inField.removed, ...outside.removed]).toEqual([]);
  });

  it("pastes text as rows under the selected row, or at the top level without one", () => {
    for (const selected of [3, null]) {
      const { clipboard, inserts } = setUp(selected);
      const paste = clipboardEvent("paste", row, "Launch\n  Press kit\n  Demo day");
      clipboard.onPaste(paste.event);
      expect(paste.prevented()).toBe(true);
      expect(inserts).toEqual([
        [selected, null, [{ title: "Launch", children: [{ title: "Press kit" }, { title: "Demo day" }] }]],
      ]);
    }
    const { clipboard, inserts } = setUp(3);
    clipboard.onPaste(clipboardEvent("paste", input, "x").event);
    clipboard.onPaste(clipboardEvent("paste", row, " \n\t\n").event);
    setUp(3, false).clipboard.onPaste(clipboardEvent("paste", row, "x").event);
    expect(inserts).toEqual([]);
  });

  it("reads the plain text of a paste, else the Markdown list, else the outline", () => {
    const data = (entries: Record<string, string>) => ({ getData: (type: string) => entries[type] ?? "" });
    expect(pastedText(data({ "text/plain": "A\tB", "text/markdown": "- M" }))).toBe("A\tB");
    expect(pastedText(data({ "text/plain": " \n", "text/markdown": "- M", "text/x-vantrel-outline": "O" }))).toBe(
      "- M",
    );
    expect(pastedText(data({ "text/x-vantrel-outline": "O\n  P" }))).toBe("O\n  P");
    expect(pastedText(data({}))).toBe("");
  });

  it("duplicates with Ctrl+D right after the original, subtree and all", () => {
    expect(duplicatePlace(nodes, 2)).toEqual({ parentId: 1, index: 1 });
    expect(duplicatePlace(nodes, 5)).toEqual({ parentId: null, index: 2 });
    expect(duplicatePlace(nodes, 99)).toBeNull();
    const { clipboard, inserts } = setUp(2);
    const key = (init: KeyboardEventInit, target: EventTarget = row) => {
      const event = new KeyboardEvent("keydown", { ...init, cancelable: true });
      Object.defineProperty(event, "target", { value: target });
      clipboard.onKeydown(event);
      return event.defaultPrevented;
    };
    expect(key({ key: "d" })).toBe(false);
    expect(key({ key: "d", ctrlKey: true, shiftKey: true })).toBe(false);
    expect(key({ key: "d", ctrlKey: true }, input)).toBe(false);
    expect(inserts).toEqual([]);
    expect(key({ key: "d", ctrlKey: true })).toBe(true);
    expect(inserts).toEqual([
      [
        1,
        1,
        [
          {
            title: "B",
            roles: [],
            guesstimateDays: null,
            note: null,
            placedAt: null,
            children: [{ title: "C", roles: [], guesstimateDays: 2, note: null, placedAt: null, children: [] }],
          },
        ],
      ],
    ]);
  });
});
