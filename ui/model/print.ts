// The printable outline of the plan: the print options as the view reads them,
// the stages between milestones, the "who" filter, and the document itself
// (rows, milestones, totals) built from the plan lists and the options.
//
// A task is a leaf: a node without children. Every function is pure and builds
// its lookups once per call.

import { confidenceRollups, leafRange, type Confidence } from "./confidence";
import { holdsRange, NO_CONFIDENCE, shownP80, type ConfidenceRollups } from "./ranges";
import { depthOf, rollupsByPosition, TreeIndex } from "./tree";
import type { ClientNode, Milestone, Person, PrintSettings } from "./types";

/** The allowed strings of the five choice keys; the first is not always the default. */
export const PRINT_CHOICES = {
  rows: ["all", "leaves"],
  layout: ["indent", "flat"],
  density: ["normal", "compact", "tight"],
  tier: ["off", "code", "full"],
  days: ["none", "leaves", "rollup", "ranges"],
} as const satisfies Partial<Record<keyof PrintSettings, readonly string[]>>;

export type PrintChoiceKey = keyof typeof PRINT_CHOICES;

/** What the view prints with when the stored record says nothing usable. */
export const DEFAULT_PRINT_SETTINGS: Readonly<PrintSettings> = Object.freeze({
  rows: "all",
  layout: "indent",
  density: "normal",
  tier: "code",
  days: "rollup",
  page_per_phase: false,
  roles: true,
  dates: true,
  notes: true,
  ticks: false,
  milestones: true,
  plan_note: true,
  part: null,
  stage: null,
  who: null,
});

/**
 * The defaults overlaid with every key of the stored record; a choice key whose
 * value is not one of its allowed strings gets its default back. The other keys
 * are taken as stored.
 */
export function normalizePrintSettings(stored: Partial<PrintSettings> | null | undefined): PrintSettings {
  const settings: PrintSettings = { ...DEFAULT_PRINT_SETTINGS, ...(stored ?? {}) };
  for (const key of Object.keys(PRINT_CHOICES) as PrintChoiceKey[]) {
    const allowed: readonly string[] = PRINT_CHOICES[key];
    if (!allowed.includes(settings[key])) settings[key] = DEFAULT_PRINT_SETTINGS[key];
  }
  return settings;
}

/** The span of days after one milestone up to and including the next. */
export interface Stage {
  /** The closing milestone's id; the negated last milestone's id for the open-ended stage. */
  id: number;
  /** Exclusive lower bound, or null for the first stage. */
  from: string | null;
  /** Inclusive upper bound, or null for the open-ended stage. */
  to: string | null;
  label: string;
}

/** Milestones sorted by date (as text); equal dates keep list order. */
export function milestonesByDate(milestones: readonly Milestone[]): Milestone[] {
  return [...milestones].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** One stage up to each milestone in date order, and one open-ended stage after the last. */
export function milestoneStages(milestones: readonly Milestone[]): Stage[] {
  const sorted = milestonesByDate(milestones);
  if (sorted.length === 0) return [];
  const stages: Stage[] = sorted.map((milestone, i) => {
    const previous = i > 0 ? sorted[i - 1] : null;
    return {
      id: milestone.id,
      from: previous?.date ?? null,
      to: milestone.date,
      label: `${previous?.title ?? ""} → ${milestone.title}`.trim(),
    };
  });
  const last = sorted[sorted.length - 1];
  stages.push({ id: -last.id, from: last.date, to: null, label: `${last.title} → …` });
  return stages;
}

/** Whether the node is placed and its start day falls within the stage. */
export function isInStage(node: ClientNode, stage: Stage): boolean {
  const start = node.placedAt;
  if (start === null) return false;
  return (stage.from === null || start > stage.from) && (stage.to === null || start <= stage.to);
}

/**
 * The roles the "who" filter asks for: null (no filter) for null or an unknown
 * form; one role for "r:" + role; the roles of the first person so named for
 * "p:" + name ([] when nobody has that name).
 */
export function whoRoles(who: string | null, people: readonly Person[]): string[] | null {
  if (who === null) return null;
  if (who.startsWith("r:")) return [who.slice(2)];
  if (who.startsWith("p:")) {
    const name = who.slice(2);
    return [...(people.find((person) => person.name === name)?.roles ?? [])];
  }
  return null;
}

/**
 * A days figure: what the filter lets through, and the unfiltered value. With
 * days "ranges", also a ranged task's two ends, or the 80th percentile of what
 * is shown for a parent (or the total) that holds a range.
 */
export interface PrintDays {
  shown: number;
  full: number;
  range?: { low: number; high: number };
  p80?: number;
}

export interface PrintRow {
  node: ClientNode;
  /** Indentation level; 0 at the top of the printout. */
  depth: number;
  /** Depth in the whole plan, which picks the tier and the stripe colour. */
  tierDepth: number;
  isLeaf: boolean;
  /** Titles of the printed ancestors (tasks-only listing; empty otherwise). */
  trail: string[];
  days: PrintDays | null;
}

export interface PrintDocument {
  rows: PrintRow[];
  /** Sorted by date when the milestone list is on; empty otherwise. */
  milestones: Milestone[];
  total: PrintDays;
  /** Tasks left out for having no start day (stage filter only). */
  undatedOmitted: number;
  /** Whether a who or stage filter is in force. */
  filtered: boolean;
  /** The chosen part when it still exists. */
  part: ClientNode | null;
  /** The chosen stage when it still exists. */
  stage: Stage | null;
  /** The roles of the who filter; null without one. */
  whoRoles: string[] | null;
}

/**
 * The outline to print, from the plan lists and settings as
 * `normalizePrintSettings` gives them.
 */
export function buildPrintDocument(
  nodes: readonly ClientNode[],
  milestones: readonly Milestone[],
  people: readonly Person[],
  settings: PrintSettings,
): PrintDocument {
  const index = new TreeIndex(nodes);
  const { sum: rollupSum, none: rollupNone } = rollupsByPosition(nodes, index);
  const roles = whoRoles(settings.who, people);
  const wanted = roles === null ? null : new Set(roles);
  const stage =
    settings.stage === null ? null : (milestoneStages(milestones).find((s) => s.id === settings.stage) ?? null);
  const partPosition = settings.part === null ? -1 : index.positionOf(settings.part);
  const part = partPosition >= 0 ? nodes[partPosition] : null;
  const filtered = wanted !== null || stage !== null;

  const { childStart, childList } = index;
  const top = nodes.length;
  const childrenAt = (p: number): Int32Array => childList.subarray(childStart[p], childStart[p + 1]);
  const isLeafAt = (p: number): boolean => childStart[p] === childStart[p + 1];
  const matchesTask = (node: ClientNode): boolean =>
    (wanted === null || node.roles.some((role) => wanted.has(role))) && (stage === null || isInStage(node, stage));

  // Post-order sums over the subtrees under the roots, by list position; a
  // node is visited once, and a child met again on its own way up is skipped.
  const n = nodes.length;
  const state = new Uint8Array(n); // 0 not yet, 1 being summed, 2 done
  const matchesAt = new Uint8Array(n);
  const shownAt = new Float64Array(n);
  const fullAt = new Float64Array(n);
  const undatedAt = new Float64Array(n);
  const stack = new Int32Array(n);
  const nextChild = new Int32Array(n);
  const summarise = (root: number): void => {
    if (state[root] !== 0) return;
    let height = 0;
    state[root] = 1;
    stack[height++] = root;
    nextChild[root] = childStart[root];
    while (height > 0) {
      const p = stack[height - 1];
      if (nextChild[p] < childStart[p + 1]) {
        const c = childList[nextChild[p]++];
        if (state[c] === 0) {
          state[c] = 1;
          nextChild[c] = childStart[c];
          stack[height++] = c;
        }
        continue;
      }
      height -= 1;
      if (childStart[p] === childStart[p + 1]) {
        const node = nodes[p];
        const days = node.guesstimateDays ?? 0;
        const matches = matchesTask(node);
        matchesAt[p] = matches ? 1 : 0;
        shownAt[p] = matches ? days : 0;
        fullAt[p] = days;
        undatedAt[p] = node.placedAt === null ? 1 : 0;
      } else {
        let matches = 0;
        let shown = 0;
        let full = 0;
        let undatedSum = 0;
        for (let k = childStart[p]; k < childStart[p + 1]; k += 1) {
          const c = childList[k];
          if (state[c] !== 2) continue;
          matches |= matchesAt[c];
          shown += shownAt[c];
          full += fullAt[c];
          undatedSum += undatedAt[c];
        }
        matchesAt[p] = matches;
        shownAt[p] = shown;
        fullAt[p] = full;
        undatedAt[p] = undatedSum;
      }
      state[p] = 2;
    }
  };

  const roots = partPosition >= 0 ? Int32Array.of(partPosition) : childrenAt(top);
  const offset = part === null ? 0 : depthOf(nodes, part.id);
  const total: PrintDays = { shown: 0, full: 0 };
  let undated = 0;
  for (const r of roots) {
    summarise(r);
    total.full += fullAt[r];
    total.shown += shownAt[r];
    undated += undatedAt[r];
  }
  if (!filtered) total.shown = total.full;

  // How sure the shown figures are: over the matching tasks alone when a
  // filter is in force, as the shown figures are.
  let sure: ConfidenceRollups = NO_CONFIDENCE;
  if (settings.days === "ranges" && holdsRange(nodes)) {
    const counted = filtered
      ? nodes.map((node, p) => (isLeafAt(p) && !matchesTask(node) ? { ...node, guesstimateDays: null } : node))
      : nodes;
    sure = confidenceRollups(counted, index);
  }
  const withP80 = (days: PrintDays, figures: Confidence | null | undefined): PrintDays => {
    const p80 = shownP80(figures);
    return p80 === null ? days : { ...days, p80 };
  };

  const daysOf = (p: number, leaf: boolean): PrintDays | null => {
    if (settings.days === "none" || (settings.days === "leaves" && !leaf)) return null;
    const node = nodes[p];
    // Children hang under the position an id is looked up at, so a parent's rollup is its own.
    const value = leaf ? (node.guesstimateDays ?? 0) : rollupNone[p] ? 0 : rollupSum[p];
    if (value === 0) return null;
    const days: PrintDays = { shown: filtered ? (state[p] === 2 ? shownAt[p] : 0) : value, full: value };
    if (settings.days !== "ranges") return days;
    if (!leaf) return withP80(days, sure.get(node.id));
    const range = leafRange(node);
    return range === null || range.low === range.high ? days : { ...days, range: { low: range.low, high: range.high } };
  };

  const rows: PrintRow[] = [];
  const leavesOnly = settings.rows === "leaves";
  const seen = new Uint8Array(n);
  const walk = (p: number, level: number, trail: string[]): void => {
    if (seen[p] !== 0) return;
    seen[p] = 1;
    const node = nodes[p];
    const leaf = isLeafAt(p);
    if (leavesOnly) {
      if (leaf) {
        if (!filtered || matchesTask(node)) {
          rows.push({ node, depth: 0, tierDepth: offset + trail.length, isLeaf: true, trail, days: daysOf(p, true) });
        }
        return;
      }
      const below = [...trail, node.title];
      for (let k = childStart[p]; k < childStart[p + 1]; k += 1) walk(childList[k], level + 1, below);
      return;
    }
    if (filtered && !(state[p] === 2 && matchesAt[p] === 1)) return;
    rows.push({ node, depth: level, tierDepth: offset + level, isLeaf: leaf, trail: [], days: daysOf(p, leaf) });
    for (let k = childStart[p]; k < childStart[p + 1]; k += 1) walk(childList[k], level + 1, trail);
  };
  for (const r of roots) walk(r, 0, []);

  return {
    rows,
    milestones: settings.milestones ? milestonesByDate(milestones) : [],
    total: withP80(total, sure.get(part === null ? null : part.id)),
    undatedOmitted: stage === null ? 0 : undated,
    filtered,
    part,
    stage,
    whoRoles: roles,
  };
}

/**
 * buildPrintDocument kept for the last lists and settings it was asked for:
 * the lists are the workspace's own, replaced (never changed in place) when
 * the plan changes, so the same lists and settings give the same document and
 * opening the view again, with nothing changed, builds nothing.
 */
export class PrintDocumentCache {
  private last: {
    nodes: readonly ClientNode[];
    milestones: readonly Milestone[];
    people: readonly Person[];
    key: string;
    doc: PrintDocument;
  } | null = null;

  get(
    nodes: readonly ClientNode[],
    milestones: readonly Milestone[],
    people: readonly Person[],
    settings: PrintSettings,
  ): PrintDocument {
    const key = settingsKey(settings);
    const last = this.last;
    if (
      last !== null &&
      last.nodes === nodes &&
      last.milestones === milestones &&
      last.people === people &&
      last.key === key
    )
      return last.doc;
    const doc = buildPrintDocument(nodes, milestones, people, settings);
    this.last = { nodes, milestones, people, key, doc };
    return doc;
  }
}

/** The settings as one string: every key, in a fixed order, with its value. */
function settingsKey(settings: PrintSettings): string {
  return JSON.stringify(Object.keys(DEFAULT_PRINT_SETTINGS).map((key) => settings[key as keyof PrintSettings]));
}
