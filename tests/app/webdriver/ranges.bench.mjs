#!/usr/bin/env node
// Benchmark (figures, not pass/fail): a range edit on a large plan in the real
// program (WebKitGTK), timed in the page as the harness benchmark does it.
//
//   VANTREL_AUTOMATION=build/vantrel-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/ranges.bench.mjs
//
// The seeded 5,000-node plan (20 snapshots) with a range on 2,000 leaves, and
// the same plan without ranges, where a guesstimate edit is the reference.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { until, By } from "selenium-webdriver";
import { fmt } from "../../../ui/tests/e2e/firstRender.mjs";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { measureEdit, rangedPlan } from "../../../ui/tests/e2e/ranges.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const RUNS = 20;
const WARMUP = 3;

// In the page: a host call through the bridge's request and reply events,
// in place of the harness's fetch.
function bridgeCall() {
  window.vantrelCall = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = "bench-" + Math.random().toString(36).slice(2);
      const onReply = (event) => {
        const reply = JSON.parse(event.detail);
        if (reply.id !== id) return;
        document.removeEventListener("vantrel-ipc-reply", onReply);
        if (reply.ok) resolve(reply.value);
        else reject(new Error(reply.error));
      };
      document.addEventListener("vantrel-ipc-reply", onReply);
      document.dispatchEvent(new CustomEvent("vantrel-ipc-request", { detail: JSON.stringify({ id, cmd, args }) }));
    });
}

for (const ranged of [2000, 0]) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(rangedPlan(ranged)));
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 120_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    await driver.executeScript(`(${exposeWorkspace})(); (${bridgeCall})();`);
    // The bridge is not fetch, so only the whole edit is timed here.
    const edit = await driver.executeAsyncScript(
      `(${measureEdit})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RUNS, warmup: WARMUP, ranges: ranged > 0 },
    );
    const what = ranged > 0 ? `range edit, ${ranged} leaves ranged` : "guesstimate edit, no ranges (reference)";
    console.log(`plan: 5000 nodes, 20 snapshots; ${what} (${RUNS} runs after ${WARMUP} warm-up), WebKitGTK`);
    console.log(`  edit → row redrawn, whole: ${fmt(edit.whole)}`);
  } finally {
    await app.quit();
    await removeHome(home);
  }
}
