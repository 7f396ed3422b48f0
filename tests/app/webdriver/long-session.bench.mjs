#!/usr/bin/env node
// Benchmark (figures, not pass/fail): a long session in the real program —
// hundreds of mixed edits and view switches on one large plan — with the
// memory of the host process and of its web process sampled along the way.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" node tests/app/webdriver/long-session.bench.mjs \
//     [--steps 500] [--every 25] [--size 5000:20] [--bound 20] [--minutes 30] BUILD
//
// The steps cycle through renames, detail commits, bar moves and openings of
// the history, the person-fit and the print views, in a fixed shuffled order
// (the timings of ui/tests/e2e/edits.bench.mjs). Every `every` steps the
// resident sizes (VmRSS) of the host, of its WebKitWebProcess and of the rest
// of its processes are read from /proc, and printed as a curve with the median
// step of the stretch. A step not answered within `bound` seconds is a hang,
// one that fails sooner (the page crashed) a failure: the run stops there,
// says so and exits with status 1; it also stops once `minutes` have passed.
import { readFileSync, readdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { benchPlan, median } from "../../../ui/tests/e2e/edits.bench.mjs";
import { openApp } from "./edits.bench.mjs";

const KINDS = ["rename", "detail", "bar", "history", "rename", "person-fit", "detail", "print"];

function parse(argv) {
  const options = { steps: 500, every: 25, size: "5000:20", bound: 20, minutes: 30 };
  let build;
  for (let k = 0; k < argv.length; k += 1) {
    const key = argv[k].startsWith("--") ? argv[k].slice(2) : null;
    if (key === null) build = argv[k];
    else if (key in options && argv[k + 1] !== undefined) options[key] = argv[(k += 1)];
    else throw new Error(`unknown option or missing value: ${argv[k]}`);
  }
  if (!build) throw new Error("name the build directory");
  const [nodes, snapshots = 0] = options.size.split(":").map(Number);
  return {
    build,
    nodes,
    snapshots,
    steps: Number(options.steps),
    every: Number(options.every),
    boundMs: Number(options.bound) * 1000,
    deadline: Date.now() + Number(options.minutes) * 60_000,
  };
}

// pid -> { ppid, comm } for every live process.
function processes() {
  const all = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      all.set(Number(entry), { ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

const rssMiB = (pid) => {
  try {
    const kib = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+)/m);
    return kib ? Number(kib[1]) / 1024 : 0;
  } catch {
    return 0;
  }
};

// The host's own memory, its web process's and the rest of what it started.
function sample(hostPid) {
  const all = processes();
  const below = [];
  for (let i = -1; i < below.length; i += 1) {
    const parent = i < 0 ? hostPid : below[i];
    for (const [pid, p] of all) if (p.ppid === parent) below.push(pid);
  }
  const web = below.filter((pid) => all.get(pid).comm.startsWith("WebKitWebProces"));
  const others = below.filter((pid) => !web.includes(pid));
  const sum = (pids) => pids.reduce((total, pid) => total + rssMiB(pid), 0);
  return { host: rssMiB(hostPid), web: sum(web), others: sum(others), webCount: web.length };
}

async function main() {
  const options = parse(process.argv.slice(2));
  const plan = benchPlan(options.nodes, options.snapshots, "shallow");
  const side = await openApp(options.build, plan.text, { stepLimitMs: options.boundMs });
  const hostPid = side.app.programPid();
  if (!hostPid) throw new Error("the program's process was not found");
  const cores = execFileSync("nproc").toString().trim();
  console.log(
    `long session: ${options.steps} steps on ${options.nodes.toLocaleString("en")} nodes + ${options.snapshots} snapshots, ` +
      `${options.build}, memory every ${options.every} steps, a step bound of ${options.boundMs / 1000} s, nproc ${cores}`,
  );
  console.log("   step  elapsed s  host MiB  web MiB  others MiB  median step ms (last stretch)");
  const started = Date.now();
  const curve = [];
  const print = (step, stretch) => {
    const m = sample(hostPid);
    curve.push({ step, ...m });
    const ms = stretch.length ? median(stretch).toFixed(0) : "-";
    console.log(
      `  ${String(step).padStart(5)} ${((Date.now() - started) / 1000).toFixed(0).padStart(10)} ${m.host.toFixed(0).padStart(9)}` +
        ` ${m.web.toFixed(0).padStart(8)} ${m.others.toFixed(0).padStart(11)} ${ms.padStart(10)}` +
        (m.webCount === 1 ? "" : `  (${m.webCount} web processes)`),
    );
  };
  let stretch = [];
  let stopped = null;
  let failedAt = null;
  const all = [];
  try {
    print(0, stretch);
    for (let step = 1; step <= options.steps; step += 1) {
      if (Date.now() > options.deadline) {
        stopped = `the time bound passed after ${step - 1} steps`;
        break;
      }
      const kind = KINDS[(step * 5) % KINDS.length];
      const began = Date.now();
      try {
        const result = await side.run({ kind, i: step, info: plan.info, limit: options.boundMs });
        stretch.push(result.ms);
        all.push(result.ms);
      } catch (error) {
        const waited = (Date.now() - began) / 1000;
        const what = waited >= options.boundMs / 1000 ? "HANG" : "FAILURE (the page crashed or refused)";
        stopped = `${what} at step ${step} (${kind}) after ${waited.toFixed(1)} s: ${String(error.message).split("\n")[0]}`;
        failedAt = step;
        break;
      }
      if (step % options.every === 0 || step === options.steps) {
        print(step, stretch);
        stretch = [];
      }
    }
  } finally {
    // What is left of the processes once a step failed, apart from the curve.
    if (failedAt !== null) {
      const m = sample(hostPid);
      console.log(
        `  after the failure at step ${failedAt}: host ${m.host.toFixed(0)} MiB, web ${m.web.toFixed(0)} MiB, ${m.webCount} web processes`,
      );
    }
    await side.close();
  }
  // Growth after the first stretch (caches and code warm by then).
  const from = curve.find((c) => c.step >= options.every) ?? curve[0];
  const to = curve.at(-1);
  const peak = (key) => Math.max(...curve.map((c) => c[key])).toFixed(0);
  console.log(
    `  growth from step ${from.step} to ${to.step}: host ${(to.host - from.host).toFixed(0)} MiB, web ${(to.web - from.web).toFixed(0)} MiB; ` +
      `peaks: host ${peak("host")} MiB, web ${peak("web")} MiB; median step ${all.length ? median(all).toFixed(0) : "-"} ms`,
  );
  console.log(stopped ? `  stopped: ${stopped}` : `  no hang: every step answered within ${options.boundMs / 1000} s`);
  if (failedAt !== null) process.exitCode = 1;
}

try {
  await main();
} catch (error) {
  console.error(error.message);
  process.exit(1);
}
