// Copy, paste, duplicate and rows files in a real browser against the real
// command layer: a copied subtree pasted under another row comes with fresh
// ids in the same shape and goes again with one Ctrl+Z; a multi-line text
// pasted from the clipboard becomes items with their nesting; Duplicate from a
// row's context menu; a paste too deep for the tiers is refused in its
// preview; rows exported as CSV import back into an empty plan as
// the same tree once the preview's Insert is pressed. The clipboard events are the ones the Edit menu and the keys
// send to the focused element.

import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

async function clear(server) {
  for (const n of await server.ipc("list_nodes")) {
    if (n.parent_id === null) await server.ipc("delete_node", { id: n.id });
  }
}

async function seed(server, titles) {
  const ids = {};
  for (const [title, parent, days] of titles) {
    const made = await server.ipc("create_node", { parentId: parent === null ? null : ids[parent], title });
    ids[title] = made.id;
    if (days !== undefined) {
      await server.ipc("update_node", { id: made.id, title, roles: ["dev"], guesstimateDays: days, note: "n\n2" });
    }
  }
  return ids;
}

const PLAN = [
  ["Launch", null],
  ["Backend", "Launch"],
  ["API", "Backend", 3],
  ["Database", "Backend", 2.5],
  ["Frontend", "Launch"],
];

// Each node as title path, order and values: the tree's shape without ids.
function shape(nodes) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const path = (n) => (n.parent_id === null ? [n.title] : [...path(byId.get(n.parent_id)), n.title]);
  return nodes
    .map((n) => [path(n).join(" / "), n.order, n.roles, n.guesstimate_days, n.note, n.placed_at])
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] - b[1]));
}

const row = (page, title) =>
  page.locator(".tree-row", { has: page.locator(".title", { hasText: new RegExp(`^${title}$`) }) });

/**
 * A copy or paste event as the Edit menu sends it: to the text field with the
 * focus, else to the body (there is no text selection); the data it carried.
 */
function clipboardEvent(page, type, text = "") {
  return page.evaluate(
    ([kind, plain]) => {
      const data = new DataTransfer();
      if (plain !== "") data.setData("text/plain", plain);
      const event = new ClipboardEvent(kind, { clipboardData: data, bubbles: true, cancelable: true });
      const focus = document.activeElement;
      (focus instanceof HTMLInputElement ? focus : document.body).dispatchEvent(event);
      return {
        plain: data.getData("text/plain"),
        markdown: data.getData("text/markdown"),
        outline: data.getData("text/x-vantrel-outline"),
        taken: event.defaultPrevented,
      };
    },
    [type, text],
  );
}

/** A row menu's items, in order, on a row whose tier can have children. */
const ROW_MENU_ITEMS = ["Rename", "Add child", "Duplicate", "Copy", "Paste below", "Delete"];

test("a copied subtree pastes under another row with fresh ids in the same shape, and one Ctrl+Z takes it back", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  const before = await server.ipc("list_nodes");
  await open();

  await row(page, "Backend").click();
  const copied = await clipboardEvent(page, "copy");
  assert.equal(copied.taken, true, "the tree takes the copy when the focus is in it");
  assert.equal(copied.plain.split("\r\n")[0], "WBS\tLevel\tTitle\tDays\tRoles\tStart\tNote");
  assert.equal(copied.markdown, "- Backend\n  - API\n  - Database\n");
  assert.equal(copied.outline, "Backend\n  API\n  Database\n");

  await row(page, "Frontend").click();
  assert.equal((await clipboardEvent(page, "paste", copied.plain)).taken, true);
  await page.locator(".paste-preview").waitFor();
  assert.deepEqual(await textsOf(page, ".paste-preview .paste-row"), ["Backend", "API", "Database"]);
  await page.click(".paste-preview .paste-insert");
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, ".tree-row .title"), [
      "Launch",
      "Backend",
      "API",
      "Database",
      "Frontend",
      "Backend",
      "API",
      "Database",
    ]),
  );
  const after = await server.ipc("list_nodes");
  const fresh = after.filter((n) => !before.some((b) => b.id === n.id));
  assert.equal(fresh.length, 3);
  const highest = Math.max(...before.map((n) => n.id));
  assert.ok(
    fresh.every((n) => n.id > highest),
    "the pasted nodes have ids never used before",
  );
  const frontend = before.find((n) => n.title === "Frontend");
  const backend = before.find((n) => n.title === "Backend");
  const under = (nodes, id) => shape(nodes).filter(([p]) => p.startsWith(id));
  assert.deepEqual(
    under(after, "Launch / Frontend / Backend").map(([p, ...rest]) => [p.replace("Frontend / ", ""), ...rest]),
    under(before, "Launch / Backend"),
  );
  assert.equal(fresh.find((n) => n.title === "Backend").parent_id, frontend.id);
  assert.notEqual(fresh.find((n) => n.title === "Backend").id, backend.id);

  // A text field keeps its own paste.
  await row(page, "Launch").locator(".title").dblclick();
  assert.equal((await clipboardEvent(page, "paste", "Not a row")).taken, false);
  await page.keyboard.press("Escape");

  await page.locator(".tree-scroll").focus();
  await page.keyboard.press("Control+z");
  await eventually(async () => assert.deepEqual(shape(await server.ipc("list_nodes")), shape(before)));
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Launch", "Backend", "API", "Database", "Frontend"]),
  );
});

test("lines pasted from the clipboard become items with their nesting; Duplicate, Rename and Add child from the context menu", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  await open();

  await row(page, "Launch").click();
  await clipboardEvent(page, "paste", "Docs\n  Guide\n  - API reference\n\n-\nSupport");
  await page.locator(".paste-preview").waitFor();
  assert.deepEqual(await textsOf(page, ".paste-preview .paste-ignored li"), ["Line 5: no title"]);
  await page.click(".paste-preview .paste-insert");
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, ".tree-row .title"), [
      "Launch",
      "Backend",
      "API",
      "Database",
      "Frontend",
      "Docs",
      "Guide",
      "API reference",
      "Support",
    ]),
  );
  const paths = shape(await server.ipc("list_nodes")).map(([p]) => p);
  for (const p of ["Launch / Docs / Guide", "Launch / Docs / API reference", "Launch / Support"]) {
    assert.ok(paths.includes(p), p);
  }

  await row(page, "Backend").click({ button: "right" });
  const menu = page.locator(".row-context-menu");
  await menu.waitFor();
  assert.deepEqual(await textsOf(page, ".row-context-menu [role='menuitem']"), ROW_MENU_ITEMS);
  await page.click(".row-menu-duplicate");
  await menu.waitFor({ state: "detached" });
  await eventually(async () =>
    assert.deepEqual((await textsOf(page, ".tree-row .title")).slice(0, 8), [
      "Launch",
      "Backend",
      "API",
      "Database",
      "Backend",
      "API",
      "Database",
      "Frontend",
    ]),
  );
  // The menu opens from the keyboard too, and Escape closes it.
  await page.locator(".tree-scroll").focus();
  await page.keyboard.press("Shift+F10");
  await menu.waitFor();
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  // Rename and Add child from the menu open the row's own title field and add-child row.
  await row(page, "Frontend").click({ button: "right" });
  await page.click(".row-menu-rename");
  await page.locator(".tree-row .title-input:focus").waitFor();
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.type("Web");
  await page.keyboard.press("Enter");
  await row(page, "Web").click({ button: "right" });
  await page.click(".row-menu-addChild");
  await page.locator(".add-child-row input:focus").waitFor();
  await page.keyboard.type("Pages");
  await page.keyboard.press("Enter");
  await eventually(async () => {
    const paths = shape(await server.ipc("list_nodes")).map(([p]) => p);
    assert.ok(paths.includes("Launch / Web / Pages"), paths.join("; "));
  });
});

test("a paste deeper than the tiers allow is refused in its preview with the reason", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  await server.ipc("set_tiers", { tiers: [{ name: "Phase" }, { name: "Epic" }, { name: "Task" }] });
  const before = await server.ipc("list_nodes");
  await open();
  await row(page, "Backend").click();
  await clipboardEvent(page, "paste", "Auth\n  Tokens\nLogging");
  await page.locator(".paste-preview").waitFor();
  await expectText(
    page,
    ".paste-preview .paste-too-deep",
    "Line 2 would sit deeper than the last tier (Task); nothing can be inserted there.",
  );
  assert.equal(await page.locator(".paste-preview .paste-insert").isDisabled(), true);
  await page.click(".paste-preview .paste-cancel");
  await page.locator(".paste-preview").waitFor({ state: "detached" });
  assert.deepEqual(await server.ipc("list_nodes"), before);
  await server.ipc("set_tiers", { tiers: [] });
});

test("rows exported as CSV import back into an empty plan as the same tree; the outline exports as Markdown", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  const before = await server.ipc("list_nodes");
  const file = join(server.dataDir, "..", "rows.csv");
  await open();

  await page.click(".settings-button");
  await server.dialogAnswers([file]);
  await page.click(".export-rows");
  const text = await eventually(async () => {
    const written = await readFile(file, "utf8");
    assert.ok(written.startsWith("WBS,Level,Title,Days,Rollup,Roles,Start,Note\r\n1,1,Launch,,5.5,,,\r\n"), written);
    return written;
  });
  assert.ok(text.includes('1.1.1,3,API,3,3,dev,,"n\n2"'), text);

  const outline = join(server.dataDir, "..", "plan.md");
  await server.dialogAnswers([outline]);
  await page.click(".export-outline");
  await eventually(async () =>
    assert.equal(await readFile(outline, "utf8"), "- Launch\n  - Backend\n    - API\n    - Database\n  - Frontend\n"),
  );

  await clear(server);
  await server.dialogAnswers([file]);
  await page.click(".import-rows");
  // The rows show in the paste's preview first; nothing goes in before its Insert.
  await page.locator(".paste-preview .paste-row").first().waitFor();
  assert.deepEqual(await server.ipc("list_nodes"), []);
  await page.click(".paste-preview .paste-insert");
  await eventually(async () => assert.deepEqual(shape(await server.ipc("list_nodes")), shape(before)));
});

test("the timeline's sidebar rows have the tree's menu: Duplicate, Copy and Paste below, Rename, Add child and Delete; the menu keys open it on the focused row", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  await seed(server, PLAN);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await open();
  await page.click('[data-view="timeline"]');
  await page.click(".timeline-toolbar .expand-all");
  const sidebarRow = (title) =>
    page.locator(".sidebar-row", { has: page.locator(".row-title", { hasText: new RegExp(`^${title}$`) }) });
  const paths = async () => shape(await server.ipc("list_nodes")).map(([p]) => p);
  const menu = page.locator(".row-context-menu");

  await sidebarRow("Backend").first().click({ button: "right" });
  await menu.waitFor();
  assert.deepEqual(await textsOf(page, ".row-context-menu [role='menuitem']"), ROW_MENU_ITEMS);
  await page.click(".row-menu-duplicate");
  await eventually(async () => assert.equal((await paths()).filter((p) => p === "Launch / Backend / API").length, 2));

  // Copy a subtree from its menu and paste it below another row through the preview.
  await sidebarRow("Database").first().click({ button: "right" });
  await page.click(".row-menu-copy");
  await sidebarRow("Frontend").click({ button: "right" });
  await page.click(".row-menu-paste");
  await page.locator(".paste-preview").waitFor();
  assert.deepEqual(await textsOf(page, ".paste-preview .paste-row"), ["Database"]);
  await page.click(".paste-preview .paste-insert");
  await eventually(async () => assert.ok((await paths()).includes("Launch / Frontend / Database")));
  const listed = await server.ipc("list_nodes");
  const frontend = listed.find((n) => n.title === "Frontend");
  const pasted = listed.find((n) => n.title === "Database" && n.parent_id === frontend.id);
  assert.deepEqual([pasted.guesstimate_days, pasted.roles, pasted.note], [2.5, ["dev"], "n\n2"]);

  // Rename and Add child open a field over the row; Escape leaves it without a change.
  await sidebarRow("Frontend").click({ button: "right" });
  await page.click(".row-menu-rename");
  const renameField = page.locator(".sidebar-prompt-rename input:focus");
  await renameField.waitFor();
  assert.equal(await renameField.inputValue(), "Frontend");
  await page.keyboard.type("Web");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.ok((await paths()).includes("Launch / Web"), (await paths()).join("; ")));
  await sidebarRow("Web").click({ button: "right" });
  await page.click(".row-menu-addChild");
  await page.locator(".sidebar-prompt-addChild input:focus").waitFor();
  await page.keyboard.press("Escape");
  await page.locator(".sidebar-prompt").waitFor({ state: "detached" });
  await sidebarRow("Web").click({ button: "right" });
  await page.click(".row-menu-addChild");
  await page.keyboard.type("Pages");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.ok((await paths()).includes("Launch / Web / Pages")));
  await sidebarRow("Pages").waitFor();

  // From the keyboard: Shift+F10 on the focused row, Escape back to it; the Menu key, then Delete.
  await sidebarRow("Pages").click();
  await page.keyboard.press("Shift+F10");
  await menu.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), "Rename");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement?.querySelector(".row-title")?.textContent), "Pages");
  await page.keyboard.press("ContextMenu");
  await menu.waitFor();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await eventually(async () => assert.ok(!(await paths()).includes("Launch / Web / Pages")));
});
