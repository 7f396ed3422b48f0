// The plan session: the interface's copies of the nine plan lists with the
// host's revision of each, the one path by which an action changes the plan
// (`runAndReload`), and one action per thing a view asks to change, each
// running its command through that path. The workspace creates one session,
// hands its lists to the views and binds the views' events to its actions;
// nothing here knows of views or of the page.
//
// A reload asks for each list only if it changed since the revision held, and
// replaces every list at once, unless an action started while it was under way
// (see reloadAll). This is the one place where record identity is kept:
// records that came back unchanged keep the identity of the copy already held,
// and a list that came back unchanged (or equal) keeps its own, so whatever was
// drawn from them need not be drawn again, and what draws from them compares
// by identity alone.
//
// The session also holds the host's undo history as of the last reload (read
// with the lists), names its steps in the current language and tells the
// host's Edit menu the texts of its Undo and Redo items after every reload and
// whenever the language changes.

import { computed, ref, shallowRef, watch, type ComputedRef, type Ref, type ShallowRef } from "vue";
import { i18n as appI18n, translate, type CatalogI18n } from "../catalogs";
import * as api from "../model/bindings";
import { failureText, type UndoState, type UndoStep } from "../model/bindings";
import { forestOf, planToCsv, recogniseTableFile, toMarkdown, type Recognised } from "../model/rows";
import { announcePlanSaved, announceSnapshotSaved } from "./notice";
import { NO_CONFIDENCE, planConfidence, type ConfidenceRollups } from "../model/ranges";
import { derivePlan, withRecordsReplaced, type PlanDerivation } from "../model/derive";
import { positionsById, type Rollups, type TreeIndex } from "../model/tree";
import type {
  ClientNode,
  ClientSnapshotSummary,
  DateRange,
  Milestone,
  Person,
  PrintSettings,
  Tier,
} from "../model/types";
import { editMenuTexts, fileNameOf, noticeText, stepText, type Translate } from "./undo";

export type ActionOutcome<T> = { ok: true; value: T } | { ok: false };

/** What a node edit may change; everything left out keeps the record's value. */
export type NodeChanges = Partial<Pick<ClientNode, "title" | "roles" | "guesstimateDays" | "note" | "placedAt">>;

type Outcome = Promise<ActionOutcome<unknown>>;

/**
 * One action per change a view asks for; each sends its command and reloads
 * (see runAndReload). An action never rejects: a failure shows in `error`.
 */
export interface PlanActions {
  createNode(parentId: number | null, title: string): Outcome;
  /** Renames a node, keeping its other values; nothing for an unknown id. */
  renameNode(id: number, title: string): Outcome;
  /** Places a node on a day, keeping its other values; nothing for an unknown id. */
  rescheduleNode(id: number, placedAt: string): Outcome;
  updateNode(
    id: number,
    title: string,
    roles: string[],
    guesstimateDays: number | null,
    note: string | null,
    placedAt: string | null,
  ): Outcome;
  /** Sets the range of a leaf's guesstimate; two nulls clear it. */
  setNodeRange(id: number, lowDays: number | null, highDays: number | null): Outcome;
  moveNode(id: number, parentId: number | null, index: number): Outcome;
  deleteNode(id: number): Outcome;
  createMilestone(title: string, date: string): Outcome;
  updateMilestone(id: number, title: string, date: string): Outcome;
  deleteMilestone(id: number): Outcome;
  setRespectWeekends(value: boolean): Outcome;
  createPerson(name: string): Outcome;
  updatePerson(id: number, name: string, roles: string[], blocks: DateRange[]): Outcome;
  deletePerson(id: number): Outcome;
  setPlanNote(note: string): Outcome;
  /** Shows the settings at once; the host's copy follows with the reload. */
  setPrintSettings(settings: PrintSettings): Outcome;
  setTiers(tiers: Tier[]): Outcome;
  takeSnapshot(): Outcome;
  renameSnapshot(id: number, label: string | null): Outcome;
  deleteSnapshot(id: number): Outcome;
  /** Restores a snapshot and reloads; resolves once the reload is over, whatever happened. */
  restoreSnapshot(id: number): Outcome;
  enableAutoSnapshotOnRestore(): Outcome;
  /** Writes the plan to a file the user picks. */
  savePlanAs(): Outcome;
  /** Imports a plan chosen in the open dialog; the file's path, or null when nothing was opened. */
  openPlan(): Promise<string | null>;
  /** Inserts a forest under `parentId` from the `index`-th child on (null: last), as one undo step. */
  insertNodes(parentId: number | null, index: number | null, forest: api.NewNode[]): Outcome;
  /** Writes every node as CSV rows to a file the user picks; the path, or null when cancelled. */
  exportRows(): Promise<string | null>;
  /** Writes the whole plan as a Markdown outline to a file the user picks; the path, or null when cancelled. */
  exportOutline(): Promise<string | null>;
  /**
   * Reads CSV or TSV rows from a file the user picks and, once `confirm` (the
   * preview) agrees, inserts them after the last top-level node, as one undo
   * step; the path, or null when nothing was inserted.
   */
  importRows(confirm: (rows: Recognised) => Promise<boolean>): Promise<string | null>;
  /** Takes back the newest change of the plan. */
  undo(): Outcome;
  /** Makes the newest undone change again. */
  redo(): Outcome;
}

export interface PlanSession {
  nodes: ShallowRef<ClientNode[]>;
  milestones: ShallowRef<Milestone[]>;
  people: ShallowRef<Person[]>;
  /** The snapshots without their contents (the history asks for those it shows). */
  snapshots: ShallowRef<ClientSnapshotSummary[]>;
  tiers: ShallowRef<Tier[]>;
  respectWeekends: Ref<boolean>;
  planNote: Ref<string>;
  autoSnapshotOnRestore: Ref<boolean>;
  printSettings: ShallowRef<PrintSettings | null>;
  /** Text of the last failure; cleared when the next action starts. */
  error: Ref<string | null>;
  /** The tree read from the nodes and the figures below, once per reload. */
  derivation: ComputedRef<PlanDerivation>;
  index: ComputedRef<TreeIndex>;
  rollups: ComputedRef<Rollups>;
  /** How sure each subtree's rollup is, once per reload; empty for a plan without ranges. */
  confidence: ComputedRef<ConfidenceRollups>;
  roleSuggestions: ComputedRef<string[]>;
  conflicts: ComputedRef<Set<number>>;
  /** The host's undo history as of the last reload. */
  undoState: ShallowRef<UndoState>;
  /** What the newest step did ("Delete “Backend”"), in the current language; null when there is none. */
  undoText: ComputedRef<string | null>;
  redoText: ComputedRef<string | null>;
  /** The notice text after a step that has one (a delete, a restore, an open); null for any other. */
  noticeFor(step: UndoStep): string | null;
  findNode(id: number): ClientNode | undefined;
  reloadAll(): Promise<void>;
  /** Whether no action and no reload is under way: the lists are the host's as it holds them. */
  isSettled(): boolean;
  runAndReload<T>(action: () => Promise<T>): Promise<ActionOutcome<T>>;
  /** `updateNode` with the record's values, the given ones changed; nothing for an unknown id. */
  updateNodeWith(id: number, changes: NodeChanges): Promise<ActionOutcome<unknown>> | null;
  actions: PlanActions;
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
  // A read answered unchanged hands back the list held.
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

const keepById = <T extends { id: number }>(held: T[], next: T[]): T[] => keepUnchanged(held, next, byId);
const keepByPosition = <T>(held: T[], next: T[]): T[] => keepUnchanged(held, next, byPosition);
const keepEqual = <T>(held: T, next: T): T => (sameValue(held, next) ? held : next);

/** A read's answer in hand: `show` puts it in the list's ref. */
type Answered = { show(): void };

/**
 * One plan read with the copy the session holds of it and the host's revision
 * of that copy. The function it gives asks for the value unless unchanged
 * since the revision held; `show` on its answer puts the value in `shown`
 * (keeping identity as `keep` says) and holds it with its revision. An answer "unchanged" stands for
 * the copy held when the read was sent. A reply without a revision (a host
 * that does not know the shortcut) is shown, but the held revision stays.
 */
function heldRead<T>(read: api.ConditionalRead<T>, shown: Ref<T>, keep: (held: T, next: T) => T) {
  return held(read, shown, settled(keep));
}

/**
 * A held record list, read as heldRead reads, except that an answer of what
 * changed is applied to the copy held when the read was sent (the one its
 * revision stands for): untouched records keep their identity and nothing is
 * compared. A whole list that comes back is kept by id, as by heldRead.
 */
function heldList<R extends { id: number }>(read: api.ListRead<R>, shown: Ref<R[]>) {
  const whole = settled<R[]>(keepById);
  const apply = listChangesApplier<R>();
  return held(read, shown, (asked, reply, current) =>
    api.isListChanges(reply)
      ? { next: apply(asked.value, reply), revision: reply.revision }
      : whole(asked, reply, current),
  );
}

/**
 * `applyListChanges` that keeps the positions of the ids of the list it last
 * gave. An answer that only changes records already held (nothing removed,
 * added or reordered, the common case of an edit) then costs what it changes:
 * the changed records are put in place in a copy, and the positions stay as
 * they were for the next answer. Anything else is applied as a whole.
 */
export function listChangesApplier<R extends { id: number }>(): (held: R[], changes: api.ListChanges<R>) => R[] {
  let positionsOf: readonly R[] | null = null;
  let positionOf: (id: number) => number = () => -1;
  return (held, changes) => {
    const { changed, removed, order } = changes;
    if (changed.length === 0 && removed.length === 0 && order === null) return held;
    if (removed.length === 0 && order === null) {
      if (positionsOf !== held) {
        positionOf = positionsById(held);
        positionsOf = held;
      }
      const positions: number[] = [];
      for (const r of changed) {
        const p = positionOf(r.id);
        if (p < 0) break;
        positions.push(p);
      }
      if (positions.length === changed.length) {
        const next = withRecordsReplaced(held, positions, changed);
        positionsOf = next;
        return next;
      }
    }
    const next = api.applyListChanges(held, changes);
    positionsOf = null;
    return next;
  };
}

/** The copy held when a read was sent, and the revision it stands for. */
type Asked<T> = { revision: string; value: T };
/** What an answer puts in the ref, and the revision to hold it at (null: keep the one held). */
type Settled<T> = { next: T; revision: string | null };

/** How heldRead settles a plain answer: "unchanged" stands for the copy asked about. */
function settled<T>(keep: (held: T, next: T) => T) {
  return (asked: Asked<T>, reply: api.ReadReply<T>, current: T): Settled<T> =>
    reply === "unchanged"
      ? { next: keep(current, asked.value), revision: asked.revision }
      : { next: keep(current, reply.value), revision: reply.revision };
}

/** The held copy and revision of one read; `settle` turns an answer into what is shown. */
function held<T, Reply>(
  read: (since: string) => Promise<Reply>,
  shown: Ref<T>,
  settle: (asked: Asked<T>, reply: Reply, current: T) => Settled<T>,
) {
  let revision = "";
  let value = shown.value;
  return async (): Promise<Answered> => {
    const asked = { revision, value };
    const reply = await read(asked.revision);
    return {
      show(): void {
        const { next, revision: at } = settle(asked, reply, shown.value);
        shown.value = next;
        if (at !== null) {
          revision = at;
          value = next;
        }
      },
    };
  };
}

/** The history of a host that keeps none (or does not say). */
export const NO_UNDO: UndoState = Object.freeze({ canUndo: false, canRedo: false, undoLabel: null, redoLabel: null });

/** The session's language: the interface's own translation instance unless a test gives another. */
export interface PlanSessionOptions {
  i18n?: CatalogI18n;
}

export function createPlanSession(options: PlanSessionOptions = {}): PlanSession {
  // The lists are replaced whole on every reload and never changed in place,
  // so they need no deep reactivity (a large plan would pay for it).
  const nodes = shallowRef<ClientNode[]>([]);
  const milestones = shallowRef<Milestone[]>([]);
  const people = shallowRef<Person[]>([]);
  const snapshots = shallowRef<ClientSnapshotSummary[]>([]);
  const tiers = shallowRef<Tier[]>([]);
  const respectWeekends = ref(false);
  const planNote = ref("");
  const autoSnapshotOnRestore = ref(true);
  const printSettings = shallowRef<PrintSettings | null>(null);
  const error = ref<string | null>(null);
  const undoState = shallowRef<UndoState>(NO_UNDO);

  const i18n = options.i18n ?? appI18n;
  const t: Translate = (path, named, count) => translate(path, named, count, i18n);
  // The host does not know file names: the name of each plan opened here is
  // kept against the number of the step that opened it.
  const openedFiles = new Map<number, string>();
  let openedPending: string | null = null;
  const undoText = computed(() => {
    const step = undoState.value.undoLabel;
    return step === null ? null : stepText(step, openedFiles, t);
  });
  const redoText = computed(() => {
    const step = undoState.value.redoLabel;
    return step === null ? null : stepText(step, openedFiles, t);
  });
  const noticeFor = (step: UndoStep): string | null => noticeText(step, openedFiles, t);

  function tellEditMenu(): void {
    const state = undoState.value;
    const texts = editMenuTexts(state.undoLabel, state.redoLabel, openedFiles, t);
    // A host without an Edit menu answers null; one that does not know the
    // command has no menu to tell.
    api.setEditMenuState(texts.undoLabel, texts.redoLabel).catch(() => undefined);
  }
  watch(() => i18n.global.locale.value, tellEditMenu);

  function showUndoState(state: UndoState): void {
    const newest = state.undoLabel;
    if (openedPending !== null && newest?.command === "import_plan" && !openedFiles.has(newest.step)) {
      openedFiles.set(newest.step, openedPending);
      openedPending = null;
    }
    undoState.value = keepEqual(undoState.value, state);
  }

  // The history is read with the lists (a small reply). A host that does not
  // answer it keeps no history the interface could offer, so the plan still
  // shows and undo stays off.
  async function readUndoState(): Promise<Answered> {
    let state: UndoState;
    try {
      state = await api.getUndoState();
    } catch {
      state = NO_UNDO;
    }
    return { show: () => showUndoState(state) };
  }

  // Carried over from the figures of the list before, where only some records changed.
  const derivation = computed<PlanDerivation>((previous) =>
    derivePlan(nodes.value, respectWeekends.value, previous ?? null),
  );
  const index = computed(() => derivation.value.index);
  const rollups = computed(() => derivation.value.rollups);
  const roleSuggestions = computed(() => derivation.value.roleNames);
  const conflicts = computed(() => derivation.value.conflicts);
  // A plan without ranges stays without them while the records that change carry none.
  let confidenceOf: readonly ClientNode[] | null = null;
  const confidence = computed<ConfidenceRollups>((previous) => {
    const { nodes: list, from, changed, index: treeIndex } = derivation.value;
    const none =
      previous === NO_CONFIDENCE &&
      from !== null &&
      from === confidenceOf &&
      changed.every((i) => list[i].guesstimateLowDays == null);
    confidenceOf = list;
    return none ? NO_CONFIDENCE : planConfidence(list, treeIndex);
  });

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

  const same = <T>(_held: T, next: T): T => next;
  const reads = [
    heldList(api.listNodes, nodes),
    heldList(api.listMilestones, milestones),
    heldList(api.listPeople, people),
    heldRead(api.listSnapshotSummaries, snapshots, keepById),
    heldRead(api.listTiers, tiers, keepByPosition),
    heldRead(api.getRespectWeekends, respectWeekends, same),
    heldRead(api.getPlanNote, planNote, same),
    heldRead(api.getAutoSnapshotOnRestore, autoSnapshotOnRestore, same),
    heldRead<PrintSettings | null>(api.getPrintSettings, printSettings, keepEqual),
    readUndoState,
  ];

  function isSettled(): boolean {
    return actionsPending === 0 && reloadsPending === 0;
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
      lists = await Promise.all(reads.map((fetch) => fetch()));
    } finally {
      reloadsPending -= 1;
    }
    if (ticket < newestShown) return;
    if (actionsStarted !== actionMark) {
      behind = true;
      catchUp();
      return;
    }
    newestShown = ticket;
    behind = false;
    // Everything arrived: replace every copy together.
    for (const answered of lists) answered.show();
    tellEditMenu();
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

  const unknownNode: Outcome = Promise.resolve({ ok: false });

  const actions: PlanActions = {
    createNode: (parentId, title) => runAndReload(() => api.createNode(parentId, title)),
    renameNode: (id, title) => updateNodeWith(id, { title }) ?? unknownNode,
    rescheduleNode: (id, placedAt) => updateNodeWith(id, { placedAt }) ?? unknownNode,
    updateNode: (id, title, roles, guesstimateDays, note, placedAt) =>
      runAndReload(() => api.updateNode(id, title, roles, guesstimateDays, note, placedAt)),
    setNodeRange: (id, lowDays, highDays) => runAndReload(() => api.setNodeRange(id, lowDays, highDays)),
    moveNode: (id, parentId, index) => runAndReload(() => api.moveNode(id, parentId, index)),
    deleteNode: (id) => runAndReload(() => api.deleteNode(id)),
    createMilestone: (title, date) => runAndReload(() => api.createMilestone(title, date)),
    updateMilestone: (id, title, date) => runAndReload(() => api.updateMilestone(id, title, date)),
    deleteMilestone: (id) => runAndReload(() => api.deleteMilestone(id)),
    setRespectWeekends: (value) => runAndReload(() => api.setRespectWeekends(value)),
    createPerson: (name) => runAndReload(() => api.createPerson(name)),
    updatePerson: (id, name, roles, blocks) => runAndReload(() => api.updatePerson(id, name, roles, blocks)),
    deletePerson: (id) => runAndReload(() => api.deletePerson(id)),
    setPlanNote: (note) => runAndReload(() => api.setPlanNote(note)),
    setPrintSettings: (settings) => {
      printSettings.value = settings;
      return runAndReload(() => api.setPrintSettings(settings));
    },
    setTiers: (list) => runAndReload(() => api.setTiers(list)),
    takeSnapshot: () => runAndReload(() => api.createSnapshot(null).then(announceSnapshotSaved)),
    renameSnapshot: (id, label) => runAndReload(() => api.renameSnapshot(id, label)),
    deleteSnapshot: (id) => runAndReload(() => api.deleteSnapshot(id)),
    restoreSnapshot: (id) => runAndReload(() => api.restoreSnapshot(id)),
    enableAutoSnapshotOnRestore: () => runAndReload(() => api.enableAutoSnapshotOnRestore()),
    savePlanAs: () =>
      runAndReload(() => api.savePlanToFile(translate("settings.savePlanTitle")).then(announcePlanSaved)),
    async openPlan() {
      const outcome = await runAndReload(async () => {
        const path = await api.openPlanFromFile(translate("settings.openPlanTitle"));
        if (path !== null) openedPending = fileNameOf(path);
        return path;
      });
      return outcome.ok ? outcome.value : null;
    },
    insertNodes: (parentId, index, forest) => runAndReload(() => api.insertNodes(parentId, index, forest)),
    async exportRows() {
      const outcome = await runAndReload(async () => {
        const path = await api.showSaveDialog({
          title: translate("settings.exportRowsTitle"),
          defaultPath: "plan.csv",
          filters: [{ name: translate("settings.rowsFilter"), extensions: ["csv"] }],
        });
        if (typeof path !== "string" || path === "") return null;
        await api.writeTextFile(path, planToCsv(nodes.value));
        return path;
      });
      return outcome.ok ? outcome.value : null;
    },
    async exportOutline() {
      const outcome = await runAndReload(async () => {
        const path = await api.showSaveDialog({
          title: translate("settings.exportOutlineTitle"),
          defaultPath: "plan.md",
          filters: [{ name: translate("settings.outlineFilter"), extensions: ["md"] }],
        });
        if (typeof path !== "string" || path === "") return null;
        await api.writeTextFile(path, toMarkdown(forestOf(nodes.value, null)));
        return path;
      });
      return outcome.ok ? outcome.value : null;
    },
    async importRows(confirm) {
      // The preview waits outside any action, so the plan keeps reloading meanwhile.
      const read = await runAndReload(async () => {
        const chosen = await api.showOpenDialog({
          title: translate("settings.importRowsTitle"),
          multiple: false,
          filters: [{ name: translate("settings.rowsFilter"), extensions: ["csv", "tsv", "txt"] }],
        });
        if (typeof chosen !== "string" || chosen === "") return null;
        const rows = recogniseTableFile(await api.readTextFile(chosen));
        if (rows.forest.length === 0) throw new Error(translate("settings.rowsEmpty"));
        return { chosen, rows };
      });
      if (!read.ok || read.value === null || !(await confirm(read.value.rows))) return null;
      const { chosen, rows } = read.value;
      const inserted = await runAndReload(() => api.insertNodes(null, null, rows.forest));
      return inserted.ok ? chosen : null;
    },
    undo: () => runAndReload(() => api.undo()),
    redo: () => runAndReload(() => api.redo()),
  };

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
    derivation,
    index,
    rollups,
    confidence,
    roleSuggestions,
    conflicts,
    undoState,
    undoText,
    redoText,
    noticeFor,
    findNode,
    reloadAll,
    isSettled,
    runAndReload,
    updateNodeWith,
    actions,
  };
}
