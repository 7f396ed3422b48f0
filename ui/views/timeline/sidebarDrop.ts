// Placing a node by dragging its sidebar row onto a day of the chart: the row
// and the day under the pointer are marked while it moves, and a drop reports
// the node and the day.

import { ref } from "vue";
import { dropDayAt } from "./geometry";

export function useSidebarDrop(place: (id: number, day: number) => void) {
  const draggedId = ref<number | null>(null);
  const dropRow = ref<number | null>(null);
  const dropDay = ref<number | null>(null);

  function onRowDragStart(id: number, event: DragEvent): void {
    draggedId.value = id;
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = "move";
      event.dataTransfer.setData("text/plain", String(id));
    }
  }
  function clear(): void {
    draggedId.value = null;
    dropRow.value = null;
    dropDay.value = null;
  }
  function onDragOver(id: number, event: DragEvent): void {
    // Something other than a sidebar row is being dragged: offer no drop.
    if (draggedId.value === null) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
    dropRow.value = id;
    const row = event.currentTarget as HTMLElement;
    dropDay.value = dropDayAt(event.clientX, row.getBoundingClientRect().left);
  }
  function onDragLeave(id: number, event: DragEvent): void {
    if (dropRow.value !== id) return;
    const row = event.currentTarget as HTMLElement;
    const to = event.relatedTarget;
    if (to instanceof Node && row.contains(to)) return; // into the row's own bar or box
    dropRow.value = null;
  }
  function onDrop(_id: number, event: DragEvent): void {
    event.preventDefault();
    const id = draggedId.value;
    const day = dropDay.value;
    clear();
    if (id !== null && day !== null) place(id, day);
  }

  return { dropRow, dropDay, onRowDragStart, clear, onDragOver, onDragLeave, onDrop };
}
