// The plan tree in the real program: a node added by typing in the top-level
// input and renamed inline lands in plan.json.
import assert from "node:assert/strict";
import { test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { freshHome, readPlan, launch } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;


/** Waits until plan.json holds exactly these [title, parent_id] pairs. */
async function planNodes(driver, home, expected) {
  let last;
  await driver
    .wait(async () => {
      const plan = await readPlan(home);
      last = plan?.nodes.map((n) => [n.title, n.parent_id]);
      return JSON.stringify(last) === JSON.stringify(expected);
    }, WAIT_MS)
    .catch(() => assert.deepEqual(last, expected));
}

/** The row whose title reads `title`, once it is shown. */
async function rowTitled(driver, title) {
  const element = await driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,"tree-row")]//span[@class="title" and text()="${title}"]`)),
    WAIT_MS,
  );
  return driver.wait(until.elementIsVisible(element), WAIT_MS);
}

test(
  "a node typed into the top-level input and renamed inline lands in plan.json",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    const app = await launch(home);
    try {
      const { driver } = app;
      const input = await driver.wait(until.elementLocated(By.css(".plan-tree .root-input input")), WAIT_MS);
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"]')), WAIT_MS);
      await input.sendKeys("  Ship the beta  ", Key.ENTER);
      const title = await rowTitled(driver, "Ship the beta");
      assert.equal(await input.getAttribute("value"), "");
      await planNodes(driver, home, [["Ship the beta", null]]);

      await driver.actions().doubleClick(title).perform();
      const editor = await driver.wait(until.elementLocated(By.css(".tree-row .title-input")), WAIT_MS);
      assert.equal(await editor.getAttribute("value"), "Ship the beta");
      // The editor opens with its text selected, so typing replaces it.
      // (Clearing it through WebDriver would blur it, which ends the edit.)
      await editor.sendKeys("Ship the release", Key.ENTER);
      await rowTitled(driver, "Ship the release");
      await planNodes(driver, home, [["Ship the release", null]]);
    } finally {
      await app.quit();
    }
  },
);
