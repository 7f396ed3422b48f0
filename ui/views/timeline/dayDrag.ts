// Dragging a bar or a milestone flag along the days: a press captures the
// pointer, each move turns the distance into whole days, and a release with a
// movement of at least one day reports it.
//
// The press is taken from the pointer's press or from the mouse's, whichever
// comes first; the other one of the same press is then ignored. After the
// platform's own drag and drop (placing a node from the sidebar), WebKitGTK
// delivers the next press as a mouse press alone, without a pointer press, and
// cannot capture that pointer: such a drag follows the mouse on the whole
// window until its release.

import { shallowRef, type ShallowRef } from "vue";
import { usePointerFollow, type PointerTarget } from "../shared/pointerFollow";
import { dragDeltaDays } from "./geometry";

export interface DayDrag {
  id: number;
  startX: number;
  deltaDays: number;
}

/** The part of a pointer or mouse event a day drag reads. */
export interface DragPointer {
  button: number;
  clientX: number;
  /** Absent on a mouse event. */
  pointerId?: number;
  currentTarget: EventTarget | null;
}

interface Capturing {
  setPointerCapture?(pointerId: number): void;
  releasePointerCapture?(pointerId: number): void;
  hasPointerCapture?(pointerId: number): boolean;
}

export interface DayDragHandlers {
  /** The drag under way, for drawing the element shifted; null when none. */
  drag: ShallowRef<DayDrag | null>;
  /** A pointer press or a mouse press on the dragged element. */
  press(id: number, event: DragPointer): void;
  move(id: number, event: DragPointer): void;
  release(id: number, event: DragPointer): void;
  cancel(id: number, event: DragPointer): void;
}

/** The window's mouse moves and releases, in the shape the pointer follower listens to. */
export function mouseEventsOf(target: Pick<EventTarget, "addEventListener" | "removeEventListener">): PointerTarget {
  const mouseType = (type: string): string => type.replace(/^pointer/, "mouse");
  return {
    addEventListener: (type, listener) => target.addEventListener(mouseType(type), listener as EventListener),
    removeEventListener: (type, listener) => target.removeEventListener(mouseType(type), listener as EventListener),
  };
}

/** A drag along the days and the handlers for the pointer and mouse events of the dragged elements. */
export function useDayDrag(
  onMoved: (id: number, deltaDays: number) => void,
  /** Where a drag follows the mouse: the window by default. */
  mouseTarget: PointerTarget = mouseEventsOf(window),
): DayDragHandlers {
  const state = shallowRef<DayDrag | null>(null);
  const set = (drag: DayDrag | null): void => {
    state.value = drag;
  };
  const current = (id: number): DayDrag | null => {
    const drag = state.value;
    return drag !== null && drag.id === id ? drag : null;
  };
  const end = (event: DragPointer): void => {
    mouse.stop();
    const target = event.currentTarget as Capturing | null;
    if (event.pointerId !== undefined && target?.hasPointerCapture?.(event.pointerId)) {
      target.releasePointerCapture?.(event.pointerId);
    }
    set(null);
  };
  const handlers: DayDragHandlers = {
    drag: state,
    press(id, event) {
      if (event.button !== 0 || state.value !== null) return;
      if (event.pointerId !== undefined) {
        (event.currentTarget as Capturing | null)?.setPointerCapture?.(event.pointerId);
      }
      set({ id, startX: event.clientX, deltaDays: 0 });
      mouse.start();
    },
    move(id, event) {
      const drag = current(id);
      if (drag === null) return;
      const deltaDays = dragDeltaDays(drag.startX, event.clientX);
      if (deltaDays !== drag.deltaDays) set({ ...drag, deltaDays });
    },
    release(id, event) {
      const drag = current(id);
      if (drag === null) return;
      const deltaDays = dragDeltaDays(drag.startX, event.clientX);
      end(event);
      if (deltaDays !== 0) onMoved(id, deltaDays);
    },
    cancel(id, event) {
      if (current(id) !== null) end(event);
    },
  };
  // The mouse's moves and release, on the element or anywhere else, while a
  // drag is under way; a release already handled finds no drag.
  const underWay = (handle: (id: number, event: DragPointer) => void) => (event: DragPointer) => {
    const drag = state.value;
    if (drag !== null) handle(drag.id, { button: event.button, clientX: event.clientX, currentTarget: null });
  };
  const mouse = usePointerFollow(
    { move: underWay(handlers.move), up: underWay(handlers.release), cancel: underWay(handlers.cancel) },
    mouseTarget,
  );
  return handlers;
}
