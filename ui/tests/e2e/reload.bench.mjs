#!/usr/bin/env node
// Benchmark (figures, not pass/fail): how long the workspace takes from an
// action's reply to the nine reloaded lists being applied, with a large plan,
// in Chromium against the loopback harness.
//
//   VANTREL_DEVSERVER=../build-x/vantrel-devserver node tests/e2e/reload.bench.mjs [nodes] [snapshots]
//
// The plan (default 5,000 nodes and 20 snapshots, each snapshot a full copy)
// comes from a seeded generator and is written as the harness's plan file
// before it starts. Each run sends one cheap action (set_respect_weekends,
// alternating) through the workspace's own runAndReload and times:
//   reply → applied   the action's reply in hand until the nine lists are
//                     replaced and the DOM patched (what the user waits for);
//   reply → frame     the same, up to the next animation frame;
//   nine requests     the nine list calls alone, fetched and parsed, without
//                     the workspace (the reference: transport + host + JSON).
//
// The harness compresses a reply when the browser offers to accept that, and
// compressing 16 MB costs it seconds, which the application's own bridge
// never pays. So the print view is measured twice: as the browser asks, and
// through a small local proxy that drops Accept-Encoding (and presents the
// harness's own Host and Origin), which is closer to the application.

import { request as httpRequest, createServer } from "node:http";
import { pathToFileURL } from "node:url";
import { launchBrowser, startServer } from "./run.mjs";

const NODES = Number(process.argv[2] ?? 5000);
const SNAPSHOTS = Number(process.argv[3] ?? 20);
const RUNS = 10;
const WARMUP = 2;

/** A proxy in front of the harness that asks it for uncompressed replies. */
async function identityProxy(origin) {
  const target = new URL(origin);
  const proxy = createServer((req, res) => {
    const headers = { ...req.headers, host: target.host };
    delete headers["accept-encoding"];
    if (headers.origin) headers.origin = origin.replace(/\/$/, "");
    if (headers.referer) delete headers.referer;
    const upstream = httpRequest(
      { host: target.hostname, port: target.port, path: req.url, method: req.method, headers },
      (up) => {
        res.writeHead(up.statusCode ?? 502, up.headers);
        up.pipe(res);
      },
    );
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
  });
  await new Promise((r) => proxy.listen(0, "127.0.0.1", r));
  return { port: proxy.address().port, close: () => new Promise((r) => proxy.close(r)) };
}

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

/** A plan of `count` nodes about four levels deep, with roles, sizes, dates and notes. */
export function generatePlan(count, snapshotCount, seed = 42) {
  const rand = mulberry32(seed);
  const roles = ["fe", "be", "ux", "qa", "ops", "pm", "data", "sec"];
  const nodes = [];
  const childCount = new Map();
  const depth = new Map();
  let nextId = 0;
  for (let i = 0; i < count; i += 1) {
    const id = ++nextId;
    let parent = null;
    if (nodes.length > 20 && rand() < 0.97) {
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
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return `median ${at(0.5).toFixed(1)} ms, mean ${mean.toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}`;
}

// Runs in the page: finds the workspace's exposed runAndReload through the
// mounted component tree and times RUNS actions.
async function measureInPage({ runs, warmup }) {
  const token = new URLSearchParams(location.hash.slice(1)).get("token");
  const call = async (name, args = {}) => {
    const r = await fetch("/ipc/" + name, {
      method: "POST",
      headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    return JSON.parse(await r.text());
  };
  const findExposed = (vnode) => {
    if (!vnode) return null;
    const c = vnode.component;
    if (c) {
      if (c.exposed && typeof c.exposed.runAndReload === "function") return c.exposed;
      return findExposed(c.subTree);
    }
    if (Array.isArray(vnode.children)) {
      for (const child of vnode.children) {
        const found = typeof child === "object" ? findExposed(child) : null;
        if (found) return found;
      }
    }
    return null;
  };
  const workspace = findExposed(document.getElementById("app")._vnode);
  if (!workspace) throw new Error("workspace not found");
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const applied = [];
  const framed = [];
  const nine = [];
  let payload = 0;
  for (let i = 0; i < runs + warmup; i += 1) {
    let replyAt = 0;
    await workspace.runAndReload(async () => {
      await call("set_respect_weekends", { value: i % 2 === 0 });
      replyAt = performance.now();
    });
    const appliedAt = performance.now();
    await frame();
    const framedAt = performance.now();
    const t0 = performance.now();
    const texts = await Promise.all(
      [
        "list_nodes",
        "list_milestones",
        "list_people",
        "list_snapshots",
        "list_tiers",
        "get_respect_weekends",
        "get_plan_note",
        "get_auto_snapshot_on_restore",
        "get_print_settings",
      ].map(async (name) => {
        const r = await fetch("/ipc/" + name, {
          method: "POST",
          headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
          body: "{}",
        });
        const text = await r.text();
        JSON.parse(text);
        return text.length;
      }),
    );
    const t1 = performance.now();
    if (i >= warmup) {
      applied.push(appliedAt - replyAt);
      framed.push(framedAt - replyAt);
      nine.push(t1 - t0);
    }
    payload = texts.reduce((a, b) => a + b, 0);
  }
  return { applied, framed, nine, payload };
}

async function main() {
  const plan = generatePlan(NODES, SNAPSHOTS);
  const planText = JSON.stringify(plan, null, 2);
  console.log(
    `plan: ${NODES} nodes, ${SNAPSHOTS} snapshots (full copies), plan file ${(planText.length / 1e6).toFixed(1)} MB`,
  );
  const server = await startServer({ planText });
  const proxy = await identityProxy(server.origin);
  const browser = await launchBrowser();
  try {
    for (const [view, identity] of [
      ["print", false],
      ["print", true],
      ["tree", true],
    ]) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const page = await context.newPage();
      const url = identity ? `http://127.0.0.1:${proxy.port}/#token=${server.token}` : server.url;
      await page.goto(url);
      await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 60_000 });
      await page.click(`[data-view="${view}"]`);
      const r = await page.evaluate(measureInPage, { runs: RUNS, warmup: WARMUP });
      const encoding = identity ? "uncompressed replies" : "replies compressed by the harness";
      console.log(
        `view "${view}", ${encoding} (${RUNS} runs after ${WARMUP} warm-up; payload ${(r.payload / 1e6).toFixed(1)} MB):`,
      );
      console.log(`  reply → lists applied (state + DOM patch): ${stats(r.applied)}`);
      console.log(`  reply → next animation frame:             ${stats(r.framed)}`);
      console.log(`  reference, the nine requests alone:        ${stats(r.nine)}`);
      console.log(`  ratio applied / nine requests:             ${(median(r.applied) / median(r.nine)).toFixed(2)}`);
      await context.close();
    }
  } finally {
    await browser.close();
    await proxy.close();
    await server.stop();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) await main();
