// The printable outline built the plain way: sums kept in maps by position and
// filled by one post-order walk per root, lookups by id. The yardstick for the
// typed-array walk of buildPrintDocument.

import { confidenceRollups, leafRange, type Confidence } from "../../../model/confidence";
import {
  milestonesByDate,
  milestoneStages,
  isInStage,
  whoRoles,
  type PrintDays,
  type PrintDocument,
  type PrintRow,
} from "../../../model/print";
import { holdsRange, NO_CONFIDENCE, shownP80, type ConfidenceRollups } from "../../../model/ranges";
import { computeRollups, depthOf, TreeIndex } from "../../../model/tree";
import type { ClientNode, Milestone, Person, PrintSettings } from "../../../model/types";

/** What the walk knows of a subtree: matching tasks, their days, and all days. */
interface Subtree {
  matches: boolean;
  shown: number;
  full: number;
  undated: number;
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
  const rollups = computeRollups(nodes, index);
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

  // Post-order sums over the subtrees under the roots; a node is visited once.
  const subtrees = new Map<number, Subtree>();
  const summarise = (root: number): Subtree => {
    const stack: [number, number][] = [[root, 0]];
    const visiting = new Set<number>([root]);
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      const [p, k] = frame;
      const children = childrenAt(p);
      if (k < children.length) {
        frame[1] += 1;
        const c = children[k];
        if (!subtrees.has(c) && !visiting.has(c)) {
          visiting.add(c);
          stack.push([c, 0]);
        }
        continue;
      }
      stack.pop();
      const node = nodes[p];
      let sum: Subtree;
      if (children.length === 0) {
        const days = node.guesstimateDays ?? 0;
        const matches = matchesTask(node);
        sum = { matches, shown: matches ? days : 0, full: days, undated: node.placedAt === null ? 1 : 0 };
      } else {
        sum = { matches: false, shown: 0, full: 0, undated: 0 };
        for (const c of children) {
          const child = subtrees.get(c);
          if (child === undefined) continue;
          sum.matches ||= child.matches;
          sum.shown += child.shown;
          sum.full += child.full;
          sum.undated += child.undated;
        }
      }
      subtrees.set(p, sum);
    }
    return subtrees.get(root) as Subtree;
  };

  const roots = partPosition >= 0 ? Int32Array.of(partPosition) : childrenAt(top);
  const offset = part === null ? 0 : depthOf(nodes, part.id);
  const total: PrintDays = { shown: 0, full: 0 };
  let undated = 0;
  for (const r of roots) {
    const sum = summarise(r);
    total.full += sum.full;
    total.shown += sum.shown;
    undated += sum.undated;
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
    const value = (leaf ? node.guesstimateDays : rollups.get(node.id)) ?? 0;
    if (value === 0) return null;
    const days: PrintDays = { shown: filtered ? (subtrees.get(p)?.shown ?? 0) : value, full: value };
    if (settings.days !== "ranges") return days;
    if (!leaf) return withP80(days, sure.get(node.id));
    const range = leafRange(node);
    return range === null || range.low === range.high ? days : { ...days, range: { low: range.low, high: range.high } };
  };

  const rows: PrintRow[] = [];
  const leavesOnly = settings.rows === "leaves";
  const walk = (p: number, level: number, trail: string[], seen: Set<number>): void => {
    if (seen.has(p)) return;
    seen.add(p);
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
      for (const c of childrenAt(p)) walk(c, level + 1, below, seen);
      return;
    }
    if (filtered && !(subtrees.get(p)?.matches ?? false)) return;
    rows.push({ node, depth: level, tierDepth: offset + level, isLeaf: leaf, trail: [], days: daysOf(p, leaf) });
    for (const c of childrenAt(p)) walk(c, level + 1, trail, seen);
  };
  const seen = new Set<number>();
  for (const r of roots) walk(r, 0, [], seen);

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
