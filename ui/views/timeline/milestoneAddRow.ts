// The row under the toolbar where a milestone is added: a title and a day
// (today to begin with); it closes once the milestone is added.

import { computed, ref } from "vue";
import { formatIsoDate, todayUtc } from "../../model/calendar";
import { focusAndSelect, useAddText } from "../shared/textInput";

export function useMilestoneAddRow(onAdd: (title: string, date: string) => void) {
  const open = ref(false);
  const date = ref("");
  const { text: title, canAdd: hasTitle, submit } = useAddText((typed) => onAdd(typed, date.value));
  const titleInput = ref<HTMLInputElement | null>(null);
  const canAdd = computed(() => hasTitle.value && date.value !== "");

  async function toggle(): Promise<void> {
    if (open.value) {
      open.value = false;
      return;
    }
    title.value = "";
    date.value = formatIsoDate(todayUtc());
    open.value = true;
    await focusAndSelect(titleInput);
  }
  function add(): void {
    if (!canAdd.value) return;
    submit();
    open.value = false;
  }

  return { open, title, date, titleInput, canAdd, toggle, add };
}
