#!/usr/bin/env node
// Benchmark (figures, not pass/fail): undo of a subtree delete with a large
// plan, in Chromium against the loopback harness, beside a rename in the same
// page for comparison.
//
//   VANTREL_DEVSERVER=../build/vantrel-devserver VANTREL_UI_DIR=../build/ui node tests/e2e/undo.bench.mjs [nodes [snapshots] | --plan FILE]
//
// The plan comes from the seeded generator the tree benchmark uses, 5,000
// nodes with 20 snapshots unless the command line names another size, or
// from a file (build/plan_gen 5000:20 writes the plan undo_bench measures).
// Medians of RUNS runs after WARMUP, for:
//   delete         × on the root of a subtree → the row is gone and the tree
//                  laid out (two subtrees: the first in the tree with 5 to 50
//                  items below its root, and the plan's largest);
//   undo           Ctrl+Z outside any field → the subtree is back whole and
//                  the tree laid out (the undo command, the reload of the nine
//                  lists, the redraw), split as the tree benchmark splits its
//                  rename: the requests (until the last reply is read) and the
//                  rest;
//   rename         the tree benchmark's rename commit, in the same page and
//                  with the tree scrolled as for the undo;
// and the ratio of the undo's median to the rename's.

import { readFile } from "node:fs/promises";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./run.mjs";
import { fmt, median } from "./firstRender.mjs";
import { exposeWorkspace, watchReplies } from "./lib.mjs";
import { withPlanPage } from "./planPage.mjs";
import { generatePlan } from "./reload.bench.mjs";
import { measureRename } from "./tree.bench.mjs";

const RUNS = 20;
const WARMUP = 3;

/**
 * The plan the command line names: `--plan FILE` (for example one from
 * build/plan_gen 5000:20, the plan undo_bench measures), else the seeded
 * generator's at [nodes [snapshots]], 5,000 and 20 unless given.
 */
export async function benchPlan(args) {
  if (args[0] === "--plan") {
    const text = await readFile(args[1], "utf8");
    return { plan: JSON.parse(text), text, from: args[1] };
  }
  const plan = generatePlan(Number(args[0] ?? 5000), Number(args[1] ?? 20));
  return { plan, text: JSON.stringify(plan, null, 2), from: "the seeded generator" };
}

// Runs in the page (no imports: the real-application benchmark sends it as
// text), after exposeWorkspace. Deletes the subtree `root` ({ id, index: its
// row's place in the whole tree, rows: the tree's rows }) with × and undoes it
// with Ctrl+Z, again and again, scrolled so that its row is near the top; the
// same ids come back each time.
export async function measureUndo({ runs, warmup, root }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const scroll = () => document.querySelector(".tree-scroll");
  const itemOf = (id) => document.querySelector(`li.tree-item[data-node-id="${id}"]`);
  // The tree draws the rows in view only, one flat list indented by depth.
  // The rows of the window; a focused row kept drawn out of view (pinned) is not one of them.
  const idsInView = () =>
    [...document.querySelectorAll("li.tree-item[data-node-id]:not(.pinned-row)")]
      .map((item) => item.dataset.nodeId)
      .join(" ");
  /** Resolves with the time at which `done()` first holds after a change in the tree. */
  const whenTree = (done, what) =>
    new Promise((resolve, reject) => {
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve(performance.now());
      });
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error(`timed out waiting for ${what}`));
      }, 60_000);
      observer.observe(scroll(), { subtree: true, childList: true, characterData: true });
    });
  const until = async (done, what) => {
    for (let i = 0; i < 2000 && !done(); i += 1) await frame();
    if (!done()) throw new Error(`timed out waiting for ${what}`);
  };

  const rowPx = document.querySelector(".plan-tree .tree-list").offsetHeight / root.rows;
  scroll().scrollTop = Math.max(0, (root.index - 3) * rowPx);
  const id = String(root.id);
  await until(() => itemOf(id) !== null, `row ${id} in view`);
  await frame();
  const scrolledTo = scroll().scrollTop;

  // Kept by watchReplies, which the caller runs in the page first.
  const replies = window.vantrelReplies;
  let notice = "";
  const deleted = [];
  const whole = [];
  const requests = [];
  const rest = [];
  try {
    for (let i = 0; i < runs + warmup; i += 1) {
      // Back whole: the rows in view are the ones from before the delete, in order.
      const before = idsInView();
      const isBack = () => scroll().scrollTop === scrolledTo && idsInView() === before;
      // The delete, timed to the row gone; then wait for its reload to finish (the notice shows).
      const gone = whenTree(() => itemOf(id) === null, `row ${id} gone`);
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
      const back = whenTree(isBack, `the rows in view as before the delete`);
      replies.last = 0;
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
        requests.push(replies.last - t0);
        rest.push(t2 - replies.last);
      }
      await until(() => document.querySelector(".undo-notice") === null, "the notice to go");
      await frame();
    }
  } finally {
    replies.stop();
  }
  return { notice, deleted, whole, requests, rest };
}

/**
 * The subtrees of `plan` in the tree's order: { id, index: the root's row in
 * the whole tree, rows: the tree's rows, below: the items below the root }.
 */
export function subtreesOf(plan) {
  const children = new Map();
  for (const node of plan.nodes) {
    const siblings = children.get(node.parent_id) ?? [];
    siblings.push(node);
    children.set(node.parent_id, siblings);
  }
  for (const siblings of children.values()) siblings.sort((a, b) => a.order - b.order);
  const found = [];
  const visit = (node) => {
    const entry = { id: node.id, index: found.length, rows: plan.nodes.length, below: 0 };
    found.push(entry);
    for (const child of children.get(node.id) ?? []) entry.below += 1 + visit(child);
    return entry.below;
  };
  for (const top of children.get(null) ?? []) visit(top);
  return found;
}

/** The two subtrees timed: the first in the tree with 5 to 50 items below it, and the plan's largest. */
export function roots(plan) {
  const all = subtreesOf(plan);
  const first = all.find((s) => s.below >= 5 && s.below <= 50);
  const largest = all.reduce((a, b) => (b.below > a.below ? b : a));
  return [
    ["the first with 5–50 items below it", first],
    ["the largest", largest],
  ];
}

/** Prints one case's lines; `split` adds the requests and the rest (Chromium only). */
export function printUndo(name, root, undo, rename, split) {
  console.log(`  subtree ${name} (row ${root.index + 1} of ${root.rows}): ${undo.notice}`);
  console.log(`    delete with × → tree redrawn:                              ${fmt(undo.deleted)}`);
  console.log(`    undo with Ctrl+Z → subtree redrawn, whole:                 ${fmt(undo.whole)}`);
  if (split) {
    console.log(`      of which the undo and the nine reload requests:          ${fmt(undo.requests)}`);
    console.log(`      of which parsing, derived figures and the redraw:        ${fmt(undo.rest)}`);
  }
  console.log(`    rename commit nearby → tree redrawn, whole:                ${fmt(rename.whole)}`);
  const ratio = median(undo.whole) / median(rename.whole);
  console.log(`    ratio undo / rename (medians):                             ${ratio.toFixed(2)}`);
}

async function main() {
  const { plan, text: planText, from } = await benchPlan(process.argv.slice(2));
  const browser = await launchBrowser();
  try {
    await withPlanPage(browser, planText, async (page) => {
      await page.locator(".plan-tree .tree-row").first().waitFor({ timeout: 120_000 });
      console.log(
        `plan from ${from}: ${plan.nodes.length} nodes, ${plan.snapshots.length} snapshots, ` +
          `plan file ${(planText.length / 1e6).toFixed(1)} MB ` +
          `(${RUNS} runs after ${WARMUP} warm-up), Chromium through the harness`,
      );
      await page.evaluate(exposeWorkspace);
      for (const [name, root] of roots(plan)) {
        // The rename runs where the undo left the tree scrolled: on the first row drawn there.
        await page.evaluate(watchReplies);
        const undo = await page.evaluate(measureUndo, { runs: RUNS, warmup: WARMUP, root });
        await page.evaluate(watchReplies);
        const rename = await page.evaluate(measureRename, { runs: RUNS, warmup: WARMUP, reference: false });
        printUndo(name, root, undo, rename, true);
      }
    });
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
