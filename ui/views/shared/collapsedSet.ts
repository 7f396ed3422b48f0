// The folded rows of a tree-shaped view: a set that is always replaced, never
// changed in place, so that everything derived from it follows.

import { shallowRef, type Ref } from "vue";

/** A copy of `set` with `id` added, or removed when it was there. */
export function toggled(set: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

export interface CollapsedSet {
  ids: Ref<ReadonlySet<number>>;
  toggle(id: number): void;
  /** Folds exactly these rows (none: everything unfolded). */
  set(ids?: Iterable<number>): void;
}

export function useCollapsedSet(): CollapsedSet {
  const ids = shallowRef<ReadonlySet<number>>(new Set());
  return {
    ids,
    toggle(id) {
      ids.value = toggled(ids.value, id);
    },
    set(next = []) {
      ids.value = new Set(next);
    },
  };
}
