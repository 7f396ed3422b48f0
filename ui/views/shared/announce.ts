// What the frame's polite live region says: the outcome of the last keyboard
// action (a move, a refusal, a placing). The same text said twice is said
// again: the region is emptied first, then filled after a tick.

import { nextTick, ref, type Ref } from "vue";

const spoken = ref("");
let pending = 0;

/** The region's text, for the region itself. */
export function announcement(): Readonly<Ref<string>> {
  return spoken;
}

/** Has the live region say `text`. */
export function announce(text: string): void {
  const turn = ++pending;
  spoken.value = "";
  void nextTick(() => {
    if (turn === pending) spoken.value = text;
  });
}
