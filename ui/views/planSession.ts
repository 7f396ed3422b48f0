// The plan session: the interface's copies of the nine plan lists, the one
// path by which an action changes the plan (`runAndReload`), and the flows
// built on it. The workspace creates one session and hands its lists to the
// views; nothing here knows of views or of the page.
//
// A reload replaces every list at once, unless an action started while it was
// under way (see reloadAll). Records that came back unchanged keep
// the identity of the copy already held (and a list that came back unchanged
// keeps its own), so whatever was drawn from them need not be drawn again.

import { computed, ref, shallowRef, type ComputedRef, type Ref, type ShallowRef } from "vue";
import { translate } from "../catalogs";
import * as api from "../model/bindings";
import { failureText } from "../model/bindings";
import { findRoleConflicts } from "../model/calendar";
import { collectRoles, computeRollups, TreeIndex, type Rollups } from "../model/tree";
import type { ClientNode, ClientSnapshot, Milestone, Person, PrintSettings, Tier } from "../model/types";

export type ActionOutcome<T> = { ok: true; value: T } | { ok: false };

/** What a node edit may change; everything left out keeps the record's value. */
export type NodeChanges = Partial<Pick<ClientNode, "title" | "roles" | "guesstimateDays" | "note" | "placedAt">>;

export interface PlanSession {
  nodes: ShallowRef<ClientNode[]>;
  milestones: ShallowRef<Milestone[]>;
  people: ShallowRef<Person[]>;
  snapshots: ShallowRef<ClientSnapshot[]>;
  tiers: ShallowRef<Tier[]>;
  respectWeekends: Ref<boolean>;
  planNote: Ref<string>;
  autoSnapshotOnRestore: Ref<boolean>;
  printSettings: ShallowRef<PrintSettings | null>;
  /** Text of the last failure; cleared when the next action starts. */
  error: Ref<string | null>;
  /** The tree read from the nodes, built once per reload. */
  index: ComputedRef<TreeIndex>;
  rollups: ComputedRef<Rollups>;
  roleSuggestions: ComputedRef<string[]>;
  conflicts: ComputedRef<Set<number>>;
  findNode(id: number): ClientNode | undefined;
  reloadAll(): Promise<void>;
  runAndReload<T>(action: () => Promise<T>): Promise<ActionOutcome<T>>;
  /** `updateNode` with the record's values, the given ones changed; nothing for an unknown id. */
  updateNodeWith(id: number, changes: NodeChanges): Promise<ActionOutcome<unknown>> | null;
  /** Restores a snapshot and reloads; resolves once the reload is over, whatever happened. */
  restoreSnapshot(id: number): Promise<ActionOutcome<unknown>>;
  /** Imports a plan chosen in the open dialog; the file's path, or null when nothing was opened. */
  openPlan(): Promise<string | null>;
}

/** Structural equality of JSON-like values (records as the host sends them). */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false;
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

/**
 * The new list with every record that equals the held one of the same key
 * replaced by the held one; the held list itself when nothing changed at all.
 */
export function keepUnchanged<T>(held: readonly T[], next: T[], keyOf: (item: T, position: number) => unknown): T[] {
  // The bindings hand back the list they hold when the host says it did not change.
  if (next === held) return next;
  const byKey = new Map<unknown, T>();
  held.forEach((item, i) => byKey.set(keyOf(item, i), item));
  let all = held.length === next.length;
  const result = next.map((item, i) => {
    const old = byKey.get(keyOf(item, i));
    if (old !== undefined && sameValue(old, item)) {
      if (all && held[i] !== old) all = false;
      return old;
    }
    all = false;
    return item;
  });
  return all ? (held as T[]) : result;
}

const byId = (item: { id: number }): number => item.id;
const byPosition = (_item: unknown, position: number): number => position;

export function createPlanSession(): PlanSession {
  // The lists are replaced whole on every reload and never changed in place,
  // so they need no deep reactivity (a large plan would pay for it).
  const nodes = shallowRef<ClientNode[]>([]);
  const milestones = shallowRef<Milestone[]>([]);
  const people = shallowRef<Person[]>([]);
  const snapshots = shallowRef<ClientSnapshot[]>([]);
  const tiers = shallowRef<Tier[]>([]);
  const respectWeekends = ref(false);
  const planNote = ref("");
  const autoSnapshotOnRestore = ref(true);
  const printSettings = shallowRef<PrintSettings | null>(null);
  const error = ref<string | null>(null);

  const index = computed(() => new TreeIndex(nodes.value));
  const rollups = computed(() => computeRollups(nodes.value, index.value));
  const roleSuggestions = computed(() => collectRoles(nodes.value));
  const conflicts = computed(() => findRoleConflicts(nodes.value, rollups.value, respectWeekends.value));

  function findNode(id: number): ClientNode | undefined {
    const position = index.value.positionOf(id);
    return position < 0 ? undefined : nodes.value[position];
  }

  // Reloads overlap when actions do. A reload that was under way while a
  // later action started may hold the plan from before that action, or a mix
  // of before and after: showing it would put back what the later action
  // changed, and the next edit made from it would send the old values again.
  // Such a reload is dropped; the later action's own reload follows, and when
  // there is none (the action failed), one more reload is made once nothing
  // is under way.
  let actionsStarted = 0;
  let actionsPending = 0;
  let reloadsStarted = 0;
  let reloadsPending = 0;
  let newestShown = 0;
  let behind = false;

  function fetchLists() {
    return Promise.all([
      api.listNodes(),
      api.listMilestones(),
      api.listPeople(),
      api.listSnapshots(),
      api.listTiers(),
      api.getRespectWeekends(),
      api.getPlanNote(),
      api.getAutoSnapshotOnRestore(),
      api.getPrintSettings(),
    ] as const);
  }

  function catchUp(): void {
    if (!behind || actionsPending > 0 || reloadsPending > 0) return;
    reloadAll().catch((e) => (error.value = failureText(e)));
  }

  async function reloadAll(): Promise<void> {
    const ticket = ++reloadsStarted;
    const actionMark = actionsStarted;
    reloadsPending += 1;
    let lists;
    try {
      lists = await fetchLists();
    } finally {
      reloadsPending -= 1;
    }
    const [n, m, p, s, tr, rw, note, auto, print] = lists;
    if (ticket < newestShown) return;
    if (actionsStarted !== actionMark) {
      behind = true;
      catchUp();
      return;
    }
    newestShown = ticket;
    behind = false;
    // All nine arrived: replace every copy together.
    nodes.value = keepUnchanged(nodes.value, n, byId);
    milestones.value = keepUnchanged(milestones.value, m, byId);
    people.value = keepUnchanged(people.value, p, byId);
    snapshots.value = keepUnchanged(snapshots.value, s, byId);
    tiers.value = keepUnchanged(tiers.value, tr, byPosition);
    respectWeekends.value = rw;
    planNote.value = note;
    autoSnapshotOnRestore.value = auto;
    printSettings.value = sameValue(printSettings.value, print) ? printSettings.value : print;
  }

  async function runAndReload<T>(action: () => Promise<T>): Promise<ActionOutcome<T>> {
    error.value = null;
    actionsStarted += 1;
    actionsPending += 1;
    let value: T;
    try {
      value = await action();
    } catch (e) {
      actionsPending -= 1;
      error.value = failureText(e);
      // A reload dropped for this action's sake must not leave the lists behind.
      catchUp();
      return { ok: false };
    }
    actionsPending -= 1;
    try {
      await reloadAll();
    } catch (e) {
      error.value = failureText(e);
    }
    return { ok: true, value };
  }

  function updateNodeWith(id: number, changes: NodeChanges): Promise<ActionOutcome<unknown>> | null {
    const node = findNode(id);
    if (!node) return null;
    const next = { ...node, ...changes };
    return runAndReload(() =>
      api.updateNode(id, next.title, next.roles, next.guesstimateDays, next.note, next.placedAt),
    );
  }

  function restoreSnapshot(id: number): Promise<ActionOutcome<unknown>> {
    return runAndReload(() => api.restoreSnapshot(id));
  }

  async function openPlan(): Promise<string | null> {
    const outcome = await runAndReload(() => api.openPlanFromFile(translate("settings.openPlanTitle")));
    return outcome.ok ? outcome.value : null;
  }

  return {
    nodes,
    milestones,
    people,
    snapshots,
    tiers,
    respectWeekends,
    planNote,
    autoSnapshotOnRestore,
    printSettings,
    error,
    index,
    rollups,
    roleSuggestions,
    conflicts,
    findNode,
    reloadAll,
    runAndReload,
    updateNodeWith,
    restoreSnapshot,
    openPlan,
  };
}
