#!/usr/bin/env node
// Benchmark (figures, not pass/fail): a range edit on a large plan, in
// Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/ranges.bench.mjs
//
// The seeded 5,000-node plan of the tree benchmark (20 snapshots) with a range
// on 2,000 of its guesstimated leaves. Each run sets a new range on a leaf
// drawn near the top of the tree, through the workspace's own runAndReload,
// and times it until the leaf's row shows its new figure: whole (command,
// reload of the nine lists, confidence figures, redraw), and split into the
// requests (until the last reload reply is read) and the rest. The same runs
// on the plan without any range give the reference: what a guesstimate edit
// costs where no figure is worked out.

import { pathToFileURL } from "node:url";
import { fmt, median } from "./firstRender.mjs";
import { exposeWorkspace, watchReplies } from "./lib.mjs";
import { generatePlan } from "./reload.bench.mjs";
import { launchBrowser, startServer } from "./run.mjs";

const NODES = 5000;
const SNAPSHOTS = 20;
const RANGED = 2000;
const RUNS = 20;
const WARMUP = 3;

/** The generated plan with a range on the first `count` guesstimated leaves. */
export function rangedPlan(count) {
  const plan = generatePlan(NODES, SNAPSHOTS);
  const parents = new Set(plan.nodes.map((n) => n.parent_id));
  let ranged = 0;
  for (const n of plan.nodes) {
    if (ranged === count || parents.has(n.id) || n.guesstimate_days === null) continue;
    n.guesstimate_low_days = Math.round(n.guesstimate_days * 2) / 4;
    n.guesstimate_high_days = n.guesstimate_days + 1 + (n.id % 7);
    ranged += 1;
  }
  return plan;
}

// Runs in the page, after exposeWorkspace. With `ranges`, sets the range of
// the first drawn leaf again and again, each time wide enough to move its
// figure; without, changes its guesstimate instead (a plan with no range).
export async function measureEdit({ runs, warmup, ranges }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const workspace = window.vantrelWorkspace;
  const nodes = await window.vantrelCall("list_nodes");
  const parents = new Set(nodes.map((n) => n.parent_id));
  const drawn = [...document.querySelectorAll(".plan-tree .tree-row[data-node-id]")].map((r) =>
    Number(r.dataset.nodeId),
  );
  const leaf = nodes.find((n) => drawn.includes(n.id) && !parents.has(n.id) && n.guesstimate_days !== null);
  if (!leaf) throw new Error("no guesstimated leaf drawn");
  // Kept by watchReplies, which the caller runs in the page first.
  const replies = window.vantrelReplies;
  const rollup = () => document.querySelector(`.tree-row[data-node-id="${leaf.id}"] .rollup`)?.textContent ?? "";
  const whole = [];
  const requests = [];
  const rest = [];
  try {
    for (let i = 0; i < runs + warmup; i += 1) {
      const before = rollup();
      const redrawn = new Promise((resolve, reject) => {
        const observer = new MutationObserver(() => {
          if (rollup() === before) return;
          observer.disconnect();
          clearTimeout(late);
          resolve();
        });
        const late = setTimeout(() => {
          observer.disconnect();
          reject(
            new Error(
              `row ${leaf.id} still reads ${before}; ${document.querySelector(".error-banner")?.textContent ?? ""}`,
            ),
          );
        }, 10_000);
        observer.observe(document.querySelector(".tree-scroll"), {
          subtree: true,
          childList: true,
          characterData: true,
        });
      });
      const likely = leaf.guesstimate_days;
      const edit = ranges
        ? () => window.vantrelCall("set_node_range", { id: leaf.id, lowDays: 0, highDays: likely + 2 + (i % 2) * 30 })
        : () =>
            window.vantrelCall("update_node", {
              id: leaf.id,
              title: leaf.title,
              roles: leaf.roles,
              guesstimateDays: likely + 1 + (i % 2),
              note: leaf.note,
              placedAt: leaf.placed_at,
            });
      const t0 = performance.now();
      const outcome = await workspace.runAndReload(edit);
      if (!outcome.ok) throw new Error(document.querySelector(".error-banner")?.textContent ?? "the edit failed");
      await redrawn;
      void document.querySelector(".tree-scroll").offsetHeight;
      const t2 = performance.now();
      if (i >= warmup) {
        whole.push(t2 - t0);
        requests.push(replies.last - t0);
        rest.push(t2 - replies.last);
      }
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
    for (const ranged of [RANGED, 0]) {
      const planText = JSON.stringify(rangedPlan(ranged), null, 2);
      const server = await startServer({ planText });
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const page = await context.newPage();
      try {
        await page.goto(server.url);
        await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });
        await page.locator(".plan-tree .tree-row").first().waitFor({ timeout: 120_000 });
        await page.evaluate(exposeWorkspace);
        await page.evaluate(watchReplies);
        const edit = await page.evaluate(measureEdit, { runs: RUNS, warmup: WARMUP, ranges: ranged > 0 });
        const what = ranged > 0 ? `range edit, ${ranged} leaves ranged` : "guesstimate edit, no ranges (reference)";
        console.log(`plan: ${NODES} nodes, ${SNAPSHOTS} snapshots; ${what} (${RUNS} runs after ${WARMUP} warm-up)`);
        console.log(`  edit → row redrawn, whole:                      ${fmt(edit.whole)}`);
        console.log(`    of which the command and the reload requests: ${fmt(edit.requests)}`);
        console.log(`    of which parsing, figures and the redraw:     ${fmt(edit.rest)}`);
        console.log(`    median of the rest alone:                     ${median(edit.rest).toFixed(1)} ms`);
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
