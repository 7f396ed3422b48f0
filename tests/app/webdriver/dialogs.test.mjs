// The settings dialog and the snapshot history in the real program: the
// language chosen in the dialog survives a restart, and restoring a snapshot
// keeps the plan as it was in an automatic snapshot.
import assert from "node:assert/strict";
import { expectText, loaded, test } from "../../../ui/tests/e2e/lib.mjs";
import { By, until } from "selenium-webdriver";
import { freshHome, withApp, readPlan, call } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;


/** `withApp`, once the first load has finished. */
function withLoadedApp(home, body) {
  return withApp(home, async (driver) => {
    await loaded(driver, { timeout: WAIT_MS });
    return body(driver);
  });
}

// Waits until the first element's trimmed text is `expected`.
const waitForText = (driver, css, expected) => expectText(driver, css, expected, { timeout: WAIT_MS });

test(
  "the language chosen in the settings dialog survives a restart",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await withLoadedApp(home, async (driver) => {
      await (await driver.findElement(By.css(".settings-button"))).click();
      const select = await driver.wait(
        until.elementLocated(By.css(".settings-language select")),
        WAIT_MS,
      );
      await (await select.findElement(By.css('option[value="ru"]'))).click();
      await waitForText(driver, '[data-view="tree"]', "Дерево");
      await (
        await driver.findElement(By.css(".settings-panel .dialog-close"))
      ).click();
    });
    await withLoadedApp(home, async (driver) => {
      await waitForText(driver, '[data-view="timeline"]', "Таймлайн");
      await waitForText(driver, ".settings-button", "Настройки");
    });
  },
);

test(
  "the settings dialog stays where it was scrolled to when the language changes",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await withLoadedApp(home, async (driver) => {
      const tiers = ["Epic", "Story", "Task", "Step", "Bit"].map((name) => ({ name, note: "", short: "" }));
      const set = await call(driver, "set_tiers", { tiers });
      assert.equal(set.ok, true, set.error);
      await driver.navigate().refresh();
      await loaded(driver, { timeout: WAIT_MS });
      await (await driver.findElement(By.css(".settings-button"))).click();
      const select = await driver.wait(until.elementLocated(By.css(".settings-language select")), WAIT_MS);
      const scrolled = await driver.executeScript(function () {
        const body = document.querySelector(".settings-panel .dialog-body");
        body.scrollTop = body.scrollHeight;
        return body.scrollTop;
      });
      assert.ok(scrolled > 0, "the dialog's body scrolls");
      await (await select.findElement(By.css('option[value="ru"]'))).click();
      await waitForText(driver, ".settings-language h3", "Язык");
      // Read it two frames after the redraw.
      const top = await driver.executeAsyncScript(function (done) {
        requestAnimationFrame(() =>
          requestAnimationFrame(() => done(document.querySelector(".settings-panel .dialog-body").scrollTop)),
        );
      });
      assert.ok(Math.abs(top - scrolled) <= 1, `scrolled to ${top}, was ${scrolled}`);
    });
  },
);

test(
  "restoring a snapshot keeps the plan as it was in an automatic one",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await withLoadedApp(home, async (driver) => {
      const made = await call(driver, "create_node", { title: "Before" });
      assert.equal(made.ok, true, made.error);
      await driver.navigate().refresh();
      await driver.wait(
        until.elementLocated(By.css('.workspace[aria-busy="false"]')),
        WAIT_MS,
      );
      await (await driver.findElement(By.css(".save-snapshot"))).click();
      await waitForText(driver, ".history-button", "History (1)");
      const added = await call(driver, "create_node", { title: "After" });
      assert.equal(added.ok, true, added.error);

      await (await driver.findElement(By.css(".history-button"))).click();
      const restore = await driver.wait(
        until.elementLocated(By.css(".snapshot-card .restore-button")),
        WAIT_MS,
      );
      await restore.click();
      await driver.wait(
        async () =>
          (await driver.findElements(By.css(".snapshot-history"))).length === 0,
        WAIT_MS,
      );
      await waitForText(driver, ".history-button", "History (2)");

      const plan = await readPlan(home);
      assert.deepEqual(
        plan.nodes.map((n) => n.title),
        ["Before"],
      );
      assert.equal(plan.snapshots.length, 2);
      assert.deepEqual(
        plan.snapshots[1].data.nodes.map((n) => n.title),
        ["Before", "After"],
      );
      assert.equal(plan.snapshots[1].label ?? null, null);
    });
  },
);
