// The help panel in the real program: opened from the tree's "?" on the Tree
// category, searched, and its picture (served from the program's own
// documents) shown and enlarged.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { By, until } from "selenium-webdriver";
import { clickWhenReady, freshHome, withApp } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;

/** Waits until `read` gives `expected` (compared as JSON), or fails with the last value. */
async function becomes(driver, read, expected) {
  let last;
  await driver
    .wait(async () => {
      last = await read();
      return JSON.stringify(last) === JSON.stringify(expected);
    }, WAIT_MS)
    .catch(() => assert.deepEqual(last, expected));
}

const openTopics = (driver) =>
  driver.executeScript(() =>
    [...document.querySelectorAll(".help-panel details.help-topic[open]")].map(
      (e) => `${e.closest(".help-category").dataset.category} › ${e.querySelector("summary").textContent.trim()}`,
    ),
  );

test(
  "help opens on the Tree category, searches headings and enlarges its picture",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    await withApp(await freshHome(), async (driver) => {
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"]')), WAIT_MS);
      await driver.findElement(By.css(".tree-toolbar .help-button")).click();
      await driver.wait(until.elementLocated(By.css(".help-panel")), WAIT_MS);
      await becomes(
        driver,
        () =>
          driver.executeScript(() =>
            [...document.querySelectorAll(".help-panel details.help-category[open]")].map((e) => e.dataset.category),
          ),
        ["Tree"],
      );

      const search = await driver.findElement(By.css(".help-search"));
      await search.sendKeys("warn");
      await becomes(driver, () => openTopics(driver), [
        "Tree › Roles and dependency warnings",
        "Timeline › Dependency-violation warnings",
        "Concepts › Dependency-violation warnings",
      ]);
      await driver.executeScript(() => {
        const field = document.querySelector(".help-search");
        field.value = "";
        field.dispatchEvent(new Event("input"));
      });
      await becomes(driver, () => openTopics(driver), []);

      const heading = await driver.findElement(
        By.xpath(
          '//summary[contains(@class,"help-topic-heading") and normalize-space()="Adding and organizing nodes"]',
        ),
      );
      await heading.click();
      const picture = await driver.wait(until.elementLocated(By.css(".help-how-to-use img")), WAIT_MS);
      await becomes(driver, () => driver.executeScript((img) => img.complete && img.naturalWidth > 0, picture), true);
      await clickWhenReady(driver, By.css(".help-how-to-use img"));
      const backdrop = await driver.wait(until.elementLocated(By.css(".help-zoom-backdrop")), WAIT_MS);
      await backdrop.click();
      await becomes(
        driver,
        () => driver.executeScript(() => document.querySelectorAll(".help-zoom-backdrop").length),
        0,
      );
    });
  },
);

test(
  "a topic taller than the pane scrolls inside it, by the wheel, to its picture",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    await withApp(await freshHome(), async (driver) => {
      await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"]')), WAIT_MS);
      await driver.findElement(By.css('.view-tabs [data-view="timeline"]')).click();
      await driver.findElement(By.css(".timeline-toolbar .help-button")).click();
      await driver.wait(until.elementLocated(By.css(".help-panel")), WAIT_MS);
      for (const heading of ["Placing a node on the calendar", "Rescheduling", "Milestones"]) {
        const summary = await driver.findElement(
          By.xpath(`//details[@data-category="Timeline"]//summary[normalize-space()="${heading}"]`),
        );
        await driver.executeScript((e) => e.scrollIntoView({ block: "nearest" }), summary);
        await summary.click();
      }
      const pane = await driver.findElement(By.css(".help-pane"));
      const picture = await driver.wait(
        until.elementLocated(By.css('.help-panel details[data-category="Timeline"] .help-topic[open] img')),
        WAIT_MS,
      );
      await becomes(driver, () => driver.executeScript((img) => img.complete && img.naturalWidth > 0, picture), true);
      // Whatever the clicks above scrolled, start from the top of the pane.
      await driver.executeScript((p) => (p.scrollTop = 0), pane);
      const inView = () =>
        driver.executeScript(
          (p, img) => {
            const a = p.getBoundingClientRect();
            const b = img.getBoundingClientRect();
            return b.top >= a.top && b.bottom <= a.bottom;
          },
          pane,
          picture,
        );
      assert.equal(await inView(), false, "the picture starts below the pane's edge");
      // WebKit's WebDriver sends no wheel events, so the wheel is the X
      // server's own, over the middle of the pane (the view sits below the
      // window's menu bar; there is no window manager).
      const [x, y] = await driver.executeScript((p) => {
        const box = p.getBoundingClientRect();
        return [
          Math.round(window.screenX + box.left + box.width / 2),
          Math.round(window.screenY + (window.outerHeight - window.innerHeight) + box.top + box.height / 2),
        ];
      }, pane);
      execFileSync("xdotool", ["mousemove", String(x), String(y)]);
      let shown = false;
      for (let i = 0; i < 30 && !shown; i += 1) {
        execFileSync("xdotool", ["click", "--repeat", "3", "--delay", "20", "5"]);
        shown = await driver.wait(inView, 150).catch(() => false);
      }
      assert.equal(shown, true, "the wheel over the pane brings the picture into view");
      assert.equal(await driver.executeScript(() => document.scrollingElement.scrollTop), 0);
    });
  },
);
