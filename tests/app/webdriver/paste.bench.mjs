#!/usr/bin/env node
// Benchmark (figures, not pass/fail): paste and rows export with large plans
// in the real program (WebKitGTK), timed in the page as the harness benchmark
// (ui/tests/e2e/paste.bench.mjs) does it:
//   paste preview   5,000 tab-separated rows (WBS, title, days; three levels)
//                   pasted into a 5,000-node plan: the paste event → the rows
//                   recognised and the preview laid out;
//   paste insert    the preview's Insert → the command, the reload and the
//                   tree redrawn with the new rows (each run is undone after);
//   export rows     with 20,000 nodes: Export rows → the CSV handed to the
//                   host, and → the host's reply that it is written. The save
//                   dialog is answered in the page, before the host sees the
//                   request, as the harness answers it.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/paste.bench.mjs
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { By, until } from "selenium-webdriver";
import { fmt } from "../../../ui/tests/e2e/firstRender.mjs";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { measureInsert, measurePreview, pastedRange } from "../../../ui/tests/e2e/paste.bench.mjs";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { ipcOf, launch, makeHome, removeHome } from "./session.mjs";

const PREVIEW_RUNS = 20;
const INSERT_RUNS = 8;
const EXPORT_RUNS = 10;
const WARMUP = 2;

// Runs in the page: Export rows, its save dialog answered with `path`, until the host has written the file.
async function measureExport({ path }) {
  let handed = 0;
  let written = 0;
  let writeId = null;
  const done = new Promise((resolve) => {
    const onRequest = (event) => {
      const request = JSON.parse(event.detail);
      if (request.cmd === "dialog_save") {
        event.stopImmediatePropagation();
        const reply = JSON.stringify({ id: request.id, ok: true, value: path });
        setTimeout(() => document.dispatchEvent(new CustomEvent("vantrel-ipc-reply", { detail: reply })), 0);
      } else if (request.cmd === "write_text_file") {
        handed = performance.now();
        writeId = request.id;
      }
    };
    const onReply = (event) => {
      if (writeId === null || JSON.parse(event.detail).id !== writeId) return;
      written = performance.now();
      window.removeEventListener("vantrel-ipc-request", onRequest, true);
      document.removeEventListener("vantrel-ipc-reply", onReply);
      resolve();
    };
    window.addEventListener("vantrel-ipc-request", onRequest, true);
    document.addEventListener("vantrel-ipc-reply", onReply);
  });
  const t0 = performance.now();
  document.querySelector(".export-rows").click();
  await done;
  return { handed: handed - t0, written: written - t0 };
}

const inPage = (driver, fn, arg) =>
  driver.executeAsyncScript(`(${fn})(arguments[0]).then(arguments[arguments.length - 1]);`, arg);

const reload = (driver) =>
  driver.executeAsyncScript(
    "window.vantrelWorkspace.runAndReload(async () => {}).then(() => arguments[arguments.length - 1]());",
  );

async function withPlan(nodes, body) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(generatePlan(nodes, 0)));
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 120_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    await driver.executeScript(`(${exposeWorkspace})();`);
    await body(driver, home);
  } finally {
    await app.quit();
    await removeHome(home);
  }
}

const text = pastedRange();
await withPlan(5000, async (driver) => {
  console.log(`paste of 5,000 rows into a 5,000-node plan (${text.length} characters), WebKitGTK`);
  const ipc = ipcOf(driver);
  // The generated plan's three tiers would refuse three pasted levels below a top row.
  await ipc("set_tiers", { tiers: [] });
  await reload(driver);
  await (await driver.findElement(By.css(".plan-tree .tree-row"))).click();
  const preview = await inPage(driver, measurePreview, { text, runs: PREVIEW_RUNS, warmup: WARMUP });
  console.log(`  paste event → recognised and preview laid out (${PREVIEW_RUNS} runs): ${fmt(preview)}`);
  const inserts = [];
  for (let i = 0; i < INSERT_RUNS + WARMUP; i += 1) {
    const ms = await inPage(driver, measureInsert, { text });
    if (i >= WARMUP) inserts.push(ms);
    await ipc("undo");
    await reload(driver);
  }
  console.log(`  Insert → command, reload and tree redrawn (${INSERT_RUNS} runs):     ${fmt(inserts)}`);
});

await withPlan(20000, async (driver, home) => {
  await (await driver.findElement(By.css(".settings-button"))).click();
  await driver.wait(until.elementLocated(By.css(".export-rows")), 10_000);
  const handed = [];
  const written = [];
  for (let i = 0; i < EXPORT_RUNS + WARMUP; i += 1) {
    const file = path.join(home.root, `rows-${i}.csv`);
    const r = await inPage(driver, measureExport, { path: file });
    if (i >= WARMUP) {
      handed.push(r.handed);
      written.push(r.written);
    }
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"]')), 60_000);
    await rm(file, { force: true });
  }
  console.log(`export rows of a 20,000-node plan (${EXPORT_RUNS} runs), WebKitGTK`);
  console.log(`  click → save dialog answered, CSV built and handed to the host: ${fmt(handed)}`);
  console.log(`  click → the host's reply that the file is written:              ${fmt(written)}`);
});
