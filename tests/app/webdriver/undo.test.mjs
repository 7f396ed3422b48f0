// Undo in the real program: a subtree deleted with × comes back on Ctrl+Z
// (no text field focused) under the same ids, and plan.json holds it again;
// the Edit menu's event does the same, and in a title field both are left to
// the field.
import assert from "node:assert/strict";
import { test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { launch, readPlan, scrollToMiddle, tourHome } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;

const shape = (plan) => plan?.nodes.map((n) => [n.id, n.parent_id, n.title]);

/** Waits until plan.json holds exactly these [id, parent_id, title] triples. */
async function planShape(driver, home, expected) {
  let last;
  await driver
    .wait(async () => {
      last = shape(await readPlan(home));
      return JSON.stringify(last) === JSON.stringify(expected);
    }, WAIT_MS)
    .catch(() => assert.deepEqual(last, expected));
}

const rowXpath = (title) => `//div[contains(@class,"tree-row")][.//span[@class="title" and text()="${title}"]]`;

test(
  "a subtree deleted with × is back under its ids after Ctrl+Z, and in plan.json; in a title field the plan stays",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await tourHome();
    const before = shape(await readPlan(home));
    const discovery = before.find(([, , title]) => title === "Discovery");
    const below = new Set([discovery[0]]);
    for (const [id, parent] of before) if (below.has(parent)) below.add(id);
    const after = before.filter(([id]) => !below.has(id));
    assert.ok(below.size > 2, "the subtree has nodes below its top");

    const app = await launch(home);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')), WAIT_MS);
      const row = await driver.wait(until.elementLocated(By.xpath(rowXpath("Discovery"))), WAIT_MS);
      await driver.actions().move({ origin: row }).perform();
      const cross = await row.findElement(By.css(".delete-button"));
      await driver.wait(until.elementIsVisible(cross), WAIT_MS);
      await cross.click();
      await planShape(driver, home, after);
      const notice = await driver.wait(until.elementLocated(By.css(".undo-notice-text")), WAIT_MS);
      assert.equal(await notice.getText(), `Deleted “Discovery” and ${below.size - 1} items below it.`);

      assert.equal(await driver.executeScript("return document.activeElement === document.body"), true);
      await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
      await planShape(driver, home, before);
      await driver.wait(until.elementLocated(By.xpath(rowXpath("Discovery"))), WAIT_MS);
      assert.equal((await driver.findElements(By.css(".undo-notice"))).length, 0);
      // One press, one undo: a second would have been refused with "nothing to undo".
      assert.equal((await driver.findElements(By.css(".error-banner"))).length, 0);

      await driver
        .actions()
        .keyDown(Key.CONTROL)
        .keyDown(Key.SHIFT)
        .sendKeys("z")
        .keyUp(Key.SHIFT)
        .keyUp(Key.CONTROL)
        .perform();
      await planShape(driver, home, after);

      // The Edit menu asks the page with this event first; the page takes it
      // (cancels it) outside a text field and leaves it to the field inside one.
      const menu = (detail) =>
        driver.executeScript(
          "return window.dispatchEvent(new CustomEvent('vantrel:edit', {detail: arguments[0], cancelable: true}))",
          detail,
        );
      assert.equal(await menu("undo"), false);
      await planShape(driver, home, before);
      assert.equal(await menu("redo"), false);
      await planShape(driver, home, after);

      // In a title field the keys and the menu are the field's: the plan stays as it is.
      // (WebDriver's keys reach the page without passing the window's
      // accelerators, so the field's own undo, which the menu runs, is out of reach here.)
      const title = await driver.findElement(By.xpath(`${rowXpath("Build")}//span[@class="title"]`));
      await scrollToMiddle(driver, title);
      await driver.actions().doubleClick(title).perform();
      const editor = await driver.wait(until.elementLocated(By.css(".tree-row .title-input")), WAIT_MS);
      await editor.sendKeys("Go live");
      await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
      assert.equal(await menu("undo"), true);
      assert.equal(await driver.executeScript("return document.activeElement.className"), "title-input");
      await editor.sendKeys(Key.ESCAPE);
      await driver.sleep(300);
      assert.deepEqual(shape(await readPlan(home)), after);
      assert.equal((await driver.findElements(By.xpath(rowXpath("Discovery")))).length, 0);
    } finally {
      await app.quit();
    }
  },
);
