// What the print view shows beside the document: the entries of its filter
// drop-downs, the parts of the meta line, a row's tier marker and the indent of
// a note line. Plain functions of the plan lists and the settings.

import type { PrintDays, PrintDocument, PrintRow } from "../../model/print";
import { daysText, plainNumber, type Translate } from "../../model/text";
import { collectRoles, flattenTree, tierAt, tierShortCode } from "../../model/tree";
import type { ClientNode, Person, PrintSettings, Tier } from "../../model/types";

export interface PartOption {
  id: number;
  label: string;
}

/** Titles from the top-level ancestor down to each node, joined by " › ", built once per list. */
function pathLabels(nodes: readonly ClientNode[]): (node: ClientNode) => string {
  const byId = new Map<number, ClientNode>();
  for (let i = nodes.length - 1; i >= 0; i -= 1) byId.set(nodes[i].id, nodes[i]);
  const labels = new Map<number, string>();
  return (start) => {
    // Climb to the first node with a known label (or the top), then label on the way down.
    const chain: ClientNode[] = [];
    const seen = new Set<number>();
    let current: ClientNode | undefined = start;
    while (current && !labels.has(current.id) && !seen.has(current.id)) {
      seen.add(current.id);
      chain.push(current);
      current = current.parentId === null ? undefined : byId.get(current.parentId);
    }
    let prefix = current && labels.has(current.id) ? (labels.get(current.id) as string) : null;
    for (let i = chain.length - 1; i >= 0; i -= 1) {
      prefix = prefix === null ? chain[i].title : `${prefix} › ${chain[i].title}`;
      labels.set(chain[i].id, prefix);
    }
    return labels.get(start.id) as string;
  };
}

/**
 * One entry per node that has children, in tree order (as the tree lists them
 * fully expanded), labelled with its title path. Parents the tree cannot reach
 * follow in list order.
 */
export function partOptions(nodes: readonly ClientNode[]): PartOption[] {
  const index = new PartIndex(nodes);
  return index.ids.map((id, i) => ({ id, label: index.label(i) }));
}

/**
 * The label partOptions gives the node `id`, without building the others;
 * null when the node is gone or has no children (it is no part then).
 */
export function partLabel(nodes: readonly ClientNode[], id: number): string | null {
  if (!nodes.some((n) => n.parentId === id)) return null;
  const node = nodes.find((n) => n.id === id);
  return node === undefined ? null : pathLabels(nodes)(node);
}

// A heading line: up to three spaces, one to six "#", then white space or the line's end.
const HEADING_LINE = /^ {0,3}(#{1,6})(?:[ \t]|$)/;

/**
 * The plan note as printed under the heading: without its first heading when
 * that is the level-1 heading the title is taken from, since the sheet's
 * heading already shows it.
 */
export function noteWithoutTitle(note: string, title: string | null): string {
  if (title === null) return note;
  const lines = note.split(/(?<=\r\n|\r(?!\n)|\n)/);
  let fence: string | null = null;
  for (let k = 0; k < lines.length; k += 1) {
    const line = lines[k].replace(/[\r\n]+$/, "");
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (marker !== null) {
      if (fence === null) fence = marker[1][0];
      else if (marker[1][0] === fence) fence = null;
      continue;
    }
    if (fence !== null) continue;
    const heading = HEADING_LINE.exec(line);
    if (heading === null) continue;
    // The title's own rule: "#", one white-space character, the text.
    if (!(line.startsWith("#") && /^\s$/.test(line.charAt(1)) && line.slice(2).trim() === title)) return note;
    return [...lines.slice(0, k), ...lines.slice(k + 1)].join("");
  }
  return note;
}

export interface WhoOptions {
  /** Every role on any node, once each, in code-unit order. */
  roles: string[];
  /** Every person's name, in people order. */
  people: string[];
}

export function whoOptions(nodes: readonly ClientNode[], people: readonly Person[]): WhoOptions {
  return { roles: collectRoles(nodes), people: people.map((person) => person.name) };
}

/** A labelled piece of the meta line under the heading. */
export interface MetaFilter {
  /** Catalog key of the label. */
  key: "print.part" | "print.stage" | "print.who";
  value: string;
}

/**
 * The filters the meta line names: the part (while it still has children), the
 * stage, and the who value without its prefix (while it filters).
 */
/** The filters of the meta line; `part` is the chosen part's entry in the Part drop-down, if it has one. */
export function metaFilters(doc: PrintDocument, settings: PrintSettings, part: PartOption | null): MetaFilter[] {
  const filters: MetaFilter[] = [];
  if (doc.part !== null && part !== null && part.id === doc.part.id)
    filters.push({ key: "print.part", value: part.label });
  if (doc.stage !== null) filters.push({ key: "print.stage", value: doc.stage.label });
  if (doc.whoRoles !== null && settings.who !== null) filters.push({ key: "print.who", value: settings.who.slice(2) });
  return filters;
}

/** The tier marker of a row: "[E]", the tier's name, or "" (tier off, no tier, no code). */
export function tierMarker(tiers: readonly Tier[], tierDepth: number, mode: string): string {
  if (mode === "off") return "";
  const tier = tierAt(tiers, tierDepth);
  if (tier === null) return "";
  if (mode === "code") {
    const code = tierShortCode(tier);
    return code === "" ? "" : `[${code}]`;
  }
  return tier.name.trim();
}

/** Left indent of a task's note line, in rem, so that it starts under the title. */
export function noteIndentRem(row: PrintRow, settings: PrintSettings): number {
  const base = settings.ticks ? 2.1 : 1.1;
  return settings.layout === "indent" ? base + 1.43 * row.depth : base;
}

/**
 * How sure a days figure is, as the sheet adds it: a ranged task's ends
 * ("5–13d"), a parent's or the total's 80th percentile ("80 % ≤ 51d"), or "".
 */
export function sureText(days: PrintDays, t: Translate): string {
  if (days.range) return `${plainNumber(days.range.low)}–${daysText(days.range.high, t)}`;
  if (days.p80 !== undefined) return t("print.p80", { n: plainNumber(days.p80) });
  return "";
}

/**
 * The parts the Part picker lists, in partOptions order, without their labels:
 * a part's title path is put together only when its row is shown.
 */
export class PartIndex {
  readonly ids: number[] = [];
  private readonly nodes: ClientNode[] = [];
  /** Position of each part's parent part; -1 for a top-level one or a missing parent. */
  private readonly parentAt: Int32Array;
  private lowered: string[] | null = null;

  constructor(nodes: readonly ClientNode[]) {
    const parents = new Set<number>();
    for (const node of nodes) if (node.parentId !== null) parents.add(node.parentId);
    const add = (node: ClientNode): void => {
      if (!parents.delete(node.id)) return;
      this.ids.push(node.id);
      this.nodes.push(node);
    };
    for (const { node } of flattenTree(nodes, new Set())) add(node);
    for (const node of nodes) add(node);
    const at = new Map<number, number>();
    this.ids.forEach((id, i) => at.set(id, i));
    this.parentAt = new Int32Array(this.ids.length);
    this.nodes.forEach((node, i) => (this.parentAt[i] = node.parentId === null ? -1 : (at.get(node.parentId) ?? -1)));
  }

  get size(): number {
    return this.ids.length;
  }

  title(i: number): string {
    return this.nodes[i].title;
  }

  /** The titles of the part's ancestors, from the top-level one down. */
  ancestors(i: number): string[] {
    const titles: string[] = [];
    const seen = new Set<number>([i]);
    for (let p = this.parentAt[i]; p >= 0 && !seen.has(p); p = this.parentAt[p]) {
      seen.add(p);
      titles.push(this.nodes[p].title);
    }
    return titles.reverse();
  }

  /** The entry's label as partOptions gives it: the whole title path. */
  label(i: number): string {
    return [...this.ancestors(i), this.nodes[i].title].join(" › ");
  }

  /**
   * Positions of the parts that match `query`: every word of it (case aside)
   * is found in the part's title or in one of its ancestors' titles. An empty
   * query matches every part.
   */
  filter(query: string): number[] {
    const words = query
      .toLocaleLowerCase()
      .split(/\s+/)
      .filter((w) => w !== "");
    const all = Array.from(this.ids, (_, i) => i);
    if (words.length === 0) return all;
    this.lowered ??= this.nodes.map((node) => node.title.toLocaleLowerCase());
    const lowered = this.lowered;
    let kept = all;
    for (const word of words) {
      // 1 found on the way up, 0 not, -1 not yet known.
      const found = new Int8Array(this.ids.length).fill(-1);
      const reaches = (start: number): boolean => {
        const chain: number[] = [];
        let p = start;
        while (p >= 0 && found[p] === -1) {
          found[p] = lowered[p].includes(word) ? 1 : -2; // -2: on the chain, open
          if (found[p] === 1) break;
          chain.push(p);
          p = this.parentAt[p];
        }
        const result = p >= 0 && found[p] === 1;
        for (const c of chain) found[c] = result ? 1 : 0;
        return result;
      };
      kept = kept.filter(reaches);
    }
    return kept;
  }
}

/** A title path shortened for a narrow line: the first and the last two titles around "…". */
export function compactPath(titles: readonly string[]): string {
  const shown = titles.length > 3 ? [titles[0], "…", ...titles.slice(-2)] : titles;
  return shown.join(" › ");
}
