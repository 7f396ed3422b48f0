#!/usr/bin/env node
// Benchmark (figures, not pass/fail): the plan tree with a large plan, in
// Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/tree.bench.mjs [nodes [snapshots]]
//
// Plans from the seeded generator: 5,000 nodes with 20 snapshots, and 20,000
// nodes without. Medians of RUNS runs after WARMUP, for:
//   first render   switching from the timeline to the tree: click → DOM
//                  patched, → style and layout done, and → the next frame
//                  (painted) has begun;
//   rename commit  Enter in the inline rename → the row shows the new title,
//                  whole (command, reload of the nine lists, redraw) and split
//                  into the requests (until the last reload reply is read) and
//                  the rest (parsing, derived figures, the tree's redraw);
//   reference      a reload after an action that changes nothing, timed the
//                  same way: the rename's own redraw is the difference of the
//                  two rests.

import { pathToFileURL } from "node:url";
import { launchBrowser, startServer } from "./run.mjs";
import { fmt, measureFirstRender, median } from "./firstRender.mjs";
import { exposeWorkspace, watchReplies } from "./lib.mjs";
import { generatePlan } from "./reload.bench.mjs";

const RUNS = 20;
const WARMUP = 3;
// One size from the command line ([nodes] [snapshots]), else both.
const SIZES = process.argv[2]
  ? [[Number(process.argv[2]), Number(process.argv[3] ?? 0)]]
  : [
      [5000, 20],
      [20000, 0],
    ];

// Runs in the page, after exposeWorkspace: renames the first top-level row again and again. With
// `reference`, runs the workspace's reload after an action that does nothing
// instead, and times it the same way: what a reload costs without a change.
export async function measureRename({ runs, warmup, reference }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // Kept by exposeWorkspace, which the caller runs in the page first.
  const workspace = window.vantrelWorkspace;
  // Kept by watchReplies, which the caller runs in the page first.
  const replies = window.vantrelReplies;
  const whole = [];
  const requests = [];
  const rest = [];
  try {
    for (let i = 0; i < runs + warmup && reference; i += 1) {
      const t0 = performance.now();
      await workspace.runAndReload(async () => {});
      void document.querySelector(".tree-scroll").offsetHeight;
      const t2 = performance.now();
      if (i >= warmup) {
        whole.push(t2 - t0);
        requests.push(replies.last - t0);
        rest.push(t2 - replies.last);
      }
      await frame();
    }
    for (let i = 0; i < runs + warmup && !reference; i += 1) {
      const row = document.querySelector(".plan-tree .tree-row");
      const id = row.dataset.nodeId;
      row.querySelector(".title").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      await frame();
      const input = row.querySelector(".title-input");
      const title = `Renamed ${i}`;
      input.value = title;
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await frame();
      const shown = () => {
        const current = document.querySelector(`.tree-row[data-node-id="${id}"] .title`);
        return current !== null && current.textContent === title;
      };
      const redrawn = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          resolve(performance.now());
        });
        observer.observe(document.querySelector(".tree-scroll"), {
          subtree: true,
          childList: true,
          characterData: true,
        });
      });
      const t0 = performance.now();
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      const t1 = await redrawn;
      void document.querySelector(".tree-scroll").offsetHeight;
      const t2 = performance.now();
      if (i >= warmup) {
        whole.push(t2 - t0);
        requests.push(replies.last - t0);
        rest.push(t2 - replies.last);
      }
      void t1;
      await frame();
    }
  } finally {
    replies.stop();
  }
  return { whole, requests, rest };
}

async function main() {
  const browser = await launchBrowser();
  try {
    for (const [nodes, snapshots] of SIZES) {
      const planText = JSON.stringify(generatePlan(nodes, snapshots), null, 2);
      const server = await startServer({ planText });
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const page = await context.newPage();
      try {
        await page.goto(server.url);
        await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });
        await page.locator(".plan-tree .tree-row").first().waitFor({ timeout: 120_000 });
        console.log(
          `plan: ${nodes} nodes, ${snapshots} snapshots, plan file ${(planText.length / 1e6).toFixed(1)} MB ` +
            `(${RUNS} runs after ${WARMUP} warm-up)`,
        );
        const render = await page.evaluate(measureFirstRender, { runs: RUNS, warmup: WARMUP });
        console.log(`  first render of the tree (${render.rows} rows), click → DOM patched: ${fmt(render.patched)}`);
        console.log(`  first render of the tree, click → style and layout done:   ${fmt(render.laidOut)}`);
        console.log(`  first render of the tree, click → next frame painted:      ${fmt(render.painted)}`);
        await page.evaluate(exposeWorkspace);
        await page.evaluate(watchReplies);
        const rename = await page.evaluate(measureRename, { runs: RUNS, warmup: WARMUP, reference: false });
        await page.evaluate(watchReplies);
        const reload = await page.evaluate(measureRename, { runs: RUNS, warmup: WARMUP, reference: true });
        console.log(`  rename commit → tree redrawn, whole:                         ${fmt(rename.whole)}`);
        console.log(`    of which the command and the nine reload requests:         ${fmt(rename.requests)}`);
        console.log(`    of which parsing, derived figures and the redraw:          ${fmt(rename.rest)}`);
        console.log(`  reference, a reload that changes nothing, whole:             ${fmt(reload.whole)}`);
        console.log(`    of which the nine reload requests:                         ${fmt(reload.requests)}`);
        console.log(`    of which parsing, derived figures and the (empty) redraw:  ${fmt(reload.rest)}`);
        console.log(
          `  the rename's own redraw (rest minus the reference's rest):   ${(median(rename.rest) - median(reload.rest)).toFixed(1)} ms`,
        );
      } finally {
        await context.close();
        await server.stop();
      }
    }
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
