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
 * The p-quantiles of a ranged leaf's days: Halley's steps on the Beta's
 * distribution function, kept inside a bracket that each step narrows, so a
 * step that would leave it bisects instead.
 */
function leafQuantiles(r: LeafRange, levels: readonly number[], start: readonly number[]): number[] {
  const width = r.high - r.low;
  if (width === 0) return levels.map(() => r.low);
  const { alpha: a, beta: b } = r;
  const lnB = logBeta(a, b);
  // The levels rise, so each quantile is above the one before.
  let lo = 0;
  return levels.map((p, i) => {
    let hi = 1;
    let x = Math.min(1 - 1e-9, Math.max(1e-9, (start[i] - r.low) / width));
    for (let step = 0; step < 40; step += 1) {
      const f = betaCdf(x, a, b, lnB) - p;
      if (Math.abs(f) < 1e-12) break;
      if (f < 0) lo = Math.max(lo, x);
      else hi = x;
      // Halley's step: the density's slope as well as its height.
      const density = Math.exp((a - 1) * Math.log(x) + (b - 1) * Math.log(1 - x) - lnB);
      const slope = density * ((a - 1) / x - (b - 1) / (1 - x));
      let next = x - (2 * f * density) / (2 * density * density - f * slope);
      if (!(next > lo && next < hi)) next = (lo + hi) / 2;
      if (Math.abs(next - x) < 1e-10) {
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

/**
 * The ranged leaves a total keeps by name: those of the largest variance. A
 * total with at most this many is convolved exactly; one with more, where the
 * largest leaf still weighs much, convolves these and takes the rest as normal.
 */
const KEPT = 8;
/** Above this share of the total variance for its largest leaf, a many-leaf total is convolved too. */
const DOMINANT_SHARE = 1 / KEPT;
/** Lattice cells across the span of a convolved total. */
const CELLS = 64;

/** A leaf's part in a total, worked out once however many totals it counts in. */
interface LeafFigures {
  likely: number;
  low: number;
  high: number;
  /** Cumulants 1..4 of the leaf's days. */
  k1: number;
  k2: number;
  k3: number;
  k4: number;
  /** The leaf as a distribution; null when its days are exact. */
  range: LeafRange | null;
  /** The leaf's own percentiles, once asked for. */
  quantiles: number[] | null;
}

/** A ranged leaf, as a total keeps it. */
type Kept = LeafFigures & { range: LeafRange };
const NONE_KEPT: readonly Kept[] = [];

/** A leaf's figures, or null when it has no guesstimate. */
function leafFigures(node: ClientNode): LeafFigures | null {
  const likely = node.guesstimateDays;
  if (likely === null) return null;
  const r = leafRange(node);
  if (r === null || r.high === r.low)
    return { likely, low: likely, high: likely, k1: likely, k2: 0, k3: 0, k4: 0, range: null, quantiles: null };
  const [k1, k2, k3, k4] = cumulants(r);
  return { likely, low: r.low, high: r.high, k1, k2, k3, k4, range: r, quantiles: null };
}

/** The percentiles by the Cornish–Fisher expansion, kept inside the sum's bounds [low, high]. */
function expansion(k1: number, k2: number, k3: number, k4: number, low: number, high: number): number[] {
  const sd = Math.sqrt(k2);
  const g1 = k3 / (sd * sd * sd);
  const g2 = k4 / (k2 * k2);
  return Z.map((z) => {
    const w = z + ((z * z - 1) * g1) / 6 + ((z * z * z - 3 * z) * g2) / 24 - ((2 * z * z * z - 5 * z) * g1 * g1) / 36;
    return Math.min(high, Math.max(low, k1 + sd * w));
  });
}

/** A ranged leaf's own percentiles: its Beta's, the expansion being where the search starts. */
function keptQuantiles(k: Kept): number[] {
  if (k.quantiles === null)
    k.quantiles = leafQuantiles(k.range, LEVELS, expansion(k.k1, k.k2, k.k3, k.k4, k.low, k.high));
  return k.quantiles;
}

/**
 * The percentiles of a total whose distribution is dominated by few leaves:
 * the kept leaves' densities discretized on one lattice and convolved, the
 * other leaves (if any) as one normal of their mean and variance. Each cell's
 * mass is read as spread evenly over the cell. The lattice adds a little
 * spread of its own (each leaf moves by up to half a cell), so the result is
 * scaled about the mean to the total's exact variance; each leaf's lattice
 * offset is shifted so that its discrete mean is its exact one.
 */
function convolvedQuantiles(kept: readonly Kept[], mean: number, variance: number): number[] {
  let keptMean = 0;
  let keptVariance = 0;
  let span = 0;
  for (const k of kept) {
    keptMean += k.k1;
    keptVariance += k.k2;
    span += k.range.high - k.range.low;
  }
  const restVariance = Math.max(0, variance - keptVariance);
  const restSd = Math.sqrt(restVariance);
  span += 12 * restSd;
  const h = span / CELLS;
  // The lattice's first point: where the sum of every piece's first cell lies.
  let origin = mean - keptMean;
  const normalHalf = restSd > h / 4 ? Math.ceil((6 * restSd) / h) : 0;
  let room = 2 * normalHalf + 1;
  for (const k of kept) room += Math.ceil((k.range.high - k.range.low) / h) + 1;
  const buffers = scratch(3 * room);
  let masses = buffers.subarray(0, room);
  let out = buffers.subarray(room, 2 * room);
  const piece = buffers.subarray(2 * room);
  masses[0] = 1;
  let length = 1;
  const convolve = (cells: number): void => {
    out.fill(0, 0, length + cells - 1);
    for (let i = 0; i < length; i += 1) {
      const m = masses[i];
      for (let j = 0; j < cells; j += 1) out[i + j] += m * piece[j];
    }
    [masses, out] = [out, masses];
    length += cells - 1;
  };
  for (const { range, k1: leafMean } of kept) {
    const width = range.high - range.low;
    const cells = Math.max(1, Math.ceil(width / h));
    const { alpha: a, beta: b } = range;
    let total = 0;
    let moment = 0;
    for (let j = 0; j < cells; j += 1) {
      const from = j * h;
      const to = Math.min(width, from + h);
      const x = (from + to) / 2 / width;
      const mass = Math.exp((a - 1) * Math.log(x) + (b - 1) * Math.log(1 - x)) * (to - from);
      piece[j] = mass;
      total += mass;
      moment += mass * j;
    }
    for (let j = 0; j < cells; j += 1) piece[j] /= total;
    // The piece's point j stands for day low + (j + ½)·h, moved to keep the mean.
    const discreteMean = range.low + (moment / total + 0.5) * h;
    origin += range.low + 0.5 * h + (leafMean - discreteMean);
    convolve(cells);
  }
  if (normalHalf > 0) {
    const cells = 2 * normalHalf + 1;
    let total = 0;
    for (let j = 0; j < cells; j += 1) {
      const z = ((j - normalHalf) * h) / restSd;
      total += piece[j] = Math.exp(-0.5 * z * z);
    }
    for (let j = 0; j < cells; j += 1) piece[j] /= total;
    origin -= normalHalf * h;
    convolve(cells);
  }
  // Variance of the lattice distribution, each mass spread over its cell.
  let latticeMean = 0;
  for (let i = 0; i < length; i += 1) latticeMean += masses[i] * i;
  let latticeVariance = 1 / 12;
  for (let i = 0; i < length; i += 1) latticeVariance += masses[i] * (i - latticeMean) * (i - latticeMean);
  const center = origin + latticeMean * h;
  const scale = latticeVariance > 0 ? Math.sqrt(variance / (latticeVariance * h * h)) : 1;
  const q: number[] = [];
  let below = 0;
  let i = 0;
  for (const p of LEVELS) {
    while (i < length - 1 && below + masses[i] < p) below += masses[i++];
    const inCell = masses[i] > 0 ? Math.min(1, Math.max(0, (p - below) / masses[i])) : 0.5;
    const raw = origin + (i - 0.5 + inCell) * h;
    q.push(center + (raw - center) * scale);
  }
  return q;
}

let scratchBuffer = new Float64Array(1024);
/** A work buffer of at least `size` numbers, reused from call to call. */
function scratch(size: number): Float64Array {
  if (scratchBuffer.length < size) scratchBuffer = new Float64Array(2 * size);
  return scratchBuffer;
}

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
  /** The ranged leaves of the largest variance, largest first; all of them while there are at most `KEPT`. */
  kept: readonly Kept[] = NONE_KEPT;
  /** `kept` may be another total's list, to be copied before it changes. */
  private sharedKept = true;
  any = false;

  addLeaf(leaf: LeafFigures | null): void {
    if (leaf === null) return;
    this.any = true;
    this.likely += leaf.likely;
    this.low += leaf.low;
    this.high += leaf.high;
    this.k1 += leaf.k1;
    if (leaf.range === null) return;
    this.k2 += leaf.k2;
    this.k3 += leaf.k3;
    this.k4 += leaf.k4;
    this.ranged += 1;
    this.keep(leaf as Kept);
  }

  /** Takes `k` into the kept leaves when it is among the largest; false when it is not. */
  private keep(k: Kept): boolean {
    const kept = this.kept;
    if (kept.length === KEPT && kept[KEPT - 1].k2 >= k.k2) return false;
    const list = this.sharedKept ? kept.slice() : (kept as Kept[]);
    this.kept = list;
    this.sharedKept = false;
    let at = list.length;
    while (at > 0 && list[at - 1].k2 < k.k2) at -= 1;
    list.splice(at, 0, k);
    if (list.length > KEPT) list.length = KEPT;
    return true;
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
    this.ranged += o.ranged;
    if (this.kept.length === 0) {
      this.kept = o.kept;
      this.sharedKept = true;
    } else {
      // Largest first: once one is not taken, neither is any after it.
      for (const k of o.kept) if (!this.keep(k)) break;
    }
  }

  result(): Confidence | null {
    if (!this.any) return null;
    const { likely, k1: mean, ranged } = this;
    if (ranged === 0 || this.k2 === 0) return { likely, mean, p50: likely, p80: likely, p90: likely, ranged };
    let q: number[];
    if (ranged === 1) {
      // The rest is exact: the one leaf's Beta, shifted.
      const only = this.kept[0];
      const shift = mean - only.k1;
      q = keptQuantiles(only).map((v) => v + shift);
    } else if (ranged <= KEPT || this.kept[0].k2 > DOMINANT_SHARE * this.k2) {
      q = convolvedQuantiles(this.kept, mean, this.k2);
    } else {
      q = expansion(this.k1, this.k2, this.k3, this.k4, this.low, this.high);
    }
    for (let i = 0; i < 3; i += 1) q[i] = Math.min(this.high, Math.max(this.low, q[i]));
    // Percentiles never run backwards.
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
            sums[c].addLeaf(leafFigures(nodes[c]));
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
      if (i < n && childStart[i] === childStart[i + 1]) sums[i].addLeaf(leafFigures(nodes[i]));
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
    const leaf = leafFigures(node);
    for (const role of new Set(node.roles)) {
      let sum = sums.get(role);
      if (!sum) sums.set(role, (sum = new Sum()));
      sum.addLeaf(leaf);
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
    let leaf: LeafFigures | null | undefined;
    for (const person of people) {
      if (!person.roles.some((role) => node.roles.includes(role))) continue;
      let sum = sums.get(person.id);
      if (!sum) sums.set(person.id, (sum = new Sum()));
      sum.addLeaf((leaf ??= leafFigures(node)));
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
