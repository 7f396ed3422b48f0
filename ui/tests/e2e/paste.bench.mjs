#!/usr/bin/env node
// Benchmark (figures, not pass/fail): paste and rows export with large plans,
// in Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/paste.bench.mjs
//
// The real program runs the same cases: tests/app/webdriver/paste.bench.mjs.
//
// Plans from the seeded generator. Medians of the runs after the warm-up, for:
//   paste preview   5,000 tab-separated rows (WBS, title, days; three levels)
//                   pasted into a 5,000-node plan: the paste event → the rows
//                   recognised and the preview laid out;
//   paste insert    the preview's Insert → the command, the reload and the
//                   tree redrawn with the new rows (each run is undone after);
//   export rows     with 20,000 nodes: Export rows → the CSV handed to the
//                   host, and → the host's reply that it is written.

import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser, startServer } from "./run.mjs";
import { fmt } from "./firstRender.mjs";
import { exposeWorkspace } from "./lib.mjs";
import { generatePlan } from "./reload.bench.mjs";

const PREVIEW_RUNS = 20;
const INSERT_RUNS = 8;
const EXPORT_RUNS = 10;
const WARMUP = 2;

/** 5,000 rows as a spreadsheet range: 50 top rows of 10 of 10. */
export function pastedRange() {
  const lines = ["WBS\tTitle\tDays"];
  for (let a = 1; a <= 50; a += 1) {
    lines.push(`${a}\tPhase ${a}\t`);
    for (let b = 1; b <= 9; b += 1) {
      lines.push(`${a}.${b}\tEpic ${a}.${b}\t`);
      for (let c = 1; c <= 10; c += 1) lines.push(`${a}.${b}.${c}\tTask ${a}.${b}.${c}\t${(c % 4) + 0.5}`);
    }
    // 1 + 9 × 11 = 100 rows per top row.
  }
  return lines.join("\n");
}

// Runs in the page: a paste event carrying `text` on the body, as the Edit menu sends it.
export async function measurePreview({ text, runs, warmup }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const times = [];
  for (let i = 0; i < runs + warmup; i += 1) {
    document.querySelector(".tree-scroll").focus();
    const data = new DataTransfer();
    data.setData("text/plain", text);
    const t0 = performance.now();
    document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    // Vue draws in a microtask; a frame only when that did not do it.
    for (let n = 0; document.querySelector(".paste-preview .paste-count") === null; n += 1) {
      await (n < 1000 ? Promise.resolve() : frame());
    }
    void document.querySelector(".paste-preview").offsetHeight;
    const t1 = performance.now();
    if (i >= warmup) times.push(t1 - t0);
    document.querySelector(".paste-preview .paste-cancel").click();
    await frame();
  }
  return times;
}

// Runs in the page: opens the preview, then times Insert → the tree redrawn with the new rows and laid out.
export async function measureInsert({ text }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const scroll = document.querySelector(".tree-scroll");
  scroll.focus();
  const data = new DataTransfer();
  data.setData("text/plain", text);
  document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  while (document.querySelector(".paste-preview .paste-insert") === null) await frame();
  // The pasted rows go below the selected row, whose rollup then grows by their days.
  const rollup = () => document.querySelector(".tree-row.selected .rollup")?.textContent;
  const before = rollup();
  const grown = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (rollup() === before) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(scroll, { subtree: true, childList: true, characterData: true });
  });
  const t0 = performance.now();
  document.querySelector(".paste-preview .paste-insert").click();
  await grown;
  void scroll.offsetHeight;
  const t1 = performance.now();
  await frame();
  return t1 - t0;
}

// Runs in the page: Export rows (the save dialog answered by the harness) until the host writes the file.
async function measureExport() {
  const realFetch = window.fetch;
  let handed = 0;
  let written = 0;
  const done = new Promise((resolve) => {
    window.fetch = async (...args) => {
      const isWrite = String(args[0]).includes("write_text_file");
      if (isWrite) handed = performance.now();
      const response = await realFetch(...args);
      if (isWrite) {
        await response.clone().text();
        written = performance.now();
        resolve();
      }
      return response;
    };
  });
  try {
    const t0 = performance.now();
    document.querySelector(".export-rows").click();
    await done;
    return { handed: handed - t0, written: written - t0 };
  } finally {
    window.fetch = realFetch;
  }
}

async function openPlan(browser, nodes) {
  const planText = JSON.stringify(generatePlan(nodes, 0), null, 2);
  const server = await startServer({ planText });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });
  await page.locator(".plan-tree .tree-row").first().waitFor({ timeout: 120_000 });
  return { server, context, page };
}

async function main() {
  const browser = await launchBrowser();
  const dir = await mkdtemp(join(tmpdir(), "vantrel-paste-bench-"));
  try {
    const text = pastedRange();
    {
      const { server, context, page } = await openPlan(browser, 5000);
      try {
        console.log(`paste of 5,000 rows into a 5,000-node plan (${text.length} characters)`);
        // The generated plan's three tiers would refuse three pasted levels below a top row.
        await server.ipc("set_tiers", { tiers: [] });
        await page.evaluate(exposeWorkspace);
        await page.evaluate(() => window.vantrelWorkspace.runAndReload(async () => {}));
        await page.locator(".plan-tree .tree-row").first().click();
        const preview = await page.evaluate(measurePreview, { text, runs: PREVIEW_RUNS, warmup: WARMUP });
        console.log(`  paste event → recognised and preview laid out (${PREVIEW_RUNS} runs): ${fmt(preview)}`);
        const inserts = [];
        for (let i = 0; i < INSERT_RUNS + WARMUP; i += 1) {
          const ms = await page.evaluate(measureInsert, { text });
          if (i >= WARMUP) inserts.push(ms);
          await server.ipc("undo");
          await page.evaluate(() => window.vantrelWorkspace.runAndReload(async () => {}));
        }
        console.log(`  Insert → command, reload and tree redrawn (${INSERT_RUNS} runs):     ${fmt(inserts)}`);
      } finally {
        await context.close();
        await server.stop();
      }
    }
    {
      const { server, context, page } = await openPlan(browser, 20000);
      try {
        await page.click(".settings-button");
        await page.locator(".export-rows").waitFor();
        const handed = [];
        const written = [];
        for (let i = 0; i < EXPORT_RUNS + WARMUP; i += 1) {
          await server.dialogAnswers([join(dir, `rows-${i}.csv`)]);
          const r = await page.evaluate(measureExport);
          if (i >= WARMUP) {
            handed.push(r.handed);
            written.push(r.written);
          }
          await page.locator('.workspace[aria-busy="false"]').waitFor();
        }
        console.log(`export rows of a 20,000-node plan (${EXPORT_RUNS} runs)`);
        console.log(`  click → save dialog answered, CSV built and handed to the host: ${fmt(handed)}`);
        console.log(`  click → the host's reply that the file is written:              ${fmt(written)}`);
      } finally {
        await context.close();
        await server.stop();
      }
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
