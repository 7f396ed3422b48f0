// The two ways text is typed into the views: an add row (type, press Enter or
// the button, the field empties for the next one) and an inline rename
// (double-click, type, Enter or leaving the field keeps it, Escape drops it).
// Typed text is trimmed and empty text is ignored (model/text's typedText).

import { computed, nextTick, reactive, ref, type ComputedRef, type Ref } from "vue";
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

/** Once the next render is done, the input has the focus and its text is selected. */
export async function focusAndSelect(input: Ref<HTMLInputElement | null>): Promise<void> {
  await nextTick();
  input.value?.focus();
  input.value?.select();
}

/** An inline rename's state, unwrapped for the template (`rename.editing`, `v-model="rename.text"`). */
export interface InlineEdit {
  editing: boolean;
  text: string;
  start(): Promise<void>;
  /** Ends editing and hands on the trimmed text. */
  commit(): void;
  abandon(): void;
}

/**
 * An inline rename in `input`, starting from `current()`. Empty text and the
 * unchanged text are dropped, unless `reportAll` hands on every ending (empty text as null).
 */
export function useInlineEdit(
  input: Ref<HTMLInputElement | null>,
  current: () => string,
  onCommit: (text: string) => void,
): InlineEdit;
export function useInlineEdit(
  input: Ref<HTMLInputElement | null>,
  current: () => string,
  onCommit: (text: string | null) => void,
  options: { reportAll: true },
): InlineEdit;
export function useInlineEdit(
  input: Ref<HTMLInputElement | null>,
  current: () => string,
  onCommit: ((text: string) => void) | ((text: string | null) => void),
  { reportAll = false }: { reportAll?: boolean } = {},
): InlineEdit {
  const state: InlineEdit = reactive({
    editing: false,
    text: "",
    async start() {
      state.text = current();
      state.editing = true;
      await focusAndSelect(input);
    },
    commit() {
      if (!state.editing) return;
      state.editing = false;
      const typed = typedText(state.text);
      if (reportAll) (onCommit as (text: string | null) => void)(typed);
      else if (typed !== null && typed !== current()) onCommit(typed);
    },
    abandon() {
      state.editing = false;
    },
  });
  return state;
}
