// The print view in a real browser against the real command layer: every
// option of the three bands changes the sheet and is there again after a
// reload; the page printed to PDF holds the sheet alone, a page per phase.

import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, eventually, expectText, followCalls, test, textsOf } from "./lib.mjs";

const run = promisify(execFile);

/**
 * Product (Signup: Form fe 3d on Beta's day with a note, API be 5d after Beta;
 * Docs undated) and Ops (Deploy ops 2d after Launch); tiers Epic, Story, Task.
 */
async function seed(server) {
  await server.ipc("set_tiers", {
    tiers: [
      { name: "Epic", short: "", note: "" },
      { name: "Story", short: "", note: "" },
      { name: "Task", short: "", note: "" },
    ],
  });
  const ids = {};
  const add = async (parent, title, fields = {}) => {
    const made = await server.ipc("create_node", { parentId: parent === null ? null : ids[parent], title });
    ids[title] = made.id;
    if (Object.keys(fields).length > 0) {
      await server.ipc("update_node", {
        id: made.id,
        title,
        roles: fields.roles ?? [],
        guesstimateDays: fields.days ?? null,
        note: fields.note ?? null,
        placedAt: fields.at ?? null,
      });
    }
  };
  await add(null, "Product");
  await add("Product", "Signup");
  await add("Signup", "Form", { roles: ["fe"], days: 3, at: "2025-03-31", note: "**as typed**" });
  await add("Signup", "API", { roles: ["be"], days: 5, at: "2025-04-10" });
  await add("Product", "Docs", { roles: ["fe"] });
  await add(null, "Ops");
  await add("Ops", "Deploy", { roles: ["ops"], days: 2, at: "2025-06-01" });
  await server.ipc("create_milestone", { title: "Beta", date: "2025-03-31" });
  ids.Launch = (await server.ipc("create_milestone", { title: "Launch", date: "2025-05-15" })).id;
  await server.ipc("create_person", { name: "Ann" });
  await server.ipc("set_plan_note", { note: "# Spring release\n\nShip *it*." });
  return ids;
}

/**
 * Runs `body` on a harness of its own holding the seeded plan, so that the
 * cases do not see each other's nodes. `prepare` changes the plan before the
 * page opens on the print view.
 */
async function onSeededPlan(page, startServer, body, prepare = async () => {}) {
  const server = await startServer();
  try {
    const ids = await seed(server);
    await prepare(server, ids);
    await page.goto(server.url);
    await showPrint(page);
    await body(server, ids);
  } finally {
    await server.stop();
  }
}

async function showPrint(page) {
  await page.locator('.workspace[aria-busy="false"]').waitFor();
  await page.click('[data-view="print"]');
  await page.locator(".print-view .print-sheet").waitFor();
}

const count = (page, selector) => page.locator(selector).count();

test("every option changes the sheet and is back after a reload", ({ page, startServer }) =>
  onSeededPlan(page, startServer, async (server, ids) => {
    const calls = followCalls(page);
    const sheet = ".print-sheet";
    const rowTitles = () => textsOf(page, `${sheet} .print-row .row-title`);

    // The defaults: every level, indented, tier codes with a legend, days with rollups.
    await expectText(page, `${sheet} .sheet-title`, "Spring release");
    assert.deepEqual(await rowTitles(), ["Product", "Signup", "Form", "API", "Docs", "Ops", "Deploy"]);
    assert.deepEqual(await textsOf(page, `${sheet} .legend-entry`), ["[E] Epic", "[S] Story", "[T] Task"]);
    assert.equal(await count(page, `${sheet} .guide`), 7);
    assert.deepEqual(await textsOf(page, `${sheet} .row-days`), ["8d", "8d", "3d", "5d", "2d", "2d"]);

    const switchTo = (key, value) => page.click(`.print-switch[data-key="${key}"] [data-value="${value}"]`);
    const toggle = (key) => page.click(`.print-check[data-key="${key}"] input`);
    const steps = [
      [() => switchTo("layout", "flat"), async () => assert.equal(await count(page, `${sheet}.flat .guide`), 0)],
      [() => switchTo("density", "tight"), async () => assert.equal(await count(page, `${sheet}.density-tight`), 1)],
      [
        () => switchTo("tier", "full"),
        async () => {
          assert.deepEqual(await textsOf(page, `${sheet} .tier-name`), [
            "Epic",
            "Story",
            "Task",
            "Task",
            "Story",
            "Epic",
            "Story",
          ]);
          assert.equal(await count(page, `${sheet} .tier-legend`), 0);
        },
      ],
      [
        () => switchTo("days", "leaves"),
        async () => assert.deepEqual(await textsOf(page, `${sheet} .row-days`), ["3d", "5d", "2d"]),
      ],
      [() => toggle("page_per_phase"), async () => assert.equal(await count(page, `${sheet}.page-per-phase`), 1)],
      [() => toggle("roles"), async () => assert.equal(await count(page, `${sheet} .row-roles`), 0)],
      [() => toggle("dates"), async () => assert.equal(await count(page, `${sheet} .row-date`), 0)],
      [() => toggle("notes"), async () => assert.equal(await count(page, `${sheet} .print-note`), 0)],
      [() => toggle("ticks"), async () => assert.equal(await count(page, `${sheet} .print-row .tick`), 7)],
      [() => toggle("milestones"), async () => assert.equal(await count(page, `${sheet} .sheet-milestones`), 0)],
      [() => toggle("plan_note"), async () => assert.equal(await count(page, `${sheet} .sheet-note`), 0)],
      [
        async () => {
          // Until it is opened, the Part picker lists nothing; from the keyboard it opens on the
          // whole plan with every part, narrows as one types, and gives the focus back.
          assert.equal(await count(page, ".part-option"), 0);
          await page.focus(".print-part");
          await page.keyboard.press("ArrowDown");
          const labels = () =>
            page.$$eval(".part-option", (options) => options.map((o) => [o.getAttribute("title"), o.className]));
          assert.deepEqual(await labels(), [
            ["Whole plan", "part-option active whole"],
            ["Product", "part-option"],
            ["Product › Signup", "part-option"],
            ["Ops", "part-option"],
          ]);
          assert.equal(await page.evaluate(() => document.activeElement.className), "part-filter");
          await page.keyboard.type("o");
          assert.deepEqual(
            (await labels()).map(([label]) => label),
            ["Whole plan", "Product", "Product › Signup", "Ops"],
          );
          await page.keyboard.type("ps");
          assert.deepEqual(await labels(), [
            ["Whole plan", "part-option whole"],
            ["Ops", "part-option active"],
          ]);
          await page.fill(".part-filter", "");
          await page.keyboard.press("ArrowDown");
          await page.keyboard.press("Enter");
          assert.equal(await count(page, ".part-popup"), 0);
          assert.equal(await page.evaluate(() => document.activeElement.classList.contains("print-part")), true);
        },
        async () => {
          assert.deepEqual(await rowTitles(), ["Product", "Signup", "Form", "API", "Docs"]);
          await expectText(page, `${sheet} .meta-filter`, "· Part: Product");
        },
      ],
      [
        () => page.selectOption(".print-stage", { label: "Beta → Launch" }),
        async () => {
          assert.deepEqual(await rowTitles(), ["Product", "Signup", "API"]);
          await expectText(
            page,
            `${sheet} .undated-omitted`,
            "1 task has no date and so belongs to no stage — not shown here.",
          );
        },
      ],
      [
        () => page.selectOption(".print-who", "r:fe"),
        async () => {
          assert.deepEqual(await rowTitles(), []);
          await expectText(page, `${sheet} .nothing-matches`, "Nothing matches the current filter.");
          await page.selectOption(".print-who", "r:be");
          await calls.idle();
          assert.deepEqual(await rowTitles(), ["Product", "Signup", "API"]);
        },
      ],
      [
        () => switchTo("rows", "leaves"),
        async () => {
          assert.deepEqual(await rowTitles(), ["API · Product › Signup"]);
          assert.equal(await count(page, `${sheet} .meta-leaves`), 1);
          await expectText(page, `${sheet} .sheet-total`, "Total5dof 8dGuesstimate-days of effort, not calendar days");
        },
      ],
    ];
    for (const [act, check] of steps) {
      await act();
      await calls.idle();
      await check();
    }

    const expected = {
      rows: "leaves",
      layout: "flat",
      density: "tight",
      tier: "full",
      days: "leaves",
      page_per_phase: true,
      roles: false,
      dates: false,
      notes: false,
      ticks: true,
      milestones: false,
      plan_note: false,
      part: ids.Product,
      stage: ids.Launch,
      who: "r:be",
    };
    assert.deepEqual(await server.ipc("get_print_settings"), expected);

    await page.reload();
    await showPrint(page);
    assert.deepEqual(await textsOf(page, ".print-switch .active"), ["Tasks only", "Flat", "Tight", "Full", "Leaves"]);
    for (const key of ["page_per_phase", "ticks"]) {
      assert.equal(await page.isChecked(`.print-check[data-key="${key}"] input`), true, key);
    }
    for (const key of ["roles", "dates", "notes", "milestones", "plan_note"]) {
      assert.equal(await page.isChecked(`.print-check[data-key="${key}"] input`), false, key);
    }
    assert.equal(await page.textContent(".print-part .part-chosen"), "Product");
    assert.equal(await page.inputValue(".print-stage"), String(expected.stage));
    assert.equal(await page.inputValue(".print-who"), "r:be");
    assert.deepEqual(await rowTitles(), ["API · Product › Signup"]);
    assert.equal(await count(page, `${sheet}.density-tight.page-per-phase.flat`), 1);
  }));

test("a deleted part shows no entry chosen and the whole plan prints", ({ page, startServer }) =>
  onSeededPlan(
    page,
    startServer,
    async () => {
      assert.equal(await page.textContent(".print-part .part-chosen"), "");
      await page.click(".print-part");
      assert.equal(await count(page, ".part-option"), 3);
      assert.equal(await count(page, '.part-option[aria-selected="true"]'), 0);
      await page.keyboard.press("Escape");
      assert.equal(await count(page, ".print-sheet .meta-filter"), 0);
      assert.deepEqual(await textsOf(page, ".print-sheet .depth-0 .row-title"), ["Product"]);
    },
    async (server, ids) => {
      const settings = await server.ipc("get_print_settings");
      await server.ipc("set_print_settings", { settings: { ...settings, part: ids.Ops } });
      await server.ipc("delete_node", { id: ids.Ops });
    },
  ));

test("the Print button hands the page to the browser's print", ({ page, startServer }) =>
  onSeededPlan(page, startServer, async () => {
    await page.evaluate(() => {
      window.printCalls = 0;
      window.print = () => (window.printCalls += 1);
    });
    await page.click(".print-button");
    assert.equal(await page.evaluate(() => window.printCalls), 1);
  }));

/** Pages and text of a PDF, through poppler's tools. */
async function readPdf(bytes) {
  const dir = await mkdtemp(join(tmpdir(), "vantrel-print-"));
  try {
    const file = join(dir, "sheet.pdf");
    await writeFile(file, bytes);
    const info = (await run("pdfinfo", [file])).stdout;
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
    const text = (await run("pdftotext", ["-layout", file, "-"])).stdout;
    return { pages, text, pageObjects: (bytes.toString("latin1").match(/\/Type\s*\/Page\b(?!s)/g) ?? []).length };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

test("printed to PDF, the sheet goes alone and a page per phase gives a page per top-level node", ({
  page,
  startServer,
}) =>
  onSeededPlan(
    page,
    startServer,
    async () => {
      // The bands are hidden on paper: options are chosen on screen, then printed.
      const printed = async () => {
        await page.emulateMedia({ media: "print" });
        const pdf = await readPdf(await page.pdf({ format: "A4" }));
        await page.emulateMedia({ media: "screen" });
        return pdf;
      };
      const single = await printed();
      assert.equal(single.pages, 1);
      assert.match(single.text, /\[E\]\s+Product[\s\S]*\[E\]\s+Ops[\s\S]*\[E\]\s+Support/);

      const calls = followCalls(page);
      await page.click('.print-check[data-key="page_per_phase"] input');
      await calls.idle();
      await eventually(async () => assert.equal(await count(page, ".print-sheet.page-per-phase"), 1));
      const split = await printed();
      assert.equal(split.pages, 3);
      assert.equal(split.pageObjects, 3);
      const pages = split.text.split("\f").filter((text) => text.trim() !== "");
      assert.equal(pages.length, 3);
      const phases = ["Product", "Ops", "Support"];
      pages.forEach((text, i) => {
        assert.deepEqual(
          phases.filter((title) => new RegExp(`\\[E\\]\\s+${title}\\b`).test(text)),
          [phases[i]],
          `page ${i + 1}`,
        );
      });
      // The heading shows the title; the plan note below it does not again.
      assert.equal(pages[0].match(/Spring release/g).length, 1);
      assert.match(pages[1], /Deploy/);
      assert.match(pages[2], /Guesstimate-days of effort, not calendar days/);
      for (const frameText of ["Save snapshot", "History", "Tree", "Timeline", "Display", "Print…", "Plan note"]) {
        assert.equal(split.text.includes(frameText), false, `${frameText} is not printed`);
      }
    },
    (server) => server.ipc("create_node", { parentId: null, title: "Support" }),
  ));

/** A plan file of `count` nodes: a top-level node, then 19 tasks under it, and again. */
function longPlanText(count) {
  const nodes = [];
  let top = null;
  for (let id = 1; id <= count; id += 1) {
    const parent = id % 20 === 1 ? null : top;
    if (parent === null) top = id;
    nodes.push({
      id,
      parent_id: parent,
      order: parent === null ? Math.floor(id / 20) : id,
      title: `Row ${id}`,
      roles: [],
      guesstimate_days: 1,
      note: null,
      placed_at: null,
    });
  }
  return JSON.stringify({
    next_id: count,
    nodes,
    milestones: [],
    people: [],
    snapshots: [],
    tiers: [],
    respect_weekends: false,
    note: "",
    auto_snapshot_on_restore: true,
    schema_version: 1,
  });
}

test("a long sheet draws rows as they come into view, and every row when printed", async ({ page, startServer }) => {
  const NODES = 2000;
  const server = await startServer({ planText: longPlanText(NODES) });
  try {
    await page.goto(server.url);
    await showPrint(page);
    const drawn = () => count(page, ".print-sheet .print-row");
    assert.ok((await drawn()) < NODES, "rows out of view wait");
    await page.locator(".print-paper").evaluate((paper) => (paper.scrollTop = paper.scrollHeight));
    await eventually(async () => assert.ok((await drawn()) > 0));
    const lastTitle = await eventually(async () => {
      const titles = await textsOf(page, ".print-sheet .row-chunk:last-child .print-row .row-title");
      assert.ok(titles.length > 0, "the last group is drawn once scrolled to");
      return titles.at(-1);
    });

    await page.evaluate(() => {
      window.print = () => (window.rowsWhenPrinted = document.querySelectorAll(".print-sheet .print-row").length);
    });
    await page.click(".print-button");
    assert.equal(await page.evaluate(() => window.rowsWhenPrinted), NODES);

    await page.emulateMedia({ media: "print" });
    await eventually(async () => assert.equal(await drawn(), NODES));
    const { text } = await readPdf(await page.pdf({ format: "A4" }));
    const firstTitle = (await textsOf(page, ".print-sheet .print-row .row-title"))[0];
    assert.ok(text.includes(firstTitle) && text.includes(lastTitle), "the first and last rows are printed");
  } finally {
    await server.stop();
  }
});

test("the Part picker draws the rows in its view, follows the keys to the far end, and labels deep parts compactly", async ({
  page,
  startServer,
}) => {
  // A chain: every node the child of the one before, so 299 parts, the last 298 levels deep.
  const NODES = 300;
  const plan = JSON.parse(longPlanText(NODES));
  for (const node of plan.nodes) {
    node.parent_id = node.id === 1 ? null : node.id - 1;
    node.order = 0;
  }
  const server = await startServer({ planText: JSON.stringify(plan) });
  try {
    await page.goto(server.url);
    await showPrint(page);
    await page.click(".print-part");
    await page.locator(".part-option").first().waitFor();
    const drawn = () => count(page, ".part-option");
    assert.ok((await drawn()) < 40, `${await drawn()} rows drawn of 300`);
    await page.keyboard.press("End");
    await expectText(page, ".part-option.active .part-title", "Row 299");
    assert.equal(await page.textContent(".part-option.active .part-path"), "Row 1 › … › Row 297 › Row 298");
    assert.ok((await drawn()) < 40, `${await drawn()} rows drawn of 300 at the end`);
    const inView = await page.evaluate(() => {
      const list = document.querySelector(".part-list").getBoundingClientRect();
      const row = document.querySelector(".part-option.active").getBoundingClientRect();
      return row.top >= list.top && row.bottom <= list.bottom;
    });
    assert.equal(inView, true, "the active row is scrolled into view");
    await page.keyboard.press("Enter");
    await expectText(page, ".print-sheet .print-row .row-title", "Row 299");
  } finally {
    await server.stop();
  }
});
