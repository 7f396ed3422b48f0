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

export { assert };
