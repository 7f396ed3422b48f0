// Copy, paste and duplicate on the plan tree. With the focus in the tree (not
// in a text field), the Edit menu's Copy and Paste (and their keys, which
// reach the page as the same copy and paste events) act on the selected row:
// Copy puts its subtree on the clipboard in three forms (see CLIPBOARD_TYPES);
// Paste reads the clipboard's text as rows (see model/rows), shows them in a
// preview and, on its Insert, inserts them as the last children of the
// selected row, or at the top level when no row is selected. Cut copies, then
// deletes the row as its × does. Duplicate puts a copy of the subtree right
// after it. Each insert is one step to undo. The row's context menu copies
// through a copy command of its own (so that all three forms go), and pastes
// through the asynchronous clipboard, as menus have no such event.
//
// The copy and paste events are taken on the document: a browser sends them
// to where the text selection is (the body when there is none), not to the
// focused element, so what counts is that the focus is in the tree.
import type { NewNode } from "../../model/bindings";
import { recogniseRows, subtreeOf, toMarkdown, toOutline, toTsv, type Recognised } from "../../model/rows";
import { childrenOf } from "../../model/tree";
import type { ClientNode } from "../../model/types";
import { isTextField } from "../undo";

/** Where and what to insert: as insertNodes takes it. */
export type Insert = (parentId: number | null, index: number | null, forest: NewNode[]) => unknown;

export interface TreeClipboardOptions extends RowClipboardOptions {
  selectedId: () => number | null;
  /** Whether the focus is in the tree, where copy and paste act on its rows. */
  focusInTree: () => boolean;
  /** Deletes the node and its subtree (the row's ×). */
  remove: (id: number) => unknown;
}

/** Whether the event comes from a place that edits text, where copy and paste are the text's own. */
export function inTextField(target: EventTarget | null): boolean {
  return target instanceof Element && isTextField(target);
}

/**
 * The types a copied subtree goes under. There is one plain text, and it is
 * the table: a spreadsheet pastes it as a range, and it carries every field
 * back into a plan. The Markdown list and the indented outline go under types
 * of their own. No HTML form is offered, because spreadsheets prefer HTML to
 * plain text, and a list there would land as one column of titles.
 */
export const CLIPBOARD_TYPES = {
  plain: "text/plain",
  markdown: "text/markdown",
  outline: "text/x-vantrel-outline",
} as const;

export type ClipboardForms = Record<keyof typeof CLIPBOARD_TYPES, string>;

/** The clipboard forms of the node's subtree; null for an unknown node. */
export function clipboardForms(nodes: readonly ClientNode[], id: number): ClipboardForms | null {
  const forest = subtreeOf(nodes, id);
  if (forest.length === 0) return null;
  return { plain: toTsv(forest), markdown: toMarkdown(forest), outline: toOutline(forest) };
}

/** Puts every form on the clipboard data of a copy or cut. */
export function putForms(data: DataTransfer, forms: ClipboardForms): void {
  for (const key of Object.keys(CLIPBOARD_TYPES) as (keyof ClipboardForms)[])
    data.setData(CLIPBOARD_TYPES[key], forms[key]);
}

/**
 * The text a paste reads: the plain text, else (where a program left only
 * those) the Markdown list or the outline.
 */
export function pastedText(data: Pick<DataTransfer, "getData">): string {
  for (const type of [CLIPBOARD_TYPES.plain, CLIPBOARD_TYPES.markdown, CLIPBOARD_TYPES.outline]) {
    const text = data.getData(type);
    if (text.trim() !== "") return text;
  }
  return "";
}

/**
 * Copies the forms as the Edit menu's Copy does, from a menu choice: the
 * page's own copy command, answered here before anything else sees it. Where
 * the web view refuses the command, the table goes alone, as plain text.
 */
export async function copyForms(forms: ClipboardForms): Promise<void> {
  let done = false;
  const answer = (event: ClipboardEvent): void => {
    if (event.clipboardData === null) return;
    putForms(event.clipboardData, forms);
    event.preventDefault();
    event.stopImmediatePropagation();
    done = true;
  };
  document.addEventListener("copy", answer, true);
  try {
    // The one way to put more than the plain text and HTML on the clipboard from a choice.
    document.execCommand("copy");
  } catch {
    // Refused: the table alone, below.
  } finally {
    document.removeEventListener("copy", answer, true);
  }
  if (!done) await navigator.clipboard.writeText(forms.plain);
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

export interface RowClipboardOptions {
  nodes: () => readonly ClientNode[];
  insert: Insert;
  /** Shows what a paste under `parentId` will insert; the insert waits for its Insert. */
  offer: (parentId: number | null, rows: Recognised) => unknown;
}

/** Duplicate, Copy and Paste below on one row, as a row's context menu offers them. */
export function useRowClipboard(options: RowClipboardOptions) {
  const { nodes, insert, offer } = options;

  /** Offers the text's rows for a paste under `parentId`; whether there were any. */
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

  /** Copy from the row's context menu. */
  async function copyNode(id: number): Promise<void> {
    const forms = clipboardForms(nodes(), id);
    if (forms !== null) await copyForms(forms);
  }

  /** Paste below the row, from its context menu. */
  async function pasteInto(id: number): Promise<void> {
    pasteText(await navigator.clipboard.readText(), id);
  }

  return { pasteText, duplicate, copyNode, pasteInto };
}

export function useTreeClipboard(options: TreeClipboardOptions) {
  const { nodes, selectedId, focusInTree, remove } = options;
  const rows = useRowClipboard(options);
  const { pasteText, duplicate } = rows;

  // Copy and paste act on rows with the focus in the tree and not in one of its text fields.
  const forRows = (event: Event): boolean =>
    focusInTree() && !inTextField(event.target) && !inTextField(document.activeElement);

  /** The copy event that reaches the tree. */
  function onCopy(event: ClipboardEvent): void {
    const id = selectedId();
    if (!forRows(event) || id === null || event.clipboardData === null) return;
    const forms = clipboardForms(nodes(), id);
    if (forms === null) return;
    putForms(event.clipboardData, forms);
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
    if (pasteText(pastedText(event.clipboardData), selectedId())) event.preventDefault();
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

  return { onCopy, onCut, onPaste, onKeydown, ...rows };
}
