// What a browser test file uses: `test` to register a case, and small helpers
// for waiting on the page. The runner (run.mjs) gives each case a fresh
// browser page and the file's running harness.

import assert from "node:assert/strict";

/** Cases registered by the test file being loaded; the runner takes them. */
export const registered = [];

/**
 * Registers a case. `fn` receives {page, server, open, startServer}: `server` is the
 * harness of this test file (url, dataDir, ipc(), dialogAnswers()); `open()`
 * loads the interface and waits for its first load to finish; `startServer()`
 * starts another harness over a fresh data directory (the case stops it).
 * Options: {viewport: {width, height}}.
 */
export function test(name, fn, options = {}) {
  registered.push({ name, fn, options });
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

/** Waits until the element's trimmed text equals `expected`. */
export async function expectText(page, selector, expected, options) {
  await eventually(async () => {
    const text = await page.locator(selector).first().textContent({ timeout: 1000 });
    assert.equal(text?.trim(), expected);
  }, options);
}

/** The trimmed texts of all elements matching `selector`. */
export async function textsOf(page, selector) {
  return (await page.locator(selector).allTextContents()).map((t) => t.trim());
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

/** The nine reads the workspace reloads. */
export const RELOAD_READS = [
  "list_nodes",
  "list_milestones",
  "list_people",
  "list_snapshots",
  "list_tiers",
  "get_respect_weekends",
  "get_plan_note",
  "get_auto_snapshot_on_restore",
  "get_print_settings",
];

export { assert };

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
