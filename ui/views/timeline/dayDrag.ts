// Dragging a bar or a milestone flag along the days: a press captures the
// pointer, each move turns the distance into whole days, and a release with a
// movement of at least one day reports it.

import { shallowRef, type ShallowRef } from "vue";
import { dragDeltaDays } from "./geometry";

export interface DayDrag {
  id: number;
  startX: number;
  deltaDays: number;
}

/** The part of a pointer event a day drag reads. */
export interface DragPointer {
  button: number;
  clientX: number;
  pointerId: number;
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
  press(id: number, event: DragPointer): void;
  move(id: number, event: DragPointer): void;
  release(id: number, event: DragPointer): void;
  cancel(id: number, event: DragPointer): void;
}

/** A drag along the days and the handlers for the pointer events of the dragged elements. */
export function useDayDrag(onMoved: (id: number, deltaDays: number) => void): DayDragHandlers {
  const state = shallowRef<DayDrag | null>(null);
  const set = (drag: DayDrag | null): void => {
    state.value = drag;
  };
  const current = (id: number): DayDrag | null => {
    const drag = state.value;
    return drag !== null && drag.id === id ? drag : null;
  };
  const end = (event: DragPointer): void => {
    const target = event.currentTarget as Capturing | null;
    if (target?.hasPointerCapture?.(event.pointerId)) target.releasePointerCapture?.(event.pointerId);
    set(null);
  };
  return {
    drag: state,
    press(id, event) {
      if (event.button !== 0) return;
      (event.currentTarget as Capturing | null)?.setPointerCapture?.(event.pointerId);
      set({ id, startX: event.clientX, deltaDays: 0 });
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
}
