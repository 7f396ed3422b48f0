// The settings dialog and the snapshot history in a real browser against the
// real command layer: tiers, the plan file's export and import through the
// (test) file dialogs, and snapshots taken, renamed and restored.

import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { assert, eventually, expectText, followCalls, test, textsOf } from "./lib.mjs";

/**
 * Runs `body` against a harness of its own, so that what the other cases of
 * this file made does not show; the page is opened on it.
 */
async function onFreshPlan(page, startServer, body) {
  const server = await startServer();
  try {
    const open = async () => {
      await page.goto(server.url);
      await page.locator('.workspace[aria-busy="false"]').waitFor();
    };
    await body(server, open);
  } finally {
    await server.stop();
  }
}

const tierNames = async (page) =>
  page.locator(".settings-tiers .tier-name").evaluateAll((els) => els.map((e) => e.value));

test("tiers are added, renamed, moved and removed, and every change lands in the plan", ({ page, startServer }) =>
  onFreshPlan(page, startServer, async (server, open) => {
    const calls = followCalls(page);
    await open();
    await page.click(".settings-button");
    await expectText(page, ".tiers-empty", "No tiers configured — unrestricted depth.");
    // Each add waits for its reload: the dialog's copy follows every reload.
    const added = [];
    for (const name of ["  Epic ", "Task", "Story"]) {
      await page.fill(".tier-add-input", name);
      await page.press(".tier-add-input", "Enter");
      added.push(name.trim());
      await eventually(async () => assert.deepEqual(await tierNames(page), added));
    }
    await page.locator(".tier-row").nth(2).locator(".tier-up").click();
    await eventually(async () => assert.deepEqual(await tierNames(page), ["Epic", "Story", "Task"]));
    await page.locator(".tier-row").nth(1).locator(".tier-short").fill("ST");
    await page.locator(".tier-row").nth(1).locator(".tier-short").press("Enter");
    // Leaving the field saves once more. The harness may serve two calls of
    // one page out of order (the app's bridge never does), so let it land.
    await page.locator(".tier-row").nth(1).locator(".tier-short").blur();
    await calls.idle();
    await page.locator(".tier-row").nth(0).locator(".tier-remove").click();
    await eventually(async () =>
      assert.deepEqual(await server.ipc("list_tiers"), [
        { name: "Story", note: "", short: "ST" },
        { name: "Task", note: "", short: "" },
      ]),
    );
    await eventually(async () =>
      assert.equal(await page.locator(".tier-row").nth(1).locator(".tier-short").getAttribute("placeholder"), "T"),
    );

    await calls.idle();
    assert.deepEqual(await tierNames(page), ["Story", "Task"]);
    // An empty name is refused by the host; the dialog keeps what was typed
    // and says why itself, not in the banner behind its backdrop.
    await page.locator(".tier-row").nth(0).locator(".tier-name").fill("");
    await page.locator(".tier-row").nth(0).locator(".tier-name").press("Enter");
    await expectText(page, ".settings-panel .dialog-message", "a tier name must not be empty");
    assert.equal(await page.locator(".error-banner").count(), 0);
    assert.deepEqual(await tierNames(page), ["", "Task"]);
    // The message belongs to the dialog and goes with it.
    await page.click(".settings-panel .dialog-close");
    await page.locator(".settings-panel").waitFor({ state: "detached" });
    assert.equal(await page.locator(".error-banner, .dialog-message").count(), 0);

    // A failure outside a dialog stays in the banner until it is dismissed.
    const blocker = join(server.dataDir, ".plan.json.tmp");
    await mkdir(blocker);
    await writeFile(join(blocker, "kept"), "kept");
    try {
      await page.click(".save-snapshot");
      await expectText(
        page,
        ".error-banner",
        `could not create "${blocker}": a directory that is not empty stands at that name`,
      );
    } finally {
      await rm(blocker, { recursive: true });
    }
    assert.equal(await page.locator(".error-banner .error-dismiss").getAttribute("aria-label"), "Dismiss message");
    await page.click(".error-banner .error-dismiss");
    assert.equal(await page.locator(".error-banner").count(), 0);
  }));

test("a plan saved to a file opens again in a fresh data directory", async ({ page, server, open, startServer }) => {
  await server.ipc("create_node", { parentId: null, title: "Kitchen refit" });
  await server.ipc("set_plan_note", { note: "# Kitchen refit" });
  const file = join(server.dataDir, "..", "kitchen.json");
  await open();
  await page.click(".settings-button");
  await server.dialogAnswers([file]);
  await page.click(".save-plan-as");
  await eventually(async () => assert.equal(await readFile(file, "utf8"), await server.ipc("export_plan")));
  assert.equal(await page.locator(".settings-panel").count(), 1, "saving keeps the dialog open");
  // The dialog says where the plan went, and the notice goes by itself.
  await expectText(page, ".settings-panel .saved-notice", `Saved the plan to ${file}`);
  await page.locator(".saved-notice").waitFor({ state: "detached", timeout: 8000 });

  const fresh = await startServer();
  try {
    await page.goto(fresh.url);
    await page.locator('.workspace[aria-busy="false"]').waitFor();
    await page.click(".settings-button");
    await fresh.dialogAnswers([file]);
    await page.click(".open-plan");
    await page.locator(".settings-panel").waitFor({ state: "detached" });
    await expectText(page, ".app-header-line", `io.vantrel.app · data in ${fresh.dataDir} · imported from ${file}`);
    assert.deepEqual(
      (await fresh.ipc("list_nodes")).map((n) => n.title),
      ["Kitchen refit"],
    );
    await eventually(async () => assert.equal(await page.title(), "Kitchen refit — Vantrel"));

    // A file that is not a plan: the host's message, nothing changes, the dialog stays.
    const junk = join(fresh.dataDir, "..", "notes.txt");
    await writeFile(junk, "shopping list\n");
    await page.click(".settings-button");
    await fresh.dialogAnswers([junk]);
    await page.click(".open-plan");
    await expectText(
      page,
      ".settings-panel .dialog-message",
      "not a valid plan file: expected value at line 1 column 1",
    );
    assert.equal(await page.locator(".settings-panel").count(), 1);
    assert.deepEqual(
      (await fresh.ipc("list_nodes")).map((n) => n.title),
      ["Kitchen refit"],
    );
  } finally {
    await fresh.stop();
  }
});

test("snapshots are taken, renamed and restored, with the automatic one and the change markers", ({
  page,
  startServer,
}) =>
  onFreshPlan(page, startServer, async (server, open) => {
    const root = await server.ipc("create_node", { parentId: null, title: "Launch" });
    await server.ipc("create_milestone", { title: "Beta", date: "2025-04-01" });
    await open();
    await page.click(".save-snapshot");
    await expectText(page, ".history-button", "History (1)");
    await expectText(page, ".saved-notice", "Saved a snapshot of the plan in History");

    // Since the snapshot: a renamed node, a new person, the milestone deleted.
    await server.ipc("update_node", { ...root, title: "Launch v2", guesstimateDays: null, placedAt: null });
    await server.ipc("create_person", { name: "Ann" });
    const [beta] = await server.ipc("list_milestones");
    await server.ipc("delete_milestone", { id: beta.id });
    await page.reload();
    await page.locator('.workspace[aria-busy="false"]').waitFor();

    await page.click(".history-button");
    const card = page.locator(".snapshot-card").first();
    // The host counts the difference once the card is in view.
    await card.locator('.markers[aria-busy="false"]').waitFor({ state: "attached" });
    assert.deepEqual(await textsOf(card, ".markers > span"), ["+1", "−1", "~1 changed"]);
    await card.locator(".snapshot-label").dblclick();
    await card.locator(".label-input").fill("Before the rename");
    await card.locator(".label-input").press("Enter");
    await expectText(page, ".snapshot-card .snapshot-label", "Before the rename");
    await card.locator(".expand-button").click();
    await expectText(page, ".snapshot-card .detail-milestones", "Beta");

    await card.locator(".restore-button").click();
    await page.locator(".snapshot-history").waitFor({ state: "detached" });
    await expectText(page, ".history-button", "History (2)");
    assert.deepEqual(
      (await server.ipc("list_nodes")).map((n) => n.title),
      ["Launch"],
    );
    await page.click(".history-button");
    // The automatic snapshot holds the plan as it was before the restore.
    const labels = await textsOf(page, ".snapshot-label");
    assert.equal(labels.length, 2);
    assert.equal(labels[1], "Before the rename");
    const older = page.locator(".snapshot-card").nth(1);
    await older.locator('.markers[aria-busy="false"]').waitFor({ state: "attached" });
    assert.deepEqual(await textsOf(older, ".markers > span"), []);
  }));
