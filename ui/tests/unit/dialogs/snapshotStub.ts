// The history's details from fixed snapshots, for tests that mount the
// history or a card without a host.
import type { ClientSnapshot, ClientSnapshotSummary, SnapshotDelta } from "../../../model/types";
import type { SnapshotDetails } from "../../../views/dialogs/snapshotDetails";

/** A snapshot's summary, as the host lists it. */
export const summaryOf = (s: ClientSnapshot): ClientSnapshotSummary => ({
  id: s.id,
  takenAt: s.takenAt,
  label: s.label,
  nodeCount: s.data.nodes.length,
  milestoneCount: s.data.milestones.length,
  personCount: s.data.people.length,
});

/** Details answered from `snapshots` at once; the difference is `delta` (none when null). */
export function fixedDetails(snapshots: ClientSnapshot[], delta: SnapshotDelta | null = null): SnapshotDetails {
  return {
    differenceOf: () => delta,
    want: () => undefined,
    contents: async (summary) => {
      const found = snapshots.find((s) => s.id === summary.id);
      if (!found) throw new Error(`no snapshot with id ${summary.id}`);
      return found;
    },
  };
}
