// What the history shows of a snapshot beyond its summary: how the current
// plan differs from it, and its contents for the expanded details. Both are
// asked of the host only when a card needs them, and kept: a difference for as
// long as the plan lists held are the ones it was counted against, contents
// for the few snapshots looked at last. The workspace makes one for the
// session, so that reopening the history asks again only for what changed.

import { ref, type Ref } from "vue";
import * as api from "../../model/bindings";
import type { ClientSnapshot, ClientSnapshotSummary, SnapshotDelta } from "../../model/types";

/** The held lists a difference is counted against. */
export interface CurrentPlan {
  nodes: Readonly<Ref<readonly unknown[]>>;
  milestones: Readonly<Ref<readonly unknown[]>>;
  people: Readonly<Ref<readonly unknown[]>>;
  planNote: Readonly<Ref<string>>;
}

export interface SnapshotDetails {
  /**
   * The difference last counted for this snapshot, or null while none has
   * come; it may be one counted against an older plan while `want` asks again.
   * Reactive.
   */
  differenceOf(snapshot: ClientSnapshotSummary): SnapshotDelta | null;
  /** Asks for the difference unless it is known, or asked, for the plan as held now. */
  want(snapshot: ClientSnapshotSummary): void;
  /** The snapshot with its contents. */
  contents(snapshot: ClientSnapshotSummary): Promise<ClientSnapshot>;
}

/** How many snapshots' contents are kept (each is a whole plan). */
export const CONTENTS_KEPT = 4;

interface Against {
  nodes: readonly unknown[];
  milestones: readonly unknown[];
  people: readonly unknown[];
  note: string;
}

const sameAgainst = (a: Against, b: Against): boolean =>
  a.nodes === b.nodes && a.milestones === b.milestones && a.people === b.people && a.note === b.note;

// Ids are never reused within a plan, but an opened plan or an undone open
// brings other snapshots, which may carry the same ids.
const keyOf = (s: ClientSnapshotSummary): string => `${s.id}@${s.takenAt}`;

export function createSnapshotDetails(current: CurrentPlan): SnapshotDetails {
  // The held lists are replaced on a reload only when they changed, so their
  // identity tells whether a difference still holds.
  const now = (): Against => ({
    nodes: current.nodes.value,
    milestones: current.milestones.value,
    people: current.people.value,
    note: current.planNote.value,
  });

  const counted = new Map<string, { against: Against; delta: SnapshotDelta; ask: number }>();
  const asked = new Map<string, { against: Against; ask: number }>();
  const version = ref(0);
  let asks = 0;

  function differenceOf(snapshot: ClientSnapshotSummary): SnapshotDelta | null {
    void version.value;
    return counted.get(keyOf(snapshot))?.delta ?? null;
  }

  function want(snapshot: ClientSnapshotSummary): void {
    const key = keyOf(snapshot);
    const against = now();
    const known = counted.get(key);
    if (known && sameAgainst(known.against, against)) return;
    const pending = asked.get(key);
    if (pending && sameAgainst(pending.against, against)) return;
    const ask = ++asks;
    asked.set(key, { against, ask });
    api.compareSnapshot(snapshot.id).then(
      (delta) => {
        if (asked.get(key)?.ask === ask) asked.delete(key);
        // An answer to an older question does not replace a newer one.
        const held = counted.get(key);
        if (held && held.ask > ask) return;
        counted.set(key, { against, delta, ask });
        version.value += 1;
      },
      () => {
        // A snapshot deleted meanwhile, or a host that cannot say: nothing to show.
        if (asked.get(key)?.ask === ask) asked.delete(key);
      },
    );
  }

  const kept = new Map<string, Promise<ClientSnapshot>>();
  function contents(snapshot: ClientSnapshotSummary): Promise<ClientSnapshot> {
    const key = keyOf(snapshot);
    let held = kept.get(key);
    if (held) {
      kept.delete(key);
    } else {
      const fetched = api.getSnapshot(snapshot.id);
      fetched.catch(() => {
        if (kept.get(key) === fetched) kept.delete(key);
      });
      held = fetched;
    }
    kept.set(key, held);
    while (kept.size > CONTENTS_KEPT) kept.delete(kept.keys().next().value as string);
    return held;
  }

  return { differenceOf, want, contents };
}
