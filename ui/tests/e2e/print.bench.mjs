#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the print view, and redrawing the
// print sheet after an option changes, in Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui \
//     node tests/e2e/print.bench.mjs [nodes] [snapshots] [shallow|deep|both]
//
// The plan (default 5,000 nodes and 20 snapshots) comes from the seeded
// generator of reload.bench.mjs, shallow (depth ≤ 4), deep (mean depth about
// 20) or, by default, both. Opening is timed from the click on the view's tab
// (the tree shown before) to the view mounted and to the end of the next
// frame, and the Part picker's first use from its press to the end of the
// next frame. Then, on the print view, each run changes one
// option the way a click does and times:
//   change → patched   the document rebuilt and the sheet patched (the
//                      workspace adopts the new settings at once);
//   change → painted   the same, up to the end of the next frame.
// The store and the reload that follow are waited out before the next run.
// Three options: tick boxes (every row changes), density (a class of the
// sheet: rows stay as they are) and the who filter (rows come and go). The
// reference is the same measurement in the same run on a 100-node plan.

import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { withPlanPage } from "./planPage.mjs";
import { launchBrowser } from "./run.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);
const SHAPE = process.argv[4] ?? "both";
const RUNS = 20;
const WARMUP = 3;

// Runs in the page.
async function measureChanges({ runs, warmup }) {
  const task = () => new Promise((r) => setTimeout(r, 0));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const settled = async () => {
    // The host call and the reload it sets off: wait until the workspace is idle twice in a row.
    for (let quiet = 0; quiet < 2;) {
      await new Promise((r) => setTimeout(r, 30));
      quiet = document.querySelector('.workspace[aria-busy="false"]') ? quiet + 1 : 0;
    }
    await frame();
    await task();
  };
  const choose = (selector, value) => {
    const select = document.querySelector(selector);
    select.value = value;
    select.dispatchEvent(new Event("change"));
  };
  const changes = {
    ticks: () => document.querySelector('.print-check[data-key="ticks"] input').click(),
    density: (i) =>
      document
        .querySelector(`.print-switch[data-key="density"] [data-value="${i % 2 ? "normal" : "compact"}"]`)
        .click(),
    who: (i) => choose(".print-who", i % 2 ? "" : "r:fe"),
  };
  const results = {};
  for (const [name, change] of Object.entries(changes)) {
    const patched = [];
    const framed = [];
    for (let i = 0; i < runs + warmup; i += 1) {
      await settled();
      const t0 = performance.now();
      change(i);
      await task();
      const t1 = performance.now();
      await frame();
      await task();
      const t2 = performance.now();
      if (i >= warmup) {
        patched.push(t1 - t0);
        framed.push(t2 - t0);
      }
    }
    results[name] = { patched, framed, drawn: document.querySelectorAll(".print-sheet .print-row").length };
  }
  return results;
}

// Runs in the page: the tree's tab, then the print view's, timed.
// `pauseMs`: how long the page is left alone before each click (on the tab, on
// the picker), so that the work left over from the view shown before is done.
export async function measureOpening({ runs, warmup, pauseMs = 0 }) {
  const task = () => new Promise((r) => setTimeout(r, 0));
  const pause = () => new Promise((r) => setTimeout(r, pauseMs));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (check) => {
    while (!check()) await frame();
  };
  const mounted = [];
  const framed = [];
  const used = [];
  let shown = null;
  for (let i = 0; i < runs + warmup; i += 1) {
    document.querySelector('[data-view="tree"]').click();
    await until(() => document.querySelector(".print-sheet") === null && document.querySelector(".tree-row") !== null);
    await frame();
    await task();
    if (pauseMs > 0) await pause();
    const t0 = performance.now();
    document.querySelector('[data-view="print"]').click();
    await task();
    const t1 = performance.now();
    await frame();
    await task();
    const t2 = performance.now();
    if (document.querySelector(".print-sheet") === null) throw new Error("the print view did not open");
    // The Part picker's first use: pressed → its list drawn and painted.
    const part = document.querySelector(".print-part");
    const opened = document.querySelectorAll(".part-option").length;
    if (pauseMs > 0) await pause();
    const t3 = performance.now();
    part.click();
    await task();
    await frame();
    await task();
    const t4 = performance.now();
    const list = document.querySelector(".part-list");
    if (list === null) throw new Error("the Part picker did not open");
    if (i >= warmup) {
      mounted.push(t1 - t0);
      framed.push(t2 - t0);
      used.push(t4 - t3);
    }
    shown = {
      opened,
      used: Number(list.querySelector(".part-option").getAttribute("aria-setsize")),
      drawn: list.querySelectorAll(".part-option").length,
      chars: list.textContent.length,
    };
    document
      .querySelector(".part-filter")
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await task();
  }
  return { mounted, framed, used, shown };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

function measurePlan(browser, nodes, snapshots, shape = "shallow") {
  return withPlanPage(
    browser,
    JSON.stringify(generatePlan(nodes, snapshots, 42, { deep: shape === "deep" }), null, 2),
    async (page) => {
      const opening = await page.evaluate(measureOpening, { runs: RUNS, warmup: WARMUP });
      await page.locator(".print-sheet").waitFor();
      return { opening, changes: await page.evaluate(measureChanges, { runs: RUNS, warmup: WARMUP }) };
    },
  );
}

async function main() {
  const shapes = SHAPE === "both" ? ["shallow", "deep"] : [SHAPE];
  const browser = await launchBrowser();
  try {
    const small = await measurePlan(browser, 100, 5);
    for (const shape of shapes) {
      const large = await measurePlan(browser, NODES, SNAPSHOTS, shape);
      for (const [name, r] of [
        [`${NODES} nodes, ${SNAPSHOTS} snapshots, ${shape} tree`, large],
        ["reference: 100 nodes, 5 snapshots", small],
      ]) {
        const o = r.opening;
        console.log(
          `opening the print view, ${name} (${RUNS} runs; Part picker: ${o.shown.opened} rows drawn when opened):`,
        );
        console.log(`  click → mounted: ${stats(o.mounted)}`);
        console.log(`  click → painted: ${stats(o.framed)}`);
        console.log(
          `  Part picker's first use (${o.shown.used} entries, ${o.shown.drawn} drawn, ${o.shown.chars} characters), press → painted: ${stats(o.used)}`,
        );
        console.log(`changing a print option, ${name} (${RUNS} runs each):`);
        for (const [option, m] of Object.entries(r.changes)) {
          console.log(`  ${option} (${m.drawn} rows drawn at the end)`);
          console.log(`    change → patched: ${stats(m.patched)}`);
          console.log(`    change → painted: ${stats(m.framed)}`);
        }
      }
      const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
      console.log(`ratios ${shape} / 100 nodes, opening: painted ${ratio(large.opening.framed, small.opening.framed)}`);
      for (const option of Object.keys(large.changes)) {
        const l = large.changes[option];
        const m = small.changes[option];
        console.log(
          `ratios ${shape} / 100 nodes, ${option}: patched ${ratio(l.patched, m.patched)}, painted ${ratio(l.framed, m.framed)}`,
        );
      }
    }
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
