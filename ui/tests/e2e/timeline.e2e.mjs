// The timeline in a real browser against the real command layer: placing a
// node by dragging its sidebar row onto a day, moving a bar, the milestones,
// the weekend rule, a range's tail and a milestone's chance, the synchronised
// scrolling and the sidebar's splitter.

import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

/**
 * Replaces the whole plan through the import command. `nodes` are
 * [id, parentId, title, fields] with fields in host form.
 */
async function resetPlan(server, { nodes = [], milestones = [], respectWeekends = false } = {}) {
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
  const ids = [...hostNodes.map((n) => n.id), ...milestones.map((m) => m.id), 0];
  await server.ipc("import_plan", {
    json: JSON.stringify({
      next_id: Math.max(...ids),
      nodes: hostNodes,
      milestones,
      people: [],
      snapshots: [],
      tiers: [],
      respect_weekends: respectWeekends,
      note: "",
      auto_snapshot_on_restore: true,
      schema_version: 1,
    }),
  });
}

async function openTimeline(page, open) {
  await open();
  await page.click('[data-view="timeline"]');
  await page.locator(".timeline-view").waitFor();
}

const placedAtOf = async (server, id) => (await server.ipc("list_nodes")).find((n) => n.id === id).placed_at;
const styleOf = (page, selector) => page.locator(selector).getAttribute("style");

// A 5-day leaf on 2025-03-10 and no today nearby: the window starts on 2025-03-07.
const ANCHOR = [1, null, "Anchor", { placed_at: "2025-03-10", guesstimate_days: 5 }];

test("a sidebar row dragged onto a day places the node there", async ({ page, server, open }) => {
  await resetPlan(server, { nodes: [ANCHOR, [2, null, "Loose"]] });
  await openTimeline(page, open);
  assert.equal(
    await page.locator('.sidebar-row[data-node-id="2"]').getAttribute("class"),
    "sidebar-row depth-0 compact empty",
  );
  assert.equal(await page.locator('.chart-row[data-node-id="2"] .empty-box').count(), 1);

  // Dropped on another node's row, 75 px into the chart: the window start + 2 days.
  await page
    .locator('.sidebar-row[data-node-id="2"]')
    .dragTo(page.locator('.chart-row[data-node-id="1"]'), { targetPosition: { x: 75, y: 20 } });
  await eventually(async () => assert.equal(await placedAtOf(server, 2), "2025-03-09"));
  await page.locator('.chart-row[data-node-id="2"] .bar').waitFor();
  // The window now starts on 2025-03-06, three days before the new earliest start.
  assert.equal(await styleOf(page, '.chart-row[data-node-id="2"] .bar'), "left: 93px; width: 24px;");
  assert.equal(await page.locator(".drop-line").count(), 0);
  assert.equal(await page.locator(".chart-row.drop-row").count(), 0);
  await expectText(page, ".placed-count", "2 placed");

  // An already placed node moves to the day it is dropped on; the window now
  // starts on 2025-03-06, three days before the earlier node.
  await page
    .locator('.sidebar-row[data-node-id="1"]')
    .dragTo(page.locator('.chart-row[data-node-id="2"]'), { targetPosition: { x: 200, y: 20 } });
  await eventually(async () => assert.equal(await placedAtOf(server, 1), "2025-03-12"));
});

test("a bar dragged two days to the right starts two days later", async ({ page, server, open }) => {
  await resetPlan(server, { nodes: [ANCHOR, [2, null, "Mover", { placed_at: "2025-03-12", guesstimate_days: 2 }]] });
  await openTimeline(page, open);
  const bar = page.locator('.chart-row[data-node-id="2"] .bar');
  assert.equal(await bar.getAttribute("style"), "left: 153px; width: 54px;");
  assert.equal(await bar.getAttribute("title"), "Mover\n2025-03-12 · 2d");
  const box = await bar.boundingBox();
  await page.mouse.move(box.x + 10, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 40, box.y + 10, { steps: 3 });
  await page.mouse.move(box.x + 70, box.y + 12, { steps: 3 });
  assert.equal(await bar.getAttribute("style"), "left: 213px; width: 54px;");
  await page.mouse.up();
  await eventually(async () => assert.equal(await placedAtOf(server, 2), "2025-03-14"));
  await eventually(async () => assert.equal(await bar.getAttribute("style"), "left: 213px; width: 54px;"));
  // The click that ends the press selects the node.
  await eventually(async () => assert.match(await bar.getAttribute("class"), /\bselected\b/));
  await expectText(page, ".detail-tab.active", "Selected");
});

test("milestones are added, renamed, dragged and deleted", async ({ page, server, open }) => {
  await resetPlan(server, { nodes: [ANCHOR] });
  await openTimeline(page, open);
  const milestones = () => server.ipc("list_milestones");

  await page.click(".toolbar .add-milestone");
  await page.locator(".milestone-new-title").fill("  Beta  ");
  await page.locator(".milestone-new-date").fill("2025-03-20");
  await page.locator(".milestone-new-title").press("Enter");
  await eventually(async () =>
    assert.deepEqual(
      (await milestones()).map((m) => [m.title, m.date]),
      [["Beta", "2025-03-20"]],
    ),
  );
  assert.equal(await page.locator(".add-milestone-row").count(), 0);
  const flag = page.locator(".milestone-flag");
  await expectText(page, ".milestone-flag .milestone-title", "Beta");
  // 13 days from the window start: flag and dashed line at the left edge of that day.
  assert.equal(await styleOf(page, ".milestone-flag"), "left: 390px; top: 2px;");
  assert.equal(await styleOf(page, ".milestone-line"), "left: 390px;");

  await page.locator(".milestone-flag .milestone-title").dblclick();
  await page.locator(".milestone-title-input").fill("Beta 2");
  await page.locator(".milestone-title-input").press("Enter");
  await eventually(async () => assert.equal((await milestones())[0].title, "Beta 2"));
  await expectText(page, ".milestone-flag .milestone-title", "Beta 2");

  const box = await flag.boundingBox();
  await page.mouse.move(box.x + 8, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 8 - 50, box.y + box.height / 2, { steps: 4 });
  assert.equal(await styleOf(page, ".milestone-line"), "left: 330px;");
  await page.mouse.up();
  await eventually(async () =>
    assert.deepEqual(
      (await milestones()).map((m) => [m.title, m.date]),
      [["Beta 2", "2025-03-18"]],
    ),
  );

  await flag.hover();
  await page.click(".milestone-delete");
  await eventually(async () => assert.deepEqual(await milestones(), []));
  await eventually(async () => assert.equal(await flag.count(), 0));
});

test("the weekend rule widens bars and brings a conflict, and back", async ({ page, server, open }) => {
  await resetPlan(server, {
    nodes: [
      [1, null, "Thursday five", { placed_at: "2025-03-13", guesstimate_days: 5, roles: ["qa"] }],
      [2, null, "Friday two", { placed_at: "2025-03-14", guesstimate_days: 2, roles: ["dev"] }],
      [3, null, "Monday one", { placed_at: "2025-03-17", guesstimate_days: 1, roles: ["dev"] }],
    ],
  });
  await openTimeline(page, open);
  const widthOf = async (id) => /width: (\d+)px/.exec(await styleOf(page, `.chart-row[data-node-id="${id}"] .bar`))[1];
  const conflicted = () => textsOf(page, ".sidebar-row:has(.conflict-badge) .row-title");
  assert.equal(await widthOf(1), "144");
  assert.deepEqual(await conflicted(), []);
  assert.equal(await page.locator(".respect-weekends.active").count(), 0);

  await page.click(".respect-weekends");
  await eventually(async () => assert.equal(await widthOf(1), "204"));
  assert.equal(await widthOf(2), "114");
  assert.deepEqual(await conflicted(), ["Friday two", "Monday one"]);
  assert.equal(await page.locator(".bar.conflict").count(), 2);
  assert.equal(await page.locator(".respect-weekends.active").count(), 1);
  assert.equal(await server.ipc("get_respect_weekends"), true);

  await page.click(".respect-weekends");
  await eventually(async () => assert.equal(await widthOf(1), "144"));
  assert.deepEqual(await conflicted(), []);
  assert.equal(await page.locator(".bar.conflict").count(), 0);
});

test("a range trails its bar with a tail and gives the milestone a chance, and undo takes both away", async ({
  page,
  server,
  open,
}) => {
  // 2 to 12 days, 2 likely: 80 % by 4.75 days, so a five-day span and a three-day tail;
  // by Friday's milestone five days fit, 1 − 0.7⁵ ≈ 83 %.
  await resetPlan(server, {
    nodes: [[1, null, "Estimate", { placed_at: "2025-03-10", guesstimate_days: 2 }]],
    milestones: [{ id: 5, title: "Beta", date: "2025-03-14" }],
  });
  await server.ipc("set_node_range", { id: 1, lowDays: 2, highDays: 12 });
  await openTimeline(page, open);
  assert.equal(await styleOf(page, ".bar"), "left: 93px; width: 54px;");
  assert.equal(await styleOf(page, ".bar-tail"), "left: 147px; width: 90px;");
  assert.equal(await page.locator(".milestone-title").getAttribute("title"), "Beta\n83 % on time");
  // The tail takes no press: a point on it belongs to the row beneath.
  const tail = await page.locator(".bar-tail").boundingBox();
  const hit = (x, y) => page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.className ?? "", [x, y]);
  assert.match(await hit(tail.x + tail.width / 2, tail.y + tail.height / 2), /^chart-row\b/);

  await page.keyboard.press("Control+z");
  await page.locator(".bar-tail").waitFor({ state: "detached" });
  assert.equal(await styleOf(page, ".bar"), "left: 93px; width: 54px;");
  await eventually(async () => assert.equal(await page.locator(".milestone-title").getAttribute("title"), "Beta"));
  const [leaf] = await server.ipc("list_nodes");
  assert.equal(leaf.guesstimate_low_days, undefined);
});

test("the sidebar and the chart scroll together, and the splitter sizes the sidebar", async ({
  page,
  server,
  open,
}) => {
  const nodes = [ANCHOR];
  for (let id = 2; id <= 60; id += 1) nodes.push([id, null, `Row ${id}`, { placed_at: "2025-03-12" }]);
  await resetPlan(server, { nodes });
  await openTimeline(page, open);
  const metrics = () =>
    page.evaluate(() => {
      const chart = document.querySelector(".chart");
      const sidebar = document.querySelector(".sidebar-scroll");
      return {
        chart: chart.scrollTop,
        sidebar: sidebar.scrollTop,
        scrollbar: chart.offsetHeight - chart.clientHeight,
        padding: getComputedStyle(sidebar).paddingBottom,
        chartMax: chart.scrollHeight - chart.clientHeight,
        sidebarMax: sidebar.scrollHeight - sidebar.clientHeight,
      };
    });
  // Headless Chromium draws no scrollbars, so both are 0 here; the real
  // program's test checks a scrollbar that takes room.
  const first = await metrics();
  assert.equal(first.padding, `${first.scrollbar}px`);
  assert.equal(first.chartMax, first.sidebarMax, "both reach the same last row");

  await page.locator(".chart").evaluate((chart) => (chart.scrollTop = 300));
  await eventually(async () => assert.equal((await metrics()).sidebar, 300));
  await page.locator(".sidebar-scroll").hover();
  await page.mouse.wheel(0, 10_000);
  await eventually(async () => {
    const m = await metrics();
    assert.equal(m.sidebar, m.sidebarMax);
    assert.equal(m.chart, m.sidebar);
  });
  // The last row is drawn, in line with its sidebar row.
  const top = async (selector) => (await page.locator(selector).boundingBox()).y;
  assert.equal(await top('.chart-row[data-node-id="60"]'), await top('.sidebar-row[data-node-id="60"]'));

  const sidebarWidth = async () => Math.round((await page.locator(".timeline-sidebar").boundingBox()).width);
  assert.equal(await sidebarWidth(), 210);
  const strip = await page.locator(".timeline-splitter").boundingBox();
  await page.mouse.move(strip.x + 4, strip.y + 40);
  await page.mouse.down();
  await page.mouse.move(strip.x + 104, strip.y + 40, { steps: 4 });
  await page.mouse.up();
  assert.equal(await sidebarWidth(), 310);
  await page.click(".timeline-splitter .splitter-handle");
  assert.equal(await page.locator(".timeline-sidebar").isHidden(), true);
});

test(
  "at the starting size titles keep their room, the toolbar takes two lines and the days name their month",
  { viewport: { width: 900, height: 640 } },
  async ({ page, server, open }) => {
    await resetPlan(server, {
      nodes: [
        [1, null, "Payments and invoicing", { placed_at: "2025-03-27", guesstimate_days: 3 }],
        [2, 1, "Card payments", { placed_at: "2025-03-28", guesstimate_days: 4, roles: ["backend", "frontend", "qa"] }],
        [3, 1, "Refunds", { placed_at: "2025-04-02", roles: ["be"] }],
      ],
    });
    await openTimeline(page, open);
    // The pills would cut "Card payments": one count stands in their place.
    const title = (id) => page.locator(`.sidebar-row[data-node-id="${id}"] .row-title`);
    const isCut = (id) => title(id).evaluate((el) => el.scrollWidth > el.clientWidth);
    assert.equal(await isCut(2), false);
    const count = page.locator('.sidebar-row[data-node-id="2"] .role-count');
    assert.equal(await count.textContent(), "3");
    assert.equal(await count.getAttribute("title"), "backend, frontend, qa");
    assert.equal(await page.locator('.sidebar-row[data-node-id="2"] .role-pill:visible').count(), 1);
    assert.deepEqual(await textsOf(page, '.sidebar-row[data-node-id="3"] .role-pill'), ["be"]);
    assert.equal(await page.locator('.sidebar-row[data-node-id="3"] .role-count').count(), 0);

    const lines = await page
      .locator(".timeline-toolbar button, .timeline-toolbar .placed-count")
      .evaluateAll((items) => {
        // A new line starts below the bottom of the line before.
        const boxes = items.map((el) => el.getBoundingClientRect()).sort((a, b) => a.top - b.top);
        let count = 0;
        let bottom = -Infinity;
        for (const box of boxes) {
          if (box.top >= bottom) count += 1;
          bottom = Math.max(bottom, box.bottom);
        }
        return count;
      });
    assert.equal(lines, 2);

    // The window starts on 2025-03-24: that day and the first of April name their months.
    // The named cells in sight (a few more are drawn beyond each edge).
    const named = () =>
      page.locator(".chart").evaluate((chart) => {
        const view = chart.getBoundingClientRect();
        return [...chart.querySelectorAll(".day-cell.named")]
          .filter((c) => c.getBoundingClientRect().left >= view.left && c.getBoundingClientRect().left < view.right)
          .map((c) => [c.querySelector(".day-month").textContent, c.querySelector(".day-number").textContent]);
      });
    assert.deepEqual(await named(), [
      ["Mar", "24"],
      ["Apr", "1"],
    ]);
    // Scrolled ten days on, the first day in sight is 2025-04-03; the window ends in April.
    await page.locator(".chart").evaluate((chart) => (chart.scrollLeft = 300));
    await eventually(async () => assert.deepEqual(await named(), [["Apr", "3"]]));
  },
);
