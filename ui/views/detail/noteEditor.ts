// The note editor that both detail panels share: whether the note is being
// edited, the text being edited, and the text area that takes the focus.

import { nextTick, ref, watch } from "vue";

/** Focuses a text area with the caret after its last character. */
export function focusAtEnd(area: HTMLTextAreaElement): void {
  area.focus();
  const end = area.value.length;
  area.setSelectionRange(end, end);
}

/**
 * Editing state for a note whose current text `current` gives. While not
 * editing, the text follows the note; starting to edit resets it to the note.
 * Leaving the text area saves (`save`) and stays in editing; `finish` saves
 * and ends it. A focused text area that is removed when editing ends reports
 * a blur of its own: that one saves nothing.
 */
export function useNoteEditor(current: () => string, save: () => void) {
  const editing = ref(false);
  const text = ref(current());
  const area = ref<HTMLTextAreaElement | null>(null);

  watch(current, (note) => {
    if (!editing.value) text.value = note;
  });

  async function start(): Promise<void> {
    text.value = current();
    editing.value = true;
    await nextTick();
    if (area.value) focusAtEnd(area.value);
  }

  function leave(): void {
    if (editing.value) save();
  }

  function finish(): void {
    save();
    editing.value = false;
  }

  return { editing, text, area, start, leave, finish };
}
