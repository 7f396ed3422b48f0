// The one library of the end-to-end tests, for both levels: the browser tests
// (*.e2e.mjs: the built interface in Chromium through the loopback harness)
// and the real program driven by WebDriver (tests/app/webdriver/*.test.mjs).
// Both run under node:test through run.mjs.
//
// `test` registers a case with node:test, bounded in time, and keeps a
// screenshot of a failing case in ui/test-results/. What a case receives
// depends on the level the file runs at: a browser case gets
// {page, server, open, startServer} (browser.mjs); a WebDriver file selects
// its level by importing tests/app/webdriver/session.mjs, and its cases get
// node:test's context. The page helpers below take either a Playwright page
// or a WebDriver session.

import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { basename, dirname, join, resolve } from "node:path";
import { after, test as nodeTest } from "node:test";
import { fileURLToPath } from "node:url";

export { assert };

const here = dirname(fileURLToPath(import.meta.url));
/** Where a failing case leaves its screenshot. */
export const resultsDir = resolve(here, "..", "..", "test-results");

/** How long a browser case may take unless it says otherwise. */
export const BROWSER_CASE_TIMEOUT_MS = 30_000;

/**
 * What a level gives the cases of a file: `timeoutMs`, the bound of a case
 * that names none; `run(fn, options, t, shoot)` runs a case with its fixtures and
 * keeps a screenshot through `shoot(png)` when it fails; `close()` ends what
 * the file's cases shared.
 */
let level;
let closing = false;

/** Selects the level of the file being loaded (before its first `test`). */
export function useLevel(chosen) {
  level = chosen;
}

async function currentLevel() {
  if (!level) level = (await import("./browser.mjs")).browserLevel;
  return level;
}

// "tree.e2e.mjs" → "tree", "tree.test.mjs" → "app-tree".
function fileLabel() {
  const file = basename(process.argv[1] ?? "test");
  const match = /^(.*)\.(e2e|test)\.mjs$/.exec(file);
  if (!match) return file;
  return match[2] === "test" ? `app-${match[1]}` : match[1];
}

function slug(text) {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "")
    .slice(0, 80);
}

async function keepScreenshot(name, png) {
  const shot = join(resultsDir, `${fileLabel()}--${slug(name)}.png`);
  await mkdir(resultsDir, { recursive: true });
  await writeFile(join(resultsDir, ".gitignore"), "*\n");
  await writeFile(shot, png);
  console.log(`screenshot: ${shot}`);
}

/**
 * Registers a case: `test(name, fn)`, `test(name, fn, options)` or
 * `test(name, options, fn)`. Options: {timeout} in ms, and for a browser
 * case {viewport: {width, height}}.
 */
export function test(name, second, third) {
  const [fn, options = {}] = typeof second === "function" ? [second, third] : [third, second];
  if (!closing) {
    closing = true;
    after(async () => (await currentLevel()).close());
  }
  const { timeout, ...rest } = options;
  // node:test takes the bound when the case is registered: a WebDriver file
  // has chosen its level by then (session.mjs); the browser level, the
  // default, loads with the first case.
  const bound = timeout ?? level?.timeoutMs ?? BROWSER_CASE_TIMEOUT_MS;
  nodeTest(name, { timeout: bound }, async (t) => {
    const chosen = await currentLevel();
    let shot;
    const shoot = (png) => (shot = png);
    await chosen.run(fn, rest, t, shoot).catch(async (error) => {
      if (shot) await keepScreenshot(name, shot).catch(() => {});
      throw error;
    });
  });
}

/** `promise`, or a rejection once `signal` aborts (node:test aborts a case that ran out of time). */
export function untilAborted(promise, signal) {
  let onAbort;
  const aborted = new Promise((_, reject) => {
    onAbort = () => reject(signal.reason ?? new Error("aborted"));
    if (signal.aborted) onAbort();
    else signal.addEventListener("abort", onAbort, { once: true });
  });
  return Promise.race([promise, aborted]).finally(() => signal.removeEventListener("abort", onAbort));
}

/** Retries `check` (which throws while unmet) until it passes or time runs out. */
export async function eventually(check, { timeout = 5000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > deadline) throw e;
      await new Promise((r) => setTimeout(r, interval));
    }
  }
}

// A Playwright page has locators; a WebDriver session finds elements.
const isWebDriver = (page) => typeof page.findElements === "function";

/** The texts of all elements matching `selector` (Playwright: textContent; WebDriver: getText). */
async function rawTexts(page, selector) {
  if (!isWebDriver(page)) return page.locator(selector).allTextContents();
  // A plain {css} locator: selenium-webdriver's own By stays in its package.
  const elements = await page.findElements({ css: selector });
  return Promise.all(elements.map((element) => element.getText()));
}

/** The workspace once its first load has finished. */
export const LOADED = '.workspace[aria-busy="false"]';

/** Waits until the interface in the page has finished its first load. */
export async function loaded(page, { timeout = 10_000 } = {}) {
  if (!isWebDriver(page)) return page.locator(LOADED).waitFor({ timeout });
  await eventually(
    async () => assert.ok((await page.findElements({ css: LOADED })).length > 0, "the first load did not finish"),
    { timeout, interval: 100 },
  );
}

/** The trimmed texts of all elements matching `selector`. */
export async function textsOf(page, selector) {
  return (await rawTexts(page, selector)).map((t) => t.trim());
}

/** Waits until the first element's trimmed text equals `expected`. */
export async function expectText(page, selector, expected, options) {
  await eventually(async () => {
    let text;
    if (isWebDriver(page)) text = await (await page.findElements({ css: selector }))[0]?.getText();
    else text = await page.locator(selector).first().textContent({ timeout: 1000 });
    assert.equal(text?.trim(), expected);
  }, options);
}

/** The nine reads the workspace reloads. */
export const RELOAD_READS = [
  "list_nodes",
  "list_milestones",
  "list_people",
  "list_snapshot_summaries",
  "list_tiers",
  "get_respect_weekends",
  "get_plan_note",
  "get_auto_snapshot_on_restore",
  "get_print_settings",
];

/**
 * Makes a node through `ipc(cmd, args)` (a harness's or a WebDriver session's
 * call, resolving with the reply), then sets `fields` on it when there are any.
 */
export async function makeNode(ipc, parentId, title, fields = {}) {
  const node = await ipc("create_node", { parentId, title });
  if (Object.keys(fields).length === 0) return node;
  return ipc("update_node", {
    id: node.id,
    title,
    roles: [],
    guesstimateDays: null,
    note: null,
    placedAt: null,
    ...fields,
  });
}

/** The fields `keys` of a record (undefined for a missing record). */
export const pick = (record, keys) => Object.fromEntries(keys.map((k) => [k, record?.[k]]));

/**
 * Waits until `read()` gives a record whose fields equal `expected`; `what`
 * names the step when it never does.
 */
export async function expectRecord(read, expected, { what, timeout = 5000, interval = 50 } = {}) {
  let last;
  try {
    await eventually(
      async () => {
        last = await read();
        assert.deepEqual(pick(last, Object.keys(expected)), expected);
      },
      { timeout, interval },
    );
  } catch {
    assert.deepEqual(pick(last, Object.keys(expected)), expected, what);
  }
}

/**
 * Runs in the page (pass it to page.evaluate): from then on
 * `window.vantrelReplies.last` is the moment the newest harness reply's text
 * was read (a benchmark's split between the host's answer and the page's own
 * work), until `window.vantrelReplies.stop()` puts the page's fetch back.
 */
export function watchReplies() {
  const realFetch = window.fetch;
  const replies = { last: 0, stop: () => (window.fetch = realFetch) };
  window.fetch = async (...args) => {
    const response = await realFetch(...args);
    const text = response.text.bind(response);
    response.text = async () => {
      const body = await text();
      replies.last = performance.now();
      return body;
    };
    return response;
  };
  window.vantrelReplies = replies;
}

/**
 * Runs in the page (pass it to page.evaluate): finds the mounted workspace's
 * exposed functions (runAndReload) through the component tree and keeps them
 * as `window.vantrelWorkspace`, with `window.vantrelCall(name, args)`, a
 * direct harness call that resolves with the parsed reply.
 */
export function exposeWorkspace() {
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
  const token = new URLSearchParams(location.hash.slice(1)).get("token");
  window.vantrelWorkspace = workspace;
  window.vantrelCall = async (name, args = {}) => {
    const r = await fetch("/ipc/" + name, {
      method: "POST",
      headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await r.text();
    if (r.status !== 200) throw new Error(`${name} → ${r.status} ${text}`);
    return JSON.parse(text);
  };
}

/**
 * Follows the page's host calls; `idle()` waits until none has been under way
 * for `quietMs`, so that every reload an action set off has landed.
 */
export function followCalls(page, quietMs = 150) {
  let pending = 0;
  let lastChange = Date.now();
  const isCall = (request) => new URL(request.url()).pathname.startsWith("/ipc/");
  const count = (step) => (r) => {
    if (!isCall(r)) return;
    pending += step;
    lastChange = Date.now();
  };
  page.on("request", count(1));
  const done = count(-1);
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return {
    idle: () =>
      eventually(
        () => {
          if (pending > 0 || Date.now() - lastChange < quietMs) throw new Error(`${pending} host calls under way`);
        },
        { timeout: 10_000, interval: 25 },
      ),
  };
}
