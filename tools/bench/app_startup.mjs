// Start-up of the real program against the floor (a plain GTK + WebKitGTK
// window with a small page, startup_floor), under Xvfb. Figures, not a test.
// The two are started in turn (floor, program, floor, program, ...) and for
// each the medians are printed of:
//   - on screen, settled: process start -> the first picture on the screen
//     from which it no longer changes, once the page holds its first screen
//     with its data (the program: the plan loaded and its tree's rows, or the
//     empty plan's screen; the floor: its page). This is the figure that
//     counts: what the user sees, read from the X server (frame_watch grabs
//     the screen every few ms and reports each change as an 8 × 8-block
//     thumbnail; a change of fewer than 16 blocks, a caret's blink, is none)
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
// memory, and two X clients the moment the window appears (map_watch) and
// what the screen shows (frame_watch). The page's first contentful paint
// comes long before its data is drawn, so it is not the start-up figure.
import { spawn, execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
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
// The X clients come from the build measured, or, for an older build without
// them, from this checkout's build directory.
const checkoutBuild = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");
const tool = (name) => [path.resolve(buildDir, name), path.join(checkoutBuild, name)].find((p) => existsSync(p));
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
  const child = spawn(tool("map_watch"), [], {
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

// The X client that reports what the screen shows: each change as
// { at: epoch ms, cells: a grey level per block }.
async function watchFrames() {
  const child = spawn(tool("frame_watch"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const frames = [];
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`frame_watch ended with status ${code}`)));
    lines.on("line", (line) => {
      if (line === "ready") return resolve();
      const [at, , , hex] = line.split(" ");
      frames.push({ at: Number(at), cells: Buffer.from(hex, "hex") });
    });
  });
  child.removeAllListeners("exit");
  return { frames, stop: () => child.kill() };
}

// Two pictures are the same unless more than a few blocks differ clearly.
const SAME_BLOCKS = 16;
const SAME_LEVELS = 16;
function alike(a, b) {
  if (a.length !== b.length) return false;
  let differing = 0;
  for (let i = 0; i < a.length; i++) {
    if (Math.abs(a[i] - b[i]) > SAME_LEVELS && ++differing > SAME_BLOCKS) return false;
  }
  return true;
}

// How much a picture shows: the blocks that stand out from its commonest grey.
function detail(cells) {
  const counts = new Uint32Array(256);
  for (const level of cells) counts[level]++;
  const common = counts.indexOf(Math.max(...counts));
  let standing = 0;
  for (const level of cells) if (Math.abs(level - common) > SAME_LEVELS) standing++;
  return standing;
}

// The page may hold its first screen well before the screen shows it (the web
// process paints, the window's copy follows), so the wait goes on until the
// screen has been quiet for `quietMs`, at least `afterMs` after the page was
// ready, and shows more than the bare window did. Returns the moment of the
// first picture since `since` from which the screen looked as it does then.
async function settledOnScreen(watcher, since, readyAt, { quietMs = 1500, afterMs = 3000, limitMs = 30_000 } = {}) {
  const ours = () => watcher.frames.filter((f) => f.at >= since);
  const lastChange = (frames) => {
    for (let k = frames.length - 1; k > 0; k--) {
      if (!alike(frames[k].cells, frames[k - 1].cells)) return frames[k].at;
    }
    return since;
  };
  const shows = (frames) => {
    const least = Math.min(...frames.map((f) => detail(f.cells)));
    return detail(frames.at(-1).cells) > least + SAME_BLOCKS;
  };
  for (;;) {
    const frames = ours();
    const now = Date.now();
    const done =
      frames.length > 0 && now - lastChange(frames) >= quietMs && now - readyAt >= afterMs && shows(frames);
    if (done) break;
    if (now - readyAt > limitMs) throw new Error(`the screen did not settle with its data within ${limitMs / 1000} s`);
    await sleep(100);
  }
  const frames = ours();
  const last = frames.at(-1).cells;
  let first = frames.length - 1;
  while (first > 0 && alike(frames[first - 1].cells, last)) first--;
  return frames[first].at;
}

// Runs in the page: its paint, and its plan and first screen when asked to wait for them.
function readMarks(needsPlan) {
  const paint = performance.getEntriesByName("first-contentful-paint")[0];
  const loaded = performance.getEntriesByName("vantrel:plan-loaded")[0];
  if (!paint || (needsPlan && !loaded)) return null;
  if (needsPlan && !document.querySelector('.workspace[aria-busy="false"]')) return null;
  // A plan with nodes shows its tree's rows first; an empty one says the tree is empty.
  if (needsPlan && !document.querySelector(".plan-tree .tree-row, .tree-empty")) return null;
  return { origin: performance.timeOrigin, paint: paint.startTime, loaded: loaded?.startTime };
}

async function measure(name, watcher, screen) {
  const home = await makeHome();
  if (name === "vantrel" && planFile !== "empty") {
    await mkdir(path.dirname(home.planPath), { recursive: true });
    await copyFile(planFile, home.planPath);
  }
  const launchedAt = Date.now();
  const app = await launch(home, programs[name]);
  try {
    const { driver } = app;
    const marks = await driver.wait(
      () => driver.executeScript(readMarks, name === "vantrel"),
      60_000,
      `${name}: the page did not paint${name === "vantrel" ? " and load its plan" : ""}`,
    );
    const readyAt = Date.now();
    const pid = app.programPid();
    const started = await processStart(pid);
    const onScreen = await settledOnScreen(screen, launchedAt, readyAt);
    for (let waited = 0; !watcher.mapped.has(pid) && waited < 2000; waited += 50) await sleep(50);
    if (!watcher.mapped.has(pid)) throw new Error(`${name}: no mapped window was seen`);
    return {
      screen: onScreen - started,
      mapped: watcher.mapped.get(pid) - started,
      paint: marks.origin + marks.paint - started,
      loaded: marks.loaded === undefined ? undefined : marks.origin + marks.loaded - started,
      memory: await peakResidentKiB(await processTree(pid)),
    };
  } finally {
    await app.quit();
    await removeHome(home);
    screen.frames.length = 0;
  }
}

const samples = { floor: [], vantrel: [] };
const watcher = await watchMaps();
const screen = await watchFrames();
try {
  for (let run = 0; run < runs; run++) {
    for (const name of ["floor", "vantrel"]) samples[name].push(await measure(name, watcher, screen));
  }
} finally {
  watcher.stop();
  screen.stop();
}

const of = (name, key) => median(samples[name].map((s) => s[key]));
const cores = execFileSync("nproc").toString().trim();
const plan = planFile === "empty" ? "an empty plan" : path.basename(planFile);
console.log(`start-up with ${plan}: floor and program interleaved, ${runs} runs each, medians, ${cores} cores`);
console.log("                          floor    program   ratio");
for (const [key, label, unit, scale] of [
  ["screen", "on screen, settled", "ms", 1],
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
