#!/usr/bin/env node
// Browser end-to-end runner: the built interface (ui/dist) against the real
// command layer through the loopback harness, in Debian's Chromium.
//
//   node tests/e2e/run.mjs [file-name-filter...]
//
// Environment: VANTREL_DEVSERVER (default ../build/vantrel-devserver, from
// ui/), VANTREL_UI_DIR (the built interface, default ui/dist), CHROMIUM
// (default /usr/bin/chromium). Builds nothing. Each test file
// gets its own harness over a fresh temporary data directory; each case a
// fresh browser context. A failing case leaves a screenshot in
// ui/test-results/.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { registered } from "./lib.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "..", "..");
const devserver = resolve(uiDir, process.env.VANTREL_DEVSERVER ?? "../build/vantrel-devserver");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const distDir = process.env.VANTREL_UI_DIR ? resolve(process.env.VANTREL_UI_DIR) : join(uiDir, "dist");
const resultsDir = join(uiDir, "test-results");
const CASE_TIMEOUT_MS = 30_000;
const ANNOUNCE = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9A-Za-z]+)$/;

/**
 * Starts the harness over a fresh data directory and waits for its announce
 * line. With `planText`, the directory starts with that plan file.
 */
export async function startServer({ planText } = {}) {
  const root = await mkdtemp(join(tmpdir(), "vantrel-e2e-"));
  const dataDir = join(root, "data");
  if (planText !== undefined) {
    await mkdir(dataDir, { recursive: true });
    await writeFile(join(dataDir, "plan.json"), planText);
  }
  const child = spawn(devserver, ["--data-dir", dataDir, "--ui", distDir, "--test-dialogs"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const announce = await new Promise((resolveLine, reject) => {
    const timer = setTimeout(() => reject(new Error(`no announce line within 10 s; stderr: ${stderr}`)), 10_000);
    child.once("error", (e) => {
      clearTimeout(timer);
      reject(new Error(`could not start ${devserver}: ${e.message}`));
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`harness exited with status ${code} before announcing; stderr: ${stderr}`));
    });
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveLine(line);
    });
  });
  const match = ANNOUNCE.exec(announce);
  if (!match) throw new Error(`unexpected announce line: ${JSON.stringify(announce)}`);
  const [, origin, , token] = match;
  const post = async (path, body) => {
    const response = await fetch(origin + path.replace(/^\//, ""), {
      method: "POST",
      headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const text = await response.text();
    if (response.status !== 200) throw new Error(`${path} → ${response.status} ${text}`);
    return JSON.parse(text);
  };
  return {
    url: announce.slice("listening on ".length),
    origin,
    token,
    dataDir,
    /** Calls a host command directly, as the interface would. */
    ipc: (cmd, args = {}) => post(`/ipc/${cmd}`, args),
    /** Queues what the next file dialogs answer (paths or nulls). */
    dialogAnswers: (answers) => post("/test/dialog-answers", answers),
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      await rm(root, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  const root = typeof process.getuid === "function" && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: !root,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

function slug(text) {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "")
    .slice(0, 80);
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms))),
  ]).finally(() => clearTimeout(timer));
}

async function runSpecFile(browser, file) {
  registered.length = 0;
  await import(pathToFileURL(file).href);
  const cases = registered.splice(0);
  const name = file
    .split("/")
    .pop()
    .replace(/\.e2e\.mjs$/, "");
  const server = await startServer();
  let failed = 0;
  try {
    for (const c of cases) {
      const context = await browser.newContext({ viewport: c.options.viewport ?? { width: 1400, height: 900 } });
      const page = await context.newPage();
      const pageErrors = [];
      page.on("pageerror", (e) => pageErrors.push(e.message));
      const open = async () => {
        await page.goto(server.url);
        await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 10_000 });
      };
      const started = Date.now();
      try {
        await withTimeout(c.fn({ page, server, open, startServer }), CASE_TIMEOUT_MS, c.name);
        if (pageErrors.length) throw new Error(`uncaught errors in the page: ${pageErrors.join("; ")}`);
        console.log(`  ok   ${name} › ${c.name} (${Date.now() - started} ms)`);
      } catch (e) {
        failed += 1;
        const shot = join(resultsDir, `${name}--${slug(c.name)}.png`);
        await mkdir(resultsDir, { recursive: true });
        await writeFile(join(resultsDir, ".gitignore"), "*\n");
        await page.screenshot({ path: shot, fullPage: true }).catch(() => {});
        console.log(
          `  FAIL ${name} › ${c.name}\n       ${String(e?.stack ?? e)
            .split("\n")
            .join("\n       ")}`,
        );
        console.log(`       screenshot: ${shot}`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await server.stop();
  }
  return { total: cases.length, failed };
}

async function main() {
  if (!existsSync(join(distDir, "index.html"))) {
    console.error(`no built interface in ${distDir}: run \`npx vite build\` first`);
    process.exit(2);
  }
  if (!existsSync(devserver)) {
    console.error(`no harness at ${devserver}: set VANTREL_DEVSERVER`);
    process.exit(2);
  }
  const filters = process.argv.slice(2);
  const files = (await readdir(here))
    .filter((f) => f.endsWith(".e2e.mjs"))
    .filter((f) => filters.length === 0 || filters.some((x) => f.includes(x)))
    .sort()
    .map((f) => join(here, f));
  const browser = await launchBrowser();
  let total = 0;
  let failed = 0;
  try {
    for (const file of files) {
      const result = await runSpecFile(browser, file);
      total += result.total;
      failed += result.failed;
    }
  } finally {
    await browser.close();
  }
  console.log(`${total - failed} passed, ${failed} failed`);
  process.exit(failed === 0 && total > 0 ? 0 : 1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  await main();
}
