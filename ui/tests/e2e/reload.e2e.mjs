// Reloads that skip what the interface holds, in a real browser against the
// real command layer: the page asks each read unless it is unchanged, ends on
// what the host holds with actions outstanding, takes the node list as what
// changed after node edits and everything fresh after an import, and callers
// that do not ask get the replies they always got.

import { assert, eventually, expectText, exposeWorkspace, RELOAD_READS, test, textsOf } from "./lib.mjs";

/** A small plan in every list; the file's cases share one harness, so it starts from an empty plan. */
async function seed(server) {
  await server.ipc("import_plan", { json: "{}" });
  const root = await server.ipc("create_node", { parentId: null, title: "Launch" });
  await server.ipc("create_node", { parentId: root.id, title: "Build the form" });
  await server.ipc("create_milestone", { title: "Beta", date: "2025-04-01" });
  await server.ipc("create_person", { name: "Ann" });
  await server.ipc("set_plan_note", { note: "# Seeded plan" });
  await server.ipc("create_snapshot", { label: "baseline" });
}

/** Records the body of every reply to one of the nine reads, by command. */
function recordReads(page) {
  const replies = new Map();
  page.on("response", async (response) => {
    const name = new URL(response.url()).pathname.replace("/ipc/", "");
    if (!RELOAD_READS.includes(name)) return;
    const body = await response.text().catch(() => "");
    replies.set(name, [...(replies.get(name) ?? []), body]);
  });
  return {
    clear: () => replies.clear(),
    /** The reads whose last reply carried a value. */
    fresh: () => RELOAD_READS.filter((name) => (replies.get(name) ?? [""]).at(-1).includes('"value":')),
    /** The last reply recorded for `name`. */
    last: (name) => (replies.get(name) ?? [""]).at(-1),
    /** Waits until each of the nine has a recorded reply. */
    all: () => eventually(() => assert.deepEqual([...replies.keys()].sort(), [...RELOAD_READS].sort())),
  };
}

test("an edit reloads in full only the list it changed", async ({ page, server, open }) => {
  await seed(server);
  const reads = recordReads(page);
  await open();
  await reads.all();
  assert.deepEqual(reads.fresh(), RELOAD_READS);
  await page.evaluate(exposeWorkspace);
  reads.clear();
  await page.evaluate(() =>
    window.vantrelWorkspace.runAndReload(() => window.vantrelCall("set_plan_note", { note: "# Renamed plan" })),
  );
  await reads.all();
  assert.deepEqual(reads.fresh(), ["get_plan_note"]);
  await expectText(page, ".plan-note-panel .note-body h1", "Renamed plan");
  assert.deepEqual(await textsOf(page, ".plan-tree .tree-row .title"), ["Launch", "Build the form"]);
});

test("node edits bring back the node list as what changed, and the tree shows the host's plan", async ({
  page,
  server,
  open,
}) => {
  await seed(server);
  const reads = recordReads(page);
  await open();
  await reads.all();
  await page.evaluate(exposeWorkspace);
  const [launch, form] = await server.ipc("list_nodes");
  // Made behind the page's back: the next reload brings it with the rename.
  const added = await server.ipc("create_node", { parentId: null, title: "Run" });
  const rename = {
    id: form.id,
    title: "Build it",
    roles: form.roles,
    guesstimateDays: null,
    note: null,
    placedAt: null,
  };
  const steps = [
    ["update_node", rename, ["Launch", "Build it", "Run"]],
    ["move_node", { id: added.id, parentId: launch.id, index: 0 }, ["Launch", "Run", "Build it"]],
    ["delete_node", { id: launch.id }, []],
    ["undo", {}, ["Launch", "Run", "Build it"]],
  ];
  for (const [cmd, args, titles] of steps) {
    reads.clear();
    await page.evaluate(([c, a]) => window.vantrelWorkspace.runAndReload(() => window.vantrelCall(c, a)), [cmd, args]);
    await reads.all();
    assert.ok(reads.last("list_nodes").includes('"changed":'), `${cmd}: ${reads.last("list_nodes")}`);
    assert.deepEqual(await textsOf(page, ".plan-tree .tree-row .title"), titles, cmd);
  }
  // The undo put the deleted nodes back in their places: the order came along.
  assert.ok(reads.last("list_nodes").includes('"order":'));
});

test("with two actions outstanding the screen ends on what the host holds", async ({ page, server, open }) => {
  await seed(server);
  await open();
  await page.evaluate(exposeWorkspace);
  await page.evaluate(async () => {
    const { runAndReload } = window.vantrelWorkspace;
    // The first action's reply comes back last, so its reload runs after the
    // second one's, when the host already holds the second change. The second
    // action sends its note only once the host has the first one: two calls in
    // flight at once may reach the host in either order.
    let firstHeld;
    const firstStored = new Promise((r) => (firstHeld = r));
    const slow = runAndReload(async () => {
      await window.vantrelCall("set_plan_note", { note: "# First" });
      firstHeld();
      await new Promise((r) => setTimeout(r, 300));
    });
    const quick = runAndReload(async () => {
      await firstStored;
      await window.vantrelCall("set_plan_note", { note: "# Second" });
      await window.vantrelCall("create_node", { parentId: null, title: "Added" });
    });
    await Promise.all([slow, quick]);
  });
  assert.equal(await server.ipc("get_plan_note"), "# Second");
  await expectText(page, ".plan-note-panel .note-body h1", "Second");
  const held = (await server.ipc("list_nodes")).map((n) => n.title);
  assert.deepEqual(await textsOf(page, ".plan-tree .tree-row .title"), ["Launch", "Build the form", "Added"]);
  assert.deepEqual(held, ["Launch", "Build the form", "Added"]);
  assert.equal(await page.title(), "Second — Vantrel");
});

test("after an import every list is fresh", async ({ page, server, open }) => {
  await seed(server);
  await open();
  const reads = recordReads(page);
  await page.evaluate(exposeWorkspace);
  const plan = JSON.parse(await server.ipc("export_plan"));
  plan.nodes = [{ ...plan.nodes[0], title: "Imported" }];
  plan.note = "# Imported plan";
  plan.snapshots = [];
  await page.evaluate(
    (json) => window.vantrelWorkspace.runAndReload(() => window.vantrelCall("import_plan", { json })),
    JSON.stringify(plan),
  );
  await reads.all();
  assert.deepEqual(reads.fresh(), RELOAD_READS);
  assert.deepEqual(await textsOf(page, ".plan-tree .tree-row .title"), ["Imported"]);
  await expectText(page, ".history-button", "History (0)");
  await expectText(page, ".plan-note-panel .note-body h1", "Imported plan");
});

test("callers that do not ask get the plain replies", async ({ server }) => {
  await seed(server);
  const raw = async (name, body) => {
    const response = await fetch(`${server.origin}ipc/${name}`, {
      method: "POST",
      headers: { "X-Vantrel-Token": server.token, "Content-Type": "application/json" },
      body,
    });
    assert.equal(response.status, 200, name);
    return response.text();
  };
  for (const name of RELOAD_READS) {
    const plain = await raw(name, "{}");
    assert.equal(await raw(name, ""), plain, name);
    assert.ok(!plain.startsWith('{"revision"'), `${name} replied ${plain.slice(0, 40)}`);
    const asked = await raw(name, '{"since":""}');
    const revision = JSON.parse(asked).revision;
    assert.equal(asked, `{"revision":${JSON.stringify(revision)},"value":${plain}}`, name);
    assert.equal(await raw(name, JSON.stringify({ since: revision })), `{"revision":${JSON.stringify(revision)}}`);
  }
});
