// Small record builders for the model tests, and a seeded plan generator for the
// comparisons with the reference versions and for the benchmarks.

import type { ClientNode, Person, Tier } from "../../model/types";

const DAY = 864e5;

/** A node: top level, order 0, no roles, no guesstimate, note or date unless given. */
export function node(id: number, fields: Partial<Omit<ClientNode, "id">> = {}): ClientNode {
  return {
    id,
    parentId: null,
    order: 0,
    title: `N${id}`,
    roles: [],
    guesstimateDays: null,
    note: null,
    placedAt: null,
    ...fields,
  };
}

/** A child of `parentId`; `fields` as for `node`. */
export function child(
  id: number,
  parentId: number,
  fields: Partial<Omit<ClientNode, "id" | "parentId">> = {},
): ClientNode {
  return node(id, { ...fields, parentId });
}

/** A person; each block is [from, to]. */
export function person(id: number, roles: string[], blocks: [string, string][] = [], name = `P${id}`): Person {
  return { id, name, roles, blocks: blocks.map(([from, to]) => ({ from, to })) };
}

export function tiers(...names: string[]): Tier[] {
  return names.map((name) => ({ name, short: "", note: "" }));
}

export const instant = (iso: string): number => Date.parse(`${iso}T00:00:00Z`);
export const iso = (ms: number): string => new Date(ms).toISOString().slice(0, 10);

/** Deterministic pseudo-random numbers in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface PlanOptions {
  size: number;
  /**
   * "plan": levels like a real plan (about 20 top-level items, 4 to 16 children
   * each, four levels deep). "random": any earlier node may be the parent, with
   * long chains, tied `order` values and a shuffled list.
   */
  shape?: "plan" | "random";
  /** Also some parents that do not exist, self-parents and cycles ("random" only). */
  faults?: boolean;
  people?: number;
  roles?: readonly string[];
  /** Dates are drawn from this day and the `daySpread` days after it. */
  firstDay?: string;
  daySpread?: number;
}

export interface GeneratedPlan {
  nodes: ClientNode[];
  people: Person[];
  milestoneDates: number[];
  /** A day near the plan's dates. */
  today: number;
}

export const ROLE_POOL = ["dev", "Dev", "QA", "design", "ops", "api", "Backend"] as const;

export function generatePlan(seed: number, options: PlanOptions): GeneratedPlan {
  const rand = mulberry32(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)];
  const roles = options.roles ?? ROLE_POOL;
  const first = Date.parse(`${options.firstDay ?? "2025-03-03"}T00:00:00Z`);
  const spread = options.daySpread ?? 120;
  const day = (): string => iso(first + Math.floor(rand() * spread) * DAY);
  const shape = options.shape ?? "random";

  const nodes: ClientNode[] = [];
  let nextId = 1;
  const make = (parentId: number | null, order: number): ClientNode => {
    const r = rand();
    const halves = (): number => Math.ceil(rand() * 20) / 2;
    const tenths = (): number => Math.round(rand() * 97) / 10;
    const days = r < 0.15 ? null : r < 0.2 ? 0 : r < 0.6 ? halves() : tenths();
    const created: ClientNode = {
      id: nextId,
      parentId,
      order,
      title: `T${nextId}`,
      roles: Array.from({ length: Math.floor(rand() * 3.4) }, () => pick(roles)),
      guesstimateDays: days,
      note: rand() < 0.1 ? "note" : null,
      placedAt: rand() < 0.55 ? day() : null,
    };
    nextId += 1 + Math.floor(rand() * 3);
    nodes.push(created);
    return created;
  };

  if (shape === "plan") {
    const queue: (number | null)[] = [null];
    for (let head = 0; nodes.length < options.size; head += 1) {
      const parentId = queue[head];
      const count = parentId === null ? 20 : 4 + Math.floor(rand() * 13);
      for (let k = 0; k < count && nodes.length < options.size; k += 1) {
        queue.push(make(parentId, k).id);
      }
    }
  } else {
    for (let i = 0; i < options.size; i += 1) {
      const r = rand();
      const parent = i === 0 || r < 0.15 ? null : r < 0.4 ? nodes[i - 1] : pick(nodes);
      make(parent ? parent.id : null, Math.floor(rand() * 4));
    }
    if (options.faults) addFaults(nodes, rand, nextId);
    for (let i = nodes.length - 1; i > 0; i -= 1) {
      const j = Math.floor(rand() * (i + 1));
      [nodes[i], nodes[j]] = [nodes[j], nodes[i]];
    }
  }

  const people: Person[] = [];
  for (let p = 0; p < (options.people ?? 8); p += 1) {
    const blocks = Array.from({ length: Math.floor(rand() * 4) }, () => {
      const from = first + Math.floor(rand() * (spread + 40) - 30) * DAY;
      const length = Math.floor(rand() * 14) - (options.faults && rand() < 0.1 ? 4 : 0);
      return { from: iso(from), to: iso(from + length * DAY) };
    });
    const held = Array.from({ length: Math.floor(rand() * 3.5) }, () => (rand() < 0.1 ? "pm" : pick(roles)));
    people.push({ id: nextId++, name: `Person ${p}`, roles: held, blocks });
  }

  const milestoneDates = Array.from({ length: Math.floor(rand() * 4) }, () => Date.parse(`${day()}T00:00:00Z`));
  const today = first + Math.floor(rand() * (spread + 80) - 40) * DAY;
  return { nodes, people, milestoneDates, today };
}

/** The same nodes with every id and parent id passed through `change`. */
export function renumber(nodes: readonly ClientNode[], change: (id: number) => number): ClientNode[] {
  return nodes.map((n) => ({
    ...n,
    id: change(n.id),
    parentId: n.parentId === null ? null : change(n.parentId),
  }));
}

/** Parents that do not exist, nodes that are their own parent, and longer cycles. */
function addFaults(nodes: ClientNode[], rand: () => number, unusedId: number): void {
  const count = Math.max(1, Math.floor(nodes.length / 40));
  for (let k = 0; k < count; k += 1) {
    const victim = nodes[Math.floor(rand() * nodes.length)];
    const r = rand();
    if (r < 0.4) {
      victim.parentId = unusedId + 1000 + k;
    } else if (r < 0.6) {
      victim.parentId = victim.id;
    } else {
      // Hang the node below one of its own descendants.
      const below: ClientNode[] = [];
      const stack = [victim.id];
      while (stack.length > 0 && below.length < 50) {
        const id = stack.pop();
        for (const other of nodes) {
          if (other.parentId === id && other !== victim && !below.includes(other)) {
            below.push(other);
            stack.push(other.id);
          }
        }
      }
      if (below.length > 0) victim.parentId = below[Math.floor(rand() * below.length)].id;
    }
  }
}
