#!/usr/bin/env node
// Benchmark (figures, not pass/fail): undo of a subtree delete in the real
// program (WebKitGTK), timed in the page as the harness benchmark
// (ui/tests/e2e/undo.bench.mjs) does it, beside a rename in the same window.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/undo.bench.mjs [nodes [snapshots]]
//
// Without arguments: 5,000 nodes with 20 snapshots; the same two subtrees.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { until, By } from "selenium-webdriver";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { measureRename } from "../../../ui/tests/e2e/tree.bench.mjs";
import { measureUndo, printUndo, roots } from "../../../ui/tests/e2e/undo.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const RUNS = 20;
const WARMUP = 3;
const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);

const home = await makeHome();
await mkdir(path.dirname(home.planPath), { recursive: true });
const plan = generatePlan(NODES, SNAPSHOTS);
await writeFile(home.planPath, JSON.stringify(plan));
const app = await launch(home);
try {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 120_000);
  await driver.manage().setTimeouts({ script: 600_000 });
  await driver.executeScript(`(${exposeWorkspace})();`);
  console.log(`plan: ${NODES} nodes, ${SNAPSHOTS} snapshots (${RUNS} runs after ${WARMUP} warm-up), WebKitGTK`);
  // The bridge is not fetch, so only the whole edit is timed here.
  for (const [name, root] of roots(plan)) {
    const undo = await driver.executeAsyncScript(
      `(${measureUndo})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, root },
    );
    const rename = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, reference: false },
    );
    printUndo(name, root, undo, rename, false);
  }
} finally {
  await app.quit();
  await removeHome(home);
}
