// A pane whose width follows a splitter drag, within bounds, and that can be
// collapsed and reopened at the width it had. Nothing is stored.

import { ref, type Ref } from "vue";
import { usePointerFollow, type PointerTarget } from "./shared/pointerFollow";

export type { PointerTarget };

export type GrowDirection = "left" | "right";

export interface ResizablePanelOptions {
  initialWidth: number;
  min: number;
  max: number;
  /** The way the pointer moves to make the pane wider. */
  growDirection: GrowDirection;
}

export interface ResizablePanel {
  /** The way the pointer moves to make the pane wider. */
  readonly growDirection: GrowDirection;
  /** Width in pixels; kept while collapsed, for reopening. */
  width: Ref<number>;
  collapsed: Ref<boolean>;
  dragging: Ref<boolean>;
  toggleCollapsed(): void;
  startDrag(event: PointerEvent): void;
}

export function clampWidth(width: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, width));
}

/** The help pane's first width: the smaller of 420 and 35 % of the window, rounded. */
export function initialHelpWidth(windowWidth: number): number {
  return Math.min(420, Math.round(0.35 * windowWidth));
}

export function useResizablePanel(
  options: ResizablePanelOptions,
  target: PointerTarget = window as unknown as PointerTarget,
): ResizablePanel {
  // The initial width is taken as given, even outside the bounds; only a drag clamps.
  const width = ref(options.initialWidth);
  const collapsed = ref(false);
  const dragging = ref(false);
  let remembered = options.initialWidth;
  let startX = 0;
  let startWidth = 0;

  const stop = (): void => {
    dragging.value = false;
  };
  const pointer = usePointerFollow(
    {
      move(event) {
        const delta = options.growDirection === "right" ? event.clientX - startX : startX - event.clientX;
        width.value = clampWidth(startWidth + delta, options.min, options.max);
        collapsed.value = false;
      },
      up: stop,
      cancel: stop,
    },
    target,
  );

  function startDrag(event: PointerEvent): void {
    event.preventDefault();
    pointer.start();
    dragging.value = true;
    startX = event.clientX;
    startWidth = width.value;
  }

  function toggleCollapsed(): void {
    if (collapsed.value) {
      collapsed.value = false;
      width.value = remembered;
    } else {
      remembered = width.value;
      collapsed.value = true;
    }
  }

  return { growDirection: options.growDirection, width, collapsed, dragging, toggleCollapsed, startDrag };
}
