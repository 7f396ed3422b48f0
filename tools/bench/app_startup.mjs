// Start-up of the real program with a given plan, under Xvfb (figures, not a
// test): from the process's start to the first contentful paint and to the
// interface's "plan loaded" mark, median of N runs; the size of the shipped
// executable; the resident memory of the host process once the plan is shown.
//
//   xvfb-run -a node tools/bench/app_startup.mjs <vantrel-automation> <plan.json> [runs] [vantrel]
//
// Driven through WebKitGTK's WebDriver (the test executable is the shipped
// host code with automation allowed); the page's own performance entries give
// the times, /proc gives the process start and its memory.
import { copyFile, mkdir, readFile, stat } from "node:fs/promises";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { launch, makeHome, removeHome } from "../../tests/app/webdriver/session.mjs";

const [automation, planFile, runsArg, shipped] = process.argv.slice(2);
if (!automation || !planFile) {
  console.error("usage: app_startup.mjs <vantrel-automation> <plan.json> [runs] [vantrel]");
  process.exit(2);
}
process.env.VANTREL_AUTOMATION = path.resolve(automation);
const runs = Number(runsArg ?? 10);
const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Epoch milliseconds at which process `pid` started.
async function processStart(pid) {
  const bootSeconds = Number((await readFile("/proc/stat", "utf8")).match(/^btime (\d+)/m)[1]);
  const fields = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ");
  return bootSeconds * 1000 + (Number(fields[19]) / CLOCK_TICKS) * 1000;
}

async function residentKiB(pid) {
  return Number((await readFile(`/proc/${pid}/status`, "utf8")).match(/^VmRSS:\s+(\d+)/m)[1]);
}

// The newest process running the automation executable.
function hostPid() {
  const out = execFileSync("pgrep", ["-n", "-f", process.env.VANTREL_AUTOMATION]).toString();
  return Number(out.trim());
}

const samples = { paint: [], loaded: [], rss: [] };
for (let run = 0; run < runs; run++) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await copyFile(planFile, home.planPath);
  const app = await launch(home);
  try {
    const { driver } = app;
    const marks = await driver.wait(
      () =>
        driver.executeScript(() => {
          const loaded = performance.getEntriesByName("vantrel:plan-loaded")[0];
          if (!loaded) return null;
          const paint = performance.getEntriesByName("first-contentful-paint")[0];
          return { origin: performance.timeOrigin, loaded: loaded.startTime, paint: paint?.startTime };
        }),
      60_000,
      "the plan was not loaded",
    );
    const pid = hostPid();
    const started = await processStart(pid);
    samples.loaded.push(marks.origin + marks.loaded - started);
    if (marks.paint !== undefined) samples.paint.push(marks.origin + marks.paint - started);
    await new Promise((r) => setTimeout(r, 500));  // the view settles
    samples.rss.push(await residentKiB(pid));
  } finally {
    await app.quit();
    await removeHome(home);
  }
}

const cores = execFileSync("nproc").toString().trim();
console.log(`start-up of ${path.basename(planFile)}, ${runs} runs, ${cores} cores`);
if (samples.paint.length) {
  console.log(`  process start -> first contentful paint: median ${median(samples.paint).toFixed(0)} ms`);
} else {
  console.log("  first contentful paint: not reported by this web view");
}
console.log(`  process start -> plan loaded:            median ${median(samples.loaded).toFixed(0)} ms`);
console.log(`  host resident memory with the plan:      median ${(median(samples.rss) / 1024).toFixed(1)} MiB`);
if (shipped) console.log(`  executable size (${path.basename(shipped)}): ${((await stat(shipped)).size / 1024 / 1024).toFixed(2)} MiB`);
