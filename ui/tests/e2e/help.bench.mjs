#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the help panel for the first
// time in a page, which reads the guide's five documents, in Chromium against
// the loopback harness with a large plan on screen.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui \
//     node tests/e2e/help.bench.mjs [nodes] [snapshots]
//
// The plan (default 5,000 nodes and 20 snapshots) comes from the seeded
// generator of reload.bench.mjs. Each run loads the page afresh, waits for the
// plan, clicks the tree's "?" and times:
//   first open → patched   until the panel is in the DOM (documents parsed);
//   first open → painted   the same, up to the end of the next frame;
// then closes the panel and opens it again: the same panel with the documents
// already parsed, so the difference is the parsing. The reference is the same
// on an empty plan: what is left there is the frame's own cost of laying the
// main pane out anew beside the help pane.

import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { launchBrowser, startServer } from "./run.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);
const RUNS = 20;

// Runs in the page: one opening of the panel from the tree's "?" button.
async function measureOpening() {
  const task = () => new Promise((r) => setTimeout(r, 0));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  await frame();
  await task();
  const t0 = performance.now();
  document.querySelector(".tree-toolbar .help-button").click();
  await task();
  const t1 = performance.now();
  await frame();
  await task();
  const t2 = performance.now();
  if (document.querySelectorAll(".help-panel details.help-category").length !== 5) {
    throw new Error("the help panel does not list its five categories");
  }
  document.querySelector(".help-panel .help-close").click();
  await task();
  return { patched: t1 - t0, painted: t2 - t0 };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const stats = (values) =>
  `median ${median(values).toFixed(1)} ms (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`;

async function measurePlan(browser, planText) {
  const server = await startServer({ planText });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const first = { patched: [], painted: [] };
    const again = { patched: [], painted: [] };
    for (let i = 0; i < RUNS; i += 1) {
      await page.goto(server.url);
      await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 60_000 });
      for (const [into, r] of [
        [first, await page.evaluate(measureOpening)],
        [again, await page.evaluate(measureOpening)],
      ]) {
        into.patched.push(r.patched);
        into.painted.push(r.painted);
      }
    }
    await context.close();
    return { first, again };
  } finally {
    await server.stop();
  }
}

async function main() {
  const browser = await launchBrowser();
  try {
    const plans = [
      [`${NODES} nodes, ${SNAPSHOTS} snapshots`, JSON.stringify(generatePlan(NODES, SNAPSHOTS), null, 2)],
      ["empty plan (reference: the frame's own cost of making room for the pane)", "{}"],
    ];
    for (const [name, planText] of plans) {
      const { first, again } = await measurePlan(browser, planText);
      console.log(`help panel over the ${name}, ${RUNS} page loads:`);
      console.log(`  first open → patched (documents parsed): ${stats(first.patched)}`);
      console.log(`  first open → painted:                    ${stats(first.painted)}`);
      console.log(`  second open → patched:                   ${stats(again.patched)}`);
      console.log(`  second open → painted:                   ${stats(again.painted)}`);
      console.log(
        `  ratio first / second (patched):          ${(median(first.patched) / median(again.patched)).toFixed(2)}`,
      );
    }
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
