#!/usr/bin/env node
// Benchmark (figures, not pass/fail): the node detail panel with a large
// plan, in Chromium against the loopback harness, in the tree view.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/detail.bench.mjs [nodes [snapshots]]
//
// Plans of 5,000 nodes with 20 snapshots and of 20,000 nodes, from the seeded
// generator of reload.bench.mjs. For each, medians of 20 runs of:
//   select → panel shown     a click on a tree row until the panel holds that
//                            node's title (DOM patched), and until the next frame;
//   commit → panel redrawn   a guesstimate typed into the panel and Enter until
//                            the rollup readout shows the reloaded value;
//   nine requests            the reference: the nine list calls of a reload
//                            alone, fetched and parsed.

import { pathToFileURL } from "node:url";
import { RELOAD_READS } from "./lib.mjs";
import { generatePlan } from "./reload.bench.mjs";
import { launchBrowser, startServer } from "./run.mjs";

const RUNS = 20;
const WARMUP = 2;
// One size from the command line ([nodes] [snapshots]), else both.
const PLANS = process.argv[2]
  ? [[Number(process.argv[2]), Number(process.argv[3] ?? 0)]]
  : [
      [5000, 20],
      [20000, 0],
    ];

// Runs in the page. `leaves` are the ids and titles of leaves.
async function measureInPage({ leaves, runs, warmup, reads }) {
  const token = new URLSearchParams(location.hash.slice(1)).get("token");
  const nine = () =>
    Promise.all(
      reads.map(async (name) => {
        const r = await fetch("/ipc/" + name, {
          method: "POST",
          headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
          body: "{}",
        });
        return JSON.parse(await r.text());
      }),
    );
  // Resolves with the moment `check` first holds after a change of the document.
  const when = (check) =>
    new Promise((resolve) => {
      if (check()) return resolve(performance.now());
      const observer = new MutationObserver(() => {
        if (!check()) return;
        observer.disconnect();
        resolve(performance.now());
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const row = (id) => {
    const all = document.querySelectorAll(`.plan-tree [data-node-id="${id}"]`);
    return [...all].find((el) => !el.querySelector("[data-node-id]"));
  };
  const panelTitle = () => document.querySelector(".node-detail-panel .title-input")?.value;
  const readout = () => document.querySelector(".node-detail-panel .rollup-readout")?.textContent.trim();

  const result = { shown: [], shownFrame: [], redrawn: [], redrawnFrame: [], nine: [] };
  for (let i = 0; i < runs + warmup; i += 1) {
    // The tree draws only the rows near its viewport: pick among those.
    const drawn = leaves.filter((leaf) => row(leaf.id));
    const { id, title } = drawn[(i * 7) % drawn.length];
    const target = row(id);
    const t0 = performance.now();
    target.click();
    const shownAt = await when(() => panelTitle() === title);
    await frame();
    const shownFrameAt = performance.now();

    const days = 100 + i;
    const field = document.querySelector(".node-detail-panel .guesstimate-input");
    field.value = String(days);
    field.dispatchEvent(new Event("input"));
    const t1 = performance.now();
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    const redrawnAt = await when(() => readout() === `Rollup: Σ ${days}d`);
    await frame();
    const redrawnFrameAt = performance.now();

    const t2 = performance.now();
    await nine();
    const t3 = performance.now();
    if (i >= warmup) {
      result.shown.push(shownAt - t0);
      result.shownFrame.push(shownFrameAt - t0);
      result.redrawn.push(redrawnAt - t1);
      result.redrawnFrame.push(redrawnFrameAt - t1);
      result.nine.push(t3 - t2);
    }
  }
  return result;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function benchPlan(browser, count, snapshots) {
  const plan = generatePlan(count, snapshots);
  const parents = new Set(plan.nodes.map((n) => n.parent_id));
  const leaves = plan.nodes.filter((n) => !parents.has(n.id)).map(({ id, title }) => ({ id, title }));
  const server = await startServer({ planText: JSON.stringify(plan, null, 2) });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });
    const r = await page.evaluate(measureInPage, { leaves, runs: RUNS, warmup: WARMUP, reads: RELOAD_READS });
    const ms = (values) => `${median(values).toFixed(1)} ms`;
    console.log(`${count} nodes, ${snapshots} snapshots (medians of ${RUNS}):`);
    console.log(`  select → panel shown:    ${ms(r.shown)} (DOM), ${ms(r.shownFrame)} (next frame)`);
    console.log(`  commit → panel redrawn:  ${ms(r.redrawn)} (DOM), ${ms(r.redrawnFrame)} (next frame)`);
    console.log(`  reference, nine requests: ${ms(r.nine)}`);
    console.log(`  ratio redrawn / nine requests: ${(median(r.redrawn) / median(r.nine)).toFixed(2)}`);
  } finally {
    await context.close();
    await server.stop();
  }
}

async function main() {
  const browser = await launchBrowser();
  try {
    for (const [count, snapshots] of PLANS) await benchPlan(browser, count, snapshots);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
