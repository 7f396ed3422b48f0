#!/usr/bin/env node
// Takes the built-in guide's three illustrations from the real interface: the
// loopback harness serves the built interface over the guided tour's plan,
// headless Chromium drives it, and the pictures are written to
// ui/public/help/en/images/. Run it again whenever the interface changes:
//
//   VANTREL_DEVSERVER=build/vantrel-devserver VANTREL_UI_DIR=build/ui node tools/screenshots/make.mjs [out-dir]
//
// The browser's clock is set to a day inside the tour plan's dates, so the
// timeline and the weekly chart show the plan whatever today is.

import { mkdir, readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, startServer } from "../../ui/tests/e2e/run.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const outDir = resolve(process.argv[2] ?? join(root, "ui", "public", "help", "en", "images"));
const TODAY = new Date("2027-01-20T09:00:00Z");
const VIEWPORT = { width: 1440, height: 820 };

/** Waits until the page has had no host call under way for a moment. */
async function settle(page) {
  await page.waitForLoadState("networkidle");
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function treeOverview(page, path) {
  await page.click('.view-tabs [data-view="tree"]');
  await page.locator(".plan-tree .tree-row").first().waitFor();
  // The selected look shows what the detail pane is for.
  await page.locator(".tree-row .title", { hasText: "Payment provider" }).click();
  await settle(page);
  await page.locator(".workspace").screenshot({ path });
}

async function timelineMilestone(page, path) {
  await page.click('.view-tabs [data-view="timeline"]');
  await page.locator(".timeline-view .milestone-flag").first().waitFor();
  await page.click(".timeline-toolbar .expand-all");
  // Bring the first flag near the left of the chart, with a few days before it.
  await page.evaluate(() => {
    const chart = document.querySelector(".timeline-view .chart");
    const flag = document.querySelector(".timeline-view .milestone-flag");
    chart.scrollLeft = flag.offsetLeft - chart.clientWidth / 2;
  });
  await settle(page);
  await page.locator(".timeline-view").screenshot({ path });
}

async function personFitChart(page, path) {
  await page.click('.view-tabs [data-view="person-fit"]');
  await page.click(".person-fit-view .by-role");
  await page.locator('.role-card[data-role="backend"]').click();
  await page.locator(".showing-only").waitFor();
  await settle(page);
  await page.locator(".person-fit-view").screenshot({ path });
}

const planText = await readFile(join(root, "examples", "tour.en.json"), "utf8");
const server = await startServer({ planText });
const browser = await launchBrowser();
try {
  await mkdir(outDir, { recursive: true });
  const context = await browser.newContext({ viewport: VIEWPORT, colorScheme: "light" });
  const page = await context.newPage();
  await page.clock.setFixedTime(TODAY);
  await page.goto(server.url);
  await page.locator('.workspace[aria-busy="false"]').waitFor();
  for (const [name, take] of [
    ["tree-overview.png", treeOverview],
    ["timeline-milestone.png", timelineMilestone],
    ["person-fit-chart.png", personFitChart],
  ]) {
    const path = join(outDir, name);
    await take(page, path);
    console.log(`wrote ${path}`);
  }
} finally {
  await browser.close();
  await server.stop();
}
