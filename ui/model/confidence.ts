// How sure a total is when some guesstimates carry a range.
//
// A leaf with a range (low ≤ likely ≤ high) is a PERT-Beta: a Beta
// distribution stretched over [low, high] whose mode is the likely value, with
// shape parameters α = 1 + 4(likely − low)/(high − low) and β = 1 + 4(high −
// likely)/(high − low). It keeps the three numbers people type, has its mean
// at (low + 4·likely + high)/6 and is bounded on both sides. A leaf without a
// range is exact; so is one with low = likely = high. Leaves are independent.
//
// A sum's first four cumulants are the sums of the leaves' cumulants, exactly.
// Its percentiles come from them by the Cornish–Fisher expansion (the normal
// quantile corrected for skewness and kurtosis), kept inside the sum's own
// bounds; a sum with only one ranged leaf is that leaf's Beta, shifted, and is
// read off the Beta itself. No sampling: the same plan gives the same figures.
//
// Like the plain rollups, only leaves count: a parent's own guesstimate and
// range play no part.

import { daysBetween, parseIsoDate, weekdayOf } from "./calendar";
import { TreeIndex } from "./tree";
import type { ClientNode, Milestone, Person } from "./types";

/** The figures of one total. */
export interface Confidence {
  /** Sum of the likely values: the plain rollup. */
  likely: number;
  /** Expected value of the sum. */
  mean: number;
  /** Days by which the sum ends with 50, 80 and 90 % chance. */
  p50: number;
  p80: number;
  p90: number;
  /** Ranged leaves in the total; 0 means every figure equals `likely`. */
  ranged: number;
}

/** A ranged leaf as a distribution. */
export interface LeafRange {
  low: number;
  likely: number;
  high: number;
  alpha: number;
  beta: number;
}

/** The range of a leaf, or null when it has none or a broken one. */
export function leafRange(node: ClientNode): LeafRange | null {
  const likely = node.guesstimateDays;
  const low = node.guesstimateLowDays;
  const high = node.guesstimateHighDays;
  if (likely === null || low == null || high == null) return null;
  if (!(low <= likely && likely <= high) || !Number.isFinite(low) || !Number.isFinite(high)) return null;
  const width = high - low;
  if (width === 0) return { low, likely, high, alpha: 1, beta: 1 };
  return { low, likely, high, alpha: 1 + (4 * (likely - low)) / width, beta: 1 + (4 * (high - likely)) / width };
}

/** Cumulants 1..4 of a ranged leaf, in days. */
function cumulants(r: LeafRange): [number, number, number, number] {
  const width = r.high - r.low;
  if (width === 0) return [r.likely, 0, 0, 0];
  const { alpha: a, beta: b } = r;
  const s = a + b;
  const mean = r.low + (width * a) / s;
  const variance = (a * b) / (s * s * (s + 1));
  const sd = Math.sqrt(variance);
  const skew = (2 * (b - a) * Math.sqrt(s + 1)) / ((s + 2) * Math.sqrt(a * b));
  const exKurt = (6 * ((a - b) * (a - b) * (s + 1) - a * b * (s + 2))) / (a * b * (s + 2) * (s + 3));
  const w2 = width * width;
  return [mean, variance * w2, skew * sd * sd * sd * w2 * width, exKurt * variance * variance * w2 * w2];
}

// --- the Beta distribution ------------------------------------------------

function logGamma(x: number): number {
  // Lanczos, g = 7, n = 9: about 15 digits for x > 0.
  const c = [
    0.9999999999998099, 676.5203681218851, -1259.1392167224028, 771.3234287776531, -176.6150291621406,
    12.507343278686905, -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7,
  ];
  if (x < 0.5) return Math.log(Math.PI / Math.sin(Math.PI * x)) - logGamma(1 - x);
  x -= 1;
  let sum = c[0];
  for (let i = 1; i < 9; i += 1) sum += c[i] / (x + i);
  const t = x + 7.5;
  return 0.5 * Math.log(2 * Math.PI) + (x + 0.5) * Math.log(t) - t + Math.log(sum);
}

/** The continued fraction of the incomplete Beta function (modified Lentz). */
function betaFraction(x: number, a: number, b: number): number {
  const tiny = 1e-300;
  let c = 1;
  let d = 1 - ((a + b) * x) / (a + 1);
  if (Math.abs(d) < tiny) d = tiny;
  d = 1 / d;
  let h = d;
  for (let m = 1; m <= 300; m += 1) {
    const m2 = 2 * m;
    let aa = (m * (b - m) * x) / ((a + m2 - 1) * (a + m2));
    d = 1 + aa * d;
    if (Math.abs(d) < tiny) d = tiny;
    c = 1 + aa / c;
    if (Math.abs(c) < tiny) c = tiny;
    d = 1 / d;
    h *= d * c;
    aa = (-(a + m) * (a + b + m) * x) / ((a + m2) * (a + m2 + 1));
    d = 1 + aa * d;
    if (Math.abs(d) < tiny) d = tiny;
    c = 1 + aa / c;
    if (Math.abs(c) < tiny) c = tiny;
    d = 1 / d;
    const step = d * c;
    h *= step;
    if (Math.abs(step - 1) < 1e-15) break;
  }
  return h;
}

/** log B(a, b). */
function logBeta(a: number, b: number): number {
  return logGamma(a) + logGamma(b) - logGamma(a + b);
}

/** P(X ≤ x) for X ~ Beta(a, b) on [0, 1]; `lnB` is log B(a, b). */
export function betaCdf(x: number, a: number, b: number, lnB: number = logBeta(a, b)): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const front = Math.exp(a * Math.log(x) + b * Math.log(1 - x) - lnB);
  return x < (a + 1) / (a + b + 2) ? (front * betaFraction(x, a, b)) / a : 1 - (front * betaFraction(1 - x, b, a)) / b;
}

/** P(D ≤ days) for a ranged leaf's days D. */
export function leafCdf(r: LeafRange, days: number): number {
  if (days < r.low) return 0;
  if (days >= r.high) return 1;
  return betaCdf((days - r.low) / (r.high - r.low), r.alpha, r.beta);
}

/**
 * The p-quantiles of a ranged leaf's days: Newton's steps on the Beta's
 * distribution function, kept inside a bracket that each step narrows, so a
 * step that would leave it bisects instead.
 */
function leafQuantiles(r: LeafRange, levels: readonly number[], start: readonly number[]): number[] {
  const width = r.high - r.low;
  if (width === 0) return levels.map(() => r.low);
  const { alpha: a, beta: b } = r;
  const lnB = logBeta(a, b);
  return levels.map((p, i) => {
    let lo = 0;
    let hi = 1;
    let x = Math.min(1 - 1e-9, Math.max(1e-9, (start[i] - r.low) / width));
    for (let step = 0; step < 40; step += 1) {
      const f = betaCdf(x, a, b, lnB) - p;
      if (f < 0) lo = x;
      else hi = x;
      const density = Math.exp((a - 1) * Math.log(x) + (b - 1) * Math.log(1 - x) - lnB);
      let next = x - f / density;
      if (!(next > lo && next < hi)) next = (lo + hi) / 2;
      if (Math.abs(next - x) < 1e-12) {
        x = next;
        break;
      }
      x = next;
    }
    return r.low + x * width;
  });
}

// z of the standard normal at 50, 80 and 90 %.
const Z = [0, 0.8416212335729143, 1.2815515655446004] as const;
const LEVELS = [0.5, 0.8, 0.9] as const;

/** Running sums over the leaves of one total. */
class Sum {
  likely = 0;
  low = 0;
  high = 0;
  k1 = 0;
  k2 = 0;
  k3 = 0;
  k4 = 0;
  ranged = 0;
  /** The one ranged leaf, while there is only one. */
  single: LeafRange | null = null;
  any = false;

  addLeaf(node: ClientNode): void {
    const likely = node.guesstimateDays;
    if (likely === null) return;
    this.any = true;
    this.likely += likely;
    const r = leafRange(node);
    if (r === null || r.high === r.low) {
      this.low += likely;
      this.high += likely;
      this.k1 += likely;
      return;
    }
    const [c1, c2, c3, c4] = cumulants(r);
    this.low += r.low;
    this.high += r.high;
    this.k1 += c1;
    this.k2 += c2;
    this.k3 += c3;
    this.k4 += c4;
    this.ranged += 1;
    this.single = this.ranged === 1 ? r : null;
  }

  addSum(o: Sum): void {
    if (!o.any) return;
    this.any = true;
    this.likely += o.likely;
    this.low += o.low;
    this.high += o.high;
    this.k1 += o.k1;
    this.k2 += o.k2;
    this.k3 += o.k3;
    this.k4 += o.k4;
    const ranged = this.ranged + o.ranged;
    this.single = ranged === 1 ? (this.single ?? o.single) : null;
    this.ranged = ranged;
  }

  result(): Confidence | null {
    if (!this.any) return null;
    const { likely, k1: mean, ranged } = this;
    if (ranged === 0 || this.k2 === 0) return { likely, mean, p50: likely, p80: likely, p90: likely, ranged };
    let q = [0, 0, 0];
    const sd = Math.sqrt(this.k2);
    const g1 = this.k3 / (sd * sd * sd);
    const g2 = this.k4 / (this.k2 * this.k2);
    for (let i = 0; i < 3; i += 1) {
      const z = Z[i];
      const w = z + ((z * z - 1) * g1) / 6 + ((z * z * z - 3 * z) * g2) / 24 - ((2 * z * z * z - 5 * z) * g1 * g1) / 36;
      q[i] = Math.min(this.high, Math.max(this.low, mean + sd * w));
    }
    if (this.single) {
      // The rest is exact: the one leaf's Beta, shifted; the expansion is where the search starts.
      const shift = mean - cumulants(this.single)[0];
      q = leafQuantiles(
        this.single,
        LEVELS,
        q.map((v) => v - shift),
      ).map((v) => v + shift);
    }
    // Percentiles never run backwards, even where the expansion would.
    q[1] = Math.max(q[1], q[0]);
    q[2] = Math.max(q[2], q[1]);
    return { likely, mean, p50: q[0], p80: q[1], p90: q[2], ranged };
  }
}

/**
 * The figures of every node's subtree (a leaf's own guesstimate and range) and
 * of the whole plan under the key null. A node whose subtree holds no
 * guesstimate maps to null. Parent links that form a cycle count each node once.
 */
export function confidenceRollups(
  nodes: readonly ClientNode[],
  index: TreeIndex = new TreeIndex(nodes),
): Map<number | null, Confidence | null> {
  const { childStart, childList } = index;
  const n = nodes.length;
  const sums: Sum[] = new Array<Sum>(n + 1);
  const state = new Uint8Array(n + 1);
  const stack = new Int32Array(n + 1);
  const next = new Int32Array(n + 1);
  // The plan's total is position n, whose children are the top-level nodes;
  // nodes outside it (a missing parent, a cycle) are walked afterwards.
  const roots = [n];
  for (let i = 0; i < n; i += 1) roots.push(i);
  for (const root of roots) {
    if (state[root] !== 0) continue;
    let height = 0;
    state[root] = 1;
    sums[root] = new Sum();
    next[root] = childStart[root];
    stack[height++] = root;
    while (height > 0) {
      const i = stack[height - 1];
      if (next[i] < childStart[i + 1]) {
        const c = childList[next[i]++];
        if (state[c] === 2) sums[i].addSum(sums[c]);
        else if (state[c] === 0) {
          state[c] = 1;
          sums[c] = new Sum();
          if (childStart[c] === childStart[c + 1]) {
            sums[c].addLeaf(nodes[c]);
            state[c] = 2;
            sums[i].addSum(sums[c]);
          } else {
            next[c] = childStart[c];
            stack[height++] = c;
          }
        }
        continue;
      }
      height -= 1;
      state[i] = 2;
      if (i < n && childStart[i] === childStart[i + 1]) sums[i].addLeaf(nodes[i]);
      if (height > 0) sums[stack[height - 1]].addSum(sums[i]);
    }
  }
  const result = new Map<number | null, Confidence | null>();
  for (let i = 0; i < n; i += 1) {
    const id = nodes[i].id;
    if (index.positionOf(id) === i) result.set(id, sums[i].result());
  }
  result.set(null, sums[n].result());
  return result;
}

/** The figures per role: a leaf counts in full under each of its roles. */
export function roleConfidence(
  nodes: readonly ClientNode[],
  index: TreeIndex = new TreeIndex(nodes),
): Map<string, Confidence> {
  const sums = new Map<string, Sum>();
  nodes.forEach((node, i) => {
    if (node.guesstimateDays === null || index.childCount[i] > 0 || index.hasChildren(node.id)) return;
    for (const role of new Set(node.roles)) {
      let sum = sums.get(role);
      if (!sum) sums.set(role, (sum = new Sum()));
      sum.addLeaf(node);
    }
  });
  return finish(sums);
}

/** The figures per person id: a leaf counts once for each person holding one of its roles. */
export function personConfidence(
  nodes: readonly ClientNode[],
  people: readonly Person[],
  index: TreeIndex = new TreeIndex(nodes),
): Map<number, Confidence> {
  const sums = new Map<number, Sum>();
  nodes.forEach((node, i) => {
    if (node.guesstimateDays === null || index.childCount[i] > 0 || index.hasChildren(node.id)) return;
    for (const person of people) {
      if (!person.roles.some((role) => node.roles.includes(role))) continue;
      let sum = sums.get(person.id);
      if (!sum) sums.set(person.id, (sum = new Sum()));
      sum.addLeaf(node);
    }
  });
  return finish(sums);
}

function finish<K>(sums: Map<K, Sum>): Map<K, Confidence> {
  const out = new Map<K, Confidence>();
  for (const [key, sum] of sums) out.set(key, sum.result() as Confidence);
  return out;
}

// --- milestones -------------------------------------------------------------

/** Work days from `start` to `end`, both included; every day without the weekend rule. */
function workDaysThrough(start: number, end: number, respectWeekends: boolean): number {
  const days = daysBetween(start, end) + 1;
  if (days <= 0 || !respectWeekends) return Math.max(0, days);
  const weeks = Math.floor(days / 7);
  let count = weeks * 5;
  const first = weekdayOf(start);
  for (let k = 0; k < days - weeks * 7; k += 1) {
    const weekday = (first + k) % 7;
    if (weekday !== 0 && weekday !== 6) count += 1;
  }
  return count;
}

/**
 * Each milestone's chance that every leaf placed before its date ends by that
 * date, each leaf's span stretching with its own days (the timeline's rule: a
 * leaf of d days spans ⌈d⌉ work days, at least one). Leaves are independent,
 * so the chance is the product of the leaves' own. A milestone with no leaf
 * placed before it, or an unreadable date, maps to null.
 */
export function milestoneOnTime(
  nodes: readonly ClientNode[],
  milestones: readonly Milestone[],
  respectWeekends: boolean,
  index: TreeIndex = new TreeIndex(nodes),
): Map<number, number | null> {
  const leaves: { start: number; node: ClientNode; range: LeafRange | null }[] = [];
  nodes.forEach((node, i) => {
    if (node.placedAt === null || index.childCount[i] > 0 || index.hasChildren(node.id)) return;
    const start = parseIsoDate(node.placedAt);
    if (!Number.isNaN(start)) leaves.push({ start, node, range: leafRange(node) });
  });
  const out = new Map<number, number | null>();
  for (const milestone of milestones) {
    const date = parseIsoDate(milestone.date);
    let chance = 1;
    let counted = 0;
    if (!Number.isNaN(date)) {
      for (const { start, node, range } of leaves) {
        if (start >= date) continue;
        counted += 1;
        // The most work days that still end on or before the milestone's day.
        const room = workDaysThrough(start, date, respectWeekends);
        if (room < 1) chance = 0;
        else if (range !== null) chance *= leafCdf(range, room);
        else if (Math.max(1, Math.ceil(node.guesstimateDays ?? 1)) > room) chance = 0;
        if (chance === 0) break;
      }
    }
    out.set(milestone.id, counted === 0 ? null : chance);
  }
  return out;
}
