#!/usr/bin/env node
// Benchmark (figures, not pass/fail): what the host process holds for one
// large plan, in the real program (WebKitGTK) and in the loopback harness
// (driven by Chromium), side by side on the same plan file.
//
//   VANTREL_AUTOMATION=build/vantrel-automation VANTREL_DEVSERVER=build/vantrel-devserver \
//     VANTREL_UI_DIR=build/ui xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tests/app/webdriver/memory.bench.mjs [nodes [snapshots]]
//
// Default: 5,000 nodes with 100 snapshots. For each program: the resident
// size (VmRSS), its peak (VmHWM) and its anonymous part (RssAnon) of the host
// process, and the web process's resident size, once the tree shows and has
// settled (VANTREL_SETTLE_MS, 3 s), and again after five renames through the
// tree's inline editor. Each program is measured with a plan of one node
// first: what it holds then is its own (for the real program GTK, WebKit and
// their libraries, about 150 MiB), and the comparison at the end is of what
// each holds beyond that. VANTREL_MEMORY_MAPS=1 lists the host's largest
// mappings at each reading. Without VANTREL_DEVSERVER only the real program
// is measured.
import { readdirSync, readFileSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { until, By } from "selenium-webdriver";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { measureRename } from "../../../ui/tests/e2e/tree.bench.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 100);
const RENAMES = 5;
const SETTLE_MS = Number(process.env.VANTREL_SETTLE_MS ?? 3000);

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? NaN);
  return { rss: field("VmRSS"), hwm: field("VmHWM"), anon: field("RssAnon") };
}

// The processes whose parent is `parent` and whose name starts with `prefix`.
function children(parent, prefix) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === parent && comm.startsWith(prefix)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The resident size of the largest of `pids`, in KiB.
const largestRss = (pids) => Math.max(0, ...pids.map((pid) => status(pid).rss));

// The largest mappings of a process by resident size, for a look at what holds
// the memory (VANTREL_MEMORY_MAPS=1).
function largestMappings(pid, count = 8) {
  const maps = [];
  let current = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = { name: head[3] || "[anonymous]", size: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024, rss: 0 };
      maps.push(current);
    } else if (current && line.startsWith("Rss:")) {
      current.rss = Number(/(\d+)/.exec(line)[1]);
    }
  }
  return maps.sort((a, b) => b.rss - a.rss).slice(0, count);
}

function report(label, host, web) {
  const { rss, hwm, anon } = status(host);
  if (process.env.VANTREL_MEMORY_MAPS) {
    for (const m of largestMappings(host)) console.log(`    ${mib(m.rss).padStart(9)} of ${mib(m.size).padStart(9)}  ${m.name}`);
  }
  const webText = web === undefined ? "" : `, web process ${mib(web)}`;
  console.log(`  ${label.padEnd(22)} host ${mib(rss)} (peak ${mib(hwm)}, anonymous ${mib(anon)})${webText}`);
  return { rss, hwm, anon, web };
}

async function measureApp(planText) {
  const home = await makeHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, planText);
  const app = await launch(home);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 300_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    await sleep(SETTLE_MS);
    const pid = app.programPid();
    const web = () => largestRss(children(pid, "WebKitWebProces"));
    console.log(`real program (pid ${pid})`);
    const opened = report("opened", pid, web());
    await driver.executeScript(`(${exposeWorkspace})();`);
    const { whole } = await driver.executeAsyncScript(
      `(${measureRename})(arguments[0]).then(arguments[arguments.length - 1]);`,
      { runs: RENAMES, warmup: 0, reference: false },
    );
    await sleep(SETTLE_MS);
    const renamed = report(`after ${RENAMES} renames`, pid, web());
    // The first rename's save writes every snapshot's text; the others reuse them.
    console.log(`  first rename ${whole[0].toFixed(0)} ms, the others ${whole.slice(1).map((t) => t.toFixed(0)).join(", ")} ms`);
    return { opened, renamed };
  } finally {
    await app.quit();
    await removeHome(home);
  }
}

async function measureHarness(planText) {
  const { launchBrowser, startServer } = await import("../../../ui/tests/e2e/browser.mjs");
  const browser = await launchBrowser();
  const server = await startServer({ planText });
  try {
    const pid = children(process.pid, "vantrel-devserv")[0];
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    await page.goto(server.url);
    await page.locator('.workspace[aria-busy="false"] .plan-tree .tree-row').first().waitFor({ timeout: 300_000 });
    await sleep(SETTLE_MS);
    console.log(`harness (pid ${pid})`);
    const opened = report("opened", pid);
    await page.evaluate(exposeWorkspace);
    await page.evaluate(measureRename, { runs: RENAMES, warmup: 0, reference: false });
    await sleep(SETTLE_MS);
    const renamed = report(`after ${RENAMES} renames`, pid);
    return { opened, renamed };
  } finally {
    await server.stop();
    await browser.close();
  }
}

// Written as the program writes its plan file, two spaces of indentation.
const planText = JSON.stringify(generatePlan(NODES, SNAPSHOTS), null, 2);
// What each program holds with a plan of one node: the part of its memory
// that is the program's own (for the real one, GTK, WebKit and their
// libraries), not the plan's.
const emptyText = JSON.stringify(generatePlan(1, 0), null, 2);
const harnessToo = Boolean(process.env.VANTREL_DEVSERVER);
console.log("plan: 1 node (what the program holds of its own)");
const appEmpty = await measureApp(emptyText);
const harnessEmpty = harnessToo ? await measureHarness(emptyText) : undefined;
console.log(`plan: ${NODES} nodes, ${SNAPSHOTS} snapshots, file ${(planText.length / 1e6).toFixed(1)} MB`);
const app = await measureApp(planText);
if (harnessToo) {
  const harness = await measureHarness(planText);
  const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
  // The plan's share: what each holds beyond what it holds with one node.
  const share = (run, empty, key) => run[key] - empty.renamed[key];
  console.log("host vs harness, beyond what each holds with one node:");
  for (const [label, key, when] of [
    ["resident, opened", "rss", "opened"],
    ["resident, after renames", "rss", "renamed"],
    ["peak", "hwm", "renamed"],
    ["anonymous, after renames", "anon", "renamed"],
  ]) {
    const a = share(app[when], appEmpty, key);
    const h = share(harness[when], harnessEmpty, key);
    console.log(`  ${label.padEnd(26)} ${mib(a).padStart(9)} vs ${mib(h).padStart(9)}  ${ratio(a, h)}`);
  }
}
