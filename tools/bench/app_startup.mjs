// Start-up of the real program against the floor (a plain GTK + WebKitGTK
// window with a small page, startup_floor), under Xvfb. Figures, not a test.
// The two are started in turn (floor, program, floor, program, ...) and for
// each the medians are printed of:
//   - window mapped: process start -> its top-level window is mapped
//   - first painted content: process start -> the page's first contentful paint
//   - plan loaded (the program only): process start -> the interface's
//     "vantrel:plan-loaded" mark
//   - peak memory: the sum of the peak resident sizes of the program and all
//     its processes (web, network), read once the page has settled
//
//   xvfb-run -a -s "-screen 0 1280x800x24" \
//     node tools/bench/app_startup.mjs <build dir> <plan.json | empty> [runs]
//
// "empty" starts without a plan file. Both programs are started by WebKitGTK's
// WebDriver (the program as its test executable, the shipped host code with
// automation allowed), so both pay the same for being driven; the page's own
// performance entries give the paint times, /proc the process start and its
// memory, and an X client (map_watch) the moment the window appears.
import { spawn, execFileSync } from "node:child_process";
import { copyFile, mkdir, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import readline from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { launch, makeHome, removeHome } from "../../tests/app/webdriver/session.mjs";

const [buildDir, planFile, runsArg] = process.argv.slice(2);
if (!buildDir || !planFile) {
  console.error("usage: app_startup.mjs <build dir> <plan.json | empty> [runs]");
  process.exit(2);
}
const programs = {
  floor: { binary: path.resolve(buildDir, "startup_floor"), name: "startup_floor" },
  vantrel: { binary: path.resolve(buildDir, "vantrel-automation"), name: "vantrel" },
};
const runs = Number(runsArg ?? 10);
const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// pid -> its stat fields after the command name.
async function statFields(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

// Epoch milliseconds at which process `pid` started.
async function processStart(pid) {
  const bootSeconds = Number((await readFile("/proc/stat", "utf8")).match(/^btime (\d+)/m)[1]);
  return bootSeconds * 1000 + (Number((await statFields(pid))[19]) / CLOCK_TICKS) * 1000;
}

// The process itself and every process below it.
async function processTree(root) {
  const parents = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), Number((await statFields(entry))[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

async function peakResidentKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const hwm = (await readFile(`/proc/${pid}/status`, "utf8")).match(/^VmHWM:\s+(\d+)/m);
      if (hwm) total += Number(hwm[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// The X client that reports mapped windows: pid -> epoch ms of its first map.
async function watchMaps() {
  const child = spawn(path.resolve(buildDir, "map_watch"), [], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const mapped = new Map();
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`map_watch ended with status ${code}`)));
    lines.on("line", (line) => {
      if (line === "ready") return resolve();
      const [pid, at] = line.split(" ").map(Number);
      if (!mapped.has(pid)) mapped.set(pid, at);
    });
  });
  child.removeAllListeners("exit");
  return { mapped, stop: () => child.kill() };
}

// Runs in the page: its paint, and its plan when asked to wait for one.
function readMarks(needsPlan) {
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  const loaded = performance.getEntriesByName("vantrel:plan-loaded")[0];
  if (!paint || (needsPlan && !loaded)) return null;
  return { origin: performance.timeOrigin, paint: paint.startTime, loaded: loaded?.startTime };
}

async function measure(name, watcher) {
  const home = await makeHome();
  if (name === "vantrel" && planFile !== "empty") {
    await mkdir(path.dirname(home.planPath), { recursive: true });
    await copyFile(planFile, home.planPath);
  }
  const app = await launch(home, programs[name]);
  try {
    const { driver } = app;
    const marks = await driver.wait(
      () => driver.executeScript(readMarks, name === "vantrel"),
      60_000,
      `${name}: the page did not paint${name === "vantrel" ? " and load its plan" : ""}`,
    );
    const pid = app.programPid();
    const started = await processStart(pid);
    await sleep(500); // the view settles
    for (let waited = 0; !watcher.mapped.has(pid) && waited < 2000; waited += 50) await sleep(50);
    if (!watcher.mapped.has(pid)) throw new Error(`${name}: no mapped window was seen`);
    return {
      mapped: watcher.mapped.get(pid) - started,
      paint: marks.origin + marks.paint - started,
      loaded: marks.loaded === undefined ? undefined : marks.origin + marks.loaded - started,
      memory: await peakResidentKiB(await processTree(pid)),
    };
  } finally {
    await app.quit();
    await removeHome(home);
  }
}

const samples = { floor: [], vantrel: [] };
const watcher = await watchMaps();
try {
  for (let run = 0; run < runs; run++) {
    for (const name of ["floor", "vantrel"]) samples[name].push(await measure(name, watcher));
  }
} finally {
  watcher.stop();
}

const of = (name, key) => median(samples[name].map((s) => s[key]));
const cores = execFileSync("nproc").toString().trim();
const plan = planFile === "empty" ? "an empty plan" : path.basename(planFile);
console.log(`start-up with ${plan}: floor and program interleaved, ${runs} runs each, medians, ${cores} cores`);
console.log("                          floor    program   ratio");
for (const [key, label, unit, scale] of [
  ["mapped", "window mapped", "ms", 1],
  ["paint", "first painted content", "ms", 1],
  ["memory", "peak memory, all procs", "MiB", 1 / 1024],
]) {
  const floor = of("floor", key) * scale;
  const program = of("vantrel", key) * scale;
  const digits = unit === "MiB" ? 1 : 0;
  console.log(
    `  ${label.padEnd(24)}${floor.toFixed(digits).padStart(6)}${program.toFixed(digits).padStart(9)} ${unit.padEnd(4)}${(program / floor).toFixed(2).padStart(5)}x`,
  );
}
console.log(`  plan loaded (program)   ${of("vantrel", "loaded").toFixed(0).padStart(15)} ms`);
