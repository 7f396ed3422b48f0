#!/usr/bin/env node
// Benchmark (figures, not pass/fail): how long the workspace's reload takes
// after an action, with and without the shortcut that skips lists the
// interface already holds, on large plans, in Chromium against the loopback
// harness.
//
//   VANTREL_DEVSERVER=../build-x/vantrel-devserver node tests/e2e/reload.bench.mjs
//
// Two plans from a seeded generator, each written as the harness's plan file
// before it starts: 5,000 nodes with 20 snapshots (each snapshot a full copy)
// and 20,000 nodes without snapshots. Each run sends one cheap action
// (set_plan_note, alternating) through the workspace's own
// runAndReload and times the reload alone: from the action's reply in hand
// until the nine lists are replaced and the DOM patched. Runs alternate
// between the two ways of reloading, in the same page:
//   shortcut   the reads as the interface sends them (`since` the revision
//              they hold), so the host resends only the changed list;
//   full       the same reads with `since` taken out of the request on its
//              way, so the host sends every list whole, as before the
//              shortcut, and the interface parses it all again.
// Both ways go through the same request interception, so they pay the same.
// A third figure is the nine plain requests alone, fetched and parsed,
// without the workspace (transport + host + JSON).
//
// Then the reload after a rename (update_node of one node's title,
// alternating), timed the same way, two ways alternating:
//   changes    the reads as the interface sends them: the node list comes
//              back as the records changed since the revision held, applied
//              to the held list;
//   whole      the same reads with `delta` taken out of the request, so the
//              changed node list comes back whole and is compared back to
//              the held one record by record, as before.
// A third plan of 50,000 nodes is timed for the rename alone.

import { pathToFileURL } from "node:url";
import { exposeWorkspace, RELOAD_READS } from "./lib.mjs";
import { launchBrowser, startServer } from "./run.mjs";

const PLANS = [
  [5000, 20],
  [20000, 0],
  [50000, 0],
];
// Plans this large are timed for the rename alone.
const RENAME_ONLY_FROM = 50000;
const RUNS = 20;
const WARMUP = 2;

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * A plan of `count` nodes about four levels deep, with roles, sizes, dates and notes.
 * `deep` grows long chains instead (a mean depth of about 20, up to 30 levels);
 * `ranged` gives that many leaves with a guesstimate a low–high range around it.
 */
export function generatePlan(count, snapshotCount, seed = 42, { deep = false, ranged = 0 } = {}) {
  const rand = mulberry32(seed);
  const deepRand = mulberry32(seed + 1);
  const roles = ["fe", "be", "ux", "qa", "ops", "pm", "data", "sec"];
  const nodes = [];
  const childCount = new Map();
  const depth = new Map();
  let nextId = 0;
  for (let i = 0; i < count; i += 1) {
    const id = ++nextId;
    let parent = null;
    if (deep && nodes.length > 0 && deepRand() < 0.995) {
      // Mostly the node just made, else one of the recent ones; at 30 levels a
      // branch starts again from an ancestor higher up.
      const back = deepRand() < 0.75 ? 0 : Math.floor(deepRand() * Math.min(nodes.length, 60));
      let candidate = nodes[nodes.length - 1 - back];
      if (depth.get(candidate.id) >= 29) {
        const up = 6 + Math.floor(deepRand() * 20);
        for (let k = 0; k < up; k += 1) candidate = nodes[candidate.parent_id - 1];
      }
      parent = candidate.id;
    } else if (!deep && nodes.length > 20 && rand() < 0.97) {
      // Prefer recent nodes as parents, which gives deep, bushy subtrees.
      const candidate = nodes[Math.max(0, nodes.length - 1 - Math.floor(rand() * Math.min(nodes.length, 60)))];
      if (depth.get(candidate.id) < 4) parent = candidate.id;
    }
    const order = childCount.get(parent) ?? 0;
    childCount.set(parent, order + 1);
    depth.set(id, parent === null ? 0 : depth.get(parent) + 1);
    const day = 1 + Math.floor(rand() * 28);
    const month = 1 + Math.floor(rand() * 12);
    nodes.push({
      id,
      parent_id: parent,
      order,
      title: `Item ${id} ${"lorem ipsum dolor".slice(0, 5 + Math.floor(rand() * 12))}`,
      roles: rand() < 0.8 ? [roles[Math.floor(rand() * roles.length)]] : [],
      guesstimate_days: rand() < 0.85 ? Math.round(rand() * 40) / 4 : null,
      note: rand() < 0.2 ? `Note for ${id}: **assumption** and a link https://example.com/${id}` : null,
      placed_at: rand() < 0.6 ? `2025-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}` : null,
    });
  }
  if (ranged > 0) {
    const parents = new Set(nodes.map((n) => n.parent_id));
    const sized = nodes.filter((n) => !parents.has(n.id) && n.guesstimate_days !== null && n.guesstimate_days > 0);
    for (const [k, n] of sized.slice(0, ranged).entries()) {
      n.guesstimate_low_days = Math.round(n.guesstimate_days * (0.5 + (k % 5) * 0.1) * 4) / 4;
      n.guesstimate_high_days = Math.round(n.guesstimate_days * (1.2 + (k % 7) * 0.3) * 4) / 4;
    }
  }
  const milestones = Array.from({ length: 8 }, (_, i) => ({
    id: ++nextId,
    title: `Milestone ${i + 1}`,
    date: `2025-${String(i + 2).padStart(2, "0")}-15`,
  }));
  const people = Array.from({ length: 25 }, (_, i) => ({
    id: ++nextId,
    name: `Person ${i + 1}`,
    roles: [roles[i % roles.length], roles[(i * 3 + 1) % roles.length]],
    blocks: i % 3 === 0 ? [{ from: "2025-07-01", to: "2025-07-14" }] : [],
  }));
  const tiers = [
    { name: "Epic", short: "E", note: "" },
    { name: "Story", short: "S", note: "" },
    { name: "Task", short: "T", note: "" },
  ];
  const note = "# Benchmark plan\n\nA generated plan.";
  const data = { nodes, milestones, people, tiers, respect_weekends: false, note };
  const snapshots = Array.from({ length: snapshotCount }, (_, i) => ({
    id: ++nextId,
    taken_at: 1735689600000 + i * 3600000,
    label: i % 2 === 0 ? `Snapshot ${i + 1}` : null,
    data: structuredClone(data),
  }));
  return {
    next_id: nextId,
    nodes,
    milestones,
    people,
    snapshots,
    tiers,
    respect_weekends: false,
    note,
    auto_snapshot_on_restore: true,
    schema_version: 1,
  };
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${median(values).toFixed(1)} ms (min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)})`;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Runs in the page: one reload of the workspace after a cheap action, timed
// from the action's reply to the lists applied, with the bytes of the nine
// replies.
async function timeReload(i) {
  let replyAt = 0;
  await window.vantrelWorkspace.runAndReload(async () => {
    await window.vantrelCall("set_plan_note", { note: `# Benchmark plan\n\nRound ${i % 2}.` });
    performance.clearResourceTimings();
    replyAt = performance.now();
  });
  const appliedAt = performance.now();
  await new Promise((r) => requestAnimationFrame(() => r()));
  const bytes = performance
    .getEntriesByType("resource")
    .filter((e) => e.name.includes("/ipc/"))
    .reduce((sum, e) => sum + e.encodedBodySize, 0);
  return { ms: appliedAt - replyAt, bytes };
}

// Runs in the page: one reload of the workspace after a rename of `node`
// (its host form), timed as timeReload times it.
async function timeRename({ node, i }) {
  let replyAt = 0;
  await window.vantrelWorkspace.runAndReload(async () => {
    await window.vantrelCall("update_node", {
      id: node.id,
      title: `${node.title} ${i % 2}`,
      roles: node.roles,
      guesstimateDays: node.guesstimate_days,
      note: node.note,
      placedAt: node.placed_at,
    });
    performance.clearResourceTimings();
    replyAt = performance.now();
  });
  const appliedAt = performance.now();
  await new Promise((r) => requestAnimationFrame(() => r()));
  const reads = performance.getEntriesByType("resource").filter((e) => e.name.includes("/ipc/"));
  const bytes = reads.reduce((sum, e) => sum + e.encodedBodySize, 0);
  // Until the last reply has arrived: the host and the transport.
  const answered = Math.max(...reads.map((e) => e.responseEnd)) - replyAt;
  return { ms: appliedAt - replyAt, bytes, answered };
}

// Runs in the page: the nine plain requests alone, fetched and parsed.
async function timeNine(reads) {
  const t0 = performance.now();
  await Promise.all(reads.map((name) => window.vantrelCall(name, {})));
  return performance.now() - t0;
}

async function measurePlan(browser, nodes, snapshotCount) {
  const plan = generatePlan(nodes, snapshotCount);
  const planText = JSON.stringify(plan, null, 2);
  console.log(
    `plan: ${nodes} nodes, ${snapshotCount} snapshots (full copies), plan file ${(planText.length / 1e6).toFixed(1)} MB`,
  );
  const server = await startServer({ planText });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    let full = false;
    let whole = false;
    const bytes = { shortcut: 0, full: 0, changes: 0, whole: 0 };
    await page.route("**/ipc/*", async (route) => {
      const request = route.request();
      const name = new URL(request.url()).pathname.replace("/ipc/", "");
      if ((full || whole) && RELOAD_READS.includes(name)) {
        const args = JSON.parse(request.postData() || "{}");
        if (full) delete args.since;
        delete args.delta;
        return route.continue({ postData: JSON.stringify(args) });
      }
      return route.continue();
    });
    await page.goto(server.url);
    await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 120_000 });
    await page.evaluate(exposeWorkspace);
    const times = { shortcut: [], full: [], nine: [], changes: [], whole: [] };
    const answered = { changes: [], whole: [] };
    const kb = (total) => `${(total / 1e3).toFixed(1)} kB`;
    const renamed = plan.nodes[Math.floor(plan.nodes.length / 2)];
    for (let i = 0; i < 2 * (RUNS + WARMUP); i += 1) {
      whole = i % 2 === 1;
      const way = whole ? "whole" : "changes";
      const { ms, bytes: replied, answered: inHand } = await page.evaluate(timeRename, { node: renamed, i });
      if (i >= 2 * WARMUP) {
        times[way].push(ms);
        answered[way].push(inHand);
        bytes[way] = replied;
      }
    }
    whole = false;
    for (const way of ["changes", "whole"]) {
      console.log(
        `  rename, node list ${way.padEnd(7)}: ${stats(times[way])}; replies ${kb(bytes[way])} a reload, ` +
          `all in hand after ${median(answered[way]).toFixed(1)} ms`,
      );
    }
    console.log(`  ratio whole / changes:          ${(median(times.whole) / median(times.changes)).toFixed(1)}x`);
    if (nodes >= RENAME_ONLY_FROM) return;
    for (let i = 0; i < 2 * (RUNS + WARMUP); i += 1) {
      full = i % 2 === 1;
      const way = full ? "full" : "shortcut";
      const { ms, bytes: replied } = await page.evaluate(timeReload, i);
      if (i >= 2 * WARMUP) {
        times[way].push(ms);
        bytes[way] = replied;
      }
    }
    full = false;
    for (let i = 0; i < RUNS + WARMUP; i += 1) {
      const ms = await page.evaluate(timeNine, RELOAD_READS);
      if (i >= WARMUP) times.nine.push(ms);
    }
    console.log(`  reload with the shortcut:  ${stats(times.shortcut)}; replies ${kb(bytes.shortcut)} a reload`);
    console.log(`  reload in full:            ${stats(times.full)}; replies ${kb(bytes.full)} a reload`);
    console.log(`  nine plain requests alone: ${stats(times.nine)}`);
    console.log(`  ratio full / shortcut:     ${(median(times.full) / median(times.shortcut)).toFixed(1)}x`);
  } finally {
    await context.close();
    await server.stop();
  }
}

async function main() {
  console.log(`medians of ${RUNS} runs each after ${WARMUP} warm-up runs, the two ways alternating`);
  const browser = await launchBrowser();
  try {
    for (const [nodes, snapshots] of PLANS) await measurePlan(browser, nodes, snapshots);
  } finally {
    await browser.close();
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
