// The person-fit view in a real browser against the real command layer: the
// people library, blocked ranges and the weekly chart, isolating a person and
// a role, and the overview beside it.

import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

const DAY = 864e5;

/** The local calendar day `days` after this week's Monday, as YYYY-MM-DD. */
function dayOfWeeks(days) {
  const now = new Date();
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  const monday = today - ((new Date(today).getUTCDay() + 6) % 7) * DAY;
  return new Date(monday + days * DAY).toISOString().slice(0, 10);
}

/** "Dec 28": how a chip writes a day. */
function chipDay(iso) {
  const d = new Date(`${iso}T00:00:00Z`);
  return `${d.toLocaleString("en-US", { month: "short", timeZone: "UTC" })} ${d.getUTCDate()}`;
}

/** Empties the plan of nodes and people: every case starts from nothing. */
async function reset(server) {
  for (const node of await server.ipc("list_nodes")) {
    if (node.parent_id === null) await server.ipc("delete_node", { id: node.id });
  }
  for (const person of await server.ipc("list_people")) await server.ipc("delete_person", { id: person.id });
}

/** A top-level node with roles, days and a start day. */
async function seedNode(server, title, roles, guesstimateDays, placedAt) {
  const { id } = await server.ipc("create_node", { parentId: null, title });
  await server.ipc("update_node", { id, title, roles, guesstimateDays, note: null, placedAt });
  return id;
}

async function seedPerson(server, name, roles) {
  const { id } = await server.ipc("create_person", { name });
  await server.ipc("update_person", { id, name, roles, blocks: [] });
  return id;
}

const showView = (page, name) => page.click(`[data-view="${name}"]`);
const week = (page, role, k) => page.locator(`.fit-role[data-role="${role}"] .fit-week[data-week="${k}"]`);

async function expectWeek(page, role, k, { state, demand, capacity }) {
  await eventually(async () => {
    const column = week(page, role, k);
    assert.equal(await column.getAttribute("class"), `fit-week ${state}`);
    assert.equal((await column.locator(".fit-demand").textContent()).trim(), demand);
    assert.equal((await column.locator(".fit-cap").textContent()).trim(), capacity);
  });
}

test("people, roles and blocked ranges: the capacity dips in the blocked week", async ({ page, server, open }) => {
  await reset(server);
  // 2.5 days from next Monday: 0.8333… a day over Monday to Wednesday.
  await seedNode(server, "Build the form", ["dev"], 2.5, dayOfWeeks(7));
  await open();
  await showView(page, "person-fit");
  await expectText(page, ".library-empty", "No one added yet — this view stays empty until you do.");
  await expectWeek(page, "dev", 1, { state: "unfillable", demand: "2.5d demand", capacity: "0d cap." });

  await page.fill(".add-person-field", "  Ann ");
  await page.press(".add-person-field", "Enter");
  await expectText(page, ".person-card .person-name", "Ann");
  assert.equal(await page.inputValue(".add-person-field"), "");
  await page.fill(".person-card .add-role-field", "dev");
  await page.press(".person-card .add-role-field", "Enter");
  await eventually(async () => assert.deepEqual(await textsOf(page, ".person-card .fit-tag-text"), ["dev"]));
  await expectText(page, '.fit-role[data-role="dev"] .fit-role-people', "Ann");
  await expectWeek(page, "dev", 1, { state: "ok", demand: "2.5d demand", capacity: "7d cap." });

  const [monday, wednesday, sunday] = [dayOfWeeks(7), dayOfWeeks(9), dayOfWeeks(13)];
  // Empty date fields read as empty, and "+ Add" waits for two real dates.
  const addBlock = page.locator(".person-card .add-block");
  assert.equal(await page.inputValue(".person-card .block-from"), "");
  assert.equal(await page.getAttribute(".person-card .block-from", "placeholder"), "no date");
  assert.equal(await addBlock.isDisabled(), true);
  await page.locator(".person-card .block-from").pressSequentially(monday);
  await page.fill(".person-card .block-to", "2025-02-30");
  assert.equal(await page.getAttribute(".person-card .block-to", "aria-invalid"), "true");
  assert.equal(await addBlock.isDisabled(), true);
  await page.fill(".person-card .block-to", wednesday);
  assert.equal(await addBlock.isDisabled(), false);

  // A reversed range is not sent, and stays in the fields.
  await page.fill(".person-card .block-from", wednesday);
  await page.fill(".person-card .block-to", monday);
  await page.click(".person-card .add-block");
  assert.equal(await page.inputValue(".person-card .block-from"), wednesday);
  assert.equal(await page.inputValue(".person-card .block-to"), monday);
  assert.equal(await page.locator(".block-chip").count(), 0);

  await page.fill(".person-card .block-from", monday);
  await page.fill(".person-card .block-to", wednesday);
  await page.click(".person-card .add-block");
  await expectText(page, ".block-chip", `${chipDay(monday)}–${chipDay(wednesday)}`);
  assert.equal(await page.inputValue(".person-card .block-from"), "");
  await expectWeek(page, "dev", 1, { state: "ok", demand: "2.5d demand", capacity: "4d cap." });
  await expectWeek(page, "dev", 0, { state: "ok", demand: "0d demand", capacity: "7d cap." });

  await page.fill(".person-card .block-from", dayOfWeeks(10));
  await page.fill(".person-card .block-to", sunday);
  await page.click(".person-card .add-block");
  await expectWeek(page, "dev", 1, { state: "unfillable", demand: "2.5d demand", capacity: "0d cap." });
  await page.locator(".block-chip button").nth(1).click();
  await expectWeek(page, "dev", 1, { state: "ok", demand: "2.5d demand", capacity: "4d cap." });

  // The stored record carries it all.
  const [ann] = await server.ipc("list_people");
  assert.deepEqual(ann, { id: ann.id, name: "Ann", roles: ["dev"], blocks: [{ from: monday, to: wednesday }] });

  await page.click(".person-card .remove-person");
  await expectText(page, ".library-empty", "No one added yet — this view stays empty until you do.");
});

test("isolating a person and a role narrows the chart and the summary", async ({ page, server, open }) => {
  await reset(server);
  await seedNode(server, "API", ["dev"], 3, dayOfWeeks(0));
  await seedNode(server, "Wireframes", ["ux"], 2, dayOfWeeks(1));
  await seedPerson(server, "Ann", ["dev", "ops"]);
  await seedPerson(server, "Bo", ["ux"]);
  await open();
  await showView(page, "person-fit");
  await expectText(page, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["dev", "ops", "ux"]);

  await page.locator(".person-card", { hasText: "Ann" }).locator(".blocked-label").click();
  await expectText(page, ".showing-only", "Showing Ann only");
  assert.equal(await page.locator(".showing-only strong").textContent(), "Ann");
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["dev", "ops"]);
  await expectWeek(page, "ops", 0, { state: "ok", demand: "0d demand", capacity: "7d cap." });
  await expectText(page, ".person-fit-summary .summary-count", "1 task · Σ 3d");
  assert.deepEqual(await textsOf(page, ".summary-path"), ["API"]);
  assert.deepEqual(await textsOf(page, ".summary-days"), ["3d"]);

  // The workspace keeps the isolation across views.
  await showView(page, "tree");
  await showView(page, "person-fit");
  await expectText(page, ".showing-only", "Showing Ann only");
  assert.equal(await page.locator(".person-card.selected").count(), 1);

  // A new grouping clears it; a role card isolates that role, and a second click clears it.
  await page.click(".by-role");
  await expectText(page, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
  await page.locator('.role-card[data-role="ux"] .role-name').click();
  await expectText(page, ".showing-only", "Showing ux only");
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["ux"]);
  await expectText(page, ".person-fit-summary .summary-name", "ux");
  await page.locator('.role-card[data-role="ux"] .role-name').click();
  await expectText(page, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
  await page.locator('.role-card[data-role="dev"] .role-name').click();
  await page.click(".view-all");
  await expectText(page, ".chart-toolbar .pane-title", "Workload vs. availability, by week");
  await page.locator(".person-fit-overview").waitFor();
});

test("from the keyboard: Tab reaches a card, Enter isolates it and Space clears it, for people and roles", async ({
  page,
  server,
  open,
}) => {
  await reset(server);
  await seedNode(server, "API", ["dev"], 3, dayOfWeeks(0));
  await seedNode(server, "Wireframes", ["ux"], 2, dayOfWeeks(1));
  await seedPerson(server, "Ann", ["dev"]);
  await seedPerson(server, "Bo", ["ux"]);
  await open();
  await showView(page, "person-fit");
  const heading = "Workload vs. availability, by week";
  await expectText(page, ".chart-toolbar .pane-title", heading);

  /** Tabs forward from the people list's add field until the card `selector` holds the focus. */
  async function tabTo(selector) {
    await page.focus(".add-person-field");
    for (let k = 0; k < 40; k++) {
      await page.keyboard.press("Tab");
      if (await page.locator(selector).evaluate((card) => card === document.activeElement)) return;
    }
    assert.fail(`Tab never reached ${selector}`);
  }

  const bo = '.person-card[aria-label="Show only Bo"]';
  await tabTo(bo);
  await page.keyboard.press("Enter");
  await expectText(page, ".showing-only", "Showing Bo only");
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["ux"]);
  assert.equal(await page.locator(bo).getAttribute("aria-current"), "true");
  // Space in the card's own field types a space and leaves the isolation alone.
  await page.focus(`${bo} .add-role-field`);
  await page.keyboard.press("Space");
  assert.equal(await page.inputValue(`${bo} .add-role-field`), " ");
  await expectText(page, ".showing-only", "Showing Bo only");
  await page.fill(`${bo} .add-role-field`, "");
  await page.focus(bo);
  await page.keyboard.press("Space");
  await expectText(page, ".chart-toolbar .pane-title", heading);
  assert.equal(await page.locator(bo).getAttribute("aria-current"), null);

  await page.click(".by-role");
  const dev = '.role-card[data-role="dev"]';
  await tabTo(dev);
  await page.keyboard.press("Enter");
  await expectText(page, ".showing-only", "Showing dev only");
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["dev"]);
  await page.keyboard.press("Space");
  await expectText(page, ".chart-toolbar .pane-title", heading);
  assert.deepEqual(await textsOf(page, ".fit-role-name"), ["dev", "ux"]);
});

test("an unfilled role shows in the overview until a role card gives it to someone", async ({ page, server, open }) => {
  await reset(server);
  await seedNode(server, "Test plan", ["qa"], 1, dayOfWeeks(2));
  await seedPerson(server, "Ann", []);
  await open();
  await showView(page, "person-fit");
  await expectText(page, ".overview-unfilled h3", "Unfilled roles");
  assert.deepEqual(await textsOf(page, ".overview-unfilled li"), ["qa — no one can fill this"]);
  await expectText(page, '.fit-role[data-role="qa"] .fit-role-warning', "no one can fill this role");
  await expectWeek(page, "qa", 0, { state: "unfillable", demand: "1d demand", capacity: "0d cap." });

  await page.click(".by-role");
  const qa = page.locator('.role-card[data-role="qa"]');
  await expectText(page, '.role-card[data-role="qa"] .role-unfilled', "no one can fill this role");
  await qa.locator(".add-holder-field").fill("Nobody");
  await qa.locator(".add-holder-field").press("Enter");
  await qa.locator(".add-holder-field").fill("ANN");
  await qa.locator(".add-holder-field").press("Enter");
  await eventually(async () =>
    assert.deepEqual(await textsOf(page, '.role-card[data-role="qa"] .fit-tag-text'), ["Ann"]),
  );
  await expectText(page, ".person-fit-overview", "Nothing needs attention — every role's covered.");
  assert.deepEqual(
    (await server.ipc("list_people")).map((p) => [p.name, p.roles]),
    [["Ann", ["qa"]]],
  );
});

test("a long window of weeks scrolls sideways and draws the weeks it reaches", async ({ page, server, open }) => {
  await reset(server);
  await seedNode(server, "Now", ["dev"], 1, dayOfWeeks(0));
  await seedNode(server, "Much later", ["dev"], 3, dayOfWeeks(7 * 40));
  await seedPerson(server, "Ann", ["dev"]);
  await open();
  await showView(page, "person-fit");
  await expectWeek(page, "dev", 0, { state: "ok", demand: "1d demand", capacity: "7d cap." });
  assert.equal(await week(page, "dev", 40).count(), 0, "far weeks wait until scrolled to");
  const widths = await page
    .locator('.fit-role[data-role="dev"] .fit-week')
    .evaluateAll((columns) => columns.map((c) => Math.round(c.getBoundingClientRect().width)));
  assert.equal(new Set(widths).size, 1, `equal widths: ${widths}`);
  await page.locator(".fit-chart").evaluate((chart) => (chart.scrollLeft = chart.scrollWidth));
  await expectWeek(page, "dev", 40, { state: "ok", demand: "3d demand", capacity: "7d cap." });
  assert.equal(await week(page, "dev", 0).count(), 0);
  // The role's head stays in view while the weeks scroll under it.
  const [head, chart] = await Promise.all([
    page.locator('.fit-role[data-role="dev"] .fit-role-head').boundingBox(),
    page.locator(".fit-chart").boundingBox(),
  ]);
  assert.ok(head.x >= chart.x && head.x < chart.x + 20, `head at ${head.x}, chart at ${chart.x}`);
});

test("a plan file with a 1e308-day placed leaf and dates at both ends of the calendar draws person fit and the timeline", async ({
  page,
  server,
  startServer,
}) => {
  // The commands refuse such numbers, so they are written into the plan file.
  await reset(server);
  const top = await seedNode(server, "Forever", [], null, dayOfWeeks(0));
  const { id: leaf } = await server.ipc("create_node", { parentId: top, title: "Endless" });
  await server.ipc("update_node", {
    id: leaf,
    title: "Endless",
    roles: ["dev"],
    guesstimateDays: 5,
    note: null,
    placedAt: dayOfWeeks(0),
  });
  await seedNode(server, "Ancient", ["dev"], 2, "2020-01-01");
  await server.ipc("create_milestone", { title: "First", date: "2020-01-01" });
  await server.ipc("create_milestone", { title: "Last", date: "2020-01-02" });
  const plan = JSON.parse(await readFile(join(server.dataDir, "plan.json"), "utf8"));
  plan.nodes.find((n) => n.id === leaf).guesstimate_days = 1e308;
  plan.nodes.find((n) => n.title === "Ancient").placed_at = "0001-01-01";
  plan.milestones.find((m) => m.title === "First").date = "0001-01-01";
  plan.milestones.find((m) => m.title === "Last").date = "9999-12-31";
  const other = await startServer({ planText: JSON.stringify(plan, null, 2) });
  try {
    await page.goto(other.url);
    await page.locator('.workspace[aria-busy="false"]').waitFor({ timeout: 10_000 });

    await showView(page, "person-fit");
    // The grid reaches twenty years (1,044 weeks) either way from this week:
    // the first week is empty, the last has one day a day and nobody to do it.
    await expectWeek(page, "dev", 0, { state: "ok", demand: "0d demand", capacity: "0d cap." });
    await page.locator(".fit-chart").evaluate((e) => (e.scrollLeft = e.scrollWidth));
    await expectWeek(page, "dev", 2087, { state: "unfillable", demand: "7d demand", capacity: "0d cap." });
    const drawn = await page.locator('.fit-role[data-role="dev"] .fit-week').count();
    assert.ok(drawn > 0 && drawn < 40, `${drawn} week columns drawn`);

    await showView(page, "timeline");
    await page.locator(".timeline-view .bar").first().waitFor();
    assert.deepEqual(await textsOf(page, ".timeline-view .bar .bar-title"), ["Forever", "Endless", "Ancient"]);
    const days = await page.locator(".timeline-view .day-header .day-cell").count();
    assert.ok(days > 0 && days < 200, `${days} day cells drawn`);
    const width = await page.locator(".timeline-view .chart-content").evaluate((e) => e.getBoundingClientRect().width);
    assert.equal(width, 30_000_000);
  } finally {
    await other.stop();
  }
});
