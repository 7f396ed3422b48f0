// The plan tree in the real program: a node added by typing in the top-level
// input and renamed inline lands in plan.json; in a large plan, a row far down
// is drawn once scrolled to, takes the pointer on its title and renames inline.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { By, Key, until } from "selenium-webdriver";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { freshHome, launch, readPlan } from "./session.mjs";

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

test(
  "in a large plan a row scrolled to is drawn, its title takes the double-click, and the rename lands",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await mkdir(path.dirname(home.planPath), { recursive: true });
    await writeFile(home.planPath, JSON.stringify(generatePlan(2000, 0)));
    const app = await launch(home);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')), WAIT_MS);
      const drawnAtTop = await driver.executeScript("return document.querySelectorAll('.tree-row').length");
      assert.ok(drawnAtTop > 0 && drawnAtTop < 200, `${drawnAtTop} rows drawn of 2000`);

      await driver.executeScript("const a = document.querySelector('.tree-scroll'); a.scrollTop = a.scrollHeight;");
      // The last row on show, once drawn, and what the pointer would hit at its title's middle.
      let hit;
      await driver.wait(async () => {
        hit = await driver.executeScript(`
          const rows = document.querySelectorAll(".tree-row");
          const last = rows[rows.length - 1];
          const title = last.querySelector(".title");
          const box = title.getBoundingClientRect();
          const area = document.querySelector(".tree-scroll").getBoundingClientRect();
          if (box.top < area.top || box.bottom > area.bottom) return null;
          const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return { id: Number(last.dataset.nodeId), title: title.textContent, hitsTitle: at === title,
                   firstDrawn: document.querySelector('.tree-row[data-node-id="1"]') !== null };
        `);
        return hit !== null;
      }, WAIT_MS);
      assert.equal(hit.hitsTitle, true, "the pointer at the title's middle hits the title");
      assert.equal(hit.firstDrawn, false, "the first row is no longer drawn");

      const title = await rowTitled(driver, hit.title);
      await driver.actions().doubleClick(title).perform();
      const editor = await driver.wait(until.elementLocated(By.css(".tree-row .title-input")), WAIT_MS);
      await editor.sendKeys("Far down", Key.ENTER);
      await rowTitled(driver, "Far down");
      await driver.wait(
        async () => (await readPlan(home)).nodes.find((n) => n.id === hit.id).title === "Far down",
        WAIT_MS,
      );
    } finally {
      await app.quit();
    }
  },
);
