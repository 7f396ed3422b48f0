// Copy, paste and duplicate in the real program: a subtree copied with Ctrl+C
// on the tree (no text field focused) and pasted with Ctrl+V under another
// row goes through WebKitGTK's own clipboard, shows in the preview and, on its
// Insert, lands in plan.json with fresh ids; Duplicate from a row's context
// menu puts a copy right after the original.
import assert from "node:assert/strict";
import { test } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { clickWhenReady, launch, readPlan, scrollToMiddle, tourHome } from "./session.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT_MS = 10_000;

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
    const home = await tourHome();
    const before = await readPlan(home);
    const count = (plan, p) => paths(plan).filter((x) => x === p).length;

    const app = await launch(home);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')), WAIT_MS);

      // Copy "Customer interviews" with its two children; paste it under "Launch".
      await clickWhenReady(driver, By.xpath(rowXpath("Customer interviews")));
      await chord(driver, "c");
      await clickWhenReady(driver, By.xpath(rowXpath("Launch")));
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
      await scrollToMiddle(driver, billing);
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

test(
  "a copy carries the table, the Markdown list and the outline through WebKitGTK's clipboard; the timeline's sidebar rows have the same menu",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await tourHome();
    const count = (plan, p) => paths(plan).filter((x) => x === p).length;

    const app = await launch(home);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')), WAIT_MS);

      // Ctrl+C on a row, Ctrl+V on another: the paste sees every form the copy put there.
      await clickWhenReady(driver, By.xpath(rowXpath("Billing")));
      await chord(driver, "c");
      await driver.executeScript(() => {
        window.addEventListener(
          "paste",
          (event) => {
            const data = event.clipboardData;
            window.pastedForms = ["text/plain", "text/markdown", "text/x-vantrel-outline"].map((t) => data.getData(t));
          },
          { capture: true, once: true },
        );
      });
      await clickWhenReady(driver, By.xpath(rowXpath("Launch")));
      await chord(driver, "v");
      await driver.wait(until.elementLocated(By.css(".paste-preview")), WAIT_MS);
      const [plain, markdown, outline] = await driver.executeScript(() => window.pastedForms);
      // The platform's plain text ends its lines with LF alone.
      const lines = plain.split(/\r?\n/);
      assert.equal(lines[0], "WBS\tLevel\tTitle\tDays\tRoles\tStart\tNote");
      assert.deepEqual(
        lines.slice(1).map((l) => l.split("\t").slice(0, 3).join(" ")),
        ["1 1 Billing", "1.1 2 Payment provider", "1.2 2 Invoices", "1.3 2 Webhooks", ""],
      );
      assert.equal(markdown, "- Billing\n  - Payment provider\n  - Invoices\n  - Webhooks\n");
      assert.equal(outline, "Billing\n  Payment provider\n  Invoices\n  Webhooks\n");
      await (await driver.findElement(By.css(".paste-preview .paste-cancel"))).click();
      await driver.wait(async () => (await driver.findElements(By.css(".paste-preview"))).length === 0, WAIT_MS);

      // The timeline: Copy and Paste below from the sidebar rows' menu, opened with Shift+F10 on the
      // focused row. (WebKit's WebDriver scrolls the sidebar under a pointer it has aimed already.)
      await driver.findElement(By.css('[data-view="timeline"]')).click();
      await (await driver.wait(until.elementLocated(By.css(".timeline-toolbar .expand-all")), WAIT_MS)).click();
      await driver.wait(until.elementLocated(By.css(".sidebar-row")), WAIT_MS);
      const menuOn = async (title) => {
        const focused = await driver.executeScript((title) => {
          const row = [...document.querySelectorAll(".sidebar-row")].find(
            (r) => r.querySelector(".row-title")?.textContent === title,
          );
          row?.focus();
          return document.activeElement === row;
        }, title);
        assert.ok(focused, title);
        await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
        return driver.wait(until.elementLocated(By.css(".row-context-menu")), WAIT_MS);
      };
      /** The menu's item at `index` (0: Rename), chosen by the arrow keys and Enter. */
      const chooseByKeys = (index) =>
        driver
          .actions()
          .sendKeys(...Array(index).fill(Key.ARROW_DOWN), Key.ENTER)
          .perform();
      const menu = await menuOn("Customer interviews");
      const items = await menu.findElements(By.css("[role='menuitem']"));
      assert.deepEqual(await Promise.all(items.map((i) => i.getText())), [
        "Rename",
        "Add child",
        "Duplicate",
        "Copy",
        "Paste below",
        "Delete",
      ]);
      await chooseByKeys(3);
      await menuOn("Launch");
      await chooseByKeys(4);
      const preview = await driver.wait(until.elementLocated(By.css(".paste-preview")), WAIT_MS);
      const rows = await preview.findElements(By.css(".paste-row"));
      assert.deepEqual(await Promise.all(rows.map((r) => r.getText())), [
        "Customer interviews",
        "Recruit five customers",
        "Run the interviews",
      ]);
      await (await preview.findElement(By.css(".paste-insert"))).click();
      await planHas(driver, home, (plan) => paths(plan).includes("Launch / Customer interviews / Run the interviews"));

      // Duplicate, and Rename through the field over the row.
      await menuOn("Billing");
      await chooseByKeys(2);
      await planHas(driver, home, (plan) => count(plan, "Build / Billing / Webhooks") === 2);
      await menuOn("Press kit");
      await chooseByKeys(0);
      // The field comes with the title in it, selected: typing replaces it.
      await driver.wait(until.elementLocated(By.css(".sidebar-prompt-rename input:focus")), WAIT_MS);
      await driver.actions().sendKeys("Media kit", Key.ENTER).perform();
      await planHas(driver, home, (plan) => paths(plan).includes("Launch / Media kit"));
    } finally {
      await app.quit();
    }
  },
);
