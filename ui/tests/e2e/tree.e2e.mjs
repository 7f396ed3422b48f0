// The plan tree in a real browser against the real command layer: building a
// tree by typing, renaming inline, re-nesting by dragging, collapsing,
// deleting, and the sums by role and by person.

import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

/** The cases share one harness: each starts from an empty plan. */
async function clear(server) {
  for (const n of await server.ipc("list_nodes")) {
    if (n.parent_id === null) await server.ipc("delete_node", { id: n.id });
  }
  for (const p of await server.ipc("list_people")) await server.ipc("delete_person", { id: p.id });
  await server.ipc("set_tiers", { tiers: [] });
}

const row = (page, title) => page.locator(".tree-row", { has: page.locator(".title", { hasText: title }) });

/** [title, parent title or null] of every node, in the host's order of the list. */
async function shape(server) {
  const nodes = await server.ipc("list_nodes");
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return nodes
    .sort((a, b) => (a.parent_id ?? 0) - (b.parent_id ?? 0) || a.order - b.order)
    .map((n) => [n.title, n.parent_id === null ? null : byId.get(n.parent_id).title]);
}

async function seed(server, titles) {
  const ids = {};
  for (const [title, parent] of titles) {
    const made = await server.ipc("create_node", { parentId: parent === null ? null : ids[parent], title });
    ids[title] = made.id;
  }
  return ids;
}

test("a three-level tree is built by typing and renamed inline", async ({ page, server, open }) => {
  await clear(server);
  await open();
  await expectText(page, ".tree-empty", "No plan yet — add the first node above.");
  await page.fill(".root-input input", "  Launch  ");
  await page.press(".root-input input", "Enter");
  await row(page, "Launch").waitFor();
  assert.equal(await page.inputValue(".root-input input"), "");

  await row(page, "Launch").locator(".add-child-button").click();
  await page.keyboard.type("Build");
  await page.keyboard.press("Enter");
  await row(page, "Build").locator(".add-child-button").click();
  await page.fill(".add-child-row input", "Form");
  await page.click(".add-child-row button");
  await row(page, "Form").waitFor();
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Launch", "Build", "Form"]);
  assert.deepEqual(await shape(server), [
    ["Launch", null],
    ["Build", "Launch"],
    ["Form", "Build"],
  ]);
  // Nested once per level: each row starts one step further right.
  const lefts = [];
  for (const title of ["Launch", "Build", "Form"]) lefts.push((await row(page, title).boundingBox()).x);
  assert.deepEqual(
    lefts.map((x) => Math.round((x - lefts[0]) * 100) / 100),
    [0, 24.75, 49.5],
  );

  await row(page, "Form").locator(".title").dblclick();
  const input = page.locator(".tree-row .title-input");
  assert.equal(await input.inputValue(), "Form");
  await input.fill("  Sign-up form ");
  await input.press("Enter");
  await row(page, "Sign-up form").waitFor();
  assert.deepEqual((await shape(server)).at(-1), ["Sign-up form", "Build"]);

  // Escape abandons; a blur with new text commits.
  await row(page, "Build").locator(".title").dblclick();
  await input.fill("Nothing");
  await input.press("Escape");
  await row(page, "Build").waitFor();
  await row(page, "Build").locator(".title").dblclick();
  await input.fill("Build it");
  await page.click(".root-input input");
  await row(page, "Build it").waitFor();
  assert.deepEqual((await shape(server))[1], ["Build it", "Launch"]);
});

test("the add-child row stays open, so a list of children is typed in one go", async ({ page, server, open }) => {
  await clear(server);
  await seed(server, [["Kitchen", null]]);
  await open();
  await row(page, "Kitchen").locator(".add-child-button").click();
  for (const title of ["Cabinets", "Worktop", "Sink"]) {
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
    await row(page, title).waitFor();
  }
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Kitchen", "Cabinets", "Worktop", "Sink"]);
  assert.deepEqual(await shape(server), [
    ["Kitchen", null],
    ["Cabinets", "Kitchen"],
    ["Worktop", "Kitchen"],
    ["Sink", "Kitchen"],
  ]);
  assert.equal(await page.inputValue(".add-child-row input"), "");
  assert.equal(await page.evaluate(() => document.activeElement?.closest(".add-child-row") !== null), true);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".add-child-row").count(), 0);
  // Leaving the row closes it too.
  await row(page, "Kitchen").locator(".add-child-button").click();
  await page.click(".root-input input");
  // The row waits for the click to land before it closes.
  await eventually(async () => assert.equal(await page.locator(".add-child-row").count(), 0));
});

/** Presses on `from`'s grip and releases at `dx` px right of `onto`'s left edge, `dy` below its top. */
async function drag(page, from, onto, dx, dy, { label } = {}) {
  const grip = await row(page, from).locator(".grip").boundingBox();
  const target = await row(page, onto).boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2 + 2, grip.y + grip.height / 2 + 2);
  assert.equal(await page.locator(".tree-row.dragged").count(), 0, "no drag before 4 px");
  await page.mouse.move(target.x + dx, target.y + dy, { steps: 6 });
  assert.equal(await page.locator(".tree-row.dragged").count(), 1);
  if (label !== undefined) await expectText(page, ".drop-indicator-label", label);
  await page.mouse.up();
  await eventually(async () => assert.equal(await page.locator(".drop-indicator").count(), 0));
}

test("dragging re-nests by the horizontal offset and reorders", async ({ page, server, open }) => {
  await clear(server);
  await seed(server, [
    ["Alpha", null],
    ["Beta", null],
    ["Gamma", null],
  ]);
  await open();
  const beta = await row(page, "Beta").boundingBox();
  // 25 px right of Beta's left edge, just below its middle: Gamma nests under Beta.
  await drag(page, "Gamma", "Beta", 25, beta.height / 2 + 2, { label: "Nested 1 level" });
  await eventually(async () =>
    assert.deepEqual(await shape(server), [
      ["Alpha", null],
      ["Beta", null],
      ["Gamma", "Beta"],
    ]),
  );
  await eventually(async () =>
    assert.equal(Math.round(((await row(page, "Gamma").boundingBox()).x - beta.x) * 100) / 100, 24.75),
  );
  // The click that ends the drag selected nothing.
  assert.equal(await page.locator(".tree-row.selected").count(), 0);

  // 12 px right of Gamma's left edge keeps Gamma's depth: Alpha follows it under Beta.
  const gamma = await row(page, "Gamma").boundingBox();
  await drag(page, "Alpha", "Gamma", 12, gamma.height / 2 + 2, { label: "Nested 1 level" });
  await eventually(async () =>
    assert.deepEqual(await shape(server), [
      ["Beta", null],
      ["Gamma", "Beta"],
      ["Alpha", "Beta"],
    ]),
  );
  await eventually(async () => assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Beta", "Gamma", "Alpha"]));

  // Above the first row's middle: Gamma becomes the first top-level node.
  await drag(page, "Gamma", "Beta", 5, 3, { label: "Top level" });
  await eventually(async () => assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Gamma", "Beta", "Alpha"]));

  // A release outside the tree moves nothing.
  const before = await shape(server);
  const grip = await row(page, "Alpha").locator(".grip").boundingBox();
  await page.mouse.move(grip.x + 3, grip.y + 3);
  await page.mouse.down();
  await page.mouse.move(grip.x + 40, grip.y + 40, { steps: 3 });
  await page.mouse.move(5, 5, { steps: 3 });
  assert.equal(await page.locator(".drop-indicator").count(), 0);
  await page.mouse.up();
  assert.deepEqual(await shape(server), before);

  // A press and release without moving is a click: it selects.
  await row(page, "Alpha").locator(".title").click();
  await eventually(async () => assert.equal(await page.locator(".tree-row.selected .title").textContent(), "Alpha"));
});

test("with tiers the drop label names the tier path", async ({ page, server, open }) => {
  await clear(server);
  await server.ipc("set_tiers", {
    tiers: [
      { name: "Epic", short: "E", note: "" },
      { name: "Story", short: "S", note: "user-facing" },
    ],
  });
  await seed(server, [
    ["Alpha", null],
    ["Beta", null],
  ]);
  await open();
  const alpha = await row(page, "Alpha").boundingBox();
  const grip = await row(page, "Beta").locator(".grip").boundingBox();
  await page.mouse.move(grip.x + 3, grip.y + 3);
  await page.mouse.down();
  await page.mouse.move(alpha.x + 80, alpha.y + alpha.height / 2 + 2, { steps: 6 });
  await expectText(page, ".drop-indicator-label", "Epic → Story user-facing");
  assert.equal(await page.locator(".drop-indicator-tier").textContent(), "Story");
  await page.mouse.up();
  await eventually(async () =>
    assert.deepEqual(await shape(server), [
      ["Alpha", null],
      ["Beta", "Alpha"],
    ]),
  );
  // Story is the last tier: no add-child button there.
  await eventually(async () => assert.equal(await row(page, "Beta").locator(".add-child-button").count(), 0));
  assert.equal(await row(page, "Alpha").locator(".tier-badge").textContent(), "Epic");
});

test("collapse hides the children, delete removes a node at once", async ({ page, server, open }) => {
  await clear(server);
  await seed(server, [
    ["Alpha", null],
    ["Beta", "Alpha"],
    ["Gamma", "Beta"],
    ["Delta", null],
  ]);
  await open();
  await row(page, "Alpha").locator(".chevron").click();
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Alpha", "Delta"]);
  assert.equal(await page.locator(".tree-row.selected").count(), 0);
  await page.click(".expand-all");
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Alpha", "Beta", "Gamma", "Delta"]);
  await page.click(".collapse-all");
  assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Alpha", "Delta"]);
  await page.click(".expand-all");

  await row(page, "Beta").locator(".delete-button").click();
  await eventually(async () => assert.deepEqual(await textsOf(page, ".tree-row .title"), ["Alpha", "Delta"]));
  assert.deepEqual(await shape(server), [
    ["Alpha", null],
    ["Delta", null],
  ]);
});

test("the total sums by role and by person", async ({ page, server, open }) => {
  await clear(server);
  const ids = await seed(server, [
    ["Launch", null],
    ["Build", "Launch"],
    ["Test", "Launch"],
  ]);
  const set = (title, roles, days) =>
    server.ipc("update_node", { id: ids[title], title, roles, guesstimateDays: days, note: null, placedAt: null });
  await set("Build", ["fe", "be"], 2.5);
  await set("Test", ["qa"], 3);
  const ann = await server.ipc("create_person", { name: "Ann" });
  await server.ipc("update_person", { id: ann.id, name: "Ann", roles: ["fe", "qa"], blocks: [] });
  const bob = await server.ipc("create_person", { name: "Bob" });
  await server.ipc("update_person", { id: bob.id, name: "Bob", roles: ["ux"], blocks: [] });
  await open();
  await expectText(page, ".tree-total strong", "Σ 5.5d");
  assert.equal(await row(page, "Launch").locator(".rollup").textContent(), "Σ 5.5d");
  await page.click(".sum-by-role");
  const items = async () =>
    (await page.locator(".breakdown-item").evaluateAll((els) => els.map((e) => e.innerText))).map((t) =>
      t.replace(/\s+/g, " "),
    );
  assert.deepEqual(await items(), ["fe 2.5d", "be 2.5d", "qa 3d"]);
  await page.click(".sum-by-person");
  assert.deepEqual(await items(), ["Ann 5.5d"]);
  await page.click(".sum-by-all");
  assert.equal(await page.locator(".breakdown").count(), 0);
});

test("in a long plan only the rows near the viewport are drawn, and a drag scrolled to the end drops there", async ({
  page,
  server,
  open,
}) => {
  await clear(server);
  const titles = Array.from({ length: 150 }, (_, k) => `Row ${String(k + 1).padStart(3, "0")}`);
  await seed(
    server,
    titles.map((title) => [title, null]),
  );
  await open();
  await row(page, "Row 001").waitFor();
  const drawn = await page.locator(".tree-row").count();
  assert.ok(drawn > 0 && drawn < 150, `${drawn} rows drawn of 150`);
  assert.equal(await row(page, "Row 150").count(), 0);
  // The rows lie where the tree's arithmetic puts them: 32 px apart, 2 px below the list's top.
  const list = await page.locator(".tree-list").boundingBox();
  const tenth = await row(page, "Row 010").boundingBox();
  assert.deepEqual([tenth.y - list.y, tenth.height], [9 * 32 + 2, 30]);
  assert.equal(list.height, 150 * 32 + 2);

  const grip = await row(page, "Row 001").locator(".grip").boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2 + 6, grip.y + grip.height / 2);
  // The wheel scrolls the tree during the drag; the last row is drawn once in
  // sight, and the first ones are dropped (the pressed row has the focus, so
  // it stays drawn).
  await page.mouse.wheel(0, 10_000);
  await row(page, "Row 150").waitFor();
  await eventually(async () => assert.equal(await row(page, "Row 002").count(), 0));
  const last = await row(page, "Row 150").boundingBox();
  await page.mouse.move(last.x + 5, last.y + last.height / 2 + 2, { steps: 4 });
  await expectText(page, ".drop-indicator-label", "Top level");
  const line = await page.locator(".drop-indicator").boundingBox();
  assert.equal(Math.round(line.y - (last.y + last.height)), 1);
  await page.mouse.up();
  await eventually(async () => assert.deepEqual((await shape(server)).at(-1), ["Row 001", null]));
  await eventually(async () => assert.equal((await textsOf(page, ".tree-row .title")).at(-1), "Row 001"));
});
