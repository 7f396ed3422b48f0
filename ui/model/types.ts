// The interface's copies of the plan records.
//
// Nodes, snapshots and the application info are renamed to camel case as they
// arrive from the host; every other record keeps the host's snake-case keys, so
// it can be sent back unchanged. Dates are `YYYY-MM-DD` day strings throughout.

/** A work item of the plan tree, as the views use it. */
export interface ClientNode {
  id: number;
  /** Parent node id; null for a top-level node. */
  parentId: number | null;
  /** Position among the siblings, ascending. */
  order: number;
  title: string;
  /** Role names (free text) in the node's own order. */
  roles: string[];
  /** Guesstimated days (fractions allowed); null when not guesstimated. */
  guesstimateDays: number | null;
  /**
   * How far the guesstimate may be off, both ends or neither (absent or null):
   * low ≤ guesstimateDays ≤ high. Counted for leaves only.
   */
  guesstimateLowDays?: number | null;
  guesstimateHighDays?: number | null;
  /** Markdown note, or null. */
  note: string | null;
  /** Start day on the timeline, or null when not placed. */
  placedAt: string | null;
}

/** A node exactly as the host sends it (inside snapshot data, for instance). */
export interface HostNode {
  id: number;
  parent_id: number | null;
  order: number;
  title: string;
  roles: string[];
  guesstimate_days: number | null;
  /** Present only when the node has a range. */
  guesstimate_low_days?: number;
  guesstimate_high_days?: number;
  note: string | null;
  placed_at: string | null;
}

/** One level name of the tree: the first tier names the top-level nodes. */
export interface Tier {
  name: string;
  /** Abbreviation; may be empty. */
  short: string;
  note: string;
}

/** A range of whole days, both ends included. */
export interface DateRange {
  from: string;
  to: string;
}

export interface Person {
  id: number;
  name: string;
  roles: string[];
  /** Days on which the person is not available. */
  blocks: DateRange[];
}

export interface Milestone {
  id: number;
  title: string;
  date: string;
}

/** Options of the print view, under the host's keys. */
export interface PrintSettings {
  rows: string;
  layout: string;
  density: string;
  tier: string;
  days: string;
  page_per_phase: boolean;
  roles: boolean;
  dates: boolean;
  notes: boolean;
  ticks: boolean;
  milestones: boolean;
  plan_note: boolean;
  part: number | null;
  stage: number | null;
  who: string | null;
}

/** The plan proper as saved inside a snapshot, in host form. */
export interface PlanData {
  nodes: HostNode[];
  milestones: Milestone[];
  people: Person[];
  tiers: Tier[];
  respect_weekends: boolean;
  note: string;
}

/** A snapshot as the host sends it. */
export interface HostSnapshot {
  id: number;
  taken_at: number;
  label: string | null;
  data: PlanData;
}

/** A saved copy of the plan; its data stays in host form. */
export interface ClientSnapshot {
  id: number;
  /** Milliseconds since the Unix epoch. */
  takenAt: number;
  label: string | null;
  data: PlanData;
}

/** A snapshot without its contents, as the host lists it for the history. */
export interface HostSnapshotSummary {
  id: number;
  taken_at: number;
  label: string | null;
  node_count: number;
  milestone_count: number;
  person_count: number;
}

/** A snapshot as the history lists it: when it was taken, its label and what it holds. */
export interface ClientSnapshotSummary {
  id: number;
  /** Milliseconds since the Unix epoch. */
  takenAt: number;
  label: string | null;
  nodeCount: number;
  milestoneCount: number;
  personCount: number;
}

/** How the current plan differs from a snapshot. */
export interface SnapshotDelta {
  added: number;
  removed: number;
  changed: number;
  noteChanged: boolean;
}

/** Host application info as the host sends it. */
export interface HostAppInfo {
  name: string;
  version: string;
  identifier: string;
  data_dir: string;
  debug_build: boolean;
}

/** Host application info as the views use it. */
export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  /** Directory that holds the plan file. */
  dataDir: string;
  debugBuild: boolean;
}
