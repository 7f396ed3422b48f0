#!/usr/bin/env node
// Benchmark (figures, not pass/fail): undo of a subtree delete in the real
// program (WebKitGTK), timed in the page as the harness benchmark
// (ui/tests/e2e/undo.bench.mjs) does it, beside a rename in the same window.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/undo.bench.mjs [nodes [snapshots] | --plan FILE]
//
// The same plan, the same two subtrees: 5,000 nodes with 20 snapshots from the
// seeded generator unless the command line names another size or a file.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { until, By } from "selenium-webdriver";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { measureRename } from "../../../ui/tests/e2e/tree.bench.mjs";
import { benchPlan, measureUndo, printUndo, roots } from "../../../ui/tests/e2e/undo.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const RUNS = 20;
const WARMUP = 3;

const home = await makeHome();
await mkdir(path.dirname(home.planPath), { recursive: true });
const { plan, text, from } = await benchPlan(process.argv.slice(2));
await writeFile(home.planPath, text);
const app = await launch(home);
try {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 120_000);
  await driver.manage().setTimeouts({ script: 600_000 });
  await driver.executeScript(`(${exposeWorkspace})();`);
  console.log(
    `plan from ${from}: ${plan.nodes.length} nodes, ${plan.snapshots.length} snapshots ` +
      `(${RUNS} runs after ${WARMUP} warm-up), WebKitGTK`,
  );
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
