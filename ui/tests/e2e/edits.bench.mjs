#!/usr/bin/env node
// Benchmark (figures, not pass/fail): every edit and every view opening, from
// the commit (or the click) until the change is on screen, over a matrix of
// plan sizes and tree shapes, for one build or two side by side. In Chromium
// against the loopback harness; tests/app/webdriver/edits.bench.mjs runs the
// same steps in the real program.
//
//   node ui/tests/e2e/edits.bench.mjs [options] BUILD [BASELINE]
//
// BUILD and BASELINE are build directories (their vantrel-devserver and ui/),
// or a program in one (build/vantrel-devserver).
// With two, both pages are open at once and their runs alternate (A B, B A,
// ...), so drift on a shared machine hits both alike. Options:
//   --sizes 500,5000:20,20000,50000   plans as NODES[:SNAPSHOTS] (this is the default)
//   --shapes shallow,deep             shallow: at most five levels; deep: a mean depth near 20
//   --cases rename,detail,bar,history,person-fit,print,range
//   --runs 20 --warmup 3              timed runs per case and build, and untimed ones before
//   --quick                           500 and 5000:20, shallow, 7 runs after 2
//
// The cases, each timed to the end of the first frame after the change is in
// the document (a task after the animation frame: style, layout, paint done):
//   rename       Enter in the inline rename of the first row → the row's new title
//   detail       Enter in the detail panel's guesstimate of a leaf → the rollup readout
//   bar          a timeline bar pressed and released 60 px further → the bar on its new day
//   history      the History button → the dialog with its cards
//   person-fit   the Person-fit tab, from the tree → the view and its overview
//   print        the Print tab, from the tree → the sheet's rows
//   range        on its own plan (5,000 nodes + 20 snapshots, 2,000 leaves with
//                a range): set_node_range on a leaf under the first row, through
//                the workspace's reload → the row's text changes; where the tree
//                shows no range text, the reload applied and the next frame.
// The growth exponent per case is log(t_large / t_5000) / log(n_large / 5000)
// over the largest size measured (5,000 → 50,000 when both are there).

import { execFileSync } from "node:child_process";
import { statSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { generatePlan } from "./reload.bench.mjs";
import { launchBrowser, startServer } from "./browser.mjs";

export const CASES = ["rename", "detail", "bar", "history", "person-fit", "print", "range"];
export const STEP_LIMIT_MS = 30_000;
const DEFAULT_SIZES = "500,5000:20,20000,50000";

/** The command line: { builds, sizes: [[nodes, snapshots]], shapes, cases, runs, warmup }. */
export function parseArgs(argv, { sizes = DEFAULT_SIZES } = {}) {
  const options = { sizes, shapes: "shallow,deep", cases: CASES.join(","), runs: 20, warmup: 3 };
  const builds = [];
  // --quick sets the defaults; the options named beside it still win.
  if (argv.includes("--quick")) Object.assign(options, { sizes: "500,5000:20", shapes: "shallow", runs: 7, warmup: 2 });
  for (let k = 0; k < argv.length; k += 1) {
    const arg = argv[k];
    if (arg === "--quick") continue;
    if (arg.startsWith("--")) {
      const key = arg.slice(2);
      if (!(key in options) || argv[k + 1] === undefined) throw new Error(`unknown option or missing value: ${arg}`);
      options[key] = argv[(k += 1)];
    } else builds.push(statSync(arg, { throwIfNoEntry: false })?.isFile() ? path.dirname(arg) : arg);
  }
  if (builds.length < 1 || builds.length > 2) throw new Error("name one build directory, or two to compare");
  const parsed = {
    builds,
    sizes: options.sizes
      .split(",")
      .map((s) => s.split(":").map(Number))
      .map(([n, s]) => [n, s || 0]),
    shapes: options.shapes.split(","),
    cases: options.cases.split(","),
    runs: Number(options.runs),
    warmup: Number(options.warmup),
  };
  for (const c of parsed.cases) if (!CASES.includes(c)) throw new Error(`unknown case ${c}`);
  for (const s of parsed.shapes) if (s !== "shallow" && s !== "deep") throw new Error(`unknown shape ${s}`);
  if (parsed.sizes.some(([n, s]) => !(n > 0) || !(s >= 0))) throw new Error(`bad sizes ${options.sizes}`);
  return parsed;
}

/** The plan of one cell of the matrix, and what the page needs to know of it. */
export function benchPlan(nodes, snapshots, shape, ranged = 0) {
  const plan = generatePlan(nodes, snapshots, 42, { deep: shape === "deep", ranged });
  const parents = new Set(plan.nodes.map((n) => n.parent_id));
  const leaves = plan.nodes.filter((n) => !parents.has(n.id));
  const info = { snapshots, leafIds: leaves.map((n) => n.id) };
  if (ranged > 0) {
    // A ranged leaf under the first top-level row, whose rollup shows its range.
    const byId = new Map(plan.nodes.map((n) => [n.id, n]));
    const rootOf = (n) => (n.parent_id === null ? n : rootOf(byId.get(n.parent_id)));
    const first = plan.nodes.find((n) => n.parent_id === null);
    const leaf =
      leaves.find((n) => n.guesstimate_low_days !== undefined && rootOf(n) === first) ??
      leaves.find((n) => n.guesstimate_low_days !== undefined);
    info.rangeLeaf = {
      id: leaf.id,
      rootId: rootOf(leaf).id,
      likely: leaf.guesstimate_days,
      low: leaf.guesstimate_low_days,
    };
  }
  return { text: JSON.stringify(plan), info };
}

/**
 * Runs in the page (Chromium or the real program): one timed step of `kind`,
 * the `i`th on this page. Resolves with { ms } (and `textShown` for a range
 * edit); throws when the change is not seen within the limit.
 */
export async function benchStep({ kind, i, info, limit }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const when = (check, what) =>
    new Promise((resolve, reject) => {
      if (check()) return resolve(performance.now());
      const observer = new MutationObserver(() => {
        if (!check()) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve(performance.now());
      });
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error(`${kind}: ${what} not seen within ${limit / 1000} s`));
      }, limit);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  const idle = async () => {
    for (let quiet = 0; quiet < 2;) {
      await sleep(20);
      quiet = document.querySelector('.workspace[aria-busy="false"]') ? quiet + 1 : 0;
    }
    await frame();
  };
  const tab = (view) => document.querySelector(`[data-view="${view}"]`);
  const show = async (view) => {
    if (tab(view).getAttribute("aria-selected") === "true") return;
    tab(view).click();
    await when(() => tab(view).getAttribute("aria-selected") === "true", `the ${view} tab`);
    await frame();
    await frame();
  };
  const paintedAfter = async (t0, check, what) => {
    await when(check, what);
    await frame();
    return { ms: performance.now() - t0 };
  };
  const row = (id) => document.querySelector(`.plan-tree .tree-row[data-node-id="${id}"]`);
  const findWorkspace = (vnode) => {
    if (!vnode) return null;
    const c = vnode.component;
    if (c) return c.exposed && typeof c.exposed.runAndReload === "function" ? c.exposed : findWorkspace(c.subTree);
    for (const child of Array.isArray(vnode.children) ? vnode.children : []) {
      const found = child && typeof child === "object" ? findWorkspace(child) : null;
      if (found) return found;
    }
    return null;
  };
  // A host call as the interface makes it: the bridge's events in the real
  // program, the harness's HTTP endpoint in a browser.
  const hostCall = (cmd, args) => {
    if (location.protocol === "vantrel:") {
      return new Promise((resolve, reject) => {
        const id = `bench-${Math.random().toString(36).slice(2)}`;
        const onReply = (event) => {
          const reply = JSON.parse(event.detail);
          if (reply.id !== id) return;
          document.removeEventListener("vantrel-ipc-reply", onReply);
          if (reply.ok) resolve(reply.value);
          else reject(new Error(`${cmd}: ${reply.error}`));
        };
        document.addEventListener("vantrel-ipc-reply", onReply);
        document.dispatchEvent(new CustomEvent("vantrel-ipc-request", { detail: JSON.stringify({ id, cmd, args }) }));
      });
    }
    const token = new URLSearchParams(location.hash.slice(1)).get("token");
    return fetch(`/ipc/${cmd}`, {
      method: "POST",
      headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    }).then(async (r) => {
      const text = await r.text();
      if (r.status !== 200) throw new Error(`${cmd}: ${r.status} ${text}`);
      return JSON.parse(text);
    });
  };

  document.querySelector(".snapshot-history .dialog-close")?.click();
  await idle();
  switch (kind) {
    case "rename": {
      await show("tree");
      const first = document.querySelector(".plan-tree .tree-row");
      const id = first.dataset.nodeId;
      first.querySelector(".title").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      await frame();
      const input = first.querySelector(".title-input");
      const title = `Renamed ${i}`;
      input.value = title;
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await frame();
      const t0 = performance.now();
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      return paintedAfter(t0, () => row(id)?.querySelector(".title")?.textContent === title, "the new title");
    }
    case "detail": {
      await show("tree");
      const drawn = info.leafIds.filter((id) => row(id));
      if (drawn.length === 0) throw new Error("detail: no leaf among the rows drawn");
      const target = row(drawn[i % drawn.length]);
      const title = target.querySelector(".title").textContent;
      target.click();
      await when(() => document.querySelector(".node-detail-panel .title-input")?.value === title, "the panel");
      await frame();
      const field = document.querySelector(".node-detail-panel .guesstimate-input");
      const days = 100 + i;
      field.value = String(days);
      field.dispatchEvent(new Event("input"));
      const readout = () => document.querySelector(".node-detail-panel .rollup-readout")?.textContent ?? "";
      const t0 = performance.now();
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
      return paintedAfter(t0, () => readout().includes(`Σ ${days}d`), `the readout of ${days}d`);
    }
    case "bar": {
      await show("timeline");
      const chart = document.querySelector(".chart");
      const barOf = (id) => document.querySelector(`.chart-row[data-node-id="${id}"] .bar`);
      let id = window.__benchBarId;
      if (id === undefined || !barOf(id)) {
        const width = chart.scrollWidth;
        const bottom = chart.getBoundingClientRect().bottom;
        const top = document.querySelector(".grid").getBoundingClientRect().top;
        // Among the bars drawn in view, the one nearest the middle of the window.
        const inView = [...document.querySelectorAll(".chart-row .bar")].filter((b) => {
          const box = b.getBoundingClientRect();
          return box.top >= top && box.bottom <= bottom - 20;
        });
        const offMiddle = (b) => Math.abs(parseFloat(b.style.left) - width / 2);
        const bar = inView.sort((a, b) => offMiddle(a) - offMiddle(b))[0];
        if (!bar) throw new Error("bar: no bar among the rows drawn");
        id = window.__benchBarId = bar.closest(".chart-row").dataset.nodeId;
      }
      chart.scrollLeft = parseFloat(barOf(id).style.left) - 200;
      await frame();
      await frame();
      const dx = i % 2 === 0 ? 60 : -60;
      const want = `${parseFloat(barOf(id).style.left) + dx}px`;
      const box = barOf(id).getBoundingClientRect();
      const at = { x: box.left + 8, y: box.top + box.height / 2 };
      const mouse = (type, x) =>
        new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons: 1, clientX: x, clientY: at.y });
      // No moves between press and release: the bar stays where it is until
      // the reload after the release draws it on its new day.
      barOf(id).dispatchEvent(mouse("mousedown", at.x));
      await frame();
      const t0 = performance.now();
      barOf(id).dispatchEvent(mouse("mouseup", at.x + dx));
      return paintedAfter(t0, () => barOf(id)?.style.left === want, `the bar at ${want}`);
    }
    case "history": {
      const t0 = performance.now();
      document.querySelector(".history-button").click();
      const result = await paintedAfter(
        t0,
        () =>
          document.querySelector(".snapshot-history") &&
          (info.snapshots === 0 || document.querySelector(".snapshot-card")),
        "the history's cards",
      );
      document.querySelector(".snapshot-history .dialog-close")?.click();
      return result;
    }
    case "person-fit":
    case "print": {
      await show("tree");
      const t0 = performance.now();
      tab(kind).click();
      const ready =
        kind === "print"
          ? () => document.querySelector(".print-sheet .print-row")
          : () => document.querySelector(".person-fit-view") && document.querySelector(".person-fit-overview");
      return paintedAfter(t0, ready, `the ${kind} view`);
    }
    case "range": {
      await show("tree");
      const { id, rootId, likely, low } = info.rangeLeaf;
      const workspace = (window.__benchWorkspace ??= findWorkspace(document.getElementById("app")._vnode));
      if (!workspace) throw new Error("range: workspace not found");
      const high = likely * (i % 2 === 0 ? 4 : 1.5);
      const textOf = () => `${row(rootId)?.textContent ?? ""}|${row(id)?.textContent ?? ""}`;
      const before = textOf();
      let changedAt = null;
      const observer = new MutationObserver(() => {
        if (changedAt === null && textOf() !== before) changedAt = performance.now();
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      const t0 = performance.now();
      try {
        await workspace.runAndReload(() =>
          hostCall("set_node_range", { id: Number(id), lowDays: low, highDays: high }),
        );
        // The frames after the reload applied: where the tree shows the range,
        // its text has changed by one of them; a build whose tree shows none
        // is timed to the first.
        const frames = [];
        for (let k = 0; k < 3 && (k === 0 || changedAt === null || changedAt > frames.at(-1)); k += 1) {
          await frame();
          frames.push(performance.now());
        }
        if (changedAt === null) return { ms: frames[0] - t0, textShown: false };
        return { ms: frames.find((at) => at >= changedAt) - t0, textShown: true };
      } finally {
        observer.disconnect();
      }
    }
    default:
      throw new Error(`unknown case ${kind}`);
  }
}

export const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/**
 * Runs `cases` on every side: the warm-ups, then the timed runs alternating
 * between the sides. `sides[k](args)` runs one benchStep on side k and
 * resolves with its result. Returns, per case, per side, the timings or the
 * error that stopped them.
 */
export async function runCases(sides, cases, info, { runs, warmup }) {
  const counters = sides.map(() => 0);
  const step = async (k, kind) => {
    counters[k] += 1;
    return sides[k]({ kind, i: counters[k], info, limit: STEP_LIMIT_MS });
  };
  const results = {};
  for (const kind of cases) {
    const out = sides.map(() => ({ ms: [], textShown: true, error: null }));
    for (let k = 0; k < sides.length; k += 1) {
      try {
        for (let w = 0; w < warmup; w += 1) await step(k, kind);
      } catch (error) {
        out[k].error = firstLine(error);
      }
    }
    for (let r = 0; r < runs; r += 1) {
      const order = sides.map((_, k) => k);
      if (r % 2 === 1) order.reverse();
      for (const k of order) {
        if (out[k].error) continue;
        try {
          const result = await step(k, kind);
          out[k].ms.push(result.ms);
          if (result.textShown === false) out[k].textShown = false;
        } catch (error) {
          out[k].error = firstLine(error);
        }
      }
    }
    results[kind] = out;
  }
  return results;
}

const firstLine = (error) => String(error?.message ?? error).split("\n")[0];

const sizeLabel = ([nodes, snapshots]) => `${nodes.toLocaleString("en")}${snapshots ? ` + ${snapshots}` : ""}`;

/**
 * Prints the table of medians: one line per plan and case, one column per
 * build, the ratio of the second to the first, then the growth exponents.
 * `cells` is [{ shape, size: [nodes, snapshots], results }].
 */
export function printReport(title, builds, cells, { runs, warmup }) {
  const cores = execFileSync("nproc").toString().trim();
  console.log(
    `\n${title}: commit or click → change painted, medians of ${runs} after ${warmup} warm-ups, ms, nproc ${cores}`,
  );
  const names = builds.map((b, k) => `${"AB"[k]}=${b}`);
  console.log(`  ${names.join("  ")}`);
  const head = ["plan".padEnd(24), "case".padEnd(11), ...builds.map((_, k) => "AB"[k].padStart(9))];
  if (builds.length === 2) head.push("B/A".padStart(7));
  console.log(`  ${head.join(" ")}`);
  const cellText = (side) => {
    if (side.ms.length === 0) return "error".padStart(9);
    return `${median(side.ms).toFixed(1)}${side.textShown ? "" : "*"}`.padStart(9);
  };
  const errors = [];
  let unshown = false;
  for (const { shape, size, results } of cells) {
    for (const [kind, sides] of Object.entries(results)) {
      const line = [`${shape} ${sizeLabel(size)}`.padEnd(24), kind.padEnd(11), ...sides.map(cellText)];
      if (sides.length === 2) {
        const [a, b] = sides.map((s) => (s.ms.length ? median(s.ms) : NaN));
        line.push((Number.isFinite(a / b) ? (b / a).toFixed(2) : "-").padStart(7));
      }
      console.log(`  ${line.join(" ")}`);
      sides.forEach((s, k) => {
        if (s.error) errors.push(`${shape} ${sizeLabel(size)} ${kind} ${"AB"[k]}: ${s.error}`);
        if (!s.textShown) unshown = true;
      });
    }
  }
  if (unshown) console.log("  * the tree showed no range text: timed to the reload applied and the next frame");
  // Growth from 5,000 nodes to the largest size measured, per shape, case and build.
  for (const shape of new Set(cells.map((c) => c.shape))) {
    const mine = cells.filter((c) => c.shape === shape);
    const from = mine.find((c) => c.size[0] === 5000);
    const to = mine.filter((c) => c.size[0] > 5000).sort((a, b) => b.size[0] - a.size[0])[0];
    if (!from || !to) continue;
    const span = Math.log(to.size[0] / 5000);
    const parts = [];
    for (const kind of Object.keys(from.results)) {
      // The history grows with the snapshots, which the sizes need not share.
      if (!to.results[kind] || (kind === "history" && from.size[1] !== to.size[1])) continue;
      const exps = from.results[kind].map((s, k) => {
        const t = to.results[kind][k];
        if (!s.ms.length || !t.ms.length) return "-";
        return (Math.log(median(t.ms) / median(s.ms)) / span).toFixed(2);
      });
      parts.push(`${kind} ${exps.join("/")}`);
    }
    console.log(
      `  growth exponent, ${shape}, 5,000 → ${to.size[0].toLocaleString("en")} (${builds.map((_, k) => "AB"[k]).join("/")}): ${parts.join(", ")}`,
    );
  }
  for (const e of errors) console.log(`  stopped: ${e}`);
}

/**
 * The cells of the matrix in order: every shape and size with the cases
 * other than `range`, then the range plan with `range` alone. `measure(cell)`
 * runs one and resolves with its results.
 */
export async function runMatrix(options, measure) {
  const cells = [];
  const matrixCases = options.cases.filter((c) => c !== "range");
  for (const shape of options.shapes) {
    for (const size of options.sizes) {
      if (matrixCases.length === 0) break;
      const plan = benchPlan(size[0], size[1], shape);
      const started = Date.now();
      const results = await measure(plan, matrixCases);
      cells.push({ shape, size, results });
      console.error(`  measured ${shape} ${sizeLabel(size)} in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    }
  }
  if (options.cases.includes("range")) {
    const plan = benchPlan(5000, 20, "shallow", 2000);
    cells.push({ shape: "ranged", size: [5000, 20], results: await measure(plan, ["range"]) });
  }
  return cells;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const browser = await launchBrowser();
  try {
    const cells = await runMatrix(options, async (plan, cases) => {
      const sides = [];
      try {
        for (const build of options.builds) {
          const server = await startServer({
            planText: plan.text,
            binary: path.resolve(build, "vantrel-devserver"),
            ui: path.resolve(build, "ui"),
          });
          const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
          sides.push({ server, context });
          const page = await context.newPage();
          await page.goto(server.url);
          await page
            .locator('.workspace[aria-busy="false"] .plan-tree .tree-row')
            .first()
            .waitFor({ timeout: 300_000 });
          sides.at(-1).run = (args) => page.evaluate(benchStep, args);
        }
        return await runCases(
          sides.map((s) => s.run),
          cases,
          plan.info,
          options,
        );
      } finally {
        for (const { server, context } of sides) {
          await context.close();
          await server.stop();
        }
      }
    });
    printReport("Chromium through the harness", options.builds, cells, options);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  try {
    await main();
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}
