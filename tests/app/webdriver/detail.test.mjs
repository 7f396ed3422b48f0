// The node detail panel in the real program: its date field is WebKitGTK's
// own control, and a link in a rendered note leaves through the host.
// (How a date is typed into it: dateInput.mjs.)
import assert from "node:assert/strict";
import { expectRecord, loaded, makeNode, test } from "../../../ui/tests/e2e/lib.mjs";
import { By } from "selenium-webdriver";
import { typeDate } from "./dateInput.mjs";
import { APP_URL, clickWhenReady, freshHome, withApp, readPlan, openedExternally, ipcOf } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;


/** `withApp` in a fresh home; `body` gets the driver and the home. */
async function withNewApp(body) {
  const home = await freshHome();
  return withApp(home, (driver) => body(driver, home));
}

// Makes a top-level node through the bridge, with `fields` set when given.
const created = (driver, title, fields) => makeNode(ipcOf(driver), null, title, fields);

// Loads the interface afresh (it learns of records made through the bridge
// on its next reload) and selects a node by its tree row.
async function select(driver, id) {
  await driver.get(APP_URL);
  await loaded(driver, { timeout: WAIT_MS });
  await driver.findElement(By.css(`.plan-tree [data-node-id="${id}"]`)).click();
  return driver.wait(
    async () => (await driver.findElements(By.css(".node-detail-panel")))[0],
    WAIT_MS,
  );
}

async function planNode(home, id) {
  return (await readPlan(home))?.nodes.find((n) => n.id === id);
}

// Waits until the node in plan.json has the expected fields.
const waitForNode = (home, id, expected, what) =>
  expectRecord(() => planNode(home, id), expected, { what, timeout: WAIT_MS, interval: 100 });

test(
  "the detail panel's date field places, moves and unplaces a node in plan.json",
  {
    timeout: TEST_TIMEOUT_MS,
  },
  async () => {
    await withNewApp(async (driver, home) => {
      const fresh = await created(driver, "Measure the kitchen", {
        roles: ["fitter"],
        guesstimateDays: 1.5,
      });
      const placed = await created(driver, "Order tiles", { placedAt: "2025-03-10" });

      let panel = await select(driver, fresh.id);
      await typeDate(driver, await panel.findElement(By.css(".date-input")), "2025-04-07");
      await waitForNode(
        home,
        fresh.id,
        {
          title: "Measure the kitchen",
          roles: ["fitter"],
          guesstimate_days: 1.5,
          placed_at: "2025-04-07",
        },
        "a date typed into an empty field",
      );

      panel = await select(driver, placed.id);
      const input = await panel.findElement(By.css(".date-input"));
      assert.equal(await input.getAttribute("value"), "2025-03-10");
      await typeDate(driver, input, "2025-11-24");
      await waitForNode(home, placed.id, { placed_at: "2025-11-24" }, "a date typed over another");
      await driver.wait(async () => (await input.getAttribute("value")) === "2025-11-24", WAIT_MS);

      await clickWhenReady(driver, By.css(".node-detail-panel .date-remove"));
      await waitForNode(
        home,
        placed.id,
        { title: "Order tiles", placed_at: null },
        "the date removed",
      );
      await driver.wait(
        async () => (await panel.findElements(By.css(".date-remove"))).length === 0,
        WAIT_MS,
      );
    });
  },
);

test(
  "a link in a rendered note opens in the default browser and the app stays",
  {
    timeout: TEST_TIMEOUT_MS,
  },
  async () => {
    await withNewApp(async (driver, home) => {
      const href = "https://example.invalid/from-a-note";
      const node = await created(driver, "Read the brief", {
        note: `See [the brief](${href}) and [a script](javascript:window.__noted=1).`,
      });
      const panel = await select(driver, node.id);
      const links = await panel.findElements(By.css(".note-body a"));
      assert.equal(links.length, 1, "only the web link is a link");
      await links[0].click();
      await driver.wait(
        async () => (await openedExternally(home)).length > 0,
        WAIT_MS,
        "not handed to the browser",
      );
      assert.deepEqual(await openedExternally(home), [href]);
      assert.equal(await driver.getCurrentUrl(), APP_URL);
      assert.equal((await driver.getAllWindowHandles()).length, 1);
      assert.equal(await driver.executeScript("return window.__noted"), null);
    });
  },
);
