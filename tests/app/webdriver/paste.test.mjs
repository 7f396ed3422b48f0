// Copy, paste and duplicate in the real program: a subtree copied with Ctrl+C
// on the tree (no text field focused) and pasted with Ctrl+V under another
// row goes through WebKitGTK's own clipboard, shows in the preview and, on its
// Insert, lands in plan.json with fresh ids; Duplicate from a row's context
// menu puts a copy right after the original.
import assert from "node:assert/strict";
import { copyFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { By, Key, until } from "selenium-webdriver";
import { freshHome, launch, readPlan } from "./session.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT_MS = 10_000;
const tourFile = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "..",
  "..",
  "..",
  "examples",
  "tour.en.json",
);

const rowXpath = (title) => `//div[contains(@class,"tree-row")][.//span[@class="title" and text()="${title}"]]`;

/** Each node as its title path, in the order of the file. */
function paths(plan) {
  const byId = new Map(plan.nodes.map((n) => [n.id, n]));
  const pathOf = (n) => (n.parent_id === null ? [n.title] : [...pathOf(byId.get(n.parent_id)), n.title]);
  return plan.nodes.map((n) => pathOf(n).join(" / "));
}

/** Waits until plan.json holds these title paths (each once more than before, say). */
async function planHas(driver, home, check) {
  let last;
  await driver
    .wait(async () => {
      last = await readPlan(home);
      return last !== null && check(last);
    }, WAIT_MS)
    .catch(() => assert.fail(`plan.json: ${last ? paths(last).join("; ") : "none"}`));
  return last;
}

async function chord(driver, key) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

test(
  "a subtree copied with Ctrl+C pastes under another row with Ctrl+V through the preview; Duplicate from the row menu",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await mkdir(path.dirname(home.planPath), { recursive: true });
    await copyFile(tourFile, home.planPath);
    const before = await readPlan(home);
    const count = (plan, p) => paths(plan).filter((x) => x === p).length;

    const app = await launch(home);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')), WAIT_MS);

      // Copy "Customer interviews" with its two children; paste it under "Launch".
      await (await driver.findElement(By.xpath(rowXpath("Customer interviews")))).click();
      await chord(driver, "c");
      await (await driver.findElement(By.xpath(rowXpath("Launch")))).click();
      await chord(driver, "v");
      const preview = await driver.wait(until.elementLocated(By.css(".paste-preview")), WAIT_MS);
      const rows = await preview.findElements(By.css(".paste-row"));
      assert.deepEqual(await Promise.all(rows.map((r) => r.getText())), [
        "Customer interviews",
        "Recruit five customers",
        "Run the interviews",
      ]);
      await (await preview.findElement(By.css(".paste-insert"))).click();
      const pasted = await planHas(driver, home, (plan) =>
        paths(plan).includes("Launch / Customer interviews / Run the interviews"),
      );
      const ids = new Set(before.nodes.map((n) => n.id));
      const added = pasted.nodes.filter((n) => !ids.has(n.id));
      assert.deepEqual(
        added.map((n) => n.title),
        ["Customer interviews", "Recruit five customers", "Run the interviews"],
      );
      assert.equal(count(pasted, "Discovery / Customer interviews"), 1);

      // Duplicate "Billing" from its context menu: a copy right after it, titled the same.
      const billing = await driver.findElement(By.xpath(rowXpath("Billing")));
      await driver.actions().contextClick(billing).perform();
      const menu = await driver.wait(until.elementLocated(By.css(".row-context-menu")), WAIT_MS);
      await (await menu.findElement(By.css(".row-menu-duplicate"))).click();
      const duplicated = await planHas(driver, home, (plan) => count(plan, "Build / Billing / Webhooks") === 2);
      const build = duplicated.nodes.find((n) => n.title === "Build" && n.parent_id === null);
      const children = duplicated.nodes
        .filter((n) => n.parent_id === build.id)
        .sort((a, b) => a.order - b.order)
        .map((n) => n.title);
      assert.deepEqual(children, ["Sign-up flow", "Billing", "Billing"]);
    } finally {
      await app.quit();
    }
  },
);
