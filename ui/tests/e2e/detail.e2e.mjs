// The node detail and plan note panels in a real browser against the real
// command layer: what each field sends lands in the plan, the panel follows
// changes made elsewhere, and the plan note titles the window.

import { assert, eventually, expectRecord, expectText, makeNode as makeNodeThrough, test, textsOf } from "./lib.mjs";

async function nodeOf(server, id) {
  return (await server.ipc("list_nodes")).find((n) => n.id === id);
}

/** Waits until the host's record of the node has the expected fields. */
const expectNode = (server, id, expected) => expectRecord(() => nodeOf(server, id), expected);

const makeNode = (server, parentId, title, fields) => makeNodeThrough(server.ipc, parentId, title, fields);

// A tree row is the innermost element carrying the node's id.
const rowOf = (page, id) =>
  page.locator(`.plan-tree [data-node-id="${id}"]`).filter({ hasNot: page.locator("[data-node-id]") });

async function select(page, id) {
  await rowOf(page, id).click();
  await page.locator(".node-detail-panel").waitFor();
}

// Any action that reloads the lists: the interface learns of changes made
// through server.ipc on its next reload.
async function reload(page) {
  await page.click(".save-snapshot");
}

const panel = ".node-detail-panel";

/**
 * Returns a function that waits until no host call of the page is pending.
 * Reloads may complete out of order, and a late one brings older records:
 * the flow waits for each commit's reload before the next step.
 */
function trackCalls(page) {
  let pending = 0;
  const isCall = (r) => new URL(r.url()).pathname.startsWith("/ipc/");
  page.on("request", (r) => isCall(r) && pending++);
  const done = (r) => isCall(r) && pending--;
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return async () => {
    let quietSince = Date.now();
    await eventually(async () => {
      if (pending !== 0) quietSince = Date.now();
      assert.ok(pending === 0 && Date.now() - quietSince >= 150, `${pending} calls pending`);
    });
  };
}

test("title, roles, guesstimate, date and note typed into the panel land in the plan", async ({
  page,
  server,
  open,
}) => {
  const kitchen = await makeNode(server, null, "Kitchen");
  const cabinets = await makeNode(server, kitchen.id, "Cabinets", { roles: ["carpenter"], guesstimateDays: 3 });
  const settled = trackCalls(page);
  await open();
  await select(page, cabinets.id);
  assert.equal(await page.inputValue(`${panel} .title-input`), "Cabinets");
  const title = page.locator(`${panel} .title-input`);
  const roles = page.locator(`${panel} .role-input`);
  const days = page.locator(`${panel} .guesstimate-input`);

  await title.fill("  Cabinets and doors ");
  await title.press("Enter");
  await expectNode(server, cabinets.id, { title: "Cabinets and doors" });
  await title.blur();
  await settled();

  await roles.fill("fitter");
  await roles.press("Enter");
  await expectNode(server, cabinets.id, { roles: ["carpenter", "fitter"] });
  assert.equal(await roles.inputValue(), "");
  await settled();
  await page.click(`${panel} [aria-label="Remove carpenter"]`);
  await expectNode(server, cabinets.id, { roles: ["fitter"] });
  await settled();
  assert.deepEqual(await textsOf(page, `${panel} .role-tag`), ["fitter"]);

  await days.fill("2.5");
  await days.press("Tab");
  await expectNode(server, cabinets.id, { guesstimate_days: 2.5 });
  await expectText(page, `${panel} .rollup-readout`, "Rollup: Σ 2.5d");
  await settled();

  // An empty date field reads as empty and takes a date typed key by key.
  const date = page.locator(`${panel} .date-input`);
  assert.equal(await date.inputValue(), "");
  assert.equal(await date.getAttribute("placeholder"), "no date");
  await date.pressSequentially("2025-03-10");
  await date.press("Enter");
  await expectNode(server, cabinets.id, { placed_at: "2025-03-10" });
  await settled();
  await page.click(`${panel} .date-remove`);
  await expectNode(server, cabinets.id, { placed_at: null });
  assert.equal(await page.locator(`${panel} .date-remove`).count(), 0);
  await settled();

  await days.fill("");
  await days.press("Enter");
  await expectNode(server, cabinets.id, { guesstimate_days: null });
  await eventually(async () => assert.equal(await page.locator(`${panel} .rollup-readout`).count(), 0));
  await days.blur();
  await settled();

  // The note: Edit puts the caret into the text; Done commits once and ends.
  const sent = [];
  page.on("request", (r) => r.url().endsWith("/ipc/update_node") && sent.push(JSON.parse(r.postData()).note));
  await page.click(`${panel} .note-button`);
  assert.equal(await page.evaluate(() => document.activeElement?.className), "note-input");
  await page.keyboard.type("Measure **twice**,\ncut once. <b>bold?</b>");
  await page.click(`${panel} .note-button`);
  await expectNode(server, cabinets.id, {
    title: "Cabinets and doors",
    roles: ["fitter"],
    guesstimate_days: null,
    note: "Measure **twice**,\ncut once. <b>bold?</b>",
    placed_at: null,
  });
  await expectText(page, `${panel} .note-body strong`, "twice");
  await expectText(page, `${panel} .note-body p`, "Measure twice,\ncut once. <b>bold?</b>");
  assert.equal(await page.locator(`${panel} .note-body b`).count(), 0);
  await settled();
  assert.deepEqual(sent, ["Measure **twice**,\ncut once. <b>bold?</b>"]);

  // A note of spaces only is no note.
  await page.dblclick(`${panel} .note-body`);
  await page.fill(`${panel} .note-input`, "   ");
  await page.click(`${panel} .note-button`);
  await expectNode(server, cabinets.id, { note: null });
  await expectText(page, `${panel} .note-empty`, "No note yet — double-click to add one.");
});

test("a blank title goes back to the node's title and sends nothing", async ({ page, server, open }) => {
  const node = await makeNode(server, null, "Keep me");
  await open();
  await select(page, node.id);
  const sent = [];
  page.on("request", (r) => r.url().endsWith("/ipc/update_node") && sent.push(r.postData()));
  await page.fill(`${panel} .title-input`, "   ");
  await page.press(`${panel} .title-input`, "Enter");
  assert.equal(await page.inputValue(`${panel} .title-input`), "Keep me");
  assert.deepEqual(sent, []);
  assert.equal((await nodeOf(server, node.id)).title, "Keep me");
});

test("a parent shows the rollup of its children and its own guesstimate as dormant", async ({ page, server, open }) => {
  const parent = await makeNode(server, null, "Bathroom", { guesstimateDays: 5 });
  await makeNode(server, parent.id, "Tiles", { guesstimateDays: 2 });
  await makeNode(server, parent.id, "Taps", { guesstimateDays: 1 });
  await open();
  await select(page, parent.id);
  await expectText(page, `${panel} .rollup-readout`, "Rollup: Σ 3d (own 5d — dormant)");
  await expectText(page, `${panel} .dormant-note`, "— not counted, has children");
  const style = await page
    .locator(`${panel} .guesstimate-input`)
    .evaluate((el) => ({ border: getComputedStyle(el).borderTopStyle, dormant: el.classList.contains("dormant") }));
  assert.deepEqual(style, { border: "dashed", dormant: true });
});

test("a rename made elsewhere reaches the panel, and a role added then keeps it", async ({ page, server, open }) => {
  const node = await makeNode(server, null, "Old name", { roles: ["dev"] });
  await open();
  await select(page, node.id);
  await server.ipc("update_node", {
    id: node.id,
    title: "New name",
    roles: ["dev"],
    guesstimateDays: 4,
    note: "From elsewhere",
    placedAt: "2025-06-02",
  });
  await reload(page);
  await eventually(async () => assert.equal(await page.inputValue(`${panel} .title-input`), "New name"));
  assert.equal(await page.inputValue(`${panel} .date-input`), "2025-06-02");
  await expectText(page, `${panel} .note-body`, "From elsewhere");

  await page.fill(`${panel} .role-input`, "qa");
  await page.press(`${panel} .role-input`, "Enter");
  await expectNode(server, node.id, {
    title: "New name",
    roles: ["dev", "qa"],
    guesstimate_days: 4,
    note: "From elsewhere",
    placed_at: "2025-06-02",
  });
});

test("the plan note is edited in its panel and titles the window", async ({ page, server, open }) => {
  await server.ipc("set_plan_note", { note: "" });
  await open();
  await page.click(".detail-tab-plan");
  const planPanel = ".plan-note-panel";
  await expectText(page, `${planPanel} .note-empty`, "No plan note yet — double-click to describe what this plan is.");
  await expectText(page, `${planPanel} .plan-note-hint`, "Select a node to edit it.");
  const sent = [];
  page.on("request", (r) => r.url().endsWith("/ipc/set_plan_note") && sent.push(JSON.parse(r.postData()).note));

  await page.dblclick(`${planPanel} .note-empty`);
  assert.equal(await page.getAttribute(`${planPanel} .note-input`, "rows"), "10");
  await page.keyboard.type("# Kitchen refit\n\nNew cabinets, *no* plumbing.  ");
  await page.click(`${planPanel} .note-button`);
  await eventually(async () => assert.equal(await page.title(), "Kitchen refit — Vantrel"));
  // Sent as typed; the host keeps it trimmed.
  assert.equal(await server.ipc("get_plan_note"), "# Kitchen refit\n\nNew cabinets, *no* plumbing.");
  await expectText(page, `${planPanel} .note-body h1`, "Kitchen refit");
  await expectText(page, `${planPanel} .note-body em`, "no");
  assert.deepEqual(sent, ["# Kitchen refit\n\nNew cabinets, *no* plumbing.  "]);

  // Leaving the text unchanged sends nothing.
  await page.click(`${planPanel} .note-button`);
  await page.locator(`${planPanel} .note-input`).blur();
  await page.click(`${planPanel} .note-button`);
  assert.equal(sent.length, 1);

  // A note changed elsewhere shows while not editing.
  await server.ipc("set_plan_note", { note: "## Only a sub-heading" });
  await reload(page);
  await expectText(page, `${planPanel} .note-body h2`, "Only a sub-heading");
  await eventually(async () => assert.equal(await page.title(), "Vantrel"));
  assert.deepEqual(await textsOf(page, `${planPanel} .plan-note-hint`), ["Select a node to edit it."]);
});
