// An accessibility audit (axe-core, run inside the page) of every view, panel
// and dialog over the guided tour's plan, in the light and the dark theme:
// no serious or critical violation, colour contrast included, beyond the few
// listed below that the keyboard work still to come removes.

import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, expectText, test } from "./lib.mjs";

const tourFile = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "examples", "tour.en.json");
const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Violations known and left for the next step, by rule and by a selector the
// offending element matches. Anything else fails the audit.
const ALLOWED = [
  // The date inputs become one shared date field with its own label next.
  { rule: "label", selector: 'input[type="date"]' },
  // Tree rows, timeline rows and bars, and person and role cards become
  // keyboard widgets next (roving focus); until then their scrolling
  // containers hold nothing the keyboard can reach.
  { rule: "scrollable-region-focusable", selector: ".plan-tree, .plan-tree *" },
  { rule: "scrollable-region-focusable", selector: ".timeline-body, .timeline-body *" },
  { rule: "scrollable-region-focusable", selector: ".person-library, .person-library *" },
];

/** The serious and critical violations axe finds in the page now, minus the allowed ones. */
async function audit(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async (allowed) => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    const found = [];
    for (const violation of result.violations) {
      if (violation.impact !== "serious" && violation.impact !== "critical") continue;
      for (const node of violation.nodes) {
        const element = document.querySelector(node.target.join(" "));
        // Scoped styles' attributes only make the report longer.
        const selector = node.target.join(" ").replace(/\[data-v-[0-9a-f]+=""\]/g, "");
        const known = allowed.some((a) => a.rule === violation.id && element?.matches(a.selector));
        if (!known) found.push(`${violation.id} at ${selector}: ${node.failureSummary.replace(/\s+/g, " ")}`);
      }
    }
    return found;
  }, ALLOWED);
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
    "the help panel",
    async (page) => {
      await showView(page, "tree");
      await page.click(".tree-toolbar .help-button");
      await page.locator(".help-panel").waitFor();
    },
  ],
  [
    "the settings dialog",
    async (page) => {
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
