// Following the pointer through a drag, wherever it goes: the listeners sit
// on the whole window (or a given target) from the press until the release,
// the cancel or the end of the caller's scope.

import { getCurrentScope, onScopeDispose } from "vue";

/** Where the pointer is followed during a drag: the whole window by default. */
export interface PointerTarget {
  addEventListener(type: string, listener: (event: PointerEvent) => void): void;
  removeEventListener(type: string, listener: (event: PointerEvent) => void): void;
}

export interface PointerFollowHandlers {
  move(event: PointerEvent): void;
  /** The pointer was released; following has already stopped. */
  up(event: PointerEvent): void;
  /** The drag was cancelled; following has already stopped. */
  cancel(event: PointerEvent): void;
}

export interface PointerFollow {
  start(): void;
  stop(): void;
  readonly following: boolean;
}

export function usePointerFollow(
  handlers: PointerFollowHandlers,
  target: PointerTarget = window as unknown as PointerTarget,
): PointerFollow {
  let following = false;
  const move = (event: PointerEvent): void => handlers.move(event);
  const up = (event: PointerEvent): void => {
    stop();
    handlers.up(event);
  };
  const cancel = (event: PointerEvent): void => {
    stop();
    handlers.cancel(event);
  };
  function start(): void {
    stop();
    following = true;
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
    target.addEventListener("pointercancel", cancel);
  }
  function stop(): void {
    if (!following) return;
    following = false;
    target.removeEventListener("pointermove", move);
    target.removeEventListener("pointerup", up);
    target.removeEventListener("pointercancel", cancel);
  }
  if (getCurrentScope()) onScopeDispose(stop);
  return {
    start,
    stop,
    get following() {
      return following;
    },
  };
}
