#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the person-fit view, in Chromium
// against the loopback harness. The generated plan's dates lie in 2025, so the
// chart spans every week from then to now: one column per week and role.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui \
//     node tests/e2e/person-fit.bench.mjs [nodes] [snapshots]
//
// The plan (default 5,000 nodes and 20 snapshots, each a full copy) comes from
// the seeded generator of reload.bench.mjs. Each run switches to the tree,
// lets it settle, then clicks "Person-fit" and times:
//   click → patched   until the view, its chart and the overview panel are in
//                     the DOM (the workspace's render after the click);
//   click → painted   the same, up to the end of the next frame (style,
//                     layout and paint of the new view done).
// The references are the same measurement in the same run on a small plan
// (100 nodes, 5 snapshots, the same 25 people) and on an empty plan (the
// frame's own cost of switching views), so the ratios show what grows with
// the plan and what the view itself adds.

import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { withPlanPage } from "./planPage.mjs";
import { launchBrowser } from "./run.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);
const RUNS = 20;
const WARMUP = 3;

// Runs in the page.
async function measureOpen({ runs, warmup }) {
  const button = (view) => document.querySelector(`[data-view="${view}"]`);
  // Vue patches the DOM in a microtask after the click; a task runs after it.
  const task = () => new Promise((r) => setTimeout(r, 0));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const patched = [];
  const framed = [];
  let columns = 0;
  let weeks = 0;
  for (let i = 0; i < runs + warmup; i += 1) {
    button("print").click();
    await frame();
    await task();
    await frame();
    const t0 = performance.now();
    button("person-fit").click();
    await task();
    const t1 = performance.now();
    // Style, layout and paint run after the frame's callbacks; a task after them sees them done.
    await frame();
    await task();
    const t2 = performance.now();
    if (!document.querySelector(".person-fit-view") || !document.querySelector(".person-fit-overview")) {
      throw new Error("the person-fit view or its overview is not there");
    }
    columns = document.querySelectorAll(".fit-week").length;
    // The grid has a track for every week of the window; only those in view are drawn.
    const tracks = /^repeat\((\d+),/.exec(document.querySelector(".fit-weeks")?.style.gridTemplateColumns ?? "");
    weeks = tracks ? Number(tracks[1]) : 0;
    if (i >= warmup) {
      patched.push(t1 - t0);
      framed.push(t2 - t0);
    }
  }
  return { patched, framed, columns, weeks };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

function measurePlan(browser, nodes, snapshots) {
  const plan = generatePlan(nodes, snapshots);
  if (nodes === 0) plan.people = [];
  return withPlanPage(browser, JSON.stringify(plan, null, 2), (page) =>
    page.evaluate(measureOpen, { runs: RUNS, warmup: WARMUP }),
  );
}

async function main() {
  const browser = await launchBrowser();
  try {
    const empty = await measurePlan(browser, 0, 0);
    const small = await measurePlan(browser, 100, 5);
    const large = await measurePlan(browser, NODES, SNAPSHOTS);
    for (const [name, r] of [
      [`${NODES} nodes, ${SNAPSHOTS} snapshots, 25 people`, large],
      ["reference: 100 nodes, 5 snapshots, 25 people", small],
      ["reference: an empty plan", empty],
    ]) {
      console.log(`opening the person-fit view, ${name} (${RUNS} runs):`);
      console.log(`  a window of ${r.weeks} weeks, ${r.columns} week columns drawn`);
      console.log(`  click → patched: ${stats(r.patched)}`);
      console.log(`  click → painted: ${stats(r.framed)}`);
    }
    for (const [key, label] of [
      ["patched", "click → patched"],
      ["framed", "click → painted"],
    ]) {
      const [l, s, e] = [large, small, empty].map((r) => median(r[key]));
      console.log(`ratios, ${label}: large / 100 nodes ${(l / s).toFixed(2)}, large / empty ${(l / e).toFixed(2)}`);
    }
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
