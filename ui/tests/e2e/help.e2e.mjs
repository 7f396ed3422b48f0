// The help panel in a real browser: opened on each view's category by its "?"
// button, searched, its picture enlarged and closed; and the guided tour's
// example plan, opened through Settings, with its snapshot history.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

const tourFile = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "examples", "tour.en.json");

const openCategories = (page) => textsOf(page, ".help-panel details.help-category[open] > summary");
const openTopics = (page) =>
  page
    .locator(".help-panel details.help-topic[open]")
    .evaluateAll((els) =>
      els.map(
        (e) => `${e.closest(".help-category").dataset.category} › ${e.querySelector("summary").textContent.trim()}`,
      ),
    );
const expectOpenCategories = (page, expected) =>
  eventually(async () => assert.deepEqual(await openCategories(page), expected));

test("each view's ? button opens the help on that view's category", async ({ page, open }) => {
  await open();
  await page.click(".tree-toolbar .help-button");
  await expectText(page, ".help-panel .panel-heading", "Help");
  await expectOpenCategories(page, ["Tree"]);

  await page.click('.view-tabs [data-view="timeline"]');
  await page.click(".timeline-toolbar .help-button");
  await expectOpenCategories(page, ["Timeline"]);

  // With Tree opened by hand as well, the person-fit button leaves only its own.
  await page.click('.help-panel details[data-category="Tree"] > summary');
  await expectOpenCategories(page, ["Tree", "Timeline"]);
  await page.click('.view-tabs [data-view="person-fit"]');
  await page.click(".person-fit-view .help-button");
  await expectOpenCategories(page, ["Person-fit"]);

  await page.click(".settings-button");
  await page.click(".settings-panel .help-button");
  await page.locator(".settings-panel").waitFor({ state: "detached" });
  await expectOpenCategories(page, ["Settings"]);

  await page.click(".help-panel .help-close");
  await page.locator(".help-panel").waitFor({ state: "detached" });
});

test('a search for "warn" shows the three warning topics open; clearing it restores the open states', async ({
  page,
  open,
}) => {
  await open();
  await page.click(".tree-toolbar .help-button");
  await page.click('.help-panel details[data-category="Tree"] .help-topic-heading:text-is("Node tiers")');
  await page.fill(".help-search", "warn");
  await eventually(async () =>
    assert.deepEqual(await openTopics(page), [
      "Tree › Roles and dependency warnings",
      "Timeline › Dependency-violation warnings",
      "Concepts › Dependency-violation warnings",
    ]),
  );
  assert.deepEqual(await openCategories(page), ["Tree", "Timeline", "Concepts"]);
  assert.equal(await page.locator(".help-panel details.help-topic").count(), 3);

  await page.fill(".help-search", "");
  await expectOpenCategories(page, ["Tree"]);
  assert.deepEqual(await openTopics(page), ["Tree › Node tiers", "Settings › Node tiers"]);

  await page.fill(".help-search", "sibling");
  await expectText(page, ".help-no-matches", 'No help topics match "sibling".');
});

test("the tree picture opens enlarged over a dark backdrop and a click closes it", async ({ page, open }) => {
  await open();
  await page.click(".tree-toolbar .help-button");
  await page.click('.help-topic-heading:text-is("Adding and organizing nodes")');
  const picture = page.locator(".help-how-to-use img");
  await eventually(async () => assert.ok(await picture.evaluate((img) => img.complete && img.naturalWidth > 0)));
  const shown = await picture.boundingBox();
  assert.ok(shown.height <= 220, `the picture in the pane is ${shown.height} px high`);

  await picture.click();
  const backdrop = page.locator(".help-zoom-backdrop");
  await backdrop.waitFor();
  const look = await backdrop.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return { box: [r.left, r.top, r.width, r.height], colour: getComputedStyle(e).backgroundColor };
  });
  assert.deepEqual(look, { box: [0, 0, 1400, 900], colour: "rgba(0, 0, 0, 0.75)" });
  const large = await backdrop.locator("img").boundingBox();
  assert.ok(large.width > shown.width, `enlarged ${large.width} px wide, in the pane ${shown.width} px`);

  await page.mouse.click(5, 5);
  await backdrop.waitFor({ state: "detached" });
});

test("a topic taller than the pane scrolls inside it to its picture", async ({ page, open }) => {
  await open();
  await page.click('.view-tabs [data-view="timeline"]');
  await page.click(".timeline-toolbar .help-button");
  for (const heading of ["Placing a node on the calendar", "Rescheduling", "Milestones"]) {
    await page.click(`.help-panel details[data-category="Timeline"] .help-topic-heading:text-is("${heading}")`);
  }
  const pane = page.locator(".help-pane");
  const picture = page.locator('.help-panel details[data-category="Timeline"] .help-topic[open] img');
  await eventually(async () => assert.ok(await picture.evaluate((img) => img.complete && img.naturalWidth > 0)));
  const paneBox = await pane.boundingBox();
  assert.ok((await picture.boundingBox()).y > paneBox.y + paneBox.height, "the picture starts below the pane");

  // The wheel over the pane scrolls the pane, not the page, until the picture shows whole.
  await page.mouse.move(paneBox.x + paneBox.width / 2, paneBox.y + paneBox.height / 2);
  await eventually(async () => {
    await page.mouse.wheel(0, 200);
    const box = await picture.boundingBox();
    assert.ok(box.y >= paneBox.y && box.y + box.height <= paneBox.y + paneBox.height, `picture at ${box.y}`);
  });
  assert.ok(await pane.evaluate((e) => e.scrollTop > 0));
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
});

test("the tour plan opens without an error and shows its snapshots", async ({ page, server, open }) => {
  await open();
  await page.click(".settings-button");
  await server.dialogAnswers([tourFile]);
  await page.click(".open-plan");
  await page.locator(".settings-panel").waitFor({ state: "detached" });
  await expectText(page, ".app-header-line", `io.vantrel.app · data in ${server.dataDir} · imported from ${tourFile}`);
  assert.equal(await page.locator(".error-banner").count(), 0);
  await eventually(async () => assert.equal(await page.title(), "Website launch — Vantrel"));
  await expectText(page, ".history-button", "History (5)");
  assert.deepEqual((await textsOf(page, ".tree-row .tier-badge")).slice(0, 3), ["Phase", "Feature", "Task"]);

  await page.click(".history-button");
  await page.click(".order-button");
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, ".snapshot-card .snapshot-label"), [
      "1 · The tree and its tiers",
      "2 · Roles and guesstimates",
      "3 · On the timeline, with milestones",
      "4 · People and their time off",
      "5 · The finished plan",
    ]),
  );
});
