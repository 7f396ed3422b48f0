#!/usr/bin/env node
// The end-to-end runner, for both levels, on node:test:
//
//   node tests/e2e/run.mjs [file-name-filter...]        the browser tests (*.e2e.mjs here)
//   node tests/e2e/run.mjs --app [file-name-filter...]  the real program through WebDriver
//                                                       (tests/app/webdriver/*.test.mjs; run.sh
//                                                       calls it under Xvfb)
//
// Each test file runs in a process of its own, one file at a time
// (VANTREL_E2E_JOBS files at once), bounded in time as a whole and case by
// case (lib.mjs). Fails when a case fails, when a file cannot load or runs no
// case, and when nothing ran at all. A failing case leaves a screenshot in
// ui/test-results/. Builds nothing; browser.mjs and tests/app/webdriver/session.mjs
// say what each level reads from the environment.

import { existsSync } from "node:fs";
import { readdir } from "node:fs/promises";
import { dirname, join, relative, resolve } from "node:path";
import { run } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

export { launchBrowser, startServer } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const LEVELS = {
  browser: {
    dir: here,
    suffix: ".e2e.mjs",
    fileTimeoutMs: 300_000,
    async check() {
      const { devserver, distDir } = await import("./browser.mjs");
      if (!existsSync(join(distDir, "index.html")))
        return `no built interface in ${distDir}: run \`npx vite build\` first`;
      if (!existsSync(devserver)) return `no harness at ${devserver}: set VANTREL_DEVSERVER`;
      return null;
    },
  },
  app: {
    dir: resolve(here, "..", "..", "..", "tests", "app", "webdriver"),
    suffix: ".test.mjs",
    fileTimeoutMs: 540_000,
    async check() {
      return process.env.VANTREL_AUTOMATION ? null : "VANTREL_AUTOMATION must name the vantrel-automation executable";
    },
  },
};

const indent = (text, by = "       ") =>
  String(text)
    .split("\n")
    .map((line) => by + line)
    .join("\n");

// What a failure says: the thrown error where node:test wraps one.
function describeFailure(error) {
  const cause = error?.failureType === "testCodeFailure" || error?.failureType === "hookFailed" ? error.cause : null;
  const shown = cause ?? error;
  return shown?.stack ?? shown?.message ?? String(shown);
}

/** Runs the files of a level; resolves with {total, failed}. */
export async function runLevel(levelName, filters = []) {
  const level = LEVELS[levelName];
  const problem = await level.check();
  if (problem) {
    console.error(problem);
    return { total: 0, failed: 0, problem };
  }
  const files = (await readdir(level.dir))
    .filter((f) => f.endsWith(level.suffix))
    .filter((f) => filters.length === 0 || filters.some((x) => f.includes(x)))
    .sort()
    .map((f) => join(level.dir, f));
  const label = (file) => relative(level.dir, file).slice(0, -level.suffix.length);
  const concurrency = Number(process.env.VANTREL_E2E_JOBS ?? 1);
  const ranCases = new Map(files.map((f) => [f, 0]));
  let total = 0;
  let passed = 0;
  let failed = 0;
  // One run per file, so that each case is told with the file it came from
  // (node:test names the file where `test` was called: lib.mjs).
  const runFile = async (file) => {
    const stream = run({ files: [file], timeout: level.fileTimeoutMs });
    const name = label(file);
    stream.on("test:stdout", (d) => process.stdout.write(indent(d.message.trimEnd()) + "\n"));
    stream.on("test:stderr", (d) => process.stdout.write(indent(d.message.trimEnd()) + "\n"));
    stream.on("test:pass", (d) => {
      if (d.nesting !== 0) return;
      // A file that registers no case passes under its own name.
      if (d.name === file) return;
      total += 1;
      passed += 1;
      ranCases.set(file, ranCases.get(file) + 1);
      console.log(`  ok   ${name} › ${d.name} (${Math.round(d.details.duration_ms)} ms)`);
    });
    stream.on("test:fail", (d) => {
      if (d.nesting !== 0) return;
      failed += 1;
      if (d.name === file) {
        console.log(`  FAIL ${name}\n${indent(describeFailure(d.details.error))}`);
        return;
      }
      total += 1;
      ranCases.set(file, ranCases.get(file) + 1);
      console.log(`  FAIL ${name} › ${d.name}\n${indent(describeFailure(d.details.error))}`);
    });
    // Drain the stream; the events above do the reporting.
    await new Promise((resolveRun, reject) => {
      stream.on("end", resolveRun);
      stream.on("error", reject);
      stream.resume();
    });
  };
  const started = Date.now();
  const queue = [...files];
  const worker = async () => {
    while (queue.length > 0) await runFile(queue.shift());
  };
  await Promise.all(Array.from({ length: Math.max(1, concurrency) }, worker));
  for (const [file, count] of ranCases) {
    if (count > 0) continue;
    failed += 1;
    console.log(`  FAIL ${label(file)}: ran no case`);
  }
  console.log(
    `${levelName}: ${passed} passed, ${failed} failed, ` +
      `${files.length} files in ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
  return { total, failed };
}

async function main() {
  const args = process.argv.slice(2);
  const levelName = args[0] === "--app" ? "app" : "browser";
  const filters = args.filter((a) => a !== "--app");
  const { total, failed, problem } = await runLevel(levelName, filters);
  if (problem) process.exit(2);
  if (total === 0) console.log("no case ran");
  process.exitCode = failed === 0 && total > 0 ? 0 : 1;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  await main();
}
