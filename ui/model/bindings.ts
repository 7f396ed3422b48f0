// One function per host command the interface uses, the two file flows that
// move a whole plan between the host and a file the user picks, the
// interface's build-time metadata and its local-storage key scheme.
//
// Bindings send one call each and convert the reply. A host refusal rejects
// with the host's message unchanged; nothing is caught, reworded or retried
// here, and nothing of a reply is kept but a snapshot's converted nodes.

import { invoke } from "./bridge";
import type {
  AppInfo,
  ClientNode,
  ClientSnapshot,
  ClientSnapshotSummary,
  DateRange,
  HostAppInfo,
  HostNode,
  HostSnapshot,
  HostSnapshotSummary,
  Milestone,
  Person,
  PrintSettings,
  SnapshotDelta,
  Tier,
} from "./types";

// ---------------------------------------------------------------------------
// Metadata and storage keys

export const appMeta = Object.freeze({
  name: "Vantrel",
  version: __VANTREL_VERSION__,
  identifier: "io.vantrel.app",
  slug: "vantrel",
});

/** The local-storage key for `key`: "locale" gives "vantrel:locale". */
export function storageKey(key: string): string {
  return `${appMeta.slug}:${key}`;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The one filter the plan dialogs offer: "Vantrel plan", *.json. */
export const planFileFilters: ReadonlyArray<Readonly<{ name: string; extensions: readonly string[] }>> = Object.freeze([
  Object.freeze({ name: `${appMeta.name} plan`, extensions: Object.freeze(["json"]) }),
]);

// A fresh, mutable copy for a dialog call.
function filtersForCall(): FileFilter[] {
  return planFileFilters.map((f) => ({ name: f.name, extensions: [...f.extensions] }));
}

// ---------------------------------------------------------------------------
// Conversions

export function toClientNode(n: HostNode): ClientNode {
  const node: ClientNode = {
    id: n.id,
    parentId: n.parent_id,
    order: n.order,
    title: n.title,
    roles: n.roles,
    guesstimateDays: n.guesstimate_days,
    note: n.note,
    placedAt: n.placed_at,
  };
  // The host writes a range only when there is one; a node without stays as it was.
  if (n.guesstimate_low_days !== undefined || n.guesstimate_high_days !== undefined) {
    node.guesstimateLowDays = n.guesstimate_low_days ?? null;
    node.guesstimateHighDays = n.guesstimate_high_days ?? null;
  }
  return node;
}

export function toClientSnapshot(s: HostSnapshot): ClientSnapshot {
  return { id: s.id, takenAt: s.taken_at, label: s.label, data: s.data };
}

export function toClientSnapshotSummary(s: HostSnapshotSummary): ClientSnapshotSummary {
  return {
    id: s.id,
    takenAt: s.taken_at,
    label: s.label,
    nodeCount: s.node_count,
    milestoneCount: s.milestone_count,
    personCount: s.person_count,
  };
}

const snapshotNodeCache = new WeakMap<ClientSnapshot, ClientNode[]>();

/**
 * A snapshot's nodes in the interface's form. The snapshot's data keeps the
 * host's form; the converted list is made once per snapshot record.
 */
export function snapshotNodes(snapshot: ClientSnapshot): ClientNode[] {
  let list = snapshotNodeCache.get(snapshot);
  if (!list) {
    list = snapshot.data.nodes.map(toClientNode);
    snapshotNodeCache.set(snapshot, list);
  }
  return list;
}

export function toClientAppInfo(a: HostAppInfo): AppInfo {
  return {
    name: a.name,
    version: a.version,
    identifier: a.identifier,
    dataDir: a.data_dir,
    debugBuild: a.debug_build,
  };
}

/** The text a caller shows for a failure: an Error's message, else the value as text. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// ---------------------------------------------------------------------------
// Plan reads
//
// The nine reads the workspace reloads are conditional. The caller sends the
// host's revision of the copy it holds (`since`; "" when it holds none), and
// the host answers from its own record of changes: {revision, value} when the
// value changed since that revision and {revision} alone when not. A read
// resolves with the new value and its revision, or with "unchanged": the
// caller's copy is still exactly what the host holds. Revisions of another run
// of the host never match, so after a restart every list comes whole. A host
// that does not know `since` answers with the plain value, which comes back
// with no revision (the caller's held revision still stands for its copy).
// Holding the copies and their revisions is the caller's business.

/** What a conditional read answers. */
export type ReadReply<T> = "unchanged" | { revision: string | null; value: T };

/** A conditional read: the revision of the copy the caller holds, "" for none. */
export type ConditionalRead<T> = (since: string) => Promise<ReadReply<T>>;

interface ConditionalReply {
  revision: string;
  value?: unknown;
}

function isConditional(reply: unknown): reply is ConditionalReply {
  return (
    typeof reply === "object" &&
    reply !== null &&
    !Array.isArray(reply) &&
    typeof (reply as { revision?: unknown }).revision === "string"
  );
}

// What the host's `reply` to a conditional read of `cmd` since `since` says.
function readAnswer<T>(cmd: string, since: string, reply: unknown, convert: (reply: unknown) => T): ReadReply<T> {
  if (!isConditional(reply)) return { revision: null, value: convert(reply) };
  if (!("value" in reply)) {
    if (since !== "" && reply.revision === since) return "unchanged";
    throw new Error(`the host answered ${cmd} unchanged since a revision it was not asked about`);
  }
  return { revision: reply.revision, value: convert(reply.value) };
}

function conditionalRead<T>(cmd: string, convert: (reply: unknown) => T): ConditionalRead<T> {
  return async (since) => readAnswer(cmd, since, await invoke(cmd, { since }), convert);
}

// The three record lists (nodes, milestones, people) may also be asked for
// what changed: with `delta` beside a held revision, the host answers with
// the records changed or added since, the ids removed and, when the order
// moved otherwise, every id in order; or, when it cannot tell, as above.
// `applyListChanges` puts such an answer onto the held list.

/** What changed in a record list since the revision held. */
export interface ListChanges<R> {
  revision: string;
  /** Records changed or added, in list order. */
  changed: R[];
  /** Ids no longer in the list (some may be of records never held). */
  removed: number[];
  /** Every id in order, when the order changed other than by removals and additions at the end. */
  order: number[] | null;
}

export type ListReadReply<R> = ReadReply<R[]> | ListChanges<R>;

/** A conditional read of a record list that may answer with what changed. */
export type ListRead<R> = (since: string) => Promise<ListReadReply<R>>;

export function isListChanges<R>(reply: ListReadReply<R>): reply is ListChanges<R> {
  return typeof reply === "object" && "changed" in reply;
}

// `convert` makes each record of the host's the interface's; without it the
// records are kept as they arrive.
function listRead<R>(cmd: string, convert?: (record: unknown) => R): ListRead<R> {
  const all = (list: unknown): R[] => (convert ? (list as unknown[]).map(convert) : (list as R[]));
  return async (since) => {
    // Holding nothing, there is nothing to change: the plain conditional read.
    const reply = await invoke(cmd, since === "" ? { since } : { since, delta: true });
    if (isConditional(reply) && "changed" in reply) {
      const r = reply as ConditionalReply & { changed: unknown[]; removed: number[]; order?: number[] };
      return { revision: r.revision, changed: all(r.changed), removed: r.removed, order: r.order ?? null };
    }
    return readAnswer(cmd, since, reply, all);
  };
}

/**
 * The list `held` with `changes` applied: removed records left out, each
 * changed record in place of the held one with its id, the added ones at the
 * end in the order given, or every record in `order` when that is given.
 * Records not named keep their identity, and nothing changed gives `held`
 * itself. Rejects an answer that names an id in `order` neither held nor sent.
 */
export function applyListChanges<R extends { id: number }>(held: R[], changes: ListChanges<R>): R[] {
  const { changed, removed, order } = changes;
  if (changed.length === 0 && removed.length === 0 && order === null) return held;
  const fresh = new Map<number, R>();
  for (const r of changed) fresh.set(r.id, r);
  if (order !== null) {
    const had = new Map<number, R>();
    for (const r of held) had.set(r.id, r);
    return order.map((id) => {
      const r = fresh.get(id) ?? had.get(id);
      if (r === undefined) throw new Error(`the host ordered a record ${id} it never sent`);
      return r;
    });
  }
  const gone = new Set(removed);
  const next: R[] = [];
  for (const r of held) {
    if (gone.has(r.id)) continue;
    const replaced = fresh.get(r.id);
    if (replaced === undefined) {
      next.push(r);
    } else {
      next.push(replaced);
      fresh.delete(r.id);
    }
  }
  // What is left was added: a Map keeps the order in which the host sent it.
  for (const r of fresh.values()) next.push(r);
  return next;
}

// ---------------------------------------------------------------------------
// Host commands

const nodes = (reply: unknown): ClientNode[] => (reply as HostNode[]).map(toClientNode);
const asIs = <T>(reply: unknown): T => reply as T;

export async function getAppInfo(): Promise<AppInfo> {
  return toClientAppInfo((await invoke("app_info", {})) as HostAppInfo);
}
export async function toggleDevtools(): Promise<void> {
  await invoke("toggle_devtools", {});
}
export async function readTextFile(path: string): Promise<string> {
  return (await invoke("read_text_file", { path })) as string;
}
export function writeTextFile(path: string, contents: string): Promise<unknown> {
  return invoke("write_text_file", { path, contents });
}

export const listNodes: ListRead<ClientNode> = listRead("list_nodes", (n) => toClientNode(n as HostNode));
export async function createNode(parentId: number | null, title: string): Promise<ClientNode> {
  return toClientNode((await invoke("create_node", { parentId, title })) as HostNode);
}
export async function updateNode(
  id: number,
  title: string,
  roles: string[],
  guesstimateDays: number | null,
  note: string | null,
  placedAt: string | null,
): Promise<ClientNode> {
  const reply = await invoke("update_node", { id, title, roles, guesstimateDays, note, placedAt });
  return toClientNode(reply as HostNode);
}
/** Sets the range of a leaf's guesstimate; two nulls clear it. */
export async function setNodeRange(id: number, lowDays: number | null, highDays: number | null): Promise<ClientNode> {
  return toClientNode((await invoke("set_node_range", { id, lowDays, highDays })) as HostNode);
}
export async function moveNode(id: number, parentId: number | null, index: number): Promise<ClientNode[]> {
  return nodes(await invoke("move_node", { id, parentId, index }));
}
export async function deleteNode(id: number): Promise<ClientNode[]> {
  return nodes(await invoke("delete_node", { id }));
}
/** A node to insert with insertNodes: the fields of updateNode, and the nodes below it in order. */
export interface NewNode {
  title: string;
  roles?: string[];
  guesstimateDays?: number | null;
  note?: string | null;
  placedAt?: string | null;
  children?: NewNode[];
}
/**
 * Inserts the forest `nodes` under `parentId` (null: at the top level) as the
 * `index`-th children onward (null: after the last one), with fresh ids, as one
 * change and one undo step; the host refuses it whole when any node is refused.
 * Replies with every node of the plan.
 */
export async function insertNodes(
  parentId: number | null,
  index: number | null,
  forest: NewNode[],
): Promise<ClientNode[]> {
  return nodes(await invoke("insert_nodes", { parentId, index, nodes: forest }));
}

export const listMilestones: ListRead<Milestone> = listRead<Milestone>("list_milestones");
export function createMilestone(title: string, date: string): Promise<unknown> {
  return invoke("create_milestone", { title, date });
}
export function updateMilestone(id: number, title: string, date: string): Promise<unknown> {
  return invoke("update_milestone", { id, title, date });
}
export function deleteMilestone(id: number): Promise<unknown> {
  return invoke("delete_milestone", { id });
}

export const listPeople: ListRead<Person> = listRead<Person>("list_people");
export function createPerson(name: string): Promise<unknown> {
  return invoke("create_person", { name });
}
export function updatePerson(id: number, name: string, roles: string[], blocks: DateRange[]): Promise<unknown> {
  return invoke("update_person", { id, name, roles, blocks });
}
export function deletePerson(id: number): Promise<unknown> {
  return invoke("delete_person", { id });
}

export const getPlanNote: ConditionalRead<string> = conditionalRead("get_plan_note", asIs<string>);
export function setPlanNote(note: string): Promise<unknown> {
  return invoke("set_plan_note", { note });
}

export const getPrintSettings: ConditionalRead<PrintSettings> = conditionalRead(
  "get_print_settings",
  asIs<PrintSettings>,
);
export function setPrintSettings(settings: PrintSettings): Promise<unknown> {
  return invoke("set_print_settings", { settings });
}

export async function exportPlan(): Promise<string> {
  return (await invoke("export_plan", {})) as string;
}
export function importPlan(json: string): Promise<unknown> {
  return invoke("import_plan", { json });
}

export const getRespectWeekends: ConditionalRead<boolean> = conditionalRead("get_respect_weekends", asIs<boolean>);
export function setRespectWeekends(value: boolean): Promise<unknown> {
  return invoke("set_respect_weekends", { value });
}

export const listSnapshots: ConditionalRead<ClientSnapshot[]> = conditionalRead("list_snapshots", (reply) =>
  (reply as HostSnapshot[]).map(toClientSnapshot),
);
/** The snapshots without their contents: enough to list them. */
export const listSnapshotSummaries: ConditionalRead<ClientSnapshotSummary[]> = conditionalRead(
  "list_snapshot_summaries",
  (reply) => (reply as HostSnapshotSummary[]).map(toClientSnapshotSummary),
);
/** One snapshot with its contents. */
export async function getSnapshot(id: number): Promise<ClientSnapshot> {
  return toClientSnapshot((await invoke("get_snapshot", { id })) as HostSnapshot);
}
/** How the host's current plan differs from a snapshot, counted by the host. */
export async function compareSnapshot(id: number): Promise<SnapshotDelta> {
  const d = (await invoke("compare_snapshot", { id })) as {
    added: number;
    removed: number;
    changed: number;
    note_changed: boolean;
  };
  return { added: d.added, removed: d.removed, changed: d.changed, noteChanged: d.note_changed };
}
export async function createSnapshot(label: string | null): Promise<ClientSnapshot> {
  return toClientSnapshot((await invoke("create_snapshot", { label })) as HostSnapshot);
}
export async function renameSnapshot(id: number, label: string | null): Promise<ClientSnapshot> {
  return toClientSnapshot((await invoke("rename_snapshot", { id, label })) as HostSnapshot);
}
export function deleteSnapshot(id: number): Promise<unknown> {
  return invoke("delete_snapshot", { id });
}
export function restoreSnapshot(id: number): Promise<unknown> {
  return invoke("restore_snapshot", { id });
}
export const getAutoSnapshotOnRestore: ConditionalRead<boolean> = conditionalRead(
  "get_auto_snapshot_on_restore",
  asIs<boolean>,
);
export function enableAutoSnapshotOnRestore(): Promise<unknown> {
  return invoke("enable_auto_snapshot_on_restore", {});
}

export const listTiers: ConditionalRead<Tier[]> = conditionalRead("list_tiers", asIs<Tier[]>);
export function setTiers(tiers: Tier[]): Promise<unknown> {
  return invoke("set_tiers", { tiers });
}

// ---------------------------------------------------------------------------
// Undo history (kept by the host for the session)

/**
 * What the host tells of one step of the history. It builds no text: the
 * interface builds the label from the command that made the step, the
 * affected record's title (when there is one) and, for a node delete, how
 * many nodes below it went with it.
 */
export interface UndoStep {
  /** Unique to the step within the session; later steps have larger numbers. */
  step: number;
  command: string;
  title?: string;
  count?: number;
}

export interface UndoState {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: UndoStep | null;
  redoLabel: UndoStep | null;
}

interface HostUndoStep {
  step: number;
  command: string;
  title?: string | null;
  count?: number | null;
}

function toUndoStep(s: HostUndoStep | null | undefined): UndoStep | null {
  if (s === null || s === undefined) return null;
  const step: UndoStep = { step: s.step, command: s.command };
  if (typeof s.title === "string") step.title = s.title;
  if (typeof s.count === "number") step.count = s.count;
  return step;
}

function toUndoState(reply: unknown): UndoState {
  const r = reply as {
    canUndo: boolean;
    canRedo: boolean;
    undoLabel?: HostUndoStep | null;
    redoLabel?: HostUndoStep | null;
  };
  return {
    canUndo: r.canUndo,
    canRedo: r.canRedo,
    undoLabel: toUndoStep(r.undoLabel),
    redoLabel: toUndoStep(r.redoLabel),
  };
}

export async function getUndoState(): Promise<UndoState> {
  return toUndoState(await invoke("get_undo_state", {}));
}
/** Takes back the newest step; the history as it is after. */
export async function undo(): Promise<UndoState> {
  return toUndoState(await invoke("undo", {}));
}
/** Makes the newest undone step again; the history as it is after. */
export async function redo(): Promise<UndoState> {
  return toUndoState(await invoke("redo", {}));
}
/** The Edit menu's item texts (null: the menu's own plain text). A browser has no such menu. */
export async function setEditMenuState(undoLabel: string | null, redoLabel: string | null): Promise<void> {
  await invoke("set_edit_menu_state", { undoLabel, redoLabel });
}

// ---------------------------------------------------------------------------
// Native dialogs (the host's dialog service, reached over the same bridge)

// The window title, when one is given (the host's own otherwise).
const titled = (title: string | undefined): { title?: string } => (title === undefined ? {} : { title });

/** A chosen path, or null when the user cancelled. */
export async function showSaveDialog(options: {
  title?: string;
  defaultPath: string;
  filters: FileFilter[];
}): Promise<string | null> {
  return (await invoke("dialog_save", {
    ...titled(options.title),
    defaultPath: options.defaultPath,
    filters: options.filters,
  })) as string | null;
}

/** A chosen path, several (only with `multiple`), or null when the user cancelled. */
export async function showOpenDialog(options: {
  title?: string;
  multiple: boolean;
  filters: FileFilter[];
}): Promise<string | string[] | null> {
  return (await invoke("dialog_open", {
    ...titled(options.title),
    multiple: options.multiple,
    filters: options.filters,
  })) as string | string[] | null;
}

// ---------------------------------------------------------------------------
// File flows

/**
 * Exports the plan as it is now, asks where to save it (in a dialog titled
 * `title`, when given) and writes it there.
 * Completes with the path written, or null when the user cancelled (the export
 * has still been taken then; nothing is written).
 */
export async function savePlanToFile(title?: string): Promise<string | null> {
  const text = await exportPlan();
  const path = await showSaveDialog({ title, defaultPath: "plan.json", filters: filtersForCall() });
  if (typeof path !== "string" || path === "") return null;
  await writeTextFile(path, text);
  return path;
}

/**
 * Asks for a plan file (in a dialog titled `title`, when given), reads it and
 * has the host import it, replacing the whole plan. Completes with the path read, or null when nothing was chosen.
 */
export async function openPlanFromFile(title?: string): Promise<string | null> {
  const chosen = await showOpenDialog({ title, multiple: false, filters: filtersForCall() });
  if (typeof chosen !== "string" || chosen === "") return null;
  const text = await readTextFile(chosen);
  await importPlan(text);
  return chosen;
}
