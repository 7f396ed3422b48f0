// The browser level: the built interface against the real command layer
// through the loopback harness, in Debian's Chromium. Each test file gets its
// own harness over a fresh temporary data directory; each case a fresh
// browser context.
//
// Environment: VANTREL_DEVSERVER (the harness; a relative path is taken from
// the working directory, like VANTREL_UI_DIR; default build/vantrel-devserver
// of the checkout), VANTREL_UI_DIR (the built interface, default ui/dist),
// CHROMIUM (default /usr/bin/chromium), VANTREL_E2E_SLOWDOWN (when set, a
// factor by which every case's page runs its scripts and layout slower, as
// on a busy machine, for shaking out cases that lean on timing).

import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { BROWSER_CASE_TIMEOUT_MS, loaded, untilAborted } from "./lib.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "..", "..");
export const devserver = process.env.VANTREL_DEVSERVER
  ? resolve(process.env.VANTREL_DEVSERVER)
  : resolve(uiDir, "../build/vantrel-devserver");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
export const distDir = process.env.VANTREL_UI_DIR ? resolve(process.env.VANTREL_UI_DIR) : join(uiDir, "dist");
const slowdown = Number(process.env.VANTREL_E2E_SLOWDOWN ?? 1);
if (!(slowdown >= 1))
  throw new Error(`VANTREL_E2E_SLOWDOWN must be a factor of 1 or more, not ${process.env.VANTREL_E2E_SLOWDOWN}`);
const ANNOUNCE = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9A-Za-z]+)$/;

// Harnesses still running; ended when this process exits, however it does.
const running = new Set();
process.once("exit", () => {
  for (const child of running) child.kill("SIGTERM");
});

/**
 * Starts the harness over a fresh data directory and waits for its announce
 * line. With `planText`, the directory starts with that plan file; `binary`
 * and `ui` name another harness and interface than the environment's.
 */
export async function startServer({ planText, binary = devserver, ui = distDir } = {}) {
  const root = await mkdtemp(join(tmpdir(), "vantrel-e2e-"));
  const dataDir = join(root, "data");
  if (planText !== undefined) {
    await mkdir(dataDir, { recursive: true });
    await writeFile(join(dataDir, "plan.json"), planText);
  }
  const child = spawn(binary, ["--data-dir", dataDir, "--ui", ui, "--test-dialogs"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  running.add(child);
  child.once("exit", () => running.delete(child));
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const announce = await new Promise((resolveLine, reject) => {
    const timer = setTimeout(() => reject(new Error(`no announce line within 10 s; stderr: ${stderr}`)), 10_000);
    child.once("error", (e) => {
      clearTimeout(timer);
      reject(new Error(`could not start ${binary}: ${e.message}`));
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

/** Debian's Chromium, headless; without its sandbox only when running as root. */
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

// The browser and the harness this file's cases share, started with the first case.
let shared;

/**
 * The level lib.mjs's `test` runs browser cases at: `fn` receives
 * {page, server, open, startServer}; `server` is the harness of this test
 * file (url, dataDir, ipc(), dialogAnswers()); `open()` loads the interface
 * and waits for its first load to finish; `startServer()` starts another
 * harness over a fresh data directory (the case stops it). Options:
 * {viewport: {width, height}}. Uncaught errors in the page fail the case.
 */
export const browserLevel = {
  timeoutMs: BROWSER_CASE_TIMEOUT_MS,
  async run(fn, options, t, shoot) {
    shared ??= Promise.all([launchBrowser(), startServer()]);
    const [browser, server] = await shared;
    const context = await browser.newContext({ viewport: options.viewport ?? { width: 1400, height: 900 } });
    try {
      const page = await context.newPage();
      if (slowdown > 1) {
        const devtools = await context.newCDPSession(page);
        await devtools.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
      }
      const pageErrors = [];
      page.on("pageerror", (e) => pageErrors.push(e.message));
      const open = async () => {
        await page.goto(server.url);
        await loaded(page);
      };
      try {
        await untilAborted(fn({ page, server, open, startServer }), t.signal);
        if (pageErrors.length) throw new Error(`uncaught errors in the page: ${pageErrors.join("; ")}`);
      } catch (error) {
        shoot(await page.screenshot({ fullPage: true, timeout: 5000 }).catch(() => undefined));
        throw error;
      }
    } finally {
      await context.close();
    }
  },
  async close() {
    if (!shared) return;
    const started = await shared.catch(() => null);
    shared = undefined;
    if (!started) return;
    const [browser, server] = started;
    await server.stop();
    await browser.close();
  },
};
