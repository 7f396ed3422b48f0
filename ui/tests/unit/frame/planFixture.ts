// One small plan behind a fake host, shared by the tests of the frame and of
// the views that the workspace drives.
import { flushPromises } from "@vue/test-utils";
import type { HostNode, HostSnapshot, Milestone, Person, PrintSettings, Tier } from "../../../model/types";
import { DEFAULT_PRINT_SETTINGS } from "../../../model/print";
import type { UndoState } from "../../../model/bindings";
import { Refusal, type Handler } from "../fakeHost";

export interface PlanState {
  nodes: HostNode[];
  milestones: Milestone[];
  people: Person[];
  snapshots: HostSnapshot[];
  tiers: Tier[];
  respectWeekends: boolean;
  note: string;
  autoSnapshot: boolean;
  print: PrintSettings;
  undo: UndoState;
}

export const defaultPrint: PrintSettings = { ...DEFAULT_PRINT_SETTINGS };

export const node = (id: number, parent: number | null, title: string, extra: Partial<HostNode> = {}): HostNode => ({
  id,
  parent_id: parent,
  order: 0,
  title,
  roles: [],
  guesstimate_days: null,
  note: null,
  placed_at: null,
  ...extra,
});

export function samplePlan(): PlanState {
  return {
    nodes: [
      node(1, null, "Launch", { roles: ["pm"] }),
      node(2, 1, "Build", { roles: ["fe"], guesstimate_days: 3, note: "n", placed_at: "2025-03-03" }),
    ],
    milestones: [{ id: 3, title: "Beta", date: "2025-04-01" }],
    people: [{ id: 4, name: "Ann", roles: ["fe"], blocks: [] }],
    snapshots: [
      {
        id: 5,
        taken_at: 1,
        label: "first",
        data: { nodes: [], milestones: [], people: [], tiers: [], respect_weekends: false, note: "" },
      },
    ],
    tiers: [{ name: "Epic", short: "", note: "" }],
    respectWeekends: true,
    note: "# Launch plan",
    autoSnapshot: false,
    print: { ...defaultPrint },
    undo: { canUndo: false, canRedo: false, undoLabel: null, redoLabel: null },
  };
}

export const RELOAD = [
  "list_nodes",
  "list_milestones",
  "list_people",
  "list_snapshot_summaries",
  "list_tiers",
  "get_respect_weekends",
  "get_plan_note",
  "get_auto_snapshot_on_restore",
  "get_print_settings",
  "get_undo_state",
  "set_edit_menu_state",
];

export function planHandlers(plan: PlanState): Record<string, Handler> {
  return {
    app_info: () => ({
      name: "Vantrel",
      version: "0.1.0",
      identifier: "io.vantrel.app",
      data_dir: "/tmp/data",
      debug_build: false,
    }),
    list_nodes: () => plan.nodes,
    list_milestones: () => plan.milestones,
    list_people: () => plan.people,
    list_snapshots: () => plan.snapshots,
    list_snapshot_summaries: () => plan.snapshots.map(hostSummaryOf),
    get_snapshot: ({ id }) =>
      plan.snapshots.find((s) => s.id === id) ?? new Refusal(`no snapshot with id ${String(id)}`),
    compare_snapshot: ({ id }) =>
      plan.snapshots.some((s) => s.id === id)
        ? { added: 0, removed: 0, changed: 0, note_changed: false }
        : new Refusal(`no snapshot with id ${String(id)}`),
    list_tiers: () => plan.tiers,
    get_respect_weekends: () => plan.respectWeekends,
    get_plan_note: () => plan.note,
    get_auto_snapshot_on_restore: () => plan.autoSnapshot,
    get_print_settings: () => plan.print,
    get_undo_state: () => plan.undo,
    set_edit_menu_state: () => null,
  };
}

/** A snapshot as the host lists it without its contents. */
export const hostSummaryOf = (s: HostSnapshot) => ({
  id: s.id,
  taken_at: s.taken_at,
  label: s.label,
  node_count: s.data.nodes.length,
  milestone_count: s.data.milestones.length,
  person_count: s.data.people.length,
});

export const someSnapshot: HostSnapshot = {
  id: 30,
  taken_at: 2,
  label: null,
  data: { nodes: [], milestones: [], people: [], tiers: [], respect_weekends: false, note: "" },
};

/** A well-formed reply for a command whose binding converts what comes back. */
export function replyFor(cmd: string): unknown {
  switch (cmd) {
    case "create_node":
    case "update_node":
      return node(40, null, "Reply");
    case "move_node":
    case "delete_node":
      return [];
    case "create_snapshot":
    case "rename_snapshot":
      return someSnapshot;
    default:
      return null;
  }
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 4; i += 1) await flushPromises();
}
