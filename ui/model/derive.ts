// The figures read from the node list as a whole: its tree index, the rollups
// and the role conflicts, carried over from one list to the next.
//
// A list that differs from the one before only in some of its records (the
// same ids, parents and orders at the same positions: titles, days, roles,
// notes or dates edited) is followed from the figures held: the rollups are
// summed again up the changed nodes' ancestors, as far as a sum changes, and
// the conflicts are sought again only in the sibling groups where a member's
// date, roles or days changed. Anything else (a node added, removed or moved,
// the list in another order, the weekend rule, many records at once, or a
// list with repeated ids or parent links that never reach the top level) is
// derived afresh. Either way the figures are those a fresh derivation gives.
//
// Records are compared by identity alone: the plan session hands back the
// very record it held for every node that did not change, and a list it made
// as a copy with some records replaced (`withRecordsReplaced`) is read at
// those positions alone. A figure that did not change keeps its identity
// too, so that what is drawn from it is not drawn again.

import { addRoleConflicts } from "./calendar";
import { collectRoles, rollupsByPosition, TreeIndex, type Rollups } from "./tree";
import type { ClientNode } from "./types";

export interface PlanDerivation {
  readonly nodes: readonly ClientNode[];
  readonly respectWeekends: boolean;
  readonly index: TreeIndex;
  readonly rollups: Rollups;
  readonly conflicts: Set<number>;
  /** Every role name on any node, once each, in code-unit order (`collectRoles`). */
  readonly roleNames: string[];
  /** The sum of the top-level rollups that are not null, in sibling order; null when all are. */
  readonly total: number | null;
  /** The list these figures were carried over from; null when they were derived afresh. */
  readonly from: readonly ClientNode[] | null;
  /**
   * With `from`: every position whose record, rollup or conflict flag differs
   * from those of `from` (each once, in no particular order); empty otherwise.
   */
  readonly changed: readonly number[];
}

/** Beyond this share of the list changed, deriving afresh is as quick. */
const MOST_CHANGED_SHARE = 1 / 8;
const FEWEST_ALLOWED = 32;

/**
 * Rolled-up days read from the positions of a tree index. A map to its
 * readers; nothing in the views walks the rollups, so a walk (or the size)
 * fills the map once, and a lookup reads the positions.
 */
class RollupTable extends Map<number, number | null> {
  private filled = false;

  constructor(
    private readonly index: TreeIndex,
    readonly sum: Float64Array,
    readonly none: Uint8Array,
  ) {
    super();
  }

  override get(id: number): number | null | undefined {
    const p = this.index.positionOf(id);
    if (p < 0) return undefined;
    return this.none[p] ? null : this.sum[p];
  }

  override has(id: number): boolean {
    return this.index.positionOf(id) >= 0;
  }

  override get size(): number {
    this.fill();
    return super.size;
  }

  override forEach(
    callback: (value: number | null, key: number, map: Map<number, number | null>) => void,
    thisArg?: unknown,
  ): void {
    this.fill();
    super.forEach(callback, thisArg);
  }

  override entries(): ReturnType<Map<number, number | null>["entries"]> {
    this.fill();
    return super.entries();
  }

  override keys(): ReturnType<Map<number, number | null>["keys"]> {
    this.fill();
    return super.keys();
  }

  override values(): ReturnType<Map<number, number | null>["values"]> {
    this.fill();
    return super.values();
  }

  override [Symbol.iterator](): ReturnType<Map<number, number | null>["entries"]> {
    return this.entries();
  }

  private fill(): void {
    if (!this.filled) {
      this.filled = true;
      const nodes = this.index.nodes;
      for (let i = 0; i < nodes.length; i += 1) {
        const id = nodes[i].id;
        if (this.index.positionOf(id) === i) super.set(id, this.none[i] ? null : this.sum[i]);
      }
    }
  }
}

class Derivation implements PlanDerivation {
  constructor(
    readonly nodes: readonly ClientNode[],
    readonly respectWeekends: boolean,
    readonly index: TreeIndex,
    readonly rollups: RollupTable,
    readonly conflicts: Set<number>,
    readonly from: readonly ClientNode[] | null,
    readonly changed: readonly number[],
    /** Ids are unique and every node's parent links reach the top level. */
    readonly followable: boolean,
    /** The role names when known already (read when first asked for). */
    public knownRoleNames: string[] | null = null,
    /** The total when known already (worked out when first asked for). */
    public knownTotal: number | null | undefined = undefined,
  ) {}

  get roleNames(): string[] {
    this.knownRoleNames ??= collectRoles(this.nodes);
    return this.knownRoleNames;
  }

  get total(): number | null {
    if (this.knownTotal === undefined) {
      const { childStart, childList } = this.index;
      const { sum, none } = this.rollups;
      const top = this.nodes.length;
      let total: number | null = null;
      for (let k = childStart[top]; k < childStart[top + 1]; k += 1) {
        const p = childList[k];
        // Where an id occurs twice, its rollup is that of its first position.
        const value = this.followable ? (none[p] ? null : sum[p]) : (this.rollups.get(this.nodes[p].id) ?? null);
        if (value !== null) total = (total ?? 0) + value;
      }
      this.knownTotal = total;
    }
    return this.knownTotal;
  }
}

/** Lists made by `withRecordsReplaced`: the list each was copied from, and the positions replaced. */
const replacements = new WeakMap<readonly unknown[], { from: readonly unknown[]; positions: readonly number[] }>();

/**
 * A copy of `from` with `records[k]` at `positions[k]` (a later one winning
 * at a position named twice). The copy remembers where it differs from
 * `from`, so that deriving it from a derivation of `from` looks at those
 * positions alone instead of comparing the whole list.
 */
export function withRecordsReplaced<T>(from: readonly T[], positions: readonly number[], records: readonly T[]): T[] {
  const next = from.slice();
  for (let k = 0; k < positions.length; k += 1) next[positions[k]] = records[k];
  replacements.set(next, { from, positions: [...new Set(positions)] });
  return next;
}

/**
 * The index, rollups and conflicts of `nodes`, carried over from `previous`
 * (a derivation of an earlier list) where the change allows it.
 */
export function derivePlan(
  nodes: readonly ClientNode[],
  respectWeekends: boolean,
  previous: PlanDerivation | null = null,
): PlanDerivation {
  if (previous instanceof Derivation && previous.followable && previous.respectWeekends === respectWeekends) {
    if (previous.nodes === nodes) return previous;
    const replaced = replacements.get(nodes);
    const changed =
      replaced !== undefined && replaced.from === previous.nodes
        ? recordsAt(previous.nodes, nodes, replaced.positions)
        : changedRecords(previous.nodes, nodes);
    if (changed !== null) return follow(previous, nodes, changed);
  }
  return deriveAfresh(nodes, respectWeekends);
}

function deriveAfresh(nodes: readonly ClientNode[], respectWeekends: boolean): Derivation {
  const index = new TreeIndex(nodes);
  const { sum, none } = rollupsByPosition(nodes, index);
  const rollups = new RollupTable(index, sum, none);
  const conflicts = new Set<number>();
  addRoleConflicts(nodes, index, rollups, respectWeekends, null, conflicts);
  return new Derivation(nodes, respectWeekends, index, rollups, conflicts, null, [], isFollowable(index));
}

/** Whether every id occurs once and every node is reached from the top level. */
function isFollowable(index: TreeIndex): boolean {
  const { nodes, childStart, childList } = index;
  const n = nodes.length;
  for (let i = 0; i < n; i += 1) if (index.positionOf(nodes[i].id) !== i) return false;
  // Each node is in one child list at most, so this walk ends; it misses the
  // nodes in or below a cycle and below a missing parent.
  const queue = new Int32Array(n + 1);
  queue[0] = n;
  let reached = 0;
  for (let head = 0, tail = 1; head < tail; head += 1) {
    const p = queue[head];
    for (let k = childStart[p]; k < childStart[p + 1]; k += 1) {
      queue[tail++] = childList[k];
      reached += 1;
    }
  }
  return reached === n;
}

/** Positions of the records that differ, when nothing else does and they are few; otherwise null. */
function changedRecords(held: readonly ClientNode[], nodes: readonly ClientNode[]): number[] | null {
  const n = nodes.length;
  if (held.length !== n) return null;
  const most = Math.max(FEWEST_ALLOWED, Math.floor(n * MOST_CHANGED_SHARE));
  const changed: number[] = [];
  for (let i = 0; i < n; i += 1) {
    const a = held[i];
    const b = nodes[i];
    if (a === b) continue;
    if (a.id !== b.id || a.parentId !== b.parentId || a.order !== b.order) return null;
    if (changed.push(i) > most) return null;
  }
  return changed;
}

/** `changedRecords` for a list known to differ from `held` at `positions` alone. */
function recordsAt(
  held: readonly ClientNode[],
  nodes: readonly ClientNode[],
  positions: readonly number[],
): number[] | null {
  const n = nodes.length;
  if (positions.length > Math.max(FEWEST_ALLOWED, Math.floor(n * MOST_CHANGED_SHARE))) return null;
  const changed: number[] = [];
  for (const i of positions) {
    const a = held[i];
    const b = nodes[i];
    if (a === b) continue;
    if (a.id !== b.id || a.parentId !== b.parentId || a.order !== b.order) return null;
    changed.push(i);
  }
  return changed;
}

function sameRoles(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k += 1) if (a[k] !== b[k]) return false;
  return true;
}

function follow(previous: Derivation, nodes: readonly ClientNode[], records: readonly number[]): Derivation {
  const held = previous.nodes;
  const index = previous.index.over(nodes);
  const { parent, childStart, childList } = index;
  const n = nodes.length;
  const changed = new Set<number>(records);

  // Rollups: a leaf's own days, then each ancestor's sum again, up to the
  // first whose sum comes out as before.
  let sum = previous.rollups.sum;
  let none = previous.rollups.none;
  let copied = false;
  const rolledUp: number[] = [];
  const settle = (p: number, value: number, isNone: number): boolean => {
    if (none[p] === isNone && Object.is(sum[p], value)) return false;
    if (!copied) {
      sum = sum.slice();
      none = none.slice();
      copied = true;
    }
    sum[p] = value;
    none[p] = isNone;
    rolledUp.push(p);
    changed.add(p);
    return true;
  };
  const sumChildren = (p: number): boolean => {
    let value = 0;
    let isNone = 1;
    for (let k = childStart[p]; k < childStart[p + 1]; k += 1) {
      const c = childList[k];
      if (none[c]) continue;
      if (isNone) {
        value = sum[c];
        isNone = 0;
      } else {
        value += sum[c];
      }
    }
    return settle(p, value, isNone);
  };

  // The sibling groups to seek conflicts in again, each with the roles whose
  // busy ranges changed there.
  const groups = new Map<number, Set<string>>();
  let rolesKept = true;
  const touch = (g: number, roles: readonly string[]): void => {
    let set = groups.get(g);
    if (set === undefined) groups.set(g, (set = new Set()));
    for (const role of roles) set.add(role);
  };
  for (const i of records) {
    const a = held[i];
    const b = nodes[i];
    const isLeaf = childStart[i] === childStart[i + 1];
    const daysChanged = isLeaf && !Object.is(a.guesstimateDays, b.guesstimateDays);
    const rolesChanged = !sameRoles(a.roles, b.roles);
    if (rolesChanged) rolesKept = false;
    const inputsChanged = a.placedAt !== b.placedAt || daysChanged || rolesChanged;
    if (inputsChanged && (busy(a) || busy(b))) {
      touch(parent[i], a.roles);
      touch(parent[i], b.roles);
    }
    if (!daysChanged) continue;
    const days = b.guesstimateDays;
    if (!settle(i, days ?? 0, days === null ? 1 : 0)) continue;
    for (let p = parent[i]; p < n && sumChildren(p); p = parent[p]);
  }
  // A parent's days are its rollup: its sibling group is sought again too.
  for (const p of rolledUp) if (childStart[p] !== childStart[p + 1] && busy(nodes[p])) touch(parent[p], nodes[p].roles);

  const rollups = copied ? new RollupTable(index, sum, none) : previous.rollups;
  const conflicts = groups.size === 0 ? previous.conflicts : conflictsIn(previous, index, rollups, groups, changed);
  const roleNames = rolesKept ? previous.knownRoleNames : null;
  // The total changes with a top-level rollup alone.
  const total = rolledUp.some((p) => parent[p] === n) ? undefined : previous.knownTotal;
  return new Derivation(
    nodes,
    previous.respectWeekends,
    index,
    rollups,
    conflicts,
    held,
    [...changed],
    true,
    roleNames,
    total,
  );
}

/** Whether a record takes part in the conflicts: a start day and a role. */
function busy(node: ClientNode): boolean {
  return node.placedAt !== null && node.roles.length > 0;
}

/**
 * The conflicts sought again in `groups`, for the roles given with each; the
 * held set when no flag changes.
 *
 * Only the siblings carrying one of those roles (or none any more) can change. Each of them is
 * in conflict if it is so by one of those roles; otherwise, when it has no
 * other role or was not in conflict before, it is not; otherwise it is in
 * conflict exactly when it is so by its other roles, which are sought among
 * the siblings that carry them.
 */
function conflictsIn(
  previous: Derivation,
  index: TreeIndex,
  rollups: Rollups,
  groups: ReadonlyMap<number, ReadonlySet<string>>,
  changed: Set<number>,
): Set<number> {
  const { nodes, childStart, childList } = index;
  const held = previous.conflicts;
  const seek = (g: number, roles: ReadonlySet<string>): { members: number[]; found: Set<number> } => {
    const members: number[] = [];
    for (let k = childStart[g]; k < childStart[g + 1]; k += 1) {
      const c = childList[k];
      const own = nodes[c].roles;
      // A sibling that lost all its roles was among those that carried one.
      if (own.length === 0 ? held.has(nodes[c].id) : own.some((role) => roles.has(role))) members.push(c);
    }
    const found = new Set<number>();
    addRoleConflicts(nodes, index, rollups, previous.respectWeekends, members, found, roles);
    return { members, found };
  };

  let result: Set<number> | null = null;
  const show = (position: number, now: boolean): void => {
    const id = nodes[position].id;
    if (now === held.has(id)) return;
    result ??= new Set(held);
    if (now) result.add(id);
    else result.delete(id);
    changed.add(position);
  };
  for (const [g, roles] of groups) {
    if (roles.size === 0) continue;
    const { members, found } = seek(g, roles);
    const undecided: number[] = [];
    const others = new Set<string>();
    for (const c of members) {
      const id = nodes[c].id;
      const rest = nodes[c].roles.filter((role) => !roles.has(role));
      if (found.has(id) || rest.length === 0 || !held.has(id)) {
        show(c, found.has(id));
      } else {
        undecided.push(c);
        for (const role of rest) others.add(role);
      }
    }
    if (undecided.length === 0) continue;
    const byOthers = seek(g, others).found;
    for (const c of undecided) show(c, byOthers.has(nodes[c].id));
  }
  return result ?? held;
}
