#!/usr/bin/env node
// Benchmark (figures, not pass/fail): every edit and every view opening in the
// real program (WebKitGTK), commit or click → change painted, the same steps
// and the same matrix as ui/tests/e2e/edits.bench.mjs in Chromium, for one
// build or two side by side (both programs open at once, runs alternating).
//
//   xvfb-run -a -s "-screen 0 1280x800x24" node tests/app/webdriver/edits.bench.mjs \
//     [--sizes 500,5000:20,20000,50000] [--shapes shallow,deep] [--cases ...] [--runs 20] \
//     [--warmup 3] [--quick] BUILD [BASELINE]
//
// BUILD and BASELINE are build directories (their vantrel-automation). The
// sizes are those of the Chromium run (500, 5,000 + 20, 20,000 and 50,000
// unless --sizes names others). Every step is bounded
// (30 s); a page that crashes or hangs is reported as the case's failure and
// gets a fresh program, so the run goes on.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { until, By } from "selenium-webdriver";
import { benchStep, parseArgs, printReport, runCases, runMatrix, STEP_LIMIT_MS } from "../../../ui/tests/e2e/edits.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const OPEN_LIMIT_MS = 600_000;

/**
 * Starts the program of `build` over `planText`; resolves with a step runner
 * (whose script is given up `stepLimitMs` + 10 s after it began) and its end.
 */
export async function openApp(build, planText, { stepLimitMs = STEP_LIMIT_MS } = {}) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, planText);
  const app = await launch(home, { binary: path.resolve(build, "vantrel-automation"), name: "vantrel" });
  const { driver } = app;
  const close = async () => {
    await app.quit().catch(() => {});
    await removeHome(home);
  };
  try {
    await driver.wait(
      until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')),
      OPEN_LIMIT_MS,
    );
    await driver.manage().setTimeouts({ script: stepLimitMs + 10_000 });
  } catch (error) {
    await close();
    throw error;
  }
  const run = async (args) => {
    const reply = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (${benchStep})(arguments[0]).then(done, (e) => done({ error: String(e && e.message || e) }));`,
      args,
    );
    if (reply?.error) throw new Error(reply.error);
    return reply;
  };
  return { app, run, close };
}

/**
 * openApp, but a page that crashes or hangs gets a fresh program (the step
 * still fails, saying so), so the cases after it are measured.
 */
async function openRecovering(build, planText) {
  let side = await openApp(build, planText);
  return {
    async run(args) {
      try {
        return await side.run(args);
      } catch (error) {
        const message = String(error.message).split("\n")[0];
        if (error.name === "Error" && !/crash|hang|session|script result/i.test(message)) throw error;
        await side.close();
        side = await openApp(build, planText);
        throw new Error(`the page crashed or hung, the program was started again (${message})`);
      }
    },
    close: () => side.close(),
  };
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
  const cells = await runMatrix(options, async (plan, cases) => {
    const sides = [];
    try {
      for (const build of options.builds) sides.push(await openRecovering(build, plan.text));
      return await runCases(
        sides.map((s) => s.run),
        cases,
        plan.info,
        options,
      );
    } finally {
      for (const side of sides) await side.close();
    }
  });
  printReport("The real program (WebKitGTK) through WebDriver", options.builds, cells, options);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
