// For the benchmarks: a page of the interface over a harness that starts with
// a given plan, open until `body` is done.

import { startServer } from "./run.mjs";

/** Runs `body(page)` on the interface over `planText`, once its first load is over. */
export async function withPlanPage(browser, planText, body) {
  const server = await startServer({ planText });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    try {
      const page = await context.newPage();
      await page.goto(server.url);
      await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 60_000 });
      return await body(page);
    } finally {
      await context.close();
    }
  } finally {
    await server.stop();
  }
}
