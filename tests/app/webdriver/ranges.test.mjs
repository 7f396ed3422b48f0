// Ranges in the real program: a range typed into the detail panel lands in
// plan.json and makes the row and the total say how sure they are; Ctrl+Z
// outside any field takes it back, and the Edit menu's Redo brings it again.
import assert from "node:assert/strict";
import { By, Key } from "selenium-webdriver";
import { expectRecord, expectText, loaded, makeNode, test } from "../../../ui/tests/e2e/lib.mjs";
import { APP_URL, freshHome, ipcOf, readPlan, withApp } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;

const rangeOf = async (home, id) => {
  const node = (await readPlan(home))?.nodes.find((n) => n.id === id);
  return { low: node?.guesstimate_low_days ?? null, high: node?.guesstimate_high_days ?? null };
};

test(
  "a range typed in the detail panel shows on the row and the total, and Ctrl+Z and Redo take it back and forth",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await withApp(home, async (driver) => {
      const ipc = ipcOf(driver);
      const build = await makeNode(ipc, null, "Build");
      const form = await makeNode(ipc, build.id, "Sign-up form", { guesstimateDays: 4 });
      await makeNode(ipc, build.id, "Confirmation mail", { guesstimateDays: 2 });
      await driver.get(APP_URL);
      await loaded(driver, { timeout: WAIT_MS });
      const rollup = (id) => `.tree-row[data-node-id="${id}"] .rollup`;
      await expectText(driver, ".tree-total strong", "Σ 6d", { timeout: WAIT_MS });

      await driver.findElement(By.css(`.tree-row[data-node-id="${form.id}"] .title`)).click();
      const low = await driver.wait(async () => (await driver.findElements(By.css(".range-low")))[0], WAIT_MS);
      await low.sendKeys("3", Key.TAB);
      const high = await driver.findElement(By.css(".range-high"));
      assert.equal(await driver.executeScript("return document.activeElement.className"), "range-high");
      await high.sendKeys("8", Key.TAB);

      const ranged = { low: 3, high: 8 };
      await expectRecord(() => rangeOf(home, form.id), ranged, { what: "the range in plan.json", timeout: WAIT_MS });
      await expectText(driver, rollup(form.id), "Σ 4d · 80 % ≤ 5.5d", { timeout: WAIT_MS });
      await expectText(driver, rollup(build.id), "Σ 6d · 80 % ≤ 7.5d");
      await expectText(driver, ".tree-total strong", "Σ 6d · 80 % ≤ 7.5d");

      // Out of every field, Ctrl+Z undoes the plan's newest step: the range.
      await driver.executeScript("document.activeElement.blur()");
      await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
      const none = { low: null, high: null };
      await expectRecord(() => rangeOf(home, form.id), none, { what: "no range after undo", timeout: WAIT_MS });
      await expectText(driver, rollup(form.id), "Σ 4d", { timeout: WAIT_MS });
      await expectText(driver, ".tree-total strong", "Σ 6d");
      assert.deepEqual(
        [await low.getAttribute("value"), await high.getAttribute("value")].map((v) => v ?? ""),
        ["", ""],
      );
      assert.equal((await driver.findElements(By.css(".error-banner"))).length, 0);

      // The Edit menu's Redo goes through the page, which takes it outside a text field.
      const taken = await driver.executeScript(
        "return !window.dispatchEvent(new CustomEvent('vantrel:edit', {detail: 'redo', cancelable: true}))",
      );
      assert.equal(taken, true);
      await expectRecord(() => rangeOf(home, form.id), ranged, { what: "the range after redo", timeout: WAIT_MS });
      await expectText(driver, ".tree-total strong", "Σ 6d · 80 % ≤ 7.5d", { timeout: WAIT_MS });
    });
  },
);
