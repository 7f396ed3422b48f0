// Typing into the interface's date fields in WebKitGTK.
//
// A date field is a text field: the date is typed as YYYY-MM-DD over whatever
// the field held, and leaving it with Tab commits it, with no calendar popover
// on the way. The field's text is selected first (from the page: the driver
// keeps Control held after a chord), so the typing replaces it.
import { Key } from "selenium-webdriver";

/** Types a `YYYY-MM-DD` date into a date field and leaves it. */
export async function typeDate(driver, input, iso) {
  await driver.executeScript(function (input) {
    input.focus();
    input.select();
  }, input);
  await input.sendKeys(iso, Key.TAB);
}
