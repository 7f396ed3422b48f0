#!/usr/bin/env node
// Benchmark (figures, not pass/fail): the saves of a large plan in the real
// program (WebKitGTK), the first one after start-up and the later ones, each
// beside the durable floor for a file of the same size written in the same
// directory at the same point of the run.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" node tests/app/webdriver/save.bench.mjs \
//     [--starts N] [--saves K] [--gap MS] [--plan NODES:SNAPSHOTS] BUILD [BASELINE]
//
// BUILD (and BASELINE) are build directories holding vantrel-automation and
// plan_gen; the plan (5,000 nodes with 100 snapshots unless --plan says
// otherwise) is made once by BUILD's plan_gen and every start opens it. For
// each start (4 unless --starts says otherwise; the builds take turns) the
// program opens the plan, the tree's inline editor renames the first row K
// times (6), and every rename's save is timed from the host's side: strace
// follows the host process and the save runs from its look at the data
// directory to the sync of that directory after the rename. Beside each save
// the floor writes a fresh file of the plan's size in the same directory,
// from a buffer filled beforehand: write in 8 MiB pieces, fsync, close,
// rename over the floor's older file, directory fsync; and the same again
// with the bytes written past the page cache (dd's direct output). Each save
// and each floor comes after the same pause (--gap, 3,000 ms), so none
// inherits the page cache another has just freed: on a virtual machine whose
// free memory goes back to the host after a few idle seconds, a write into
// fresh cache costs several times what it costs into pages just freed. With
// --gap 0 they follow each other at once. Printed: medians over the starts
// of the first save, the second and the later ones, each against its own
// floors, and the save's parts (rendering, writing, fsync, rename with
// directory sync). Needs strace, and the right to trace the program.
import { spawn, execFileSync } from "node:child_process";
import { closeSync, copyFileSync, fsyncSync, openSync, readFileSync, renameSync, statSync, writeSync } from "node:fs";
import { mkdir, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { until, By } from "selenium-webdriver";
import { exposeWorkspace } from "../../../ui/tests/e2e/lib.mjs";
import { launch, makeHome, removeHome } from "./session.mjs";

function options(argv) {
  const named = { starts: 4, saves: 6, gap: 3000, plan: "5000:100" };
  const builds = [];
  for (let i = 0; i < argv.length; i += 1) {
    const flag = /^--(starts|saves|gap|plan)$/.exec(argv[i]);
    if (flag) named[flag[1]] = flag[1] === "plan" ? argv[++i] : Number(argv[++i]);
    else builds.push(path.resolve(argv[i]));
  }
  if (builds.length < 1 || builds.length > 2 || !(named.saves >= 2) || !(named.starts >= 1)) {
    console.error("usage: save.bench.mjs [--starts N] [--saves K>=2] [--gap MS] [--plan N:S] BUILD [BASELINE]");
    process.exit(2);
  }
  return { ...named, builds };
}

const median = (values) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (seconds) => `${(seconds * 1000).toFixed(0)} ms`;

// The least a durable replacement of a file of `bytes.length` bytes costs in
// `dir`: the bytes go to a new temporary file in 8 MiB writes, which is
// synced, closed and renamed over `name`, and then the directory is synced.
function floorWrite(dir, name, bytes) {
  const temp = path.join(dir, `.${name}.tmp`);
  const t0 = process.hrtime.bigint();
  const fd = openSync(temp, "wx");
  const piece = 8 << 20;
  for (let at = 0; at < bytes.length;) at += writeSync(fd, bytes, at, Math.min(piece, bytes.length - at));
  const t1 = process.hrtime.bigint();
  fsyncSync(fd);
  closeSync(fd);
  renameSync(temp, path.join(dir, name));
  const dirFd = openSync(dir, "r");
  fsyncSync(dirFd);
  closeSync(dirFd);
  const t2 = process.hrtime.bigint();
  return { whole: Number(t2 - t0) / 1e9, write: Number(t1 - t0) / 1e9 };
}

// The same replacement with the bytes written past the page cache (dd's
// direct output, its last short block through the cache): the floor for a
// writer that does not need fresh pages of cache for a new file.
function floorDirect(dir, name, size) {
  const temp = path.join(dir, `.${name}.tmp`);
  const t0 = process.hrtime.bigint();
  execFileSync("dd", [
    "if=/dev/zero",
    `of=${temp}`,
    "bs=8M",
    `count=${size}`,
    "iflag=count_bytes",
    "oflag=direct",
    "conv=fsync",
    "status=none",
  ]);
  renameSync(temp, path.join(dir, name));
  const dirFd = openSync(dir, "r");
  fsyncSync(dirFd);
  closeSync(dirFd);
  return Number(process.hrtime.bigint() - t0) / 1e9;
}

// Follows every thread of `pid` with strace, the calls a save makes with
// their start times and durations, into `log`. Resolves once attached.
async function follow(pid, log) {
  const tracer = spawn(
    "strace",
    [
      "-f",
      "-qq",
      "-ttt",
      "-T",
      "-e",
      "trace=newfstatat,statx,unlink,openat,write,writev,fsync,rename",
      "-o",
      log,
      "-p",
      String(pid),
    ],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  for (let waited = 0; waited < 10_000; waited += 50) {
    const traced = /^TracerPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    if (traced && Number(traced[1]) !== 0) break;
    await sleep(50);
  }
  await sleep(300); // the other threads are attached after the first
  return tracer;
}

// The saves in a strace log: for each rename of the temporary plan file over
// the plan, the save's start (its look at the data directory), the start of
// the file's write, the end of the last write, the fsync, and the end of the
// directory's sync. In seconds, relative to the save's start.
function savesIn(text, dir, planPath) {
  const temp = path.join(dir, `.${path.basename(planPath)}.tmp`);
  const pending = new Map();
  const calls = [];
  for (const line of text.split("\n")) {
    const m = /^(\d+)\s+(\d+\.\d+) (.*)$/.exec(line);
    if (!m) continue;
    const [, tid, at, rest] = m;
    if (rest.endsWith("<unfinished ...>")) {
      pending.set(tid, { at: Number(at), text: rest.slice(0, -"<unfinished ...>".length).trimEnd() });
      continue;
    }
    let start = Number(at);
    let call = rest;
    const resumed = /^<\.\.\. \w+ resumed>(.*)$/.exec(rest);
    if (resumed) {
      const head = pending.get(tid);
      if (!head) continue;
      pending.delete(tid);
      start = head.at;
      call = head.text + resumed[1];
    }
    const took = /<(\d+\.\d+)>$/.exec(call);
    calls.push({ tid, start, end: start + (took ? Number(took[1]) : 0), call });
  }
  const saves = [];
  for (let i = 0; i < calls.length; i += 1) {
    const c = calls[i];
    if (!c.call.startsWith(`rename("${temp}", "${planPath}")`)) continue;
    const same = calls.filter((d) => d.tid === c.tid);
    const at = same.indexOf(c);
    let first = at;
    while (first > 0 && !same[first].call.startsWith(`newfstatat(AT_FDCWD, "${dir}",`)) first -= 1;
    let open = at;
    while (open > first && !same[open].call.startsWith(`openat(AT_FDCWD, "${temp}"`)) open -= 1;
    const writes = same.slice(open, at).filter((d) => /^writev?\(/.test(d.call));
    const fsyncs = same.slice(open, at).filter((d) => d.call.startsWith("fsync("));
    const dirSync = same.slice(at + 1).find((d) => d.call.startsWith("fsync("));
    const t0 = same[first].start;
    saves.push({
      whole: (dirSync ?? c).end - t0,
      render: same[open].start - t0,
      write: (writes.at(-1)?.end ?? same[open].end) - same[open].start,
      fsync: fsyncs.at(-1) ? fsyncs.at(-1).end - fsyncs.at(-1).start : NaN,
      rename: (dirSync ?? c).end - c.start,
    });
  }
  return saves;
}

async function oneStart(build, planFile, { saves, gap }) {
  const home = await makeHome();
  const dir = path.dirname(home.planPath);
  await mkdir(dir, { recursive: true });
  copyFileSync(planFile, home.planPath);
  // The floor replaces a file of the plan's size too, as every save does.
  copyFileSync(planFile, path.join(dir, "floor.json"));
  copyFileSync(planFile, path.join(dir, "floor-direct.json"));
  const floorBytes = readFileSync(planFile);
  const log = path.join(home.root, "strace.log");
  const app = await launch(home, { binary: path.join(build, "vantrel-automation"), name: "vantrel" });
  let tracer;
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.workspace[aria-busy="false"] .plan-tree .tree-row')), 300_000);
    await driver.manage().setTimeouts({ script: 600_000 });
    await driver.executeScript(`(${exposeWorkspace})();`);
    tracer = await follow(app.programPid(), log);
    const floors = [];
    const edits = [];
    for (let k = 0; k < saves; k += 1) {
      await sleep(gap);
      const took = await driver.executeAsyncScript(
        `(${renameFirstRow})(arguments[0]).then(arguments[arguments.length - 1]);`,
        `Saved ${k + 1}`,
      );
      edits.push(took / 1000);
      await sleep(gap);
      const floor = floorWrite(dir, "floor.json", floorBytes);
      await sleep(gap);
      floors.push({ ...floor, direct: floorDirect(dir, "floor-direct.json", floorBytes.length) });
    }
    tracer.kill("SIGINT");
    await new Promise((resolve) => tracer.once("exit", resolve));
    tracer = undefined;
    const found = savesIn(await readFile(log, "utf8"), dir, home.planPath);
    if (found.length !== saves) {
      copyFileSync(log, path.join(os.tmpdir(), "vantrel-save-bench-strace.log"));
      throw new Error(
        `${found.length} saves in the trace, ${saves} expected (kept in ${os.tmpdir()}/vantrel-save-bench-strace.log)`,
      );
    }
    return found.map((save, k) => ({
      ...save,
      floor: floors[k].whole,
      floorWrite: floors[k].write,
      direct: floors[k].direct,
      edit: edits[k],
    }));
  } finally {
    if (tracer) tracer.kill("SIGKILL");
    await app.quit();
    await removeHome(home);
  }
}

// Runs in the page: renames the first row through the tree's inline editor to
// `title` and resolves with the milliseconds until the row shows it.
async function renameFirstRow(title) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const row = document.querySelector(".plan-tree .tree-row");
  const id = row.dataset.nodeId;
  row.querySelector(".title").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  await frame();
  const input = row.querySelector(".title-input");
  input.value = title;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await frame();
  const shown = () => document.querySelector(`.tree-row[data-node-id="${id}"] .title`)?.textContent === title;
  const t0 = performance.now();
  input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  while (!shown()) await new Promise((r) => setTimeout(r, 5));
  return performance.now() - t0;
}

const opts = options(process.argv.slice(2));
const scratch = path.join(os.tmpdir(), `vantrel-save-bench-${process.pid}`);
await mkdir(scratch, { recursive: true });
const planFile = path.join(scratch, "plan.json");
execFileSync("sh", ["-c", `"$0" "$1" > "$2"`, path.join(opts.builds[0], "plan_gen"), opts.plan, planFile]);
const size = statSync(planFile).size;
console.log(
  `plan ${opts.plan} (${(size / 1e6).toFixed(1)} MB), ${opts.starts} starts x ${opts.saves} saves, ` +
    `${opts.gap} ms before each save and each floor; kernel ${os.release()}`,
);

const runs = opts.builds.map(() => []);
try {
  for (let s = 0; s < opts.starts; s += 1) {
    for (const [b, build] of opts.builds.entries()) {
      const result = await oneStart(build, planFile, opts);
      runs[b].push(result);
      const line = result.map((r) => `${ms(r.whole)}/${ms(r.floor)}/${ms(r.direct)}`).join("  ");
      console.log(`  start ${s + 1} ${path.basename(path.dirname(build))}: save/floor/direct floor ${line}`);
    }
  }
} finally {
  await rm(scratch, { recursive: true, force: true });
}

const groups = [
  ["first save", (k) => k === 0],
  ["second save", (k) => k === 1],
  ["later saves", (k) => k >= 2],
];
console.log("\nmedians over the starts (save, its floor, the median of save/floor per pair)");
for (const [b, build] of opts.builds.entries()) {
  console.log(`${build}`);
  for (const [label, pick] of groups) {
    const picked = runs[b].flatMap((saves) => saves.filter((_, k) => pick(k)));
    const m = (key) => median(picked.map((r) => r[key]));
    const ratio = median(picked.map((r) => r.whole / r.floor));
    const direct = median(picked.map((r) => r.whole / r.direct));
    console.log(
      `  ${label.padEnd(12)} save ${ms(m("whole")).padStart(8)}  floor ${ms(m("floor")).padStart(8)}  ` +
        `ratio ${ratio.toFixed(2)}x  direct floor ${ms(m("direct")).padStart(7)} ratio ${direct.toFixed(2)}x\n` +
        `               parts: render ${ms(m("render"))}, write ${ms(m("write"))} ` +
        `(floor's ${ms(m("floorWrite"))}), fsync ${ms(m("fsync"))}, rename+dir sync ${ms(m("rename"))}; ` +
        `edit in the page ${ms(m("edit"))}`,
    );
  }
}
if (opts.builds.length === 2) {
  console.log("first build against the second, medians of the save");
  for (const [label, pick] of groups) {
    const m = (b) => median(runs[b].flatMap((saves) => saves.filter((_, k) => pick(k)).map((r) => r.whole)));
    console.log(`  ${label.padEnd(12)} ${(m(0) / m(1)).toFixed(2)}x`);
  }
}
