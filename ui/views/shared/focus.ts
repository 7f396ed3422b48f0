// Keyboard focus inside a dialog: which controls take it, and where Tab goes
// at the edges so that it stays inside.

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/** The controls inside `root` that Tab reaches, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.hasAttribute("disabled") && !el.closest("[hidden]") && el.tabIndex >= 0,
  );
}

/**
 * Where the focus must go instead of the browser's next stop: around to the
 * first control after the last (or the last before the first, going back), or
 * into the dialog when the focus is outside its controls. Null: let Tab move.
 */
export function nextFocus(
  controls: readonly HTMLElement[],
  active: Element | null,
  backwards: boolean,
): HTMLElement | null {
  if (controls.length === 0) return null;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const at = active instanceof HTMLElement ? controls.indexOf(active) : -1;
  if (at < 0) return backwards ? last : first;
  if (backwards && at === 0) return last;
  if (!backwards && at === controls.length - 1) return first;
  return null;
}
