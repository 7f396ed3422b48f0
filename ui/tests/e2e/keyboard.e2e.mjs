// The keyboard alone, in a real browser against the real command layer: a
// three-level plan built, selected, renamed and re-nested from the tree's
// rows, a move refused at the last tier and said in the live region, a row
// placed on the timeline and its bar moved a day at a time; and how many Tab
// presses the 50th node of a plan is away.

import { assert, eventually, expectText, test } from "./lib.mjs";

const TIERS = ["Epic", "Story", "Task"].map((name) => ({ name, short: "", note: "" }));

/** Replaces the plan through the import command; `nodes` are [id, parentId, title, fields]. */
async function resetPlan(server, nodes = []) {
  const hostNodes = nodes.map(([id, parentId, title, fields = {}], index) => ({
    id,
    parent_id: parentId,
    order: index,
    title,
    roles: [],
    guesstimate_days: null,
    note: null,
    placed_at: null,
    ...fields,
  }));
  await server.ipc("import_plan", {
    json: JSON.stringify({
      next_id: Math.max(0, ...hostNodes.map((n) => n.id)),
      nodes: hostNodes,
      milestones: [],
      people: [],
      snapshots: [],
      tiers: TIERS,
      respect_weekends: false,
      note: "",
      auto_snapshot_on_restore: true,
      schema_version: 1,
    }),
  });
}

/** The plan as nested [title, children] in sibling order. */
async function outline(server) {
  const nodes = await server.ipc("list_nodes");
  const under = (parent) =>
    nodes
      .filter((n) => n.parent_id === parent)
      .sort((a, b) => a.order - b.order)
      .map((n) => {
        const children = under(n.id);
        return children.length === 0 ? n.title : [n.title, children];
      });
  return under(null);
}

/** The focused element's role and its label, or for a row its title. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const name = el?.getAttribute("aria-label") ?? el?.querySelector(".title, .row-title")?.textContent?.trim();
    return `${el?.getAttribute("role") ?? el?.tagName.toLowerCase()}:${name ?? ""}`;
  });

/** A tree row and a timeline sidebar row by title. */
const treeRow = (title) => `.tree-row:has(> .title:text-is("${title}"))`;
const sidebarRow = (title) => `.sidebar-row:has(> .row-title:text-is("${title}"))`;

/** The tree's rows as shown, each as its title indented two spaces per level. */
const shown = (page) =>
  page.$$eval('.tree-list [role="treeitem"]', (rows) =>
    rows.map((r) => "  ".repeat(Number(r.getAttribute("aria-level")) - 1) + r.querySelector(".title")?.textContent),
  );

/** Waits for the host's plan and the rows shown to be `expected`, and the focus on `title`. */
async function expectTree(page, server, expected, rows, title) {
  await eventually(async () => assert.deepEqual(await outline(server), expected));
  await eventually(async () => assert.deepEqual(await shown(page), rows));
  await eventually(async () => assert.equal(await focused(page), `treeitem:${title}`));
}

const said = (page, text) => expectText(page, '[role="status"][aria-live="polite"]', text);

test("a plan is built, renamed, re-nested and scheduled from the keyboard alone", async ({ page, server, open }) => {
  await resetPlan(server);
  await open();
  await page.focus(".root-input input");
  for (const title of ["Launch", "Docs"]) {
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
  }
  await page.locator(treeRow("Docs")).waitFor();
  // Past the add button (disabled while the input is empty) to the tree: its
  // first row is the one tab stop.
  await page.keyboard.press("Tab");
  assert.equal(await focused(page), "treeitem:Launch");

  // Insert opens the add-child row under the focused row; Escape gives the focus back.
  await page.keyboard.press("Insert");
  for (const title of ["Build", "Test"]) {
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
  }
  await page.locator(treeRow("Test")).waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await focused(page), "treeitem:Launch");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(page), "treeitem:Build");
  assert.equal(await page.getAttribute(treeRow("Build"), "aria-selected"), "true");
  // The detail panel follows the selection.
  assert.equal(await page.inputValue(".detail-pane input"), "Build");
  await page.keyboard.press("Insert");
  await page.keyboard.type("Form");
  await page.keyboard.press("Enter");
  await page.locator(treeRow("Form")).waitFor();
  await page.keyboard.press("Escape");
  assert.deepEqual(await outline(server), [["Launch", [["Build", ["Form"]], "Test"]], "Docs"]);

  // F2 renames, Enter keeps the new title, Escape abandons.
  await page.keyboard.press("F2");
  await page.keyboard.type("Build it");
  await page.keyboard.press("Enter");
  await page.locator(treeRow("Build it")).waitFor();
  assert.equal(await focused(page), "treeitem:Build it");
  await page.keyboard.press("F2");
  await page.keyboard.type("Never");
  await page.keyboard.press("Escape");
  assert.equal(await focused(page), "treeitem:Build it");

  // Left folds, Right unfolds and then steps to the first child.
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.getAttribute(treeRow("Build it"), "aria-expanded"), "false");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(page), "treeitem:Form");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(page), "treeitem:Test");

  await page.keyboard.press("Alt+ArrowUp");
  await said(page, "Test moved up");
  await expectTree(
    page,
    server,
    [["Launch", ["Test", ["Build it", ["Form"]]]], "Docs"],
    ["Launch", "  Test", "  Build it", "    Form", "Docs"],
    "Test",
  );
  await page.keyboard.press("Alt+ArrowUp");
  await said(page, "Test is already first among its siblings");
  await page.keyboard.press("Alt+ArrowDown");
  await said(page, "Test moved down");
  await expectTree(
    page,
    server,
    [["Launch", [["Build it", ["Form"]], "Test"]], "Docs"],
    ["Launch", "  Build it", "    Form", "  Test", "Docs"],
    "Test",
  );
  await page.keyboard.press("Alt+ArrowRight");
  await said(page, "Test moved under Build it");
  await expectTree(
    page,
    server,
    [["Launch", [["Build it", ["Form", "Test"]]]], "Docs"],
    ["Launch", "  Build it", "    Form", "    Test", "Docs"],
    "Test",
  );
  // A fourth level is past the last tier: the move is refused and said so.
  await page.keyboard.press("Alt+ArrowRight");
  await said(page, "Test cannot go deeper than Task, the last tier");
  await page.keyboard.press("Insert");
  await said(page, "Test is at the last tier, Task, and cannot have children");
  assert.equal(await page.locator(".add-child-row").count(), 0);
  assert.deepEqual(await outline(server), [["Launch", [["Build it", ["Form", "Test"]]]], "Docs"]);
  await page.keyboard.press("Alt+ArrowLeft");
  await said(page, "Test moved out, after Build it");
  await expectTree(
    page,
    server,
    [["Launch", [["Build it", ["Form"]], "Test"]], "Docs"],
    ["Launch", "  Build it", "    Form", "  Test", "Docs"],
    "Test",
  );

  // The timeline: nothing is placed, so the rows start folded; the sidebar's
  // first row is its tab stop. Enter places the row, then reaches its bar.
  await page.focus('[data-view="timeline"]');
  await page.keyboard.press("Enter");
  await page.locator(".timeline-view").waitFor();
  let presses = 0;
  while (!(await focused(page)).startsWith("treeitem") && presses < 30) {
    await page.keyboard.press("Tab");
    presses += 1;
  }
  assert.equal(await focused(page), "treeitem:Launch");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.getAttribute(sidebarRow("Launch"), "aria-expanded"), "true");
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(page), "treeitem:Build it");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(page), "treeitem:Test");
  const testId = (await server.ipc("list_nodes")).find((n) => n.title === "Test").id;
  const placedAt = async () => (await server.ipc("list_nodes")).find((n) => n.id === testId).placed_at;
  await page.keyboard.press("Enter");
  await eventually(async () => assert.notEqual(await placedAt(), null));
  const day = await placedAt();
  await said(page, `Test placed on ${day}`);
  const shifted = (days) => new Date(Date.parse(day) + days * 864e5).toISOString().slice(0, 10);
  await page.locator('.chart-row[data-node-id="' + testId + '"] .bar').waitFor();
  await page.keyboard.press("Enter");
  assert.equal((await focused(page)).split(":")[0], "button");
  await page.keyboard.press("ArrowRight");
  await eventually(async () => assert.equal(await placedAt(), shifted(1)));
  await said(page, `Test now starts on ${shifted(1)}`);
  await page.keyboard.press("ArrowLeft");
  await eventually(async () => assert.equal(await placedAt(), day));
  await page.keyboard.press("ArrowLeft");
  await eventually(async () => assert.equal(await placedAt(), shifted(-1)));
  // Up in the sidebar moves the selection; the detail panel follows.
  await page.focus('.sidebar-rows [role="treeitem"][tabindex="0"]');
  assert.equal(await focused(page), "treeitem:Test");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(page), "treeitem:Build it");
  assert.equal(await page.inputValue(".detail-pane input"), "Build it");
});

test("the 50th node is one Tab stop and the arrow keys away", async ({ page, server, open }) => {
  // Ten parents with four children each: 50 nodes.
  const nodes = [];
  for (let p = 0; p < 10; p += 1) {
    const parent = p * 5 + 1;
    nodes.push([parent, null, `Group ${p + 1}`]);
    for (let c = 1; c <= 4; c += 1) nodes.push([parent + c, parent, `Item ${p + 1}.${c}`]);
  }
  await resetPlan(server, nodes);
  await open();
  await page.locator(treeRow("Group 1")).waitFor();
  await page.focus(".root-input input");
  let tabs = 0;
  while (!(await focused(page)).startsWith("treeitem") && tabs < 200) {
    await page.keyboard.press("Tab");
    tabs += 1;
  }
  let arrows = 0;
  while ((await focused(page)) !== "treeitem:Item 10.4" && arrows < 100) {
    await page.keyboard.press("ArrowDown");
    arrows += 1;
  }
  assert.equal(await focused(page), "treeitem:Item 10.4");
  console.log(`tab stops from the top-level input to the tree: ${tabs}; then ${arrows} Down presses`);
  // The add button is disabled while the input is empty: the next stop is the tree.
  assert.deepEqual([tabs, arrows], [1, 49]);
  // No row's button is in the tab order.
  assert.equal(await page.locator('.tree-list button:not([tabindex="-1"])').count(), 0);
  // End reaches it at once, and Tab leaves the tree in one step.
  await page.keyboard.press("Home");
  assert.equal(await focused(page), "treeitem:Group 1");
  await page.keyboard.press("End");
  assert.equal(await focused(page), "treeitem:Item 10.4");
});
