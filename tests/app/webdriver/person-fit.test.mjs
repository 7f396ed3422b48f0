// The person-fit view in the real program: a person added, given a role and a
// blocked range through WebKitGTK's own date fields, lands in plan.json, and
// the chart and the isolation follow.
import assert from "node:assert/strict";
import { expectText, test } from "../../../ui/tests/e2e/lib.mjs";
import { By, Key } from "selenium-webdriver";
import { typeDate } from "./dateInput.mjs";
import { clickWhenReady, freshHome, readPlan, launch } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;


/** Waits until plan.json's people are `expected` (without their ids). */
async function waitForPeople(home, expected, what) {
  let last;
  for (const deadline = Date.now() + WAIT_MS; Date.now() < deadline; ) {
    last = ((await readPlan(home))?.people ?? []).map(({ id: _id, ...rest }) => rest);
    try {
      assert.deepEqual(last, expected);
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  assert.deepEqual(last, expected, what);
}

// Waits until the first element's trimmed text is `expected`.
const waitForText = (driver, css, expected) => expectText(driver, css, expected, { timeout: WAIT_MS });

test(
  "a person with a role and a blocked range lands in plan.json and dents the chart",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    const app = await launch(home);
    const driver = app.driver;
    try {
      await driver.wait(
        async () => (await driver.findElements(By.css('.workspace[aria-busy="false"]'))).length > 0,
        WAIT_MS,
      );
      await driver.findElement(By.css('[data-view="person-fit"]')).click();
      await driver.findElement(By.css(".add-person-field")).sendKeys("Ann", Key.ENTER);
      await waitForText(driver, ".person-card .person-name", "Ann");

      await driver.findElement(By.css(".person-card .add-role-field")).sendKeys("dev", Key.ENTER);
      await waitForPeople(home, [{ name: "Ann", roles: ["dev"], blocks: [] }], "the role added");
      await waitForText(driver, '.fit-role[data-role="dev"] .fit-role-people', "Ann");

      // A range inside the first week of the chart (this week): its capacity drops.
      const monday = await driver.executeScript(function () {
        const now = new Date();
        const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
        const back = (new Date(today).getUTCDay() + 6) % 7;
        return new Date(today - back * 864e5).toISOString().slice(0, 10);
      });
      const tuesday = new Date(Date.parse(`${monday}T00:00:00Z`) + 864e5).toISOString().slice(0, 10);
      await typeDate(driver, await driver.findElement(By.css(".person-card .block-from")), monday);
      await typeDate(driver, await driver.findElement(By.css(".person-card .block-to")), tuesday);
      await clickWhenReady(driver, By.css(".person-card .add-block"));
      await waitForPeople(
        home,
        [{ name: "Ann", roles: ["dev"], blocks: [{ from: monday, to: tuesday }] }],
        "the blocked range added",
      );
      await waitForText(driver, '.fit-role[data-role="dev"] .fit-week .fit-cap', "5d cap.");
      const chip = await driver.wait(async () => (await driver.findElements(By.css(".block-chip")))[0], WAIT_MS);
      assert.match((await chip.getText()).trim(), /^[A-Z][a-z]{2} \d{1,2}–[A-Z][a-z]{2} \d{1,2}$/);

      await clickWhenReady(driver, By.css(".person-card .blocked-label"));
      await waitForText(driver, ".showing-only", "Showing Ann only");
      await driver.findElement(By.css(".view-all")).click();
      await waitForText(driver, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
    } finally {
      await app.quit();
    }
  },
);
