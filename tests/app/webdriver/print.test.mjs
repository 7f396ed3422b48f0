// The print view in the real program: the sheet shows the plan, and options
// chosen in the bands land in plan.json. Print itself is not pressed: in the
// real program it opens the platform's modal print dialog.
import assert from "node:assert/strict";
import { after } from "node:test";
import { loaded, test, textsOf } from "../../../ui/tests/e2e/lib.mjs";
import { By, Key, until } from "selenium-webdriver";
import { APP_URL, call, launch, makeHome, readPlan, removeHome } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;

const homes = [];
after(async () => {
  if (process.env.VANTREL_KEEP_HOMES) return;
  for (const home of homes) await removeHome(home);
});

/** Waits until plan.json's print settings hold `expected` (a part of them). */
async function waitForPrintSettings(home, expected) {
  let last;
  for (const deadline = Date.now() + WAIT_MS; Date.now() < deadline;) {
    last = (await readPlan(home))?.print;
    if (last && Object.entries(expected).every(([key, value]) => last[key] === value)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(last, { ...last, ...expected }, "plan.json's print settings");
}

const texts = textsOf;
/** The text content of every element matching `selector` (the picker's texts may be clipped on screen). */
const contents = (driver, selector) =>
  driver.executeScript((css) => [...document.querySelectorAll(css)].map((e) => e.textContent.trim()), selector);

const ready = (driver) => loaded(driver, { timeout: WAIT_MS });

test("the print view shows the plan and its options land in plan.json", { timeout: TEST_TIMEOUT_MS }, async () => {
  const home = await makeHome();
  homes.push(home);
  const app = await launch(home);
  const { driver } = app;
  try {
    await ready(driver);
    const root = await call(driver, "create_node", {
      parentId: null,
      title: "Launch",
    });
    assert.equal(root.ok, true, root.error);
    const task = await call(driver, "create_node", {
      parentId: root.value.id,
      title: "Build the form",
    });
    assert.equal(task.ok, true, task.error);
    await call(driver, "update_node", {
      id: task.value.id,
      title: "Build the form",
      roles: ["fe"],
      guesstimateDays: 3,
      note: null,
      placedAt: null,
    });
    await call(driver, "set_plan_note", { note: "# Spring release" });
    await driver.get(APP_URL);
    await ready(driver);

    await driver.findElement(By.css('[data-view="print"]')).click();
    await driver.wait(until.elementLocated(By.css(".print-sheet .print-row")), WAIT_MS);
    assert.equal((await driver.findElement(By.css(".print-sheet .sheet-title")).getText()).trim(), "Spring release");
    assert.deepEqual(await texts(driver, ".print-sheet .row-title"), ["Launch", "Build the form"]);
    assert.deepEqual(await texts(driver, ".print-sheet .row-days"), ["3d", "3d"]);

    await driver.findElement(By.css('.print-check[data-key="ticks"] input')).click();
    await driver.findElement(By.css('.print-switch[data-key="rows"] [data-value="leaves"]')).click();
    await waitForPrintSettings(home, { ticks: true, rows: "leaves" });
    await driver.wait(
      async () => (await texts(driver, ".print-sheet .row-title")).join("|") === "Build the form · Launch",
      WAIT_MS,
      "the sheet lists the task with its trail",
    );
    assert.equal((await driver.findElements(By.css(".print-sheet .print-row .tick"))).length, 1);
  } finally {
    await app.quit();
  }
});

test(
  "the Part picker names the chosen part, lists every part when opened, and the keys narrow and choose one",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await makeHome();
    homes.push(home);
    const app = await launch(home);
    const { driver } = app;
    try {
      await ready(driver);
      const ids = {};
      for (const [title, parent] of [
        ["Launch", null],
        ["Build the form", "Launch"],
        ["Ops", null],
        ["Deploy", "Ops"],
      ]) {
        const made = await call(driver, "create_node", {
          parentId: parent === null ? null : ids[parent],
          title,
        });
        assert.equal(made.ok, true, made.error);
        ids[title] = made.value.id;
      }
      await driver.get(APP_URL);
      await ready(driver);
      await driver.findElement(By.css('[data-view="print"]')).click();
      await driver.wait(until.elementLocated(By.css(".print-sheet .print-row")), WAIT_MS);
      assert.deepEqual(await contents(driver, ".print-part .part-chosen"), ["Whole plan"]);
      assert.equal((await driver.findElements(By.css(".part-option"))).length, 0);

      // Opened from the keyboard it lists the whole plan and every part; down and Enter choose the first part.
      await driver.executeScript(() => document.querySelector(".print-part").focus());
      await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
      await driver.wait(until.elementLocated(By.css(".part-option")), WAIT_MS);
      assert.deepEqual(await contents(driver, ".part-option .part-title"), ["Whole plan", "Launch", "Ops"]);
      await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ENTER).perform();
      await waitForPrintSettings(home, { part: ids.Launch });
      assert.equal(await driver.executeScript(() => document.activeElement.classList.contains("print-part")), true);

      // Opened again, the picker names the chosen part; typing narrows the list to the typed part.
      await driver.get(APP_URL);
      await ready(driver);
      await driver.findElement(By.css('[data-view="print"]')).click();
      await driver.wait(until.elementLocated(By.css(".print-sheet .print-row")), WAIT_MS);
      assert.deepEqual(await contents(driver, ".print-part .part-chosen"), ["Launch"]);
      await driver.executeScript(() => document.querySelector(".print-part").focus());
      await driver.actions().sendKeys("op").perform();
      await driver.wait(
        async () => (await contents(driver, ".part-option .part-title")).join() === "Whole plan,Ops",
        WAIT_MS,
      );
      await driver.actions().sendKeys(Key.ENTER).perform();
      await waitForPrintSettings(home, { part: ids.Ops });
      assert.deepEqual(await texts(driver, ".print-sheet .row-title"), ["Ops", "Deploy"]);
    } finally {
      await app.quit();
    }
  },
);
