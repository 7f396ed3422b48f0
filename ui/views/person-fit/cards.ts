// What the library's cards share: the ids of the two suggestion lists, the
// class names of their tag rows and the rules for which clicks and keys on a
// card toggle its isolation. No Vue here.

/** The suggestion list of roles that the cards' role fields offer. */
export const ROLE_SUGGESTIONS_ID = "person-fit-role-suggestions";
/** The suggestion list of people's names that the role cards' fields offer. */
export const PEOPLE_SUGGESTIONS_ID = "person-fit-people-suggestions";

/** A click on the card itself, not on one of its buttons or fields. */
export function isCardClick(event: Event): boolean {
  const target = event.target;
  return !(target instanceof Element && target.closest("button, input, textarea, select") !== null);
}

/**
 * A key on the card itself that toggles its isolation: Enter or Space while
 * the card, not one of its fields or buttons, holds the focus.
 */
export function isCardToggleKey(event: KeyboardEvent): boolean {
  return event.target === event.currentTarget && (event.key === "Enter" || event.key === " ");
}

/** The class names of a card's tags, as the library's styles know them. */
export function cardTagClasses(input: string) {
  return { box: "fit-tags", tag: "fit-tag", text: "fit-tag-text", remove: "tag-remove", input };
}
