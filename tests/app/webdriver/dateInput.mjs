// Typing into WebKitGTK's date inputs.
//
// WebKitGTK draws a date input as separate month, day and year fields in the
// order of the page's locale. Focusing the input puts the caret into its
// first field; digits stay in the field they are typed into, and the
// locale's separator moves on to the next one. So a date is typed as its
// parts in the locale's order joined by that separator (03/10/2025 in en-US),
// which replaces whatever the fields held; leaving the input fires "change".
// Typing "2025-03-10" as in Chromium gives 0010-12-03, and clear() empties
// the value with a "change" of its own.
import { Key } from "selenium-webdriver";

/** Types a `YYYY-MM-DD` date into WebKitGTK's date input and leaves it. */
export async function typeDate(driver, input, iso) {
  const keys = await driver.executeScript(
    function (input, iso) {
      const [year, month, day] = iso.split("-");
      const parts = new Intl.DateTimeFormat(undefined, {
        year: "numeric",
        month: "2-digit",
        day: "2-digit",
      })
        .formatToParts(new Date(Date.UTC(2001, 0, 2)))
        .filter((p) => p.type !== "literal" || p.value.trim() !== "");
      input.focus();
      const separator = parts.find((p) => p.type === "literal")?.value ?? "/";
      const value = { year, month, day };
      return parts
        .filter((p) => p.type in value)
        .map((p) => value[p.type])
        .join(separator);
    },
    input,
    iso,
  );
  await input.sendKeys(keys, Key.TAB);
}
