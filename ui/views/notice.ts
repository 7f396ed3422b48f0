// A short notice of what was just saved where ("Saved the plan to /home/u/q3.json"):
// one at a time, shown by the frame and the settings dialog, gone after a few seconds.
import { shallowRef, type ShallowRef } from "vue";
import { translate } from "../catalogs";
import type { ClientSnapshot } from "../model/types";

/** How long a notice stays, in milliseconds. */
export const NOTICE_MS = 4000;

const current = shallowRef<string | null>(null);
let timer: ReturnType<typeof setTimeout> | undefined;

/** The notice showing now, or null. */
export const notice: Readonly<ShallowRef<string | null>> = current;

/** Shows `text` in place of any notice before it, for `ms` from now. */
export function showNotice(text: string, ms: number = NOTICE_MS): void {
  clearTimeout(timer);
  current.value = text;
  timer = setTimeout(() => {
    current.value = null;
  }, ms);
}

export function planSavedText(path: string): string {
  return translate("settings.planSaved", { path });
}

export function snapshotSavedText(label: string | null): string {
  return label === null ? translate("snapshot.savedUntitled") : translate("snapshot.saved", { label });
}

/** After Save plan as…: the path written; nothing when the dialog was cancelled. */
export function announcePlanSaved(path: string | null): void {
  if (path !== null) showNotice(planSavedText(path));
}

/** After Save snapshot: the snapshot taken, by its label. */
export function announceSnapshotSaved(snapshot: ClientSnapshot): void {
  showNotice(snapshotSavedText(snapshot.label));
}
