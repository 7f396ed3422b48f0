// The program's frame in its real window: at the starting size every control
// of the header and the view switcher is whole and visible, and quitting while
// a save is under way ends the program promptly with the save on disk.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { setTimeout as sleep } from "node:timers/promises";
import { freshHome, readPlan, launch } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const START_WIDTH = 900;


// For every control: whether it lies inside the viewport and its own bar or
// pane, whether it is the topmost element at its centre, and how many lines
// its label takes.
function survey() {
  const rows = [];
  const inside = (r, box) =>
    r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 &&
    r.bottom <= box.bottom + 0.5;
  const viewport = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const groups = [
    [".app-header-bar button", ".app-header"],
    [".view-switcher button", ".main-pane"],
  ];
  for (const [selector, paneSelector] of groups) {
    const pane = document.querySelector(paneSelector).getBoundingClientRect();
    for (const el of document.querySelectorAll(selector)) {
      const r = el.getBoundingClientRect();
      const tops = new Set();
      const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let text = texts.nextNode(); text; text = texts.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(text);
        for (const q of range.getClientRects()) if (q.width > 0) tops.add(Math.round(q.top));
      }
      const lines = tops.size;
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      rows.push({
        label: el.textContent.trim(),
        shown: inside(r, viewport) && inside(r, pane) && r.width > 0,
        topmost: hit !== null && el.contains(hit),
        lines,
      });
    }
  }
  return { width: window.innerWidth, rows };
}

test("at the starting size every control of the frame is whole and visible", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const app = await launch(await freshHome());
  try {
    const { driver } = app;
    await driver.wait(
      async () =>
        (await driver.executeScript(
          'return document.querySelectorAll(".view-switcher button").length',
        )) === 6,
      10_000,
      "the view switcher did not appear",
    );
    // The header's app information (and with it the build's own buttons) has
    // arrived, and the first load has put the counts into the labels.
    await driver.wait(
      async () =>
        await driver.executeScript(
          'return document.querySelector(".app-header-line .app-identity") !== null && ' +
            'document.querySelector(\'.workspace[aria-busy="false"]\') !== null',
        ),
      10_000,
      "the header's app information or the first load did not arrive",
    );
    const { width, rows } = await driver.executeScript(`return (${survey})()`);
    assert.equal(width, START_WIDTH);
    const labels = rows.map((row) => row.label);
    for (const label of ["Tree", "Timeline", "Person-fit", "Print", "Save snapshot", "History (0)", "Settings"]) {
      assert.ok(labels.includes(label), `no control "${label}" in ${JSON.stringify(labels)}`);
    }
    for (const row of rows) {
      assert.deepEqual(row, { label: row.label, shown: true, topmost: true, lines: 1 }, row.label);
    }
  } finally {
    await app.quit();
  }
});

// A plan big enough that saving it takes a while.
function bigPlan(count) {
  const nodes = [];
  for (let id = 1; id <= count; id++) {
    nodes.push({
      id,
      parent_id: id <= 10 ? null : 1 + (id % 10),
      order: id,
      title: `Item ${id} with a title long enough to weigh something`,
      roles: ["dev", "qa"],
      guesstimate_days: 2.5,
      note: "A note that repeats. ".repeat(20),
      placed_at: "2026-03-02",
    });
  }
  return { next_id: count, nodes };
}

test("quitting while a save is under way ends the program promptly, the save on disk", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(bigPlan(20_000)));
  const app = await launch(home);
  const pid = app.programPid();
  assert.ok(pid, "the program's process was not found");
  try {
    const { driver } = app;
    // Send the change and at once quit with the keyboard, as a user would.
    await driver.executeScript(() => {
      const call = { id: "last", cmd: "create_node", args: { title: "Written before the end" } };
      document.dispatchEvent(new CustomEvent("vantrel-ipc-request", { detail: JSON.stringify(call) }));
    });
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)])
      .toString()
      .trim()
      .split("\n")[0];
    execFileSync("xdotool", ["mousemove", "--window", window, "300", "300"]);
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+q"]);
    const alive = () => {
      try {
        return !/^\d+ \(.*\) Z/.test(execFileSync("cat", [`/proc/${pid}/stat`]).toString());
      } catch {
        return false;
      }
    };
    let waited = 0;
    for (; waited < 5_000 && alive(); waited += 20) await sleep(20);
    assert.equal(alive(), false, "the program still runs 5 s after Ctrl+Q");
    const plan = await readPlan(home);
    assert.equal(plan.nodes.length, 20_001);
    assert.equal(plan.nodes.at(-1).title, "Written before the end");
  } finally {
    await app.quit().catch(() => {});
  }
});
