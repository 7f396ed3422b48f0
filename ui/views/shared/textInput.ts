// The two ways text is typed into the views: an add row (type, press Enter or
// the button, the field empties for the next one) and an inline rename
// (double-click, type, Enter or leaving the field keeps it, Escape drops it).
// Typed text is trimmed and empty text is ignored (model/text's typedText).

import { computed, nextTick, ref, type ComputedRef, type Ref } from "vue";
import { typedText } from "../../model/text";

export interface AddText {
  text: Ref<string>;
  /** Whether something other than spaces has been typed. */
  canAdd: ComputedRef<boolean>;
  /** Hands the trimmed text on and empties the field; false when there was nothing to add. */
  submit(): boolean;
}

export function useAddText(onAdd: (text: string) => void, initial = ""): AddText {
  const text = ref(initial);
  const canAdd = computed(() => typedText(text.value) !== null);
  function submit(): boolean {
    const typed = typedText(text.value);
    if (typed === null) return false;
    text.value = "";
    onAdd(typed);
    return true;
  }
  return { text, canAdd, submit };
}

export interface InlineEdit {
  editing: Ref<boolean>;
  text: Ref<string>;
  /** The input, focused and selected when editing starts. */
  input: Ref<HTMLInputElement | null>;
  start(): Promise<void>;
  /** Ends editing and hands on the trimmed text (null for empty text). */
  commit(): void;
  abandon(): void;
}

/**
 * An inline rename starting from `current()`. Empty text and the unchanged
 * text are dropped, unless `reportAll` hands on every ending.
 */
export function useInlineEdit(current: () => string, onCommit: (text: string) => void): InlineEdit;
export function useInlineEdit(
  current: () => string,
  onCommit: (text: string | null) => void,
  options: { reportAll: true },
): InlineEdit;
export function useInlineEdit(
  current: () => string,
  onCommit: ((text: string) => void) | ((text: string | null) => void),
  { reportAll = false }: { reportAll?: boolean } = {},
): InlineEdit {
  const editing = ref(false);
  const text = ref("");
  const input = ref<HTMLInputElement | null>(null);
  async function start(): Promise<void> {
    text.value = current();
    editing.value = true;
    await nextTick();
    input.value?.focus();
    input.value?.select();
  }
  function commit(): void {
    if (!editing.value) return;
    editing.value = false;
    const typed = typedText(text.value);
    if (reportAll) (onCommit as (text: string | null) => void)(typed);
    else if (typed !== null && typed !== current()) onCommit(typed);
  }
  function abandon(): void {
    editing.value = false;
  }
  return { editing, text, input, start, commit, abandon };
}
