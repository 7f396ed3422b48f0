#!/usr/bin/env node
// Benchmark (figures, not pass/fail): the tree's first render in the real
// program (WebKitGTK), timed in the page as the harness benchmark does it.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/tree.bench.mjs [nodes [snapshots]]
//
// Without arguments: 5,000 nodes with 20 snapshots, then 20,000 without.
// The rename is timed as the interface reads, then with the record lists
// read whole (without `delta`), then as the interface reads again.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { until, By } from "selenium-webdriver";
import { fmt, measureFirstRender } from "../../../ui/tests/e2e/firstRender.mjs";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { measureRename } from "../../../ui/tests/e2e/tree.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

// Runs in the page: from now on (`on`) or no longer, the record lists' reads
// go to the host without `delta`, so the node list comes back whole after a
// change and is compared back record by record, as before the lists answered
// with what changed. The page's request is taken before the host's relay
// sees it and sent again rewritten; the largest reply since the last call is
// returned, to show which way the lists came.
function readWhole(on) {
  const state = (window.vantrelReadWhole ??= { on: false, largest: 0 });
  if (!state.installed) {
    state.installed = true;
    const rewritten = new WeakSet();
    document.addEventListener(
      "vantrel-ipc-request",
      (event) => {
        if (!state.on || rewritten.has(event)) return;
        const request = JSON.parse(event.detail);
        if (!request.args || !("delta" in request.args)) return;
        event.stopImmediatePropagation();
        delete request.args.delta;
        const again = new CustomEvent("vantrel-ipc-request", {
          detail: JSON.stringify(request),
        });
        rewritten.add(again);
        document.dispatchEvent(again);
      },
      true,
    );
    document.addEventListener("vantrel-ipc-reply", (event) => {
      if (typeof event.detail === "string")
        state.largest = Math.max(state.largest, event.detail.length);
    });
  }
  state.on = on;
  const largest = state.largest;
  state.largest = 0;
  return largest;
}

const RUNS = 20;
const WARMUP = 3;
const SIZES = process.argv[2]
  ? [[Number(process.argv[2]), Number(process.argv[3] ?? 0)]]
  : [
      [5000, 20],
      [20000, 0],
    ];

for (const [nodes, snapshots] of SIZES) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(
    home.planPath,
    JSON.stringify(generatePlan(nodes, snapshots)),
  );
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(
      until.elementLocated(
        By.css('.workspace[aria-busy="false"] .plan-tree .tree-row'),
      ),
      120_000,
    );
    await driver.manage().setTimeouts({ script: 600_000 });
    const render = await driver.executeAsyncScript(
      `(${measureFirstRender})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP },
    );
    console.log(
      `plan: ${nodes} nodes, ${snapshots} snapshots (${RUNS} runs after ${WARMUP} warm-up), WebKitGTK`,
    );
    console.log(
      `  first render of the tree (${render.rows} rows), click → DOM patched: ${fmt(render.patched)}`,
    );
    console.log(
      `  first render of the tree, click → style and layout done:   ${fmt(render.laidOut)}`,
    );
    console.log(
      `  first render of the tree, click → next frame painted:      ${fmt(render.painted)}`,
    );
    // The bridge is not fetch, so only the whole edit is timed here.
    await driver.executeScript(`(${exposeWorkspace})();`);
    const rename = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, reference: false },
    );
    const reload = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, reference: true },
    );
    // The same rename with the node list read whole, then as changes again.
    await driver.executeScript(`return (${readWhole})(true);`);
    const renameWhole = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, reference: false },
    );
    const largestWhole = await driver.executeScript(
      `return (${readWhole})(false);`,
    );
    const renameAgain = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, reference: false },
    );
    const largestChanges = await driver.executeScript(
      `return (${readWhole})(false);`,
    );
    const kb = (n) => `${(n / 1e3).toFixed(1)} kB`;
    console.log(
      `  rename commit → tree redrawn, whole:                         ${fmt(rename.whole)}`,
    );
    console.log(
      `  the same, node list read whole (largest reply ${kb(largestWhole)}): ${fmt(renameWhole.whole)}`,
    );
    console.log(
      `  the same, as changes again (largest reply ${kb(largestChanges)}):  ${fmt(renameAgain.whole)}`,
    );
    console.log(
      `  reference, a reload that changes nothing, whole:             ${fmt(reload.whole)}`,
    );
  } finally {
    await app.quit();
    await removeHome(home);
  }
}
