// The person-fit view in the real program: a person added, given a role and a
// blocked range through WebKitGTK's own date fields, lands in plan.json, and
// the chart and the isolation follow.
//
// WebKitGTK draws a date input as separate month, day and year fields in the
// order of the page's locale: a date is typed as its parts in that order
// joined by the locale's separator, then the input is left.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { launch, makeHome, readPlan, removeHome } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;

const homes = [];
after(async () => {
  if (process.env.VANTREL_KEEP_HOMES) return;
  for (const home of homes) await removeHome(home);
});

/** Types a `YYYY-MM-DD` date into WebKitGTK's date input and leaves it. */
async function typeDate(driver, input, iso) {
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

const text = async (driver, css) => (await driver.findElement(By.css(css)).getText()).trim();

async function waitForText(driver, css, expected) {
  await driver.wait(
    async () => {
      const found = await driver.findElements(By.css(css));
      return found.length > 0 && (await found[0].getText()).trim() === expected;
    },
    WAIT_MS,
    `${css} never read ${JSON.stringify(expected)}`,
  );
}

test(
  "a person with a role and a blocked range lands in plan.json and dents the chart",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await makeHome();
    homes.push(home);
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
      await driver.findElement(By.css(".person-card .add-block")).click();
      await waitForPeople(
        home,
        [{ name: "Ann", roles: ["dev"], blocks: [{ from: monday, to: tuesday }] }],
        "the blocked range added",
      );
      await waitForText(driver, '.fit-role[data-role="dev"] .fit-week .fit-cap', "5d cap.");
      assert.match(await text(driver, ".block-chip"), /^[A-Z][a-z]{2} \d{1,2}–[A-Z][a-z]{2} \d{1,2}$/);

      await driver.findElement(By.css(".person-card .blocked-label")).click();
      await waitForText(driver, ".showing-only", "Showing Ann only");
      await driver.findElement(By.css(".view-all")).click();
      await waitForText(driver, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
    } finally {
      await app.quit();
    }
  },
);
