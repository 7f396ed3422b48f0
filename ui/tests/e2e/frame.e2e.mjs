// The application frame in a real browser against the real command layer:
// the first load, the view switcher, the error banner, the language, the
// window title and the splitters.

import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { assert, eventually, expectText, test, textsOf } from "./lib.mjs";

/** A small plan touching all nine lists, made through the commands themselves. */
async function seed(server) {
  await server.ipc("set_tiers", {
    tiers: [
      { name: "Epic", short: "", note: "" },
      { name: "Task", short: "T", note: "" },
    ],
  });
  const root = await server.ipc("create_node", { parentId: null, title: "Launch" });
  const child = await server.ipc("create_node", { parentId: root.id, title: "Build the form" });
  await server.ipc("update_node", {
    id: child.id,
    title: "Build the form",
    roles: ["fe"],
    guesstimateDays: 3,
    note: null,
    placedAt: "2025-03-03",
  });
  await server.ipc("create_milestone", { title: "Beta", date: "2025-04-01" });
  await server.ipc("create_person", { name: "Ann" });
  await server.ipc("set_respect_weekends", { value: true });
  await server.ipc("set_plan_note", { note: "# Seeded plan\n\nWhat we ship." });
  await server.ipc("create_snapshot", { label: "baseline" });
  const print = await server.ipc("get_print_settings");
  await server.ipc("set_print_settings", { settings: { ...print, ticks: true } });
}

const showView = (page, name) => page.click(`[data-view="${name}"]`);

test("the frame loads the nine lists and shows them in every view", async ({ page, server, open }) => {
  await seed(server);
  await open();
  assert.deepEqual(await textsOf(page, ".plan-tree .tree-row .title"), ["Launch", "Build the form"]);
  await expectText(page, ".history-button", "History (1)");
  await expectText(page, ".plan-note-panel .note-body h1", "Seeded plan");
  await expectText(page, ".plan-note-panel .note-body p", "What we ship.");
  await expectText(page, ".app-header-line", `io.vantrel.app · data in ${server.dataDir}`);
  assert.equal(await page.title(), "Seeded plan — Vantrel");

  await showView(page, "timeline");
  assert.deepEqual(await textsOf(page, ".timeline-view .sidebar-row .row-title"), ["Launch", "Build the form"]);
  assert.deepEqual(await textsOf(page, ".timeline-view .bar .bar-title"), ["Build the form"]);
  assert.deepEqual(await textsOf(page, ".timeline-view .milestone-flag .milestone-title"), ["Beta"]);
  assert.equal(await page.locator(".timeline-view .respect-weekends.active").count(), 1);

  await showView(page, "person-fit");
  assert.deepEqual(await textsOf(page, ".person-fit-view .person-card .person-name"), ["Ann"]);

  await showView(page, "print");
  await page.locator(".print-view").waitFor();
  assert.deepEqual(await textsOf(page, ".print-view .print-row .row-title"), ["Launch", "Build the form"]);
  assert.equal(await page.locator(".print-view .print-row .tick").count(), 2, "the stored tick boxes are drawn");

  await page.click(".history-button");
  assert.deepEqual(await textsOf(page, ".snapshot-history .snapshot-label"), ["baseline"]);
  assert.equal(await page.getAttribute(".snapshot-history", "data-auto-snapshot"), "true");
  await page.click(".snapshot-history .dialog-close");

  await page.click(".settings-button");
  const tierNames = page.locator(".settings-tiers .tier-name");
  assert.deepEqual([await tierNames.nth(0).inputValue(), await tierNames.nth(1).inputValue()], ["Epic", "Task"]);
});

test("the view switcher shows one view at a time, and the detail tabs follow it", async ({ page, open }) => {
  await open();
  const cases = [
    ["tree", ".plan-tree", "Tree", ["Plan", "Selected"]],
    ["timeline", ".timeline-view", "Timeline", ["Plan", "Selected"]],
    ["person-fit", ".person-fit-view", "Person-fit", ["Plan", "Selected"]],
    ["print", ".print-view", "Print", ["Plan"]],
  ];
  for (const [name, selector, label, tabs] of cases) {
    await showView(page, name);
    await page.locator(selector).waitFor();
    assert.deepEqual(await textsOf(page, ".view-tabs button.active"), [label]);
    assert.equal(await page.locator(".view-host > *").count(), 1, `only the ${name} view exists`);
    assert.deepEqual(await textsOf(page, ".detail-tab"), tabs);
  }
  // The person-fit view enables "Selected" without a selection; the tree does not.
  await showView(page, "person-fit");
  assert.equal(await page.locator(".detail-tab-selected").isDisabled(), false);
  await showView(page, "tree");
  assert.equal(await page.locator(".detail-tab-selected").isDisabled(), true);
});

test("a host refusal shows verbatim in the banner and the lists stay", async ({ page, server, open }) => {
  await open();
  const before = await page.locator(".history-button").textContent();
  const blocker = join(server.dataDir, ".plan.json.tmp");
  // A directory with something in it is the one thing at that name a save
  // does not clear away.
  await mkdir(blocker);
  await writeFile(join(blocker, "kept"), "kept");
  try {
    await page.click(".save-snapshot");
    await expectText(
      page,
      ".error-banner",
      `could not create "${blocker}": a directory that is not empty stands at that name`,
    );
    assert.equal(await page.locator(".history-button").textContent(), before);
  } finally {
    await rm(blocker, { recursive: true });
  }
  // The next action clears the banner; the failed snapshot stayed in the
  // host's memory, so two arrive with this reload.
  await page.click(".save-snapshot");
  await eventually(async () => assert.equal(await page.locator(".error-banner").count(), 0));
  const count = (text) => Number(/\((\d+)\)/.exec(text)[1]);
  await eventually(async () =>
    assert.equal(count(await page.locator(".history-button").textContent()), count(before) + 2),
  );
});

test("the window title follows the plan note's first level-1 heading", async ({ page, server, open }) => {
  await open();
  await server.ipc("set_plan_note", { note: "Intro\n## Scope\n#   Launch plan  \n## Later" });
  await page.click(".save-snapshot");
  await eventually(async () => assert.equal(await page.title(), "Launch plan — Vantrel"));
  await server.ipc("set_plan_note", { note: "## Only a sub-heading" });
  await page.click(".save-snapshot");
  await eventually(async () => assert.equal(await page.title(), "Vantrel"));
});

test("choosing Русский switches the texts at once and survives a reload", async ({ page, open }) => {
  await open();
  await page.click(".settings-button");
  await page.selectOption(".settings-language select", "ru");
  await expectText(page, '[data-view="tree"]', "Дерево");
  await expectText(page, ".settings-button", "Настройки");
  await expectText(page, ".save-snapshot", "Сохранить снимок");
  assert.match(await page.locator(".history-button").textContent(), /^История \(\d+\)$/);
  assert.equal(await page.evaluate(() => localStorage.getItem("vantrel:locale")), "ru");

  await page.reload();
  await page.locator('.workspace[aria-busy="false"]').waitFor();
  await expectText(page, '[data-view="timeline"]', "Таймлайн");
  await expectText(page, ".detail-tab-plan", "План");

  await page.click(".settings-button");
  await page.selectOption(".settings-language select", "en");
  await expectText(page, '[data-view="tree"]', "Tree");
});

async function dragStrip(page, selector, dx) {
  const box = await page.locator(selector).boundingBox();
  // Away from the handle, which sits at the vertical centre.
  const x = box.x + box.width / 2;
  const y = box.y + 30;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 4 });
  await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
}

const widthOf = async (page, selector) => Math.round((await page.locator(selector).boundingBox())?.width ?? 0);

test(
  "the detail splitter drags within 220–520 px, collapses and reopens",
  async ({ page, open }) => {
    await open();
    assert.equal(await widthOf(page, ".detail-pane"), 320);
    const box = (selector) => page.locator(selector).boundingBox();
    const lineOf = async () => {
      const [tab, button] = [await box('[data-view="tree"]'), await box(".save-snapshot")];
      return button.y >= tab.y + tab.height ? "second" : "same";
    };
    assert.equal(await lineOf(), "same", "one line while the main pane is wide");

    await dragStrip(page, ".detail-splitter", -500);
    assert.equal(await widthOf(page, ".detail-pane"), 520);
    // 1000 − 2 × 20 padding − 9 splitter − 520 leaves the main pane under 440 px: the buttons wrap.
    assert.equal(await lineOf(), "second", "the buttons move to a second line");

    await dragStrip(page, ".detail-splitter", 1000);
    assert.equal(await widthOf(page, ".detail-pane"), 220);

    await page.click(".detail-splitter .splitter-handle");
    assert.equal(await page.locator(".detail-pane").isHidden(), true);
    assert.equal(await page.getAttribute(".detail-splitter .splitter-handle", "aria-label"), "Expand");
    await dragStrip(page, ".detail-splitter", -30);
    assert.equal(await page.locator(".detail-pane").isVisible(), true);
    assert.equal(await widthOf(page, ".detail-pane"), 250);
  },
  { viewport: { width: 1000, height: 800 } },
);
