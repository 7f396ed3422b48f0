// Undo and redo in a real browser against the real command layer: a subtree
// deleted with × comes back on Ctrl+Z with its ids, the keys stay with a text
// field that has the focus, and an opened plan file is taken back with the
// plan and the snapshots it replaced.

import { readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

const tourFile = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "examples", "tour.en.json");

/** The cases share one harness: each starts from an empty plan without snapshots. */
async function clear(server) {
  for (const n of await server.ipc("list_nodes")) {
    if (n.parent_id === null) await server.ipc("delete_node", { id: n.id });
  }
  for (const s of await server.ipc("list_snapshots")) await server.ipc("delete_snapshot", { id: s.id });
}

async function seed(server, titles) {
  const ids = {};
  for (const [title, parent] of titles) {
    const made = await server.ipc("create_node", { parentId: parent === null ? null : ids[parent], title });
    ids[title] = made.id;
  }
  return ids;
}

const PLAN = [
  ["Launch", null],
  ["Backend", "Launch"],
  ["API", "Backend"],
  ["Database", "Backend"],
  ["Frontend", "Launch"],
];

/** The plan file as it is on disk. */
async function planFile(server) {
  return JSON.parse(await readFile(join(server.dataDir, "plan.json"), "utf8"));
}
const idsAndTitles = (nodes) => nodes.map((n) => [n.id, n.parent_id, n.title]);

const row = (page, title) => page.locator(".tree-row", { has: page.locator(".title", { hasText: title }) });

async function deleteRow(page, title) {
  await row(page, title).hover();
  await row(page, title).locator(".delete-button").click();
  await row(page, title).waitFor({ state: "detached" });
}

test("a subtree deleted with × is back with its ids on Ctrl+Z outside any field, and in plan.json", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  const before = idsAndTitles((await planFile(server)).nodes);
  await open();

  await deleteRow(page, "Backend");
  await expectText(page, ".undo-notice-text", "Deleted “Backend” and 2 items below it.");
  assert.equal(await page.locator(".undo-notice").getAttribute("role"), "status");
  await eventually(async () =>
    assert.deepEqual(
      (await planFile(server)).nodes.map((n) => n.title),
      ["Launch", "Frontend"],
    ),
  );

  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await page.keyboard.press("Control+z");
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Launch", "Backend", "API", "Database", "Frontend"]),
  );
  assert.deepEqual(idsAndTitles((await planFile(server)).nodes), before);
  assert.equal(await page.locator(".undo-notice").count(), 0, "the undo is the next change: the notice goes");

  // Redo by the keys, and by the Edit menu's event (which the page cancels when it takes it).
  await page.keyboard.press("Control+Shift+z");
  await row(page, "Backend").waitFor({ state: "detached" });
  await eventually(async () =>
    assert.deepEqual(
      (await planFile(server)).nodes.map((n) => n.title),
      ["Launch", "Frontend"],
    ),
  );
  const taken = await page.evaluate(
    () => !window.dispatchEvent(new CustomEvent("vantrel:edit", { detail: "undo", cancelable: true })),
  );
  assert.equal(taken, true);
  await row(page, "API").waitFor();
  await eventually(async () => assert.deepEqual(idsAndTitles((await planFile(server)).nodes), before));
  const { undoLabel, redoLabel } = await server.ipc("get_undo_state");
  assert.deepEqual(
    [undoLabel.command, undoLabel.title, redoLabel.command, redoLabel.title, redoLabel.count],
    ["create_node", "Frontend", "delete_node", "Backend", 2],
  );
});

test("Ctrl+Z inside a title field undoes the typing only", async ({ page, server, open }) => {
  await clear(server);
  await seed(server, PLAN);
  await open();
  await deleteRow(page, "Frontend");

  await row(page, "Launch").locator(".title").dblclick();
  const input = page.locator(".tree-row .title-input");
  await input.press("End");
  await input.pressSequentially(" plan");
  assert.equal(await input.inputValue(), "Launch plan");
  await input.press("Control+z");
  assert.equal(await input.inputValue(), "Launch");
  assert.equal(await input.evaluate((e) => e === document.activeElement), true);
  await input.press("Escape");

  // Time for a wrongly taken plan undo to arrive: "Frontend" would be back.
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Launch", "Backend", "API", "Database"]);
  assert.deepEqual(
    (await server.ipc("list_nodes")).map((n) => n.title),
    ["Launch", "Backend", "API", "Database"],
  );
  assert.equal((await server.ipc("get_undo_state")).undoLabel.command, "delete_node");
});

test("after opening a plan file, the notice's Undo brings back the old plan and its snapshots", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  await server.ipc("create_snapshot", { label: "Kickoff" });
  const before = await planFile(server);
  await open();

  await page.click(".settings-button");
  await expectText(
    page,
    ".settings-panel .hint >> nth=-1",
    "An independent copy on disk, separate from where this app's own data actually lives. Opening a file replaces the current plan and all of its snapshots; Save plan as… keeps a copy of them first. Until the app is closed, Undo brings the replaced plan back.",
  );
  await server.dialogAnswers([tourFile]);
  await page.click(".open-plan");
  await expectText(page, ".undo-notice-text", "Opened plan “tour.en.json”.");
  await row(page, "Discovery").waitFor();
  await expectText(page, ".history-button", "History (5)");

  await page.click(".undo-notice button");
  await row(page, "Backend").waitFor();
  await expectText(page, ".history-button", "History (1)");
  assert.equal(await page.locator(".undo-notice").count(), 0);
  await eventually(async () => {
    const after = await planFile(server);
    assert.deepEqual(idsAndTitles(after.nodes), idsAndTitles(before.nodes));
    assert.deepEqual(
      after.snapshots.map((s) => [s.id, s.label]),
      before.snapshots.map((s) => [s.id, s.label]),
    );
  });
  // Redo opens the file's plan again.
  await page.keyboard.press("Control+y");
  await row(page, "Discovery").waitFor();
  assert.deepEqual(
    (await server.ipc("list_snapshots")).map((s) => s.label),
    [
      "1 · The tree and its tiers",
      "2 · Roles and guesstimates",
      "3 · On the timeline, with milestones",
      "4 · People and their time off",
      "5 · The finished plan",
    ],
  );
});
