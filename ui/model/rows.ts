// Plan rows in and out of text: a subtree or the whole plan as a table
// (tab-separated for the clipboard, CSV for a file), an indented outline or a
// Markdown list, and back from any of these as a forest to insert. No Vue here.
//
// Tables. The first row is a header; the columns a table of ours carries are
//   WBS | Level | Title | Days | Rollup | Roles | Start | Note
// (the clipboard's table leaves out Rollup). WBS is the row's number in the
// tree ("1.2.3"), Level its depth counted from 1, Days the node's own
// guesstimate, Rollup the rolled-up days (written, never read back), Roles
// joined with ", ", Start the day it is placed at (YYYY-MM-DD). Fields are
// quoted as RFC 4180 has it: a field that holds the separator, a quote, a line
// break or leading or trailing spaces is put in double quotes, quotes doubled.
// Lines end with CR LF.
//
// Reading a table: a UTF-8 BOM is dropped; the separator is a tab when the
// first line holds one past its indentation, else a semicolon when the first
// line holds more of them than commas, else a comma. Quoted fields may hold separators, quotes
// and line breaks. The header names the columns, in English or Russian, in
// any case (see HEADER_NAMES); columns it does not name are ignored and
// listed. A table whose first row names no Title column has no header: its
// columns are then Title, Days, Roles, Start, Note in that order. The depth
// of a row comes from the Level column when it has a value, else from the
// number of parts of the WBS value, else from the leading spaces of the title.
//
// Outlines and lists (text with no tab and no header): each non-empty line is
// one row; its depth comes from its indentation (a tab counts as four spaces),
// each deeper indentation than the row above one level down, a shallower one
// back to the level of the row above it with the same or the nearest smaller
// indentation. A leading "-", "*", "+", "1." or "1)" marker is dropped.
//
// Either way a row can sit at most one level below the row before it (a
// deeper one is moved up to that level), the first row is at the top; rows
// without a title are left out, and so are values that cannot be read (days
// that are not a number within 0..100000, a start that is not a day): each
// is listed with its line and reason so the preview can say so.

import type { NewNode } from "./bindings";
import { plainNumber } from "./text";
import type { ClientNode } from "./types";

// ---------------------------------------------------------------------------
// Out of the plan

/** The forest below `parentId` (null: the whole plan), children in their order. */
export function forestOf(nodes: readonly ClientNode[], parentId: number | null): NewNode[] {
  const children = new Map<number | null, ClientNode[]>();
  for (const node of nodes) {
    const list = children.get(node.parentId);
    if (list) list.push(node);
    else children.set(node.parentId, [node]);
  }
  for (const list of children.values()) list.sort((a, b) => a.order - b.order);
  const seen = new Set<number>();
  const build = (parent: number | null): NewNode[] =>
    (children.get(parent) ?? [])
      .filter((n) => !seen.has(n.id) && seen.add(n.id))
      .map((n) => ({ ...fieldsOf(n), children: build(n.id) }));
  return build(parentId);
}

/** The node `id` and everything below it, as a forest of one tree; empty when there is no such node. */
export function subtreeOf(nodes: readonly ClientNode[], id: number): NewNode[] {
  const root = nodes.find((n) => n.id === id);
  if (!root) return [];
  return [{ ...fieldsOf(root), children: forestOf(nodes, id) }];
}

function fieldsOf(n: ClientNode): NewNode {
  return {
    title: n.title,
    roles: [...n.roles],
    guesstimateDays: n.guesstimateDays,
    note: n.note,
    placedAt: n.placedAt,
  };
}

/** One line of a table of ours, before quoting. */
interface FlatRow {
  wbs: string;
  level: number;
  node: NewNode;
}

function flatten(forest: readonly NewNode[]): FlatRow[] {
  const out: FlatRow[] = [];
  const walk = (list: readonly NewNode[], prefix: string, level: number): void => {
    list.forEach((node, i) => {
      const wbs = prefix === "" ? String(i + 1) : `${prefix}.${i + 1}`;
      out.push({ wbs, level, node });
      walk(node.children ?? [], wbs, level + 1);
    });
  };
  walk(forest, "", 1);
  return out;
}

function rollupOf(node: NewNode): number | null {
  const children = node.children ?? [];
  if (children.length === 0) return node.guesstimateDays ?? null;
  let sum: number | null = null;
  for (const child of children) {
    const r = rollupOf(child);
    if (r !== null) sum = (sum ?? 0) + r;
  }
  return sum;
}

/** A field quoted when it must be, for the separator `sep`. */
export function quoteField(value: string, sep: string): string {
  const must = value.includes(sep) || /["\r\n]/.test(value) || value !== value.trim();
  return must ? `"${value.replace(/"/g, '""')}"` : value;
}

function joinLines(rows: string[][], sep: string): string {
  return rows.map((cells) => cells.map((c) => quoteField(c, sep)).join(sep)).join("\r\n") + "\r\n";
}

const number = (d: number | null | undefined): string => (d === null || d === undefined ? "" : plainNumber(d));

function table(forest: readonly NewNode[], sep: string, withRollup: boolean): string {
  const header = withRollup
    ? ["WBS", "Level", "Title", "Days", "Rollup", "Roles", "Start", "Note"]
    : ["WBS", "Level", "Title", "Days", "Roles", "Start", "Note"];
  const lines = flatten(forest).map(({ wbs, level, node }) => {
    const cells = [wbs, String(level), node.title, number(node.guesstimateDays)];
    if (withRollup) cells.push(number(rollupOf(node)));
    cells.push((node.roles ?? []).join(", "), node.placedAt ?? "", node.note ?? "");
    return cells;
  });
  return joinLines([header, ...lines], sep);
}

/** The forest as tab-separated text with a header row, for the clipboard. */
export function toTsv(forest: readonly NewNode[]): string {
  return table(forest, "\t", false);
}

/** The forest as CSV with a header row and the rolled-up days, for a file. */
export function toCsv(forest: readonly NewNode[]): string {
  return table(forest, ",", true);
}

/** The whole plan as CSV (toCsv of every top-level node and what is below). */
export function planToCsv(nodes: readonly ClientNode[]): string {
  return toCsv(forestOf(nodes, null));
}

function outline(forest: readonly NewNode[], marker: string): string {
  return flatten(forest)
    .map(({ level, node }) => "  ".repeat(level - 1) + marker + node.title.replace(/\s+/g, " "))
    .join("\n")
    .concat("\n");
}

/** The titles as an outline, two spaces per level. */
export function toOutline(forest: readonly NewNode[]): string {
  return outline(forest, "");
}

/** The titles as a Markdown list, two spaces per level. */
export function toMarkdown(forest: readonly NewNode[]): string {
  return outline(forest, "- ");
}

// ---------------------------------------------------------------------------
// Into the plan

/** The columns a table may have; Rollup is recognised so that it is not listed as unknown. */
export type Column = "wbs" | "level" | "title" | "days" | "rollup" | "roles" | "start" | "note";

/** Header names of each column, in lower case, English and Russian. */
export const HEADER_NAMES: Readonly<Record<Column, readonly string[]>> = {
  wbs: ["wbs", "#", "no", "no.", "number", "№", "номер", "код"],
  level: ["level", "depth", "уровень", "глубина"],
  title: ["title", "name", "task", "item", "название", "наименование", "задача", "пункт"],
  days: ["days", "guesstimate", "estimate", "duration", "дни", "дней", "оценка", "длительность"],
  rollup: ["rollup", "total", "итого", "всего", "сумма"],
  roles: ["roles", "role", "роли", "роль"],
  start: ["start", "start date", "starts", "начало", "старт", "дата начала"],
  note: ["note", "notes", "comment", "заметка", "заметки", "примечание", "комментарий"],
};

const HEADERLESS: readonly Column[] = ["title", "days", "roles", "start", "note"];

/** Why a row or a value was left out. */
export type IgnoredReason = "noTitle" | "badDays" | "badStart" | "unknownColumn";

export interface Ignored {
  /** The line of the text it is on, from 1 (for a column: the header's). */
  line: number;
  reason: IgnoredReason;
  /** The text that was left out. */
  text: string;
}

/** One row as it will be inserted. */
export interface PreviewRow {
  line: number;
  /** 0 for a top-level row of the forest. */
  depth: number;
  node: NewNode;
}

export type TextForm = "table" | "outline" | "markdown" | "lines";

export interface Recognised {
  form: TextForm;
  rows: PreviewRow[];
  /** The rows nested as the forest insertNodes takes. */
  forest: NewNode[];
  ignored: Ignored[];
  /** Levels of the forest: 0 when empty, 1 when flat. */
  levels: number;
}

/**
 * Cells of a delimited text, RFC 4180: quoted fields may hold the separator,
 * doubled quotes and line breaks; lines end with CR LF, LF or CR. Each row
 * carries the line it starts on.
 */
export function parseDelimited(text: string, sep: string): { line: number; cells: string[] }[] {
  const rows: { line: number; cells: string[] }[] = [];
  let cells: string[] = [];
  let field = "";
  let quoted = false;
  let line = 1;
  let start = 1;
  let i = 0;
  const endRow = (): void => {
    cells.push(field);
    rows.push({ line: start, cells });
    cells = [];
    field = "";
  };
  while (i < text.length) {
    const c = text[i];
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        if (c === "\n" || (c === "\r" && text[i + 1] !== "\n")) line += 1;
        field += c;
      }
      i += 1;
      continue;
    }
    if (c === '"' && field.trim() === "") {
      quoted = true;
      field = "";
    } else if (c === sep) {
      cells.push(field);
      field = "";
    } else if (c === "\r" || c === "\n") {
      endRow();
      if (c === "\r" && text[i + 1] === "\n") i += 1;
      line += 1;
      start = line;
    } else {
      field += c;
    }
    i += 1;
  }
  if (field !== "" || cells.length > 0) endRow();
  return rows;
}

/** The separator of a table's text: tab, semicolon or comma, from its first line. */
export function separatorOf(text: string): string {
  const first = text.split(/\r\n|\n|\r/, 1)[0] ?? "";
  // Tabs that only indent the first line make an outline, not a table.
  if (first.trimStart().includes("\t")) return "\t";
  const count = (ch: string) => first.split(ch).length - 1;
  return count(";") > count(",") ? ";" : ",";
}

function columnOf(name: string): Column | null {
  const key = name.trim().toLowerCase();
  for (const [column, names] of Object.entries(HEADER_NAMES) as [Column, readonly string[]][]) {
    if (names.includes(key)) return column;
  }
  return null;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** Days as typed into a cell: "2", "2.5", "2,5"; null when it is not a number within 0..100000. */
function readDays(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (!/^-?\d+(\.\d+)?$|^-?\.\d+$/.test(t)) return null;
  const d = Number(t);
  return Number.isFinite(d) && d >= 0 && d <= 100000 ? d : null;
}

/** Indentation width: a tab counts as four spaces. */
function indentOf(text: string): number {
  let width = 0;
  for (const ch of text) {
    if (ch === " " || ch === "\u00a0") width += 1;
    else if (ch === "\t") width += 4;
    else break;
  }
  return width;
}

/** Depths from indentations: each deeper one a level down, a shallower one back to its match. */
function depthsFromIndents(indents: readonly number[]): number[] {
  const stack: number[] = [];
  return indents.map((indent) => {
    while (stack.length > 0 && stack[stack.length - 1] > indent) stack.pop();
    if (stack.length === 0 || stack[stack.length - 1] < indent) stack.push(indent);
    return stack.length - 1;
  });
}

function nest(rows: PreviewRow[]): { forest: NewNode[]; levels: number } {
  const forest: NewNode[] = [];
  const path: NewNode[] = [];
  let levels = 0;
  for (const row of rows) {
    const depth = Math.min(row.depth, path.length);
    row.depth = depth;
    path.length = depth;
    const list = depth === 0 ? forest : (path[depth - 1].children ??= []);
    list.push(row.node);
    path.push(row.node);
    levels = Math.max(levels, depth + 1);
  }
  return { forest, levels };
}

function recogniseTable(text: string, sep: string): Recognised {
  const parsed = parseDelimited(text, sep).filter((r) => r.cells.some((c) => c.trim() !== ""));
  const ignored: Ignored[] = [];
  let columns: (Column | null)[] = HEADERLESS.slice();
  let body = parsed;
  const header = parsed[0]?.cells.map(columnOf) ?? [];
  if (header.includes("title")) {
    columns = header.map((c, i) => (header.indexOf(c) === i ? c : null));
    parsed[0].cells.forEach((name, i) => {
      if (columns[i] === null && name.trim() !== "")
        ignored.push({ line: parsed[0].line, reason: "unknownColumn", text: name.trim() });
    });
    body = parsed.slice(1);
  }
  const at = (cells: string[], column: Column): string => {
    const i = columns.indexOf(column);
    return i < 0 ? "" : (cells[i] ?? "");
  };
  const rows: PreviewRow[] = [];
  const titled: { row: PreviewRow; indent: number; explicit: number | null }[] = [];
  for (const { line, cells } of body) {
    const rawTitle = at(cells, "title");
    const title = rawTitle.trim();
    if (title === "") {
      ignored.push({ line, reason: "noTitle", text: cells.join(" ").trim() });
      continue;
    }
    const node: NewNode = { title };
    const daysText = at(cells, "days").trim();
    if (daysText !== "") {
      const days = readDays(daysText);
      if (days === null) ignored.push({ line, reason: "badDays", text: daysText });
      else node.guesstimateDays = days;
    }
    const roles = at(cells, "roles")
      .split(/[,;]/)
      .map((r) => r.trim())
      .filter((r) => r !== "");
    if (roles.length > 0) node.roles = roles;
    const start = at(cells, "start").trim();
    if (start !== "") {
      if (DAY.test(start)) node.placedAt = start;
      else ignored.push({ line, reason: "badStart", text: start });
    }
    const note = at(cells, "note");
    if (note.trim() !== "") node.note = note;
    const level = Number.parseInt(at(cells, "level").trim(), 10);
    const wbs = at(cells, "wbs").trim().replace(/\.$/, "");
    const explicit =
      Number.isFinite(level) && level >= 1
        ? level - 1
        : wbs !== ""
          ? wbs.split(".").filter((p) => p !== "").length - 1
          : null;
    const row: PreviewRow = { line, depth: 0, node };
    titled.push({ row, indent: indentOf(rawTitle), explicit });
    rows.push(row);
  }
  const byIndent = depthsFromIndents(titled.map((t) => t.indent));
  titled.forEach((t, i) => (t.row.depth = t.explicit ?? byIndent[i]));
  return { form: "table", rows, ignored, ...nest(rows) };
}

const MARKER = /^(?:[-*+]|\d+[.)])(?:\s+|$)/;

function recogniseLines(text: string): Recognised {
  const lines = text.split(/\r\n|\n|\r/);
  const entries: { line: number; indent: number; title: string; marked: boolean }[] = [];
  const ignored: Ignored[] = [];
  lines.forEach((raw, i) => {
    if (raw.trim() === "") return;
    const indent = indentOf(raw);
    const rest = raw.trimStart();
    const marked = MARKER.test(rest);
    const title = (marked ? rest.replace(MARKER, "") : rest).trim();
    if (title === "") ignored.push({ line: i + 1, reason: "noTitle", text: raw.trim() });
    else entries.push({ line: i + 1, indent, title, marked });
  });
  const depths = depthsFromIndents(entries.map((e) => e.indent));
  const rows: PreviewRow[] = entries.map((e, i) => ({ line: e.line, depth: depths[i], node: { title: e.title } }));
  const form: TextForm = entries.some((e) => e.marked)
    ? "markdown"
    : entries.some((e) => e.indent > 0)
      ? "outline"
      : "lines";
  return { form, rows, ignored, ...nest(rows) };
}

/** Whether the text's first line is the header of a table (a Title column and a separator). */
function isTable(text: string, sep: string): boolean {
  if (sep === "\t") return true;
  const first = parseDelimited(text.split(/\r\n|\n|\r/, 1)[0] ?? "", sep)[0]?.cells ?? [];
  return first.length > 1 && first.map(columnOf).includes("title");
}

/**
 * The rows of a pasted or imported text: a table (tab-separated, or CSV with a
 * header), a Markdown list, an indented outline, or plain lines.
 */
export function recogniseRows(text: string): Recognised {
  const clean = text.replace(/^\ufeff/, "");
  const sep = separatorOf(clean);
  return isTable(clean, sep) ? recogniseTable(clean, sep) : recogniseLines(clean);
}

/** A table file (CSV or TSV): always read as a table, with or without a header. */
export function recogniseTableFile(text: string): Recognised {
  const clean = text.replace(/^\ufeff/, "");
  return recogniseTable(clean, separatorOf(clean));
}

/** The rows that would sit deeper than `allowed` levels below where they go (none when allowed is null). */
export function rowsTooDeep(rec: Recognised, allowed: number | null): PreviewRow[] {
  if (allowed === null) return [];
  return rec.rows.filter((r) => r.depth >= allowed);
}
