#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the snapshot history in the real
// program (WebKitGTK), timed in the page as the harness benchmark does it:
// click → patched, painted, and every card in view showing its difference.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/history.bench.mjs [nodes [snapshots]]
//
// Without arguments: 5,000 nodes with 20 snapshots, then with 100.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { until, By } from "selenium-webdriver";
import { measureOpen } from "../../../ui/tests/e2e/history.bench.mjs";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const RUNS = 20;
const SIZES = process.argv[2]
  ? [[Number(process.argv[2]), Number(process.argv[3] ?? 20)]]
  : [
      [5000, 20],
      [5000, 100],
    ];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

for (const [nodes, snapshots] of SIZES) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(generatePlan(nodes, snapshots)));
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 300_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    // The first opening is timed once start-up has settled, not against its last work.
    await driver.sleep(3000);
    const r = await driver.executeAsyncScript(
      `(${measureOpen})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS },
    );
    const line = (name, list) => `${name} ${list[0].toFixed(1)} ms first, ${median(list.slice(1)).toFixed(1)} ms later`;
    console.log(`opening the history, ${nodes} nodes, ${snapshots} snapshots (median of ${RUNS} later openings), WebKitGTK`);
    console.log(`  ${line("patched ", r.patched)}`);
    console.log(`  ${line("painted ", r.framed)}`);
    console.log(`  ${line("compared", r.compared)}`);
  } finally {
    await app.quit();
    await removeHome(home);
  }
}
