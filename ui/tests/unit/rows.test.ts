import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { toClientNode, type NewNode } from "../../model/bindings";
import {
  forestOf,
  parseDelimited,
  planToCsv,
  recogniseRows,
  recogniseTableFile,
  rowsTooDeep,
  subtreeOf,
  toCsv,
  toMarkdown,
  toOutline,
  toTsv,
} from "../../model/rows";
import type { ClientNode, HostNode } from "../../model/types";

const tourPath = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "examples", "tour.en.json");
const tour: ClientNode[] = (JSON.parse(readFileSync(tourPath, "utf8")) as { nodes: HostNode[] }).nodes.map(
  toClientNode,
);

// Every field with its empty value spelled out, so that absent and empty compare equal.
function canonical(forest: readonly NewNode[]): unknown[] {
  return forest.map((n) => ({
    title: n.title,
    roles: n.roles ?? [],
    days: n.guesstimateDays ?? null,
    note: n.note ?? null,
    start: n.placedAt ?? null,
    children: canonical(n.children ?? []),
  }));
}

// The titles with their depth, "  " per level.
function shape(text: string): string[] {
  return recogniseRows(text).rows.map((r) => "  ".repeat(r.depth) + r.node.title);
}

const node = (id: number, parentId: number | null, order: number, title: string, extra: Partial<ClientNode> = {}) => ({
  id,
  parentId,
  order,
  title,
  roles: [],
  guesstimateDays: null,
  note: null,
  placedAt: null,
  ...extra,
});

// A(1) [A2(3) with a note full of separators, A1(2)], B(4); stored out of order.
const small: ClientNode[] = [
  node(4, null, 1, "B", { guesstimateDays: 1 }),
  node(2, 1, 1, "A1", { guesstimateDays: 2.5, roles: ["dev", "qa"], placedAt: "2027-01-04" }),
  node(1, null, 0, "A", { guesstimateDays: 9 }),
  node(3, 1, 0, 'A2 "quoted", too', { note: "line one\r\nline; two\tend", guesstimateDays: 0.5 }),
];

describe("rows out of the plan", () => {
  it("writes a table with WBS numbers, levels, own days and rollups, quoting what must be quoted", () => {
    expect(planToCsv(small)).toBe(
      [
        "WBS,Level,Title,Days,Rollup,Roles,Start,Note",
        "1,1,A,9,3,,,",
        '1.1,2,"A2 ""quoted"", too",0.5,0.5,,,"line one\r\nline; two\tend"',
        '1.2,2,A1,2.5,2.5,"dev, qa",2027-01-04,',
        "2,1,B,1,1,,,",
        "",
      ].join("\r\n"),
    );
    expect(toTsv(subtreeOf(small, 2))).toBe(
      "WBS\tLevel\tTitle\tDays\tRoles\tStart\tNote\r\n1\t1\tA1\t2.5\tdev, qa\t2027-01-04\t\r\n",
    );
    expect(toOutline(forestOf(small, null))).toBe('A\n  A2 "quoted", too\n  A1\nB\n');
    expect(toMarkdown(subtreeOf(small, 1))).toBe('- A\n  - A2 "quoted", too\n  - A1\n');
    expect(subtreeOf(small, 99)).toEqual([]);
  });

  it.each([
    ["CSV", (f: NewNode[]) => toCsv(f)],
    ["CSV with a BOM and CR line ends", (f: NewNode[]) => "\ufeff" + toCsv(f).replace(/\r\n/g, "\r")],
    ["CSV with semicolons", (f: NewNode[]) => toCsv(f).replace(/,(?=(?:[^"]*"[^"]*")*[^"]*$)/g, ";")],
    ["TSV", (f: NewNode[]) => toTsv(f)],
  ])("the tour plan comes back from %s as the same tree", (_name, write) => {
    const forest = forestOf(tour, null);
    const back = recogniseTableFile(write(forest));
    expect(back.ignored).toEqual([]);
    expect(canonical(back.forest)).toEqual(canonical(forest));
    expect(back.rows).toHaveLength(tour.length);
    // The clipboard's table is recognised as a table too.
    expect(canonical(recogniseRows(write(forest)).forest)).toEqual(canonical(forest));
  });

  it("each clipboard form of the tour plan reads back as its tree: every field from the table, titles and nesting from the others", () => {
    const forest = forestOf(tour, null);
    const titles = (list: readonly NewNode[]): unknown[] =>
      list.map((n) => ({ title: n.title, children: titles(n.children ?? []) }));
    const table = recogniseRows(toTsv(forest));
    expect(table.form).toBe("table");
    expect(canonical(table.forest)).toEqual(canonical(forest));
    for (const [write, form] of [
      [toOutline, "outline"],
      [toMarkdown, "markdown"],
    ] as const) {
      const back = recogniseRows(write(forest));
      expect(back.form).toBe(form);
      expect(back.ignored).toEqual([]);
      expect(titles(back.forest)).toEqual(titles(forest));
    }
  });

  it("a copied subtree reads back as the same subtree, notes with separators and line breaks included", () => {
    const copied = subtreeOf(small, 1);
    expect(canonical(recogniseRows(toTsv(copied)).forest)).toEqual(canonical(copied));
    expect(canonical(recogniseRows(toCsv(copied)).forest)).toEqual(canonical(copied));
    expect(shape(toMarkdown(copied))).toEqual(["A", '  A2 "quoted", too', "  A1"]);
  });
});

describe("recognising pasted text", () => {
  it.each<[string, string, string, string[]]>([
    ["plain lines", "one\n\ntwo\r\nthree\r", "lines", ["one", "two", "three"]],
    [
      "an outline in spaces",
      "Build\n  API\n    Auth\n  DB\nShip",
      "outline",
      ["Build", "  API", "    Auth", "  DB", "Ship"],
    ],
    ["an outline in tabs", "Build\n\tAPI\n\t\tAuth\nShip", "outline", ["Build", "  API", "    Auth", "Ship"]],
    ["an outline that starts indented by a tab", "\tAPI\n\t\tAuth\n\tDB", "outline", ["API", "  Auth", "DB"]],
    // A tab is four spaces: "\t  " is deeper than "\t", "    " the same as "\t".
    ["mixed tabs and spaces", "A\n\tB\n\t  C\n    D\n E", "outline", ["A", "  B", "    C", "  D", "  E"]],
    ["a Markdown list", "- A\n  * B\n    1. C\n  + D\n2) E", "markdown", ["A", "  B", "    C", "  D", "E"]],
    // Deeper than one below the row above is taken one below it; the first row is at the top.
    ["a jump of two levels", "    A\n B\n        C", "outline", ["A", "B", "  C"]],
  ])("%s", (_name, text, form, expected) => {
    const rec = recogniseRows(text);
    expect(rec.form).toBe(form);
    expect(shape(text)).toEqual(expected);
  });

  it.each<[string, string, string[]]>([
    ["a WBS column with gaps", "WBS\tTitle\n1\tA\n1.2\tB\n1.2.7\tC\n3\tD", ["A", "  B", "    C", "D"]],
    ["a level column", "Level;Title;Days\n1;A;\n2;B;2,5\n3;C;1\n1;D;", ["A", "  B", "    C", "D"]],
    ["leading spaces in the title column", "Title,Days\nA,\n  B,1\n    C,2\nD,", ["A", "  B", "    C", "D"]],
    [
      "Russian headers",
      "Уровень\tНазвание\tДни\tРоли\tНачало\n1\tЭтап\t\t\t\n2\tЗадача\t3\tдев\t2027-02-01",
      ["Этап", "  Задача"],
    ],
    ["a range without a header", "A\t2\tdev\n  B\t1\t", ["A", "  B"]],
  ])("a table: %s", (_name, text, expected) => {
    const rec = recogniseRows(text);
    expect(rec.form).toBe("table");
    expect(shape(text)).toEqual(expected);
  });

  it("reads each column's values and lists what it leaves out, with its line and why", () => {
    const text = [
      "\ufeffTitle;Days;Owner;Roles;Start;Note",
      'Build;2,5;Ann;"dev, qa";2027-01-04;"a; b ""c""',
      'second line"',
      "   ;3;;;;",
      "",
      "Ship;soon;;;next week;",
      "Big;100001;;;;",
    ].join("\r\n");
    const rec = recogniseTableFile(text);
    expect(rec.forest).toEqual([
      {
        title: "Build",
        guesstimateDays: 2.5,
        roles: ["dev", "qa"],
        placedAt: "2027-01-04",
        note: 'a; b "c"\r\nsecond line',
      },
      { title: "Ship" },
      { title: "Big" },
    ]);
    expect(rec.rows.map((r) => r.line)).toEqual([2, 6, 7]);
    expect(rec.ignored).toEqual([
      { line: 1, reason: "unknownColumn", text: "Owner" },
      { line: 4, reason: "noTitle", text: "3" },
      { line: 6, reason: "badDays", text: "soon" },
      { line: 6, reason: "badStart", text: "next week" },
      { line: 7, reason: "badDays", text: "100001" },
    ]);
  });

  it("a title that is only spaces, or a marker alone, is left out", () => {
    const rec = recogniseRows("- A\n-   \n   \n\u00a0\u00a0\n- B");
    expect(shape("- A\n-   \n- B")).toEqual(["A", "B"]);
    expect(rec.ignored).toEqual([{ line: 2, reason: "noTitle", text: "-" }]);
  });

  it("finds the rows that would sit deeper than the tiers allow where they go", () => {
    const rec = recogniseRows("A\n  B\n    C\nD");
    expect(rec.levels).toBe(3);
    expect(rowsTooDeep(rec, 3)).toEqual([]);
    expect(rowsTooDeep(rec, 2).map((r) => r.node.title)).toEqual(["C"]);
    expect(rowsTooDeep(rec, 1).map((r) => r.node.title)).toEqual(["B", "C"]);
    expect(rowsTooDeep(rec, null)).toEqual([]);
  });

  it("parses quoted fields per RFC 4180", () => {
    expect(parseDelimited('a,"b,c","d""e"\r\n"x\ny",,\n', ",")).toEqual([
      { line: 1, cells: ["a", "b,c", 'd"e'] },
      { line: 2, cells: ["x\ny", "", ""] },
    ]);
    expect(parseDelimited("last,row", ",")).toEqual([{ line: 1, cells: ["last", "row"] }]);
  });
});
