#!/usr/bin/env node
// Benchmark (figures, not pass/fail): opening the print view in the real
// program (WebKitGTK), on a shallow and a deep tree, timed in the page as the
// harness benchmark (ui/tests/e2e/print.bench.mjs) does it: the click on the
// view's tab → mounted and → the next frame painted, and the Part picker's
// first use, its press → painted; each click a frame after the view before
// is shown and, again, half a second after.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/print.bench.mjs [nodes [snapshots]]
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { By, until } from "selenium-webdriver";
import { fmt } from "../../../ui/tests/e2e/firstRender.mjs";
import { measureOpening } from "../../../ui/tests/e2e/print.bench.mjs";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const RUNS = 20;
const WARMUP = 3;
const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);

for (const shape of ["shallow", "deep"]) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(generatePlan(NODES, SNAPSHOTS, 42, { deep: shape === "deep" })));
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 120_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    // Each click once a frame after the view before is shown, as the harness benchmark does, and
    // once that view has had half a second to settle.
    for (const pauseMs of [0, 500]) {
      const o = await driver.executeAsyncScript(
        `(${measureOpening})(arguments[0]).then(arguments[arguments.length - 1]);`,
        { runs: RUNS, warmup: WARMUP, pauseMs },
      );
      const when = pauseMs === 0 ? "a frame after the tree is shown" : `${pauseMs} ms after the tree is shown`;
      console.log(
        `opening the print view ${when}, ${NODES} nodes, ${SNAPSHOTS} snapshots, ${shape} tree, WebKitGTK (${RUNS} runs)`,
      );
      console.log(`  Part picker: ${o.shown.opened} rows drawn when opened`);
      console.log(`  click → mounted: ${fmt(o.mounted)}`);
      console.log(`  click → painted: ${fmt(o.framed)}`);
      console.log(
        `  Part picker's first use (${o.shown.used} entries, ${o.shown.drawn} drawn), press → painted: ${fmt(o.used)}`,
      );
    }
  } finally {
    await app.quit();
    await removeHome(home);
  }
}
