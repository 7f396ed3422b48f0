#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the snapshot history, in
// Chromium against the loopback harness. The cards in view ask the host how the
// current plan differs from their snapshot; the answers are kept for the plan
// held, so a later opening over the same plan shows them at once.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui \
//     node tests/e2e/history.bench.mjs [nodes] [snapshots]
//
// The plan (default 5,000 nodes and 20 snapshots, each a full copy) comes from
// the seeded generator of reload.bench.mjs. Each run closes the dialog, then
// clicks "History" and times click → patched (the cards in the DOM),
// click → painted (up to the end of the next frame) and click → compared (the
// frame in which every card in view shows its difference). The first opening,
// when no difference is known yet, is reported apart from the later ones. The
// reference is the same on 100 nodes and 5 snapshots.

import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { withPlanPage } from "./planPage.mjs";
import { launchBrowser } from "./run.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);
const RUNS = 20;

// Runs in the page.
export async function measureOpen({ runs }) {
  const task = () => new Promise((r) => setTimeout(r, 0));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const patched = [];
  const framed = [];
  const compared = [];
  // Whether every card that shows in the dialog's body has its difference.
  const allCompared = () => {
    const body = document.querySelector(".snapshot-history .dialog-body");
    if (!body) return false;
    const view = body.getBoundingClientRect();
    for (const card of document.querySelectorAll(".snapshot-card")) {
      const r = card.getBoundingClientRect();
      if (r.bottom <= view.top || r.top >= view.bottom) continue;
      if (card.querySelector('.markers[aria-busy="true"]')) return false;
    }
    return true;
  };
  for (let i = 0; i < runs + 1; i += 1) {
    document.querySelector(".snapshot-history .dialog-close")?.click();
    await frame();
    await task();
    const t0 = performance.now();
    document.querySelector(".history-button").click();
    await task();
    const t1 = performance.now();
    await frame();
    await task();
    const t2 = performance.now();
    if (document.querySelectorAll(".snapshot-card").length === 0) throw new Error("no snapshot cards");
    while (!allCompared()) {
      if (performance.now() - t0 > 30000) throw new Error("the differences never came");
      await frame();
    }
    const t3 = performance.now();
    patched.push(t1 - t0);
    framed.push(t2 - t0);
    compared.push(t3 - t0);
  }
  return { patched, framed, compared };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function measurePlan(browser, nodes, snapshots) {
  const planText = JSON.stringify(generatePlan(nodes, snapshots), null, 2);
  return withPlanPage(browser, planText, (page) => page.evaluate(measureOpen, { runs: RUNS }));
}

async function main() {
  const browser = await launchBrowser();
  try {
    const small = await measurePlan(browser, 100, 5);
    const large = await measurePlan(browser, NODES, SNAPSHOTS);
    for (const [name, r] of [
      [`${NODES} nodes, ${SNAPSHOTS} snapshots`, large],
      ["reference: 100 nodes, 5 snapshots", small],
    ]) {
      const [firstPatched, ...patched] = r.patched;
      const [firstFramed, ...framed] = r.framed;
      const [firstCompared, ...compared] = r.compared;
      console.log(`opening the history, ${name}:`);
      console.log(
        `  first opening: patched ${firstPatched.toFixed(1)} ms, painted ${firstFramed.toFixed(1)} ms, compared ${firstCompared.toFixed(1)} ms`,
      );
      console.log(
        `  later openings (median of ${RUNS}): patched ${median(patched).toFixed(1)} ms, painted ${median(framed).toFixed(1)} ms, compared ${median(compared).toFixed(1)} ms`,
      );
    }
    const ratio = median(large.framed.slice(1)) / median(small.framed.slice(1));
    console.log(`ratio, painted, large / reference: ${ratio.toFixed(2)}`);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
