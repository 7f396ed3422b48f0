#!/usr/bin/env node
// Benchmark (figures, not pass/fail): the timeline view with a large plan, in
// Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/timeline.bench.mjs [nodes [snapshots]]
//
// Two plans from the seeded generator: 5,000 nodes with 20 snapshots (each a
// full copy), and 20,000 nodes without snapshots. For each, medians of RUNS:
//   first render   a click on the Timeline tab (from the light person-fit
//                  view) until the chart rows are in the document, and until
//                  the next animation frame;
//   bar drop       the release of a bar dragged two days (real pointer
//                  events) until the bar stands on its new day, reloaded
//                  from the host. "whole" counts from the release (the
//                  command, the nine reloads, their parsing, the redraw);
//                  "render part" from the moment the workspace starts its
//                  update with the reloaded lists to the redrawn bar.

import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { launchBrowser, startServer } from "./run.mjs";

const RUNS = 20;
const WARMUP = 2;
const DRAG_PX = 60;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms (min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)})`;
}

// In the page: switches to the timeline and times it until drawn.
async function timeFirstRender() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  document.querySelector('[data-view="person-fit"]').click();
  await frame();
  await frame();
  const drawn = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (document.querySelector(".timeline-view .chart-row")) {
        observer.disconnect();
        resolve(performance.now());
      }
    });
    observer.observe(document.querySelector(".view-host"), { childList: true, subtree: true });
  });
  const start = performance.now();
  document.querySelector('[data-view="timeline"]').click();
  const patched = await drawn;
  await frame();
  return { patched: patched - start, framed: performance.now() - start };
}

// In the page: picks a bar well inside the window, scrolls it into view and
// hooks the workspace's updates; returns where to press.
async function prepareDrop({ dx }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const findWorkspace = (vnode) => {
    if (!vnode) return null;
    const c = vnode.component;
    if (c) return c.exposed && typeof c.exposed.runAndReload === "function" ? c : findWorkspace(c.subTree);
    if (Array.isArray(vnode.children)) {
      for (const child of vnode.children) {
        const found = typeof child === "object" ? findWorkspace(child) : null;
        if (found) return found;
      }
    }
    return null;
  };
  if (!window.__workspaceUpdates) {
    const workspace = findWorkspace(document.getElementById("app")._vnode);
    if (!workspace) throw new Error("workspace not found");
    window.__workspaceUpdates = [];
    workspace.bu = workspace.bu ?? [];
    workspace.bu.push(() => window.__workspaceUpdates.push(performance.now()));
    window.addEventListener("pointerup", () => (window.__releasedAt = performance.now()), true);
  }
  const chart = document.querySelector(".chart");
  const width = chart.scrollWidth;
  let bar = window.__benchBar && document.contains(window.__benchBar) ? window.__benchBar : null;
  if (!bar) {
    const view = chart.getBoundingClientRect();
    const rowsTop = document.querySelector(".grid").getBoundingClientRect().top;
    bar = [...document.querySelectorAll(".chart-row .bar")].find((b) => {
      const left = parseFloat(b.style.left);
      const box = b.getBoundingClientRect();
      return left > width * 0.3 && left < width * 0.7 && box.top >= rowsTop && box.bottom <= view.bottom - 20;
    });
    if (!bar) throw new Error("no bar in the middle of the window among the drawn rows");
    window.__benchBar = bar;
  }
  chart.scrollLeft = parseFloat(bar.style.left) - 200;
  await frame();
  await frame();
  const want = `${parseFloat(bar.style.left) + dx}px`;
  window.__benchWant = want;
  window.__workspaceUpdates.length = 0;
  window.__releasedAt = null;
  window.__redrawn = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      // While dragged the bar is drawn at the new day already: only a
      // redraw after the release counts.
      if (window.__releasedAt !== null && bar.style.left === want) {
        observer.disconnect();
        resolve(performance.now());
      }
    });
    observer.observe(bar, { attributes: true, attributeFilter: ["style"] });
  });
  const box = bar.getBoundingClientRect();
  return { x: box.left + 8, y: box.top + box.height / 2 };
}

async function finishDrop() {
  const redrawn = await Promise.race([window.__redrawn, new Promise((r) => setTimeout(() => r(null), 10_000))]);
  if (redrawn === null)
    throw new Error(
      `the bar was not redrawn on its new day: ${window.__benchBar.style.left}, not ${window.__benchWant}`,
    );
  await new Promise((r) => requestAnimationFrame(() => r()));
  const framed = performance.now();
  const started = window.__workspaceUpdates.filter((t) => t <= redrawn).at(-1);
  return { whole: redrawn - window.__releasedAt, framed: framed - window.__releasedAt, render: redrawn - started };
}

async function measure(browser, nodes, snapshots) {
  const plan = generatePlan(nodes, snapshots);
  const planText = JSON.stringify(plan, null, 2);
  const placed = plan.nodes.filter((n) => n.placed_at !== null).length;
  console.log(
    `plan: ${nodes} nodes (${placed} placed), ${snapshots} snapshots, plan file ${(planText.length / 1e6).toFixed(1)} MB`,
  );
  const server = await startServer({ planText });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    page.on("crash", () => console.log("  the page crashed"));
    page.on("pageerror", (e) => console.log(`  page error: ${e.message}`));
    await page.goto(server.url);
    await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });

    const renders = [];
    for (let i = 0; i < RUNS + WARMUP; i += 1) {
      const r = await page.evaluate(timeFirstRender);
      if (i >= WARMUP) renders.push(r);
    }
    console.log(`  first render, rows in the document:  ${stats(renders.map((r) => r.patched))}`);
    console.log(`  first render, next animation frame:  ${stats(renders.map((r) => r.framed))}`);

    const drops = [];
    for (let i = 0; i < RUNS + WARMUP; i += 1) {
      const dx = i % 2 === 0 ? DRAG_PX : -DRAG_PX;
      const at = await page.evaluate(prepareDrop, { dx });
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.move(at.x + dx / 2, at.y, { steps: 2 });
      await page.mouse.move(at.x + dx, at.y, { steps: 2 });
      await page.mouse.up();
      const r = await page.evaluate(finishDrop);
      if (i >= WARMUP) drops.push(r);
    }
    const whole = drops.map((r) => r.whole);
    const render = drops.map((r) => r.render);
    console.log(`  bar drop → redrawn, whole:            ${stats(whole)}`);
    console.log(`  bar drop → next animation frame:      ${stats(drops.map((r) => r.framed))}`);
    console.log(`  bar drop, render part:                ${stats(render)}`);
    console.log(`  render part / whole:                  ${(median(render) / median(whole)).toFixed(2)}`);
  } finally {
    await context.close();
    await server.stop();
  }
}

async function main() {
  const browser = await launchBrowser();
  try {
    // One size from the command line ([nodes] [snapshots]), else both.
    const sizes = process.argv[2]
      ? [[Number(process.argv[2]), Number(process.argv[3] ?? 0)]]
      : [
          [5000, 20],
          [20000, 0],
        ];
    for (const [nodes, snapshots] of sizes) await measure(browser, nodes, snapshots);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
