// Copy, paste and duplicate on the plan tree. With the focus in the tree (not
// in a text field), the Edit menu's Copy and Paste (and their keys, which
// reach the page as the same copy and paste events) act on the selected row:
// Copy puts its subtree on the clipboard as a table with a header row (the
// plain text, which a spreadsheet takes as a range) and as a Markdown list;
// Paste reads the clipboard's text as rows (see model/rows), shows them in a
// preview and, on its Insert, inserts them as the last children of the
// selected row, or at the top level when no row is selected. Cut copies, then
// deletes the row as its × does. Duplicate puts a copy of the subtree right
// after it. Each insert is one step to undo. The row's context menu reaches the clipboard
// through the asynchronous clipboard instead, as menus have no such event.
//
// The copy and paste events are taken on the document: a browser sends them
// to where the text selection is (the body when there is none), not to the
// focused element, so what counts is that the focus is in the tree.
import type { NewNode } from "../../model/bindings";
import { recogniseRows, subtreeOf, toMarkdown, toTsv, type Recognised } from "../../model/rows";
import { childrenOf } from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { isTextField } from "../undo";

/** Where and what to insert: as insertNodes takes it. */
export type Insert = (parentId: number | null, index: number | null, forest: NewNode[]) => unknown;

export interface TreeClipboardOptions {
  nodes: () => readonly ClientNode[];
  selectedId: () => number | null;
  insert: Insert;
  /** Whether the focus is in the tree, where copy and paste act on its rows. */
  focusInTree: () => boolean;
  /** Deletes the node and its subtree (the row's ×). */
  remove: (id: number) => unknown;
  /** Shows what a paste under `parentId` will insert; the insert waits for its Insert. */
  offer: (parentId: number | null, rows: Recognised) => unknown;
}

/** Whether the event comes from a place that edits text, where copy and paste are the text's own. */
export function inTextField(target: EventTarget | null): boolean {
  return target instanceof Element && isTextField(target);
}

/** The clipboard forms of the node's subtree; null for an unknown node. */
export function clipboardForms(nodes: readonly ClientNode[], id: number): { plain: string; markdown: string } | null {
  const forest = subtreeOf(nodes, id);
  if (forest.length === 0) return null;
  return { plain: toTsv(forest), markdown: toMarkdown(forest) };
}

/**
 * Rename and Add child from a row's menu: the same as a double click on the
 * row's title and a press of its "+" (or, with its add-child row open, a move
 * into that row's field). Whether the row was there to act on.
 */
export function actOnRow(root: HTMLElement | null, id: number, action: "rename" | "addChild"): boolean {
  const item = root?.querySelector<HTMLElement>(`.tree-item[data-node-id="${id}"]`);
  if (!item) return false;
  if (action === "rename") {
    const title = item.querySelector(":scope > .tree-row .title");
    title?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    return title !== null;
  }
  const open = item.querySelector<HTMLElement>(":scope > .add-child-row input");
  if (open) open.focus();
  else item.querySelector<HTMLElement>(":scope > .tree-row .add-child-button")?.click();
  return true;
}

/** Where a copy of the node goes: right after it among its siblings. */
export function duplicatePlace(
  nodes: readonly ClientNode[],
  id: number,
): { parentId: number | null; index: number } | null {
  const node = nodes.find((n) => n.id === id);
  if (!node) return null;
  const index = childrenOf(nodes, node.parentId).findIndex((n) => n.id === id);
  return { parentId: node.parentId, index: index + 1 };
}

export function useTreeClipboard(options: TreeClipboardOptions) {
  const { nodes, selectedId, insert, focusInTree, remove, offer } = options;

  // Copy and paste act on rows with the focus in the tree and not in one of its text fields.
  const forRows = (event: Event): boolean =>
    focusInTree() && !inTextField(event.target) && !inTextField(document.activeElement);

  function pasteText(text: string, parentId: number | null): boolean {
    if (text.trim() === "") return false;
    void offer(parentId, recogniseRows(text));
    return true;
  }

  function duplicate(id: number): void {
    const place = duplicatePlace(nodes(), id);
    if (place === null) return;
    void insert(place.parentId, place.index, subtreeOf(nodes(), id));
  }

  /** The copy event that reaches the tree. */
  function onCopy(event: ClipboardEvent): void {
    const id = selectedId();
    if (!forRows(event) || id === null || event.clipboardData === null) return;
    const forms = clipboardForms(nodes(), id);
    if (forms === null) return;
    event.clipboardData.setData("text/plain", forms.plain);
    event.clipboardData.setData("text/markdown", forms.markdown);
    event.preventDefault();
  }

  /** The cut event that reaches the tree: a copy, then the delete. */
  function onCut(event: ClipboardEvent): void {
    const id = selectedId();
    onCopy(event);
    if (event.defaultPrevented && id !== null) void remove(id);
  }

  /** The paste event that reaches the tree. */
  function onPaste(event: ClipboardEvent): void {
    if (!forRows(event) || event.clipboardData === null) return;
    if (pasteText(event.clipboardData.getData("text/plain"), selectedId())) event.preventDefault();
  }

  /** Ctrl+D on the tree duplicates the selected row. */
  function onKeydown(event: KeyboardEvent): void {
    if (inTextField(event.target)) return;
    const key = event.key.toLowerCase();
    if (key !== "d" || !(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
    const id = selectedId();
    if (id === null) return;
    event.preventDefault();
    duplicate(id);
  }

  /** Copy from the row's context menu. */
  async function copyNode(id: number): Promise<void> {
    const forms = clipboardForms(nodes(), id);
    if (forms !== null) await navigator.clipboard.writeText(forms.plain);
  }

  /** Paste below the row, from its context menu. */
  async function pasteInto(id: number): Promise<void> {
    pasteText(await navigator.clipboard.readText(), id);
  }

  return { onCopy, onCut, onPaste, onKeydown, duplicate, copyNode, pasteInto };
}
