// Typing into the interface's date fields in WebKitGTK.
//
// A date field is a text field: the date is typed as YYYY-MM-DD over whatever
// the field held (select all, then type), and leaving it with Tab commits it,
// with no calendar popover on the way.
import { Key } from "selenium-webdriver";

/** Types a `YYYY-MM-DD` date into a date field and leaves it. */
export async function typeDate(driver, input, iso) {
  await input.click();
  await input.sendKeys(Key.chord(Key.CONTROL, "a"), iso, Key.TAB);
}
