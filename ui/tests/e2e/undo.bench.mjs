#!/usr/bin/env node
// Benchmark (figures, not pass/fail): undo of a subtree delete with a large
// plan, in Chromium against the loopback harness, beside a rename in the same
// page for comparison.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/undo.bench.mjs [nodes [snapshots]]
//
// The plan comes from the seeded generator the tree benchmark uses: 5,000
// nodes with 20 snapshots unless the command line names another size.
// Medians of RUNS runs after WARMUP, for:
//   delete         × on a row with a few items below it → the row is gone and
//                  the tree laid out;
//   undo           Ctrl+Z outside any field → the subtree is back whole and
//                  the tree laid out (the undo command, the reload of the nine
//                  lists, the redraw), split as the tree benchmark splits its
//                  rename: the requests (until the last reply is read) and the
//                  rest;
//   rename         the tree benchmark's rename commit, in the same page;
// and the ratio of the undo's median to the rename's.

import { pathToFileURL } from "node:url";
import { launchBrowser } from "./run.mjs";
import { fmt, median } from "./firstRender.mjs";
import { exposeWorkspace } from "./lib.mjs";
import { withPlanPage } from "./planPage.mjs";
import { generatePlan } from "./reload.bench.mjs";
import { measureRename } from "./tree.bench.mjs";

const RUNS = 20;
const WARMUP = 3;
const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);

// Runs in the page (no imports: the real-application benchmark sends it as
// text), after exposeWorkspace. Deletes the first drawn subtree with between
// `minBelow` and `maxBelow` items below its root with ×, then undoes it with
// Ctrl+Z, again and again; the same ids come back each time.
export async function measureUndo({ runs, warmup, minBelow = 5, maxBelow = 50 }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const scroll = () => document.querySelector(".tree-scroll");
  const itemOf = (id) => document.querySelector(`li.tree-item[data-node-id="${id}"]`);
  // The tree draws the rows in view only, one flat list indented by depth: a
  // subtree is its root's row and the deeper rows after it.
  const drawn = () =>
    [...document.querySelectorAll("li.tree-item[data-node-id]")].map((item) => ({
      id: item.dataset.nodeId,
      indent: parseFloat(item.style.paddingLeft) || 0,
    }));
  const idsInView = () =>
    drawn()
      .map((row) => row.id)
      .join(" ");
  /** Resolves with the time at which `done()` first holds after a change in the tree. */
  const whenTree = (done) =>
    new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve(performance.now());
      });
      observer.observe(scroll(), { subtree: true, childList: true, characterData: true });
    });
  const until = async (done, what) => {
    for (let i = 0; i < 2000 && !done(); i += 1) await frame();
    if (!done()) throw new Error(`timed out waiting for ${what}`);
  };

  // The first drawn subtree of the right size that ends in view, and the row after it.
  const rows = drawn();
  let span = null;
  for (let i = 0; i < rows.length && span === null; i += 1) {
    let end = i + 1;
    while (end < rows.length && rows[end].indent > rows[i].indent) end += 1;
    const below = end - i - 1;
    if (end < rows.length && below >= minBelow && below <= maxBelow) span = rows.slice(i, end + 1);
  }
  if (span === null) throw new Error(`no subtree in view with ${minBelow}–${maxBelow} items below its root`);
  const id = span[0].id;
  const below = span.length - 2;
  const title = itemOf(id).querySelector(".title").textContent;
  // Back whole: the root, the rows below it and the row after them, in order, as before.
  const spanIds = span.map((row) => row.id).join(" ");
  const isBack = () => ` ${idsInView()} `.includes(` ${spanIds} `);

  let lastReply = 0;
  const realFetch = window.fetch;
  window.fetch = async (...args) => {
    const response = await realFetch(...args);
    const text = response.text.bind(response);
    response.text = async () => {
      const body = await text();
      lastReply = performance.now();
      return body;
    };
    return response;
  };
  let notice = "";
  const deleted = [];
  const whole = [];
  const requests = [];
  const rest = [];
  try {
    for (let i = 0; i < runs + warmup; i += 1) {
      // The delete, timed to the row gone; then wait for its reload to finish (the notice shows).
      const gone = whenTree(() => itemOf(id) === null);
      const d0 = performance.now();
      itemOf(id).querySelector(":scope > .tree-row .delete-button").click();
      await gone;
      void scroll().offsetHeight;
      const d1 = performance.now();
      await until(() => document.querySelector(".undo-notice") !== null, "the notice after the delete");
      notice = document.querySelector(".undo-notice-text")?.textContent ?? "";
      await frame();

      // The undo, by the keys with the focus outside any field.
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      const back = whenTree(isBack);
      lastReply = 0;
      const t0 = performance.now();
      document.body.dispatchEvent(
        new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true, cancelable: true }),
      );
      await back;
      void scroll().offsetHeight;
      const t2 = performance.now();
      if (i >= warmup) {
        deleted.push(d1 - d0);
        whole.push(t2 - t0);
        requests.push(lastReply - t0);
        rest.push(t2 - lastReply);
      }
      await until(() => document.querySelector(".undo-notice") === null, "the notice to go");
      await frame();
    }
  } finally {
    window.fetch = realFetch;
  }
  return { title, below, notice, deleted, whole, requests, rest };
}

async function main() {
  const planText = JSON.stringify(generatePlan(NODES, SNAPSHOTS), null, 2);
  const browser = await launchBrowser();
  try {
    await withPlanPage(browser, planText, async (page) => {
      await page.locator(".plan-tree .tree-row").first().waitFor({ timeout: 120_000 });
      console.log(
        `plan: ${NODES} nodes, ${SNAPSHOTS} snapshots, plan file ${(planText.length / 1e6).toFixed(1)} MB ` +
          `(${RUNS} runs after ${WARMUP} warm-up), Chromium through the harness`,
      );
      await page.evaluate(exposeWorkspace);
      const undo = await page.evaluate(measureUndo, { runs: RUNS, warmup: WARMUP });
      const rename = await page.evaluate(measureRename, { runs: RUNS, warmup: WARMUP, reference: false });
      console.log(`  subtree “${undo.title}”, ${undo.below} rows below it in view; the notice: ${undo.notice}`);
      console.log(`  delete with × → tree redrawn:                                ${fmt(undo.deleted)}`);
      console.log(`  undo with Ctrl+Z → subtree redrawn, whole:                   ${fmt(undo.whole)}`);
      console.log(`    of which the undo and the nine reload requests:            ${fmt(undo.requests)}`);
      console.log(`    of which parsing, derived figures and the redraw:          ${fmt(undo.rest)}`);
      console.log(`  rename commit → tree redrawn, whole:                         ${fmt(rename.whole)}`);
      console.log(
        `  ratio undo / rename (medians):                               ${(median(undo.whole) / median(rename.whole)).toFixed(2)}`,
      );
    });
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
