// The keyboard alone in the real program: the tree's one tab stop, a rename
// with F2, moves up, in and out with a refusal at the last tier said in the
// live region, and on the timeline a row placed with Enter and its bar moved
// a day with the arrow keys, each landing in plan.json.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { By, Key, until } from "selenium-webdriver";
import { freshHome, readPlan, withApp } from "./session.mjs";

const TEST_TIMEOUT_MS = 120_000;
const WAIT_MS = 10_000;

const NODES = [
  [1, null, "Launch"],
  [2, 1, "Build"],
  [3, 2, "Form"],
  [4, 1, "Test"],
  [5, null, "Docs"],
];

function planFile() {
  return {
    next_id: 5,
    nodes: NODES.map(([id, parentId, title], order) => ({
      id,
      parent_id: parentId,
      order,
      title,
      roles: [],
      guesstimate_days: null,
      note: null,
      placed_at: null,
    })),
    milestones: [],
    people: [],
    snapshots: [],
    tiers: ["Epic", "Story", "Task"].map((name) => ({
      name,
      short: "",
      note: "",
    })),
    respect_weekends: false,
    note: "",
    auto_snapshot_on_restore: true,
    schema_version: 1,
  };
}

/** plan.json's nodes as nested [title, children] in sibling order. */
function outlineOf(plan) {
  const under = (parent) =>
    plan.nodes
      .filter((n) => n.parent_id === parent)
      .sort((a, b) => a.order - b.order)
      .map((n) => {
        const children = under(n.id);
        return children.length === 0 ? n.title : [n.title, children];
      });
  return under(null);
}

/** Waits until `read(plan.json)` deep-equals `expected`. */
async function planShows(driver, home, read, expected) {
  let last;
  await driver
    .wait(async () => {
      const plan = await readPlan(home);
      last = plan === null ? undefined : read(plan);
      return JSON.stringify(last) === JSON.stringify(expected);
    }, WAIT_MS)
    .catch(() => assert.deepEqual(last, expected));
}

/** The focused element's role and its title (a row) or label. */
function focused(driver) {
  return driver.executeScript(`
    const el = document.activeElement;
    const name = el.getAttribute("aria-label") ?? el.querySelector(".title, .row-title")?.textContent.trim();
    return (el.getAttribute("role") ?? el.tagName.toLowerCase()) + ":" + (name ?? "");
  `);
}

async function focusIs(driver, expected) {
  let last;
  await driver
    .wait(async () => (last = await focused(driver)) === expected, WAIT_MS)
    .catch(() => assert.equal(last, expected));
}

/** Waits for the live region to say `expected` (it is out of sight, so its text is read, not its rendering). */
async function said(driver, expected) {
  let last;
  await driver
    .wait(async () => {
      last = await driver.executeScript(
        'return document.querySelector(\'[role="status"][aria-live="polite"]\').textContent',
      );
      return last === expected;
    }, WAIT_MS)
    .catch(() => assert.equal(last, expected));
}

const press = (driver, ...keys) =>
  driver
    .actions()
    .sendKeys(...keys)
    .perform();
const withAlt = (driver, key) =>
  driver.actions().keyDown(Key.ALT).sendKeys(key).keyUp(Key.ALT).perform();

test(
  "the tree and the timeline are worked from the keyboard alone",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    await mkdir(path.dirname(home.planPath), { recursive: true });
    await writeFile(home.planPath, JSON.stringify(planFile()));
    await withApp(home, async (driver) => {
      const input = await driver.wait(
        until.elementLocated(By.css(".plan-tree .root-input input")),
        WAIT_MS,
      );
      await driver.wait(
        until.elementLocated(By.css('.workspace[aria-busy="false"] .tree-row')),
        WAIT_MS,
      );
      await input.sendKeys(Key.TAB);
      await focusIs(driver, "treeitem:Launch");
      await press(driver, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN);
      await focusIs(driver, "treeitem:Test");

      await press(driver, Key.F2);
      const editor = await driver.wait(
        until.elementLocated(By.css(".tree-row .title-input")),
        WAIT_MS,
      );
      await editor.sendKeys("Check", Key.ENTER);
      const byOutline = (plan) => outlineOf(plan);
      await planShows(driver, home, byOutline, [
        ["Launch", [["Build", ["Form"]], "Check"]],
        "Docs",
      ]);
      await focusIs(driver, "treeitem:Check");

      await withAlt(driver, Key.ARROW_UP);
      await said(driver, "Check moved up");
      await planShows(driver, home, byOutline, [
        ["Launch", ["Check", ["Build", ["Form"]]]],
        "Docs",
      ]);
      await focusIs(driver, "treeitem:Check");
      await driver.wait(
        async () =>
          (await driver.findElements(By.css(".tree-row"))).length === 5,
        WAIT_MS,
      );
      await withAlt(driver, Key.ARROW_DOWN);
      await said(driver, "Check moved down");
      await planShows(driver, home, byOutline, [
        ["Launch", [["Build", ["Form"]], "Check"]],
        "Docs",
      ]);
      await focusIs(driver, "treeitem:Check");
      await withAlt(driver, Key.ARROW_RIGHT);
      await said(driver, "Check moved under Build");
      await planShows(driver, home, byOutline, [
        ["Launch", [["Build", ["Form", "Check"]]]],
        "Docs",
      ]);
      await driver.wait(
        until.elementLocated(
          By.xpath(
            '//div[@role="treeitem" and @aria-level="3"]/span[@class="title" and text()="Check"]',
          ),
        ),
        WAIT_MS,
      );
      await focusIs(driver, "treeitem:Check");
      await withAlt(driver, Key.ARROW_RIGHT);
      await said(driver, "Check cannot go deeper than Task, the last tier");
      await withAlt(driver, Key.ARROW_LEFT);
      await said(driver, "Check moved out, after Build");
      await planShows(driver, home, byOutline, [
        ["Launch", [["Build", ["Form"]], "Check"]],
        "Docs",
      ]);

      // The timeline: the last sidebar row is placed with Enter, then its bar moved a day.
      const tab = await driver.findElement(By.css('[data-view="timeline"]'));
      await tab.sendKeys(Key.ENTER);
      await driver.wait(
        until.elementLocated(By.css(".timeline-view .sidebar-row")),
        WAIT_MS,
      );
      let tabs = 0;
      while (!(await focused(driver)).startsWith("treeitem") && tabs < 30) {
        await press(driver, Key.TAB);
        tabs += 1;
      }
      await press(driver, Key.END);
      await focusIs(driver, "treeitem:Docs");
      await press(driver, Key.ENTER);
      const docsDay = (plan) => plan.nodes.find((n) => n.id === 5).placed_at;
      let day = null;
      await driver.wait(
        async () => (day = docsDay(await readPlan(home))) !== null,
        WAIT_MS,
      );
      await said(driver, `Docs placed on ${day}`);
      await driver.wait(
        until.elementLocated(By.css('.chart-row[data-node-id="5"] .bar')),
        WAIT_MS,
      );
      await press(driver, Key.ENTER);
      await driver.wait(
        async () => (await focused(driver)).startsWith("button:Docs"),
        WAIT_MS,
      );
      await press(driver, Key.ARROW_RIGHT);
      const next = new Date(Date.parse(day) + 864e5).toISOString().slice(0, 10);
      await planShows(driver, home, docsDay, next);
      await said(driver, `Docs now starts on ${next}`);
    });
  },
);
