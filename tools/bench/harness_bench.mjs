// The loopback harness under load (figures, not a test), for each
// vantrel-devserver given, side by side:
//   - the time of one call on a fresh connection and the median of the calls
//     that follow on the same, reused connection (as a browser sends them);
//   - the server's memory before and after ten concurrent calls without a
//     token, each with a 100 MB body (refused; the body must not be kept).
//
//   node tools/bench/harness_bench.mjs <vantrel-devserver> [<another vantrel-devserver> ...]
//
// Give an older build first to compare: ratios are printed against it.
import { spawn } from "node:child_process";
import http from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";

const servers = process.argv.slice(2);
if (servers.length === 0) {
  console.error("usage: harness_bench.mjs <vantrel-devserver> [<vantrel-devserver> ...]");
  process.exit(2);
}
const CALLS = 200;
const FLOOD = { requests: 10, bytes: 100 * 1024 * 1024 };

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function start(binary) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "vantrel-harness-bench-"));
  const child = spawn(binary, ["--data-dir", path.join(dir, "data")], { stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve(out.split("\n")[0]);
    });
    child.on("exit", (code) => reject(new Error(`${binary} ended with status ${code}`)));
  });
  const match = line.match(/^listening on http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+)$/);
  if (!match) throw new Error(`unexpected announcement: ${line}`);
  return { child, dir, port: Number(match[1]), token: match[2] };
}

async function stop(server) {
  const ended = new Promise((resolve) => server.child.on("exit", resolve));
  server.child.kill("SIGTERM");
  await ended;
  await rm(server.dir, { recursive: true, force: true });
}

function post(server, agent, pathname, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: "127.0.0.1",
        port: server.port,
        method: "POST",
        path: pathname,
        agent,
        headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body), ...headers },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

async function memoryKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return { rss: field("VmRSS"), peak: field("VmHWM") };
}

async function measure(binary) {
  const server = await start(binary);
  try {
    // Calls on one kept-alive connection, one after the other.
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const times = [];
    for (let i = 0; i < CALLS; ++i) {
      const t0 = performance.now();
      const status = await post(server, agent, "/ipc/get_plan_note", "{}", { "X-Vantrel-Token": server.token });
      times.push(performance.now() - t0);
      if (status !== 200) throw new Error(`get_plan_note answered ${status}`);
    }
    agent.destroy();

    const before = await memoryKiB(server.child.pid);
    const body = Buffer.alloc(FLOOD.bytes, 0x78);
    const statuses = await Promise.all(
      Array.from({ length: FLOOD.requests }, () => post(server, undefined, "/ipc/import_plan", body).catch(() => "reset")),
    );
    const after = await memoryKiB(server.child.pid);
    return { binary, first: times[0], reused: median(times.slice(1)), statuses, before, after };
  } finally {
    await stop(server);
  }
}

console.log(`${CALLS} calls of get_plan_note on one connection; then ${FLOOD.requests} concurrent tokenless calls of ${FLOOD.bytes / 2 ** 20} MiB`);
const results = [];
for (const binary of servers) results.push(await measure(binary));
const mb = (kib) => (kib / 1024).toFixed(1).padStart(7);
for (const r of results) {
  console.log(`\n${r.binary}`);
  console.log(`  first call on a connection        ${r.first.toFixed(3).padStart(8)} ms`);
  console.log(`  median call on a reused one       ${r.reused.toFixed(3).padStart(8)} ms`);
  console.log(`  tokenless flood answered          ${[...new Set(r.statuses)].join(", ")}`);
  console.log(`  resident before / after / peak ${mb(r.before.rss)} /${mb(r.after.rss)} /${mb(r.after.peak)} MB`);
}
if (results.length > 1) {
  const [base, ...rest] = results;
  for (const r of rest) {
    console.log(`\n${r.binary} against ${base.binary}:`);
    console.log(`  reused-connection call: ${(base.reused / r.reused).toFixed(1)}x faster`);
    console.log(`  peak memory after the flood: ${(base.after.peak / r.after.peak).toFixed(1)}x smaller`);
  }
}
