// An accessibility audit (axe-core, run inside the page) of every view, panel
// and dialog over the guided tour's plan, in the light and the dark theme:
// no serious or critical violation, colour contrast included, beyond the few
// listed below that the work still to come removes. Then what the keyboard
// reaches: the workload chart and its spoken week columns, and Escape out of
// the dialogs.

import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, expectText, test } from "./lib.mjs";

const tourFile = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "examples", "tour.en.json");
const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** The serious and critical violations axe finds in the page now. */
async function audit(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    const found = [];
    for (const violation of result.violations) {
      if (violation.impact !== "serious" && violation.impact !== "critical") continue;
      for (const node of violation.nodes) {
        // Scoped styles' attributes only make the report longer.
        const selector = node.target.join(" ").replace(/\[data-v-[0-9a-f]+=""\]/g, "");
        found.push(`${violation.id} at ${selector}: ${node.failureSummary.replace(/\s+/g, " ")}`);
      }
    }
    return found;
  });
}

const showView = (page, name) => page.click(`.view-tabs [data-view="${name}"]`);

/** Each place of the interface to audit: a name and the steps that show it. */
const SCENES = [
  ["the tree and the plan note", (page) => showView(page, "tree")],
  [
    "the tree with a node's detail",
    async (page) => {
      await page.locator(".plan-tree .tree-row", { hasText: "Recruit five customers" }).first().click();
      await page.locator(".node-detail-panel").waitFor();
    },
  ],
  [
    "the timeline",
    async (page) => {
      await showView(page, "timeline");
      await page.locator(".timeline-view").waitFor();
    },
  ],
  [
    "the timeline's new milestone row",
    async (page) => {
      await page.click(".timeline-view .add-milestone");
      await page.locator(".add-milestone-row").waitFor();
    },
  ],
  [
    "person fit and its overview",
    async (page) => {
      await showView(page, "person-fit");
      await page.locator(".person-fit-overview").waitFor();
    },
  ],
  [
    "person fit with a person isolated",
    async (page) => {
      await page.locator(".person-card .blocked-label").first().click();
      await page.locator(".person-fit-summary").waitFor();
    },
  ],
  [
    "person fit by role",
    async (page) => {
      await page.click(".by-role");
      await page.locator(".role-card").first().waitFor();
    },
  ],
  [
    "the print view",
    async (page) => {
      await showView(page, "print");
      await page.locator(".print-sheet").waitFor();
    },
  ],
  [
    "the print view's Part picker, open and narrowed",
    async (page) => {
      await page.click(".print-part");
      await page.locator(".part-option").first().waitFor();
      await page.keyboard.press("ArrowDown");
    },
  ],
  [
    "the help panel",
    async (page) => {
      await showView(page, "tree");
      await page.click(".tree-toolbar .help-button");
      await page.locator(".help-panel").waitFor();
    },
  ],
  [
    "the help's enlarged picture",
    async (page) => {
      await page.click('.help-topic-heading:text-is("Adding and organizing nodes")');
      await page.click(".help-how-to-use img");
      await page.locator(".help-zoom-backdrop").waitFor();
    },
  ],
  [
    "the settings dialog",
    async (page) => {
      await page.click(".help-zoom-backdrop");
      await page.click(".settings-button");
      await page.locator(".settings-panel").waitFor();
    },
  ],
  [
    "the history dialog",
    async (page) => {
      await page.click(".settings-panel .dialog-close");
      await page.click(".history-button");
      await page.locator(".snapshot-card").first().waitFor();
    },
  ],
];

for (const colorScheme of ["light", "dark"]) {
  test(
    `every view, panel and dialog over the tour plan passes the audit in the ${colorScheme} theme`,
    async ({ page, server, open }) => {
      await page.emulateMedia({ colorScheme });
      await open();
      await server.dialogAnswers([tourFile]);
      await page.click(".settings-button");
      await page.click(".open-plan");
      await page.locator(".settings-panel").waitFor({ state: "detached" });
      await expectText(page, ".history-button", "History (5)");

      // What stays on screen from one place to the next is named once, with the first place it showed in.
      const problems = new Map();
      for (const [scene, show] of SCENES) {
        await show(page);
        for (const problem of await audit(page)) if (!problems.has(problem)) problems.set(problem, scene);
      }
      assert.deepEqual(
        [...problems].map(([problem, scene]) => `${scene}: ${problem}`),
        [],
      );
    },
    { timeout: 120_000 },
  );
}

test("the keyboard reaches the workload chart, whose week columns say their numbers; Escape leaves the dialogs", async ({
  page,
  server,
  open,
}) => {
  for (const node of await server.ipc("list_nodes")) {
    if (node.parent_id === null) await server.ipc("delete_node", { id: node.id });
  }
  for (const person of await server.ipc("list_people")) await server.ipc("delete_person", { id: person.id });
  await server.ipc("set_respect_weekends", { value: false });
  // Two weeks of backend work from this week's Monday, in two pieces of 7 and 3 days, against one person's 7 a week.
  const now = new Date();
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  const monday = new Date(today - ((new Date(today).getUTCDay() + 6) % 7) * 864e5);
  const placedAt = monday.toISOString().slice(0, 10);
  for (const [title, days] of [
    ["API", 7],
    ["Jobs", 3],
  ]) {
    const { id } = await server.ipc("create_node", { parentId: null, title });
    await server.ipc("update_node", { id, title, roles: ["backend"], guesstimateDays: days, note: null, placedAt });
  }
  const ann = await server.ipc("create_person", { name: "Ann" });
  await server.ipc("update_person", { id: ann.id, name: "Ann", roles: ["backend"], blocks: [] });
  await open();
  await showView(page, "person-fit");

  const chart = page.locator(".fit-chart");
  await chart.waitFor();
  assert.equal(await chart.getAttribute("role"), "region");
  assert.equal(await chart.getAttribute("aria-label"), "Workload by role and week");
  // In the Tab order, so that the arrow keys can scroll it.
  assert.equal(await chart.evaluate((e) => e.tabIndex), 0);
  const weekOf = `${monday.toLocaleString("en-US", { month: "short", timeZone: "UTC" })} ${monday.getUTCDate()}`;
  const first = page.locator('.fit-role[data-role="backend"] .fit-week[data-week="0"]');
  assert.equal(
    await first.getAttribute("aria-label"),
    `backend, week of ${weekOf}: 10 days of demand, 7 days of capacity, over`,
  );
  // The over week carries the warning sign; the next one, with nothing due, none.
  assert.equal(await first.locator(".fit-week-mark").count(), 1);
  const second = page.locator('.fit-role[data-role="backend"] .fit-week[data-week="1"]');
  assert.match(await second.getAttribute("aria-label"), /: 0 days of demand, 7 days of capacity, within capacity$/);
  assert.equal(await second.locator(".fit-week-mark").count(), 0);

  for (const [opener, dialog] of [
    [".settings-button", ".settings-panel"],
    [".history-button", ".snapshot-history"],
  ]) {
    await page.focus(opener);
    await page.keyboard.press("Enter");
    await page.locator(dialog).waitFor();
    assert.equal(await page.locator(dialog).getAttribute("aria-modal"), "true");
    await page.keyboard.press("Escape");
    await page.locator(dialog).waitFor({ state: "detached" });
    assert.equal(await page.evaluate((s) => document.activeElement?.matches(s), opener), true, opener);
  }
});
