import { describe, expect, it } from "vitest";
import {
  confidenceRollups,
  milestoneOnTime,
  personConfidence,
  roleConfidence,
  type Confidence,
} from "../../model/confidence";
import type { ClientNode, Person } from "../../model/types";
import { generatePlan, mulberry32 } from "./fixtures";

function node(
  id: number,
  parentId: number | null,
  days: number | null,
  range: [number, number] | null = null,
  extra: Partial<ClientNode> = {},
): ClientNode {
  const n: ClientNode = {
    id,
    parentId,
    order: id,
    title: `N${id}`,
    roles: [],
    guesstimateDays: days,
    note: null,
    placedAt: null,
  };
  if (range) {
    n.guesstimateLowDays = range[0];
    n.guesstimateHighDays = range[1];
  }
  return { ...n, ...extra };
}

// --- the reference: plain sampling, seeded ---------------------------------

function gamma(rand: () => number, shape: number): number {
  // Marsaglia and Tsang; shapes below one through the boost x·U^(1/shape).
  if (shape < 1) return gamma(rand, shape + 1) * Math.pow(rand(), 1 / shape);
  const d = shape - 1 / 3;
  const c = 1 / Math.sqrt(9 * d);
  for (;;) {
    let x: number;
    let v: number;
    do {
      const u1 = rand() || 1e-12;
      const u2 = rand();
      x = Math.sqrt(-2 * Math.log(u1)) * Math.cos(2 * Math.PI * u2);
      v = 1 + c * x;
    } while (v <= 0);
    v = v * v * v;
    const u = rand();
    if (Math.log(u || 1e-12) < 0.5 * x * x + d - d * v + d * Math.log(v)) return d * v;
  }
}

/** One draw of a leaf's days: its PERT-Beta, or the guesstimate itself. */
function draw(rand: () => number, n: ClientNode): number {
  const likely = n.guesstimateDays ?? 0;
  const low = n.guesstimateLowDays;
  const high = n.guesstimateHighDays;
  if (low == null || high == null || high === low) return likely;
  const a = 1 + (4 * (likely - low)) / (high - low);
  const b = 1 + (4 * (high - likely)) / (high - low);
  const x = gamma(rand, a);
  return low + (high - low) * (x / (x + gamma(rand, b)));
}

/** P50, P80 and P90 of the sum of `leaves`, from `draws` seeded draws. */
function sampled(leaves: readonly ClientNode[], draws = 100_000, seed = 7): [number, number, number] {
  const rand = mulberry32(seed);
  const sums = new Float64Array(draws);
  for (let k = 0; k < draws; k += 1) {
    let s = 0;
    for (const leaf of leaves) s += draw(rand, leaf);
    sums[k] = s;
  }
  sums.sort();
  const at = (p: number): number => sums[Math.min(draws - 1, Math.floor(p * draws))];
  return [at(0.5), at(0.8), at(0.9)];
}

function percentiles(c: Confidence | null | undefined): [number, number, number] {
  if (!c) throw new Error("no figures");
  return [c.p50, c.p80, c.p90];
}

/** Each percentile within `share` of the total's expected value. */
function expectNear(
  actual: [number, number, number],
  expected: [number, number, number],
  total: number,
  share: number = 0.01,
) {
  for (let i = 0; i < 3; i += 1) expect(Math.abs(actual[i] - expected[i])).toBeLessThanOrEqual(share * total);
}

// Beta(1, 5) on [0, 100], the likely value at the low end: P(X ≤ x) = 1 − (1 − x/100)^5.
const skewed = (p: number): number => 100 * (1 - Math.pow(1 - p, 1 / 5));

describe("confidence of totals", () => {
  it("matches the reference tables", () => {
    interface Case {
      name: string;
      nodes: ClientNode[];
      likely: number;
      mean: number;
      exact?: [number, number, number];
    }
    const cases: Case[] = [
      {
        name: "one leaf, likely at the low end",
        nodes: [node(1, null, 0, [0, 100])],
        likely: 0,
        mean: 100 / 6,
        exact: [skewed(0.5), skewed(0.8), skewed(0.9)],
      },
      {
        name: "one leaf, likely at the high end",
        nodes: [node(1, null, 20, [10, 20])],
        likely: 20,
        mean: 10 + (10 * 5) / 6,
        exact: [10 + 10 * Math.pow(0.5, 0.2), 10 + 10 * Math.pow(0.8, 0.2), 10 + 10 * Math.pow(0.9, 0.2)],
      },
      { name: "one leaf in the middle", nodes: [node(1, null, 4, [2, 12])], likely: 4, mean: 5 },
      {
        name: "two independent symmetric leaves: the median is the middle",
        nodes: [node(1, null, 5, [0, 10]), node(2, null, 5, [0, 10])],
        likely: 10,
        mean: 10,
      },
      {
        name: "a parent mixing ranged, exact and unguesstimated leaves",
        nodes: [node(1, null, null), node(2, 1, 0, [0, 100]), node(3, 1, 7), node(4, 1, null)],
        likely: 7,
        mean: 7 + 100 / 6,
        exact: [7 + skewed(0.5), 7 + skewed(0.8), 7 + skewed(0.9)],
      },
      {
        name: "degenerate ranges are exact",
        nodes: [node(1, null, 3, [3, 3]), node(2, null, 2.5, [2.5, 2.5]), node(3, null, 1)],
        likely: 6.5,
        mean: 6.5,
        exact: [6.5, 6.5, 6.5],
      },
      {
        name: "extreme skew, two leaves of one shape",
        nodes: [node(1, null, 0, [0, 100]), node(2, null, 0, [0, 100])],
        likely: 0,
        mean: 200 / 6,
      },
      {
        name: "extreme skew, one way and the other",
        nodes: [node(1, null, 0, [0, 60]), node(2, null, 40, [0, 40]), node(3, null, 1, [0.5, 30])],
        likely: 41,
        mean: 10 + (40 * 5) / 6 + (0.5 + 4 + 30) / 6,
      },
      {
        name: "eight skewed leaves, the most convolved exactly",
        nodes: Array.from({ length: 8 }, (_, i) => node(i + 1, null, 0, [0, 100])),
        likely: 0,
        mean: 800 / 6,
      },
      {
        name: "twelve skewed leaves of one shape, none dominant",
        nodes: Array.from({ length: 12 }, (_, i) => node(i + 1, null, 100, [0, 100])),
        likely: 1200,
        mean: 1200 * (5 / 6),
      },
      {
        name: "one wide skewed leaf among many narrow ones still dominates",
        nodes: [node(1, null, 0, [0, 100]), ...Array.from({ length: 20 }, (_, i) => node(i + 2, null, 0, [0, 5]))],
        likely: 0,
        mean: 100 / 6 + (20 * 5) / 6,
      },
    ];
    for (const c of cases) {
      const total = confidenceRollups(c.nodes).get(null);
      expect(total?.likely, c.name).toBeCloseTo(c.likely, 9);
      expect(total?.mean, c.name).toBeCloseTo(c.mean, 9);
      const leaves = c.nodes.filter((n) => !c.nodes.some((o) => o.parentId === n.id));
      if (c.exact) expectNear(percentiles(total), c.exact, c.mean, 1e-6);
      expectNear(percentiles(total), sampled(leaves), c.mean);
    }
    const symmetric = confidenceRollups(cases[3].nodes).get(null);
    expect(symmetric?.p50).toBeCloseTo(10, 9);
  });

  // 100,000 draws of every leaf of a plan take a few seconds.
  it("matches the sampled reference on random plans for every parent and the plan", { timeout: 60_000 }, () => {
    for (const seed of [3, 11, 29]) {
      const { nodes } = generatePlan(seed, { size: 80, shape: "plan" });
      const rand = mulberry32(seed * 7);
      const parents = new Set(nodes.map((n) => n.parentId));
      for (const n of nodes) {
        if (parents.has(n.id) || n.guesstimateDays === null || rand() < 0.5) continue;
        const days = n.guesstimateDays;
        n.guesstimateLowDays = days * rand();
        n.guesstimateHighDays = days + rand() * rand() * 30;
      }
      const figures = confidenceRollups(nodes);
      const leavesUnder = (id: number | null): ClientNode[] => {
        const below = nodes.filter((n) => n.parentId === id);
        return below.flatMap((n) => (parents.has(n.id) ? leavesUnder(n.id) : [n]));
      };
      const plan = figures.get(null);
      expectNear(percentiles(plan), sampled(leavesUnder(null), 100_000, seed), plan!.mean);
      // The top-level parents, each against its own total.
      for (const top of nodes.filter((n) => n.parentId === null).slice(0, 3)) {
        const mine = figures.get(top.id);
        if (!mine || mine.ranged === 0) continue;
        expectNear(percentiles(mine), sampled(leavesUnder(top.id), 100_000, seed + 1), mine.mean);
      }
      expect(confidenceRollups(nodes)).toEqual(figures); // the same plan, the same figures
    }
  });

  it("counts leaves only, by role and by person alike", () => {
    const nodes = [
      node(1, null, 50, [0, 100], { roles: ["dev"] }), // a parent: its own range plays no part
      node(2, 1, 0, [0, 100], { roles: ["dev", "dev", "qa"] }),
      node(3, 1, 4, null, { roles: ["qa"] }),
      node(4, null, 2, null, { roles: ["ops"] }),
    ];
    const people: Person[] = [
      { id: 10, name: "Ann", roles: ["dev", "qa"], blocks: [] },
      { id: 11, name: "Bo", roles: ["ops"], blocks: [] },
      { id: 12, name: "Cy", roles: ["design"], blocks: [] },
    ];
    const rollups = confidenceRollups(nodes);
    expectNear(percentiles(rollups.get(1)), [4 + skewed(0.5), 4 + skewed(0.8), 4 + skewed(0.9)], 1, 1e-6);
    expect(rollups.get(null)?.likely).toBe(6);
    expect(rollups.get(4)).toEqual({ likely: 2, mean: 2, p50: 2, p80: 2, p90: 2, ranged: 0 });

    const roles = roleConfidence(nodes);
    expect([...roles.keys()]).toEqual(["dev", "qa", "ops"]);
    expectNear(percentiles(roles.get("dev")), [skewed(0.5), skewed(0.8), skewed(0.9)], 1, 1e-6);
    expectNear(percentiles(roles.get("qa")), percentiles(rollups.get(1)), 1, 1e-9);
    const byPerson = personConfidence(nodes, people);
    expectNear(percentiles(byPerson.get(10)), percentiles(rollups.get(1)), 1, 1e-9);
    expect(byPerson.get(11)?.p90).toBe(2);
    expect(byPerson.has(12)).toBe(false);
    expect(confidenceRollups([node(1, null, null)]).get(null)).toBeNull();
  });
});

describe("milestone on-time chance", () => {
  // 2025-03-03 is a Monday.
  const placed = (id: number, days: number | null, range: [number, number] | null, at: string) =>
    node(id, null, days, range, { placedAt: at });
  const milestones = [
    { id: 100, title: "Fri", date: "2025-03-07" },
    { id: 101, title: "Sun", date: "2025-03-09" },
    { id: 102, title: "Before all", date: "2025-03-03" },
  ];

  it("multiplies each placed leaf's chance to end by the date", () => {
    interface Case {
      name: string;
      nodes: ClientNode[];
      weekends: boolean;
      expected: [number | null, number | null, number | null];
    }
    const fits = (room: number) => 1 - Math.pow(1 - room / 10, 5); // Beta(1, 5) on [0, 10]
    const cases: Case[] = [
      {
        name: "one ranged leaf, weekends counted",
        nodes: [placed(1, 0, [0, 10], "2025-03-03")],
        weekends: false,
        expected: [fits(5), fits(7), null],
      },
      {
        name: "one ranged leaf, weekends skipped: Sunday holds no more than Friday",
        nodes: [placed(1, 0, [0, 10], "2025-03-03")],
        weekends: true,
        expected: [fits(5), fits(5), null],
      },
      {
        name: "two leaves multiply; an exact leaf that fits counts as sure",
        nodes: [
          placed(1, 0, [0, 10], "2025-03-03"),
          placed(2, 0, [0, 10], "2025-03-05"),
          placed(3, 2, null, "2025-03-06"),
        ],
        weekends: true,
        expected: [fits(5) * fits(3), fits(5) * fits(3), null],
      },
      {
        name: "an exact leaf that overruns makes it late; one starting on the day is not before it",
        nodes: [placed(1, 6, null, "2025-03-03"), placed(2, 0, [0, 10], "2025-03-07")],
        weekends: false,
        expected: [0, fits(3), null],
      },
      {
        name: "a leaf starting on Saturday has no work day before Sunday's milestone",
        nodes: [placed(1, 1, [0.5, 2], "2025-03-08"), node(2, null, 3, [1, 5])],
        weekends: true,
        expected: [null, 0, null],
      },
    ];
    for (const c of cases) {
      const chances = milestoneOnTime(c.nodes, milestones, c.weekends);
      const got = milestones.map((m) => chances.get(m.id) ?? null);
      for (let i = 0; i < 3; i += 1) {
        if (c.expected[i] === null) expect(got[i], c.name).toBeNull();
        else expect(got[i], c.name).toBeCloseTo(c.expected[i] as number, 9);
      }
    }
  });
});
