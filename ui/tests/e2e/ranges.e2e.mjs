// Ranges in a real browser against the real command layer: a range typed into
// the detail panel reaches the plan file and makes the row and the total say
// how sure they are, a refused range keeps what was typed and says why, Ctrl+Z
// takes the range back, and the print view's "+ ranges" is kept with the
// print settings.

import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { assert, eventually, expectText, test } from "./lib.mjs";

async function clear(server) {
  for (const n of await server.ipc("list_nodes")) {
    if (n.parent_id === null) await server.ipc("delete_node", { id: n.id });
  }
}

/** Build with a 4-day Sign-up form and an exact 2-day Confirmation mail. */
async function seed(server) {
  const build = await server.ipc("create_node", { parentId: null, title: "Build" });
  const made = {};
  for (const [title, days] of [
    ["Sign-up form", 4],
    ["Confirmation mail", 2],
  ]) {
    const node = await server.ipc("create_node", { parentId: build.id, title });
    const args = { id: node.id, title, roles: [], guesstimateDays: days, note: null, placedAt: null };
    made[title] = await server.ipc("update_node", args);
  }
  return { build, form: made["Sign-up form"] };
}

const planFile = async (server) => JSON.parse(await readFile(join(server.dataDir, "plan.json"), "utf8"));
const panel = ".node-detail-panel";

test("a range typed in the detail panel shows on the row and the total, a refusal keeps the typing, Ctrl+Z takes it back", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  const { build, form } = await seed(server);
  const sent = [];
  page.on("request", (r) => r.url().endsWith("/ipc/set_node_range") && sent.push(JSON.parse(r.postData())));
  await open();
  await expectText(page, ".tree-total strong", "Σ 6d");

  await page.locator(`.tree-row[data-node-id="${form.id}"] .title`).click();
  const low = page.locator(`${panel} .range-low`);
  const high = page.locator(`${panel} .range-high`);
  await low.fill("3");
  await low.press("Tab");
  assert.equal(await high.evaluate((e) => e === document.activeElement), true);
  await high.fill("8");
  await high.press("Tab");

  await expectText(page, `.tree-row[data-node-id="${form.id}"] .rollup`, "Σ 4d · 80 % ≤ 5.5d");
  await expectText(page, `.tree-row[data-node-id="${build.id}"] .rollup`, "Σ 6d · 80 % ≤ 7.5d");
  await expectText(page, ".tree-total strong", "Σ 6d · 80 % ≤ 7.5d");
  assert.equal(
    await page.locator(".tree-total strong").getAttribute("title"),
    "Likely 6d; 80 % sure it takes no more than 7.5d",
  );
  assert.deepEqual(sent, [{ id: form.id, lowDays: 3, highDays: 8 }]);
  const stored = (await planFile(server)).nodes.find((n) => n.id === form.id);
  assert.deepEqual([stored.guesstimate_low_days, stored.guesstimate_high_days], [3, 8]);
  const { undoLabel } = await server.ipc("get_undo_state");
  assert.deepEqual([undoLabel.command, undoLabel.title], ["set_node_range", "Sign-up form"]);

  // A high end below the guesstimate, then one end only: the host says why, the pair keeps the typing.
  await high.fill("3");
  await high.press("Enter");
  await expectText(page, ".error-banner .error-text", "the guesstimate must not exceed the high end");
  await low.fill("");
  await low.press("Enter");
  await expectText(page, ".error-banner .error-text", "a range needs both ends");
  assert.deepEqual([await low.inputValue(), await high.inputValue()], ["", "3"]);
  await expectText(page, `.tree-row[data-node-id="${form.id}"] .rollup`, "Σ 4d · 80 % ≤ 5.5d");
  assert.equal(sent.length, 3);

  // Out of the field (leaving sends nothing new), then Ctrl+Z: the range is gone, and the panel follows.
  await low.blur();
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await page.keyboard.press("Control+z");
  await expectText(page, `.tree-row[data-node-id="${form.id}"] .rollup`, "Σ 4d");
  await expectText(page, `.tree-row[data-node-id="${build.id}"] .rollup`, "Σ 6d");
  await expectText(page, ".tree-total strong", "Σ 6d");
  assert.equal(await page.locator(".tree-total strong").getAttribute("title"), null);
  await eventually(async () => assert.deepEqual([await low.inputValue(), await high.inputValue()], ["", ""]));
  const restored = (await planFile(server)).nodes.find((n) => n.id === form.id);
  assert.equal("guesstimate_low_days" in restored || "guesstimate_high_days" in restored, false);
  assert.equal(sent.length, 3);
});

test("the print view's + ranges is kept with the print settings and prints the ranges", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  const { form } = await seed(server);
  await server.ipc("set_node_range", { id: form.id, lowDays: 3, highDays: 8 });
  await open();
  await page.click(".view-switcher [data-view='print']");
  await page.click('.print-switch[data-key="days"] [data-value="ranges"]');
  await expectText(page, `.print-row[data-node-id="${form.id}"] .row-range`, "· 3–8d");
  await expectText(page, ".sheet-total .total-range", "· 80 % ≤ 7.5d");
  await eventually(async () => assert.equal((await server.ipc("get_print_settings")).days, "ranges"));
  assert.equal((await planFile(server)).print.days, "ranges");
  await page.click('.print-switch[data-key="days"] [data-value="rollup"]');
  await eventually(async () => assert.equal((await planFile(server)).print.days, "rollup"));
  assert.equal(await page.locator(".row-range, .total-range").count(), 0);
});
