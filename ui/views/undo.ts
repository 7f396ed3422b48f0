// Plain helpers of undo and redo: the text of a history step in the current
// language, the Edit menu's item texts, the notice after a delete, a restore
// or an open, and which Edit action a key press or an Edit-menu event asks
// for. No Vue here.

import type { UndoStep } from "../model/bindings";

/** A catalog lookup: the text under `path` with its placeholders filled, the plural form by `count`. */
export type Translate = (path: string, named: Record<string, unknown>, count?: number) => string;

/** The file names of the plans opened in this session, by the number of the step that opened each. */
export type OpenedFiles = ReadonlyMap<number, string>;

// Each command's text: the one without a title and the one with it. A command
// whose record always has a title has only the second; one that never has a
// title, only the first.
const STEP_TEXTS: Readonly<Record<string, readonly [untitled: string | null, titled: string | null]>> = {
  create_node: [null, "undo.createNode"],
  update_node: [null, "undo.updateNode"],
  set_node_range: [null, "undo.setNodeRange"],
  move_node: [null, "undo.moveNode"],
  delete_node: [null, "undo.deleteNode"],
  insert_nodes: [null, "undo.insertNodes"],
  set_tiers: ["undo.setTiers", null],
  create_person: [null, "undo.createPerson"],
  update_person: [null, "undo.updatePerson"],
  delete_person: [null, "undo.deletePerson"],
  create_milestone: [null, "undo.createMilestone"],
  update_milestone: [null, "undo.updateMilestone"],
  delete_milestone: [null, "undo.deleteMilestone"],
  create_snapshot: ["undo.createSnapshot", "undo.createSnapshotNamed"],
  rename_snapshot: ["undo.renameSnapshot", "undo.renameSnapshotNamed"],
  delete_snapshot: ["undo.deleteSnapshot", "undo.deleteSnapshotNamed"],
  restore_snapshot: ["undo.restoreSnapshot", "undo.restoreSnapshotNamed"],
  enable_auto_snapshot_on_restore: ["undo.enableAutoSnapshot", null],
  set_plan_note: ["undo.setPlanNote", null],
  set_print_settings: ["undo.setPrintSettings", null],
  set_respect_weekends: ["undo.setRespectWeekends", null],
  import_plan: ["undo.importPlan", "undo.importPlanNamed"],
  reset_app_state: ["undo.resetPlan", null],
};

// The commands after which the frame shows a notice with an Undo button.
const NOTICE_TEXTS: Readonly<Record<string, readonly [untitled: string | null, titled: string]>> = {
  delete_node: [null, "undo.deletedNotice"],
  restore_snapshot: ["undo.restoredNotice", "undo.restoredNoticeNamed"],
  import_plan: ["undo.openedNotice", "undo.openedNoticeNamed"],
};

/** The last part of a path, either separator: "/home/a/q3.json" gives "q3.json". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

/** A step's title: the host's, or for an open the name of the file, which only the interface knows. */
function titleOf(step: UndoStep, opened: OpenedFiles): string | undefined {
  if (step.command === "import_plan") return opened.get(step.step);
  return step.title;
}

function pick(
  texts: readonly [string | null, string | null] | undefined,
  step: UndoStep,
  opened: OpenedFiles,
  t: Translate,
): string | null {
  if (texts === undefined) return null;
  const [untitled, titled] = texts;
  const title = titleOf(step, opened);
  const path = title !== undefined && titled !== null ? titled : untitled;
  if (path === null) return null;
  // A delete counts the items below the deleted one; an insert, every item inserted.
  const count = step.command === "insert_nodes" ? (step.count ?? 1) - 1 : (step.count ?? 0);
  const named = { title: title ?? "", count };
  const counted = step.command === "delete_node" || step.command === "insert_nodes";
  return counted ? t(path, named, count) : t(path, named);
}

/** What a step did, as the Edit menu and the notice name it: "Delete “Backend” and 6 items below it". */
export function stepText(step: UndoStep, opened: OpenedFiles, t: Translate): string {
  return pick(STEP_TEXTS[step.command], step, opened, t) ?? t("undo.other", {});
}

/** The notice after a step, for the commands that have one ("Deleted “Backend”."); null for the others. */
export function noticeText(step: UndoStep, opened: OpenedFiles, t: Translate): string | null {
  return pick(NOTICE_TEXTS[step.command], step, opened, t);
}

/** The texts of the Edit menu's two items: "Undo Delete “Backend”"; null where the history has nothing. */
export function editMenuTexts(
  undoStep: UndoStep | null,
  redoStep: UndoStep | null,
  opened: OpenedFiles,
  t: Translate,
): { undoLabel: string | null; redoLabel: string | null } {
  const item = (key: string, step: UndoStep | null) =>
    step === null ? null : t(key, { action: stepText(step, opened, t) });
  return { undoLabel: item("undo.menuUndo", undoStep), redoLabel: item("undo.menuRedo", redoStep) };
}

// ---------------------------------------------------------------------------
// Keys and the Edit menu

export type EditAction = "undo" | "redo";

/** The event the Edit menu sends the page; the page cancels it when it acts on the plan. */
export const EDIT_EVENT = "vantrel:edit";

// Inputs that hold no text of their own to undo.
const NOT_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

/**
 * Whether the focus is where the Edit keys edit text: an input that holds
 * text, a text area, a drop-down or anything editable in place (or inside one).
 */
export function isTextField(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLInputElement) return !NOT_TEXT_INPUTS.has(element.type);
  if (element.closest("textarea, select") !== null) return true;
  return (element as HTMLElement).isContentEditable === true;
}

/**
 * The Edit action a key press stands for: Ctrl+Z undoes, Shift+Ctrl+Z and
 * Ctrl+Y redo; the letter is read from the key or, on a layout without Latin
 * letters, from the key's place. Null for anything else (Alt or Meta held
 * included).
 */
export function editActionForKey(
  event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">,
): EditAction | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.toLowerCase();
  const letter = key === "z" || key === "y" ? key : event.code === "KeyZ" ? "z" : event.code === "KeyY" ? "y" : null;
  if (letter === "z") return event.shiftKey ? "redo" : "undo";
  if (letter === "y" && !event.shiftKey) return "redo";
  return null;
}

/** How long after one source (menu or key) asked for an action the other asking for the same is taken as the same press. */
export const SAME_PRESS_MS = 400;

/**
 * The one handler behind the Edit menu's event and the keys. `focused` gives
 * the element with the focus; `run` is called with each action taken on the
 * plan. A request while the focus is in a text field is left alone (the field
 * edits its text); one for the same action from the other source within
 * SAME_PRESS_MS of the last is the same press arriving twice, and is swallowed
 * without running again.
 */
export function createEditRouter(
  run: (action: EditAction) => void,
  focused: () => Element | null,
  now: () => number = () => performance.now(),
) {
  let last: { action: EditAction; source: "menu" | "key"; at: number } | null = null;

  /** Whether the request was taken (the caller then cancels the event). */
  function request(action: EditAction, source: "menu" | "key"): boolean {
    if (isTextField(focused())) return false;
    const at = now();
    const echo = last !== null && last.action === action && last.source !== source && at - last.at < SAME_PRESS_MS;
    if (echo) return true;
    last = { action, source, at };
    run(action);
    return true;
  }

  return {
    request,
    /** For `vantrel:edit` on the window: its detail names the action. */
    onEditEvent(event: Event): void {
      const detail = (event as CustomEvent<unknown>).detail;
      if (detail !== "undo" && detail !== "redo") return;
      if (request(detail, "menu")) event.preventDefault();
    },
    /** For keydown on the document. */
    onKeydown(event: KeyboardEvent): void {
      if (event.defaultPrevented) return;
      const action = editActionForKey(event);
      if (action !== null && request(action, "key")) event.preventDefault();
    },
  };
}
