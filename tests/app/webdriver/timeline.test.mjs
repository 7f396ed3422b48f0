// The timeline in the real program (WebKitGTK): a node is placed by dragging
// its sidebar row onto a day of the chart with the platform's own drag and
// drop, and the date lands in plan.json; a range draws its bar's tail.
//
// The pointer is moved through the X server (xdotool, XTest) rather than by
// WebDriver actions: WebKitGTK's WebDriver hands its pointer events to the web
// view directly, which starts a GTK drag (its drag icon appears) but never
// ends it, since a GTK drag follows the pointer as the X server reports it.
// Real pointer events make the whole drag: start, motion over the chart,
// drop. The pointer is the screen's, and the other test files run at the same
// time, so this program gets a screen of its own.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after } from "node:test";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Key } from "selenium-webdriver";
import { freshHome, readPlan, launch, call } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
const WAIT_MS = 10_000;


async function ok(driver, cmd, args) {
  const reply = await call(driver, cmd, args);
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
}

async function waitFor(driver, selector) {
  await driver.wait(
    async () => (await driver.findElements(By.css(selector))).length > 0,
    WAIT_MS,
    selector,
  );
}

/** An X server of our own; `display` is its name (":N"). */
async function startScreen() {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  const stop = () => {
    if (server.exitCode === null) server.kill("SIGTERM");
  };
  process.once("exit", stop);
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error("Xvfb did not start within 10 s")),
      10_000,
    );
    server.once("error", reject);
    server.once("exit", (code) =>
      reject(new Error(`Xvfb exited with status ${code}`)),
    );
    server.stdout.once("data", (data) => {
      clearTimeout(timer);
      resolve(`:${String(data).trim()}`);
    });
  });
  return { display, stop };
}

let screen = null;
after(() => screen?.stop());

const xdotool = (...args) =>
  execFileSync("xdotool", args.map(String), {
    encoding: "utf8",
    env: { ...process.env, DISPLAY: screen.display },
  });

/**
 * Where the page's viewport lies on the screen: the pointer is put on a
 * screen point and the page reports where it saw it.
 */
async function viewportOrigin(driver) {
  await driver.executeScript(() => {
    window.__seenPointer = null;
    window.addEventListener(
      "mousemove",
      (e) => (window.__seenPointer = { x: e.clientX, y: e.clientY }),
    );
  });
  xdotool("mousemove", 300, 300);
  let seen = null;
  for (let waited = 0; waited < WAIT_MS && seen === null; waited += 100) {
    await sleep(100);
    seen = await driver.executeScript(() => window.__seenPointer);
  }
  assert.ok(seen, "the page saw no pointer movement from the X server");
  return { x: 300 - seen.x, y: 300 - seen.y };
}

/** The viewport point `dx` px from the left edge of an element, at its vertical middle. */
function pointIn(driver, selector, dx) {
  return driver.executeScript(
    (selector, dx) => {
      const box = document.querySelector(selector).getBoundingClientRect();
      return {
        x: Math.round(box.left + dx),
        y: Math.round(box.top + box.height / 2),
      };
    },
    selector,
    dx,
  );
}

/**
 * A press, a movement in small steps and a release, through the X server.
 * The drag starts once the pointer has left the press point, and the
 * platform takes a moment to set it up before it follows the pointer: the
 * pointer stirs where it is until the page sees the drag, and over the
 * target until the page sees the drag there, and only then lets go.
 */
async function nativeDrag(driver, origin, from, to) {
  await driver.executeScript(() => {
    window.__dragSeenAt = null;
    // Over a row that takes no drop WebKit tells only dragenter, on every move.
    for (const type of ["dragenter", "dragover"]) {
      document.addEventListener(type, (e) => (window.__dragSeenAt = { x: e.clientX, y: e.clientY }), {
        capture: true,
      });
    }
  });
  const seen = () => driver.executeScript(() => window.__dragSeenAt);
  const move = async (p, ms) => {
    xdotool(
      "mousemove",
      Math.round(origin.x + p.x),
      Math.round(origin.y + p.y),
    );
    await sleep(ms);
  };
  // Stirs the pointer about `p` until `done(the point the drag was last seen at)` holds, ending on `p`.
  const stirUntil = async (p, done, what) => {
    let last = null;
    for (const deadline = Date.now() + WAIT_MS; Date.now() < deadline; ) {
      await move({ x: p.x + 1, y: p.y }, 50);
      await move(p, 50);
      last = await seen();
      if (last !== null && done(last)) return;
    }
    assert.fail(`${what}; the page last saw the drag at ${JSON.stringify(last)}`);
  };
  await move(from, 150);
  xdotool("mousedown", 1);
  await sleep(150);
  for (let d = 4; d <= 16; d += 4) await move({ x: from.x + d, y: from.y }, 40);
  await stirUntil({ x: from.x + 16, y: from.y }, () => true, "the drag did not start");
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    await move(
      {
        x: from.x + ((to.x - from.x) * i) / steps,
        y: from.y + ((to.y - from.y) * i) / steps,
      },
      60,
    );
  }
  await stirUntil(
    to,
    (at) => at.x === Math.round(to.x) && at.y === Math.round(to.y),
    "the drag did not reach its target",
  );
  xdotool("mouseup", 1);
}

const placedAt = async (home, id) =>
  (await readPlan(home))?.nodes.find((n) => n.id === id)?.placed_at ?? null;

test(
  "a sidebar row dragged onto a day places the node, and plan.json has its date",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    screen ??= await startScreen();
    const home = await freshHome();
    home.env.DISPLAY = screen.display;
    const app = await launch(home);
    try {
      const { driver } = app;
      const anchor = await ok(driver, "create_node", {
        parentId: null,
        title: "Anchor",
      });
      await ok(driver, "update_node", {
        id: anchor.id,
        title: "Anchor",
        roles: [],
        guesstimateDays: 5,
        note: null,
        placedAt: "2025-03-10",
      });
      const loose = await ok(driver, "create_node", {
        parentId: null,
        title: "Loose",
      });
      // Show what the host now holds. The anchor alone sets the window: it
      // starts three days before it, on 2025-03-07.
      await driver.navigate().refresh();
      await waitFor(driver, '.workspace[aria-busy="false"]');
      await driver.findElement(By.css('[data-view="timeline"]')).click();
      const row = `.sidebar-row[data-node-id="${loose.id}"]`;
      await waitFor(driver, row);

      const origin = await viewportOrigin(driver);
      // Onto the anchor's row, 75 px into the chart: two days after the window start.
      await nativeDrag(
        driver,
        origin,
        await pointIn(driver, row, 40),
        await pointIn(driver, `.chart-row[data-node-id="${anchor.id}"]`, 75),
      );
      await driver
        .wait(async () => (await placedAt(home, loose.id)) !== null, WAIT_MS)
        .catch(() => {});
      assert.equal(await placedAt(home, loose.id), "2025-03-09");
      assert.equal(await placedAt(home, anchor.id), "2025-03-10");
      // The bar stands on its day once the workspace has reloaded.
      await waitFor(driver, `.chart-row[data-node-id="${loose.id}"] .bar`);
      assert.equal(
        await driver
          .findElements(By.css(".drop-line"))
          .then((found) => found.length),
        0,
      );
    } finally {
      await app.quit();
    }
  },
);

/** A plain press, a movement in small steps and a release, through the X server. */
async function pointerDrag(origin, from, to) {
  const move = async (p, ms) => {
    xdotool("mousemove", Math.round(origin.x + p.x), Math.round(origin.y + p.y));
    await sleep(ms);
  };
  await move(from, 150);
  xdotool("mousedown", 1);
  await sleep(100);
  const steps = 8;
  for (let i = 1; i <= steps; i += 1) {
    await move({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps }, 50);
  }
  xdotool("mouseup", 1);
}

test(
  "the bar of a node just placed from the sidebar can be dragged at once",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    screen ??= await startScreen();
    const home = await freshHome();
    home.env.DISPLAY = screen.display;
    const app = await launch(home);
    try {
      const { driver } = app;
      const anchor = await ok(driver, "create_node", { parentId: null, title: "Anchor" });
      await ok(driver, "update_node", {
        id: anchor.id,
        title: "Anchor",
        roles: [],
        guesstimateDays: 5,
        note: null,
        placedAt: "2025-03-10",
      });
      const leaf = await ok(driver, "create_node", { parentId: null, title: "Leaf" });
      await driver.navigate().refresh();
      await waitFor(driver, '.workspace[aria-busy="false"]');
      await driver.findElement(By.css('[data-view="timeline"]')).click();
      const row = `.sidebar-row[data-node-id="${leaf.id}"]`;
      await waitFor(driver, row);

      const origin = await viewportOrigin(driver);
      await nativeDrag(
        driver,
        origin,
        await pointIn(driver, row, 40),
        await pointIn(driver, `.chart-row[data-node-id="${leaf.id}"]`, 75),
      );
      await driver.wait(async () => (await placedAt(home, leaf.id)) !== null, WAIT_MS).catch(() => {});
      assert.equal(await placedAt(home, leaf.id), "2025-03-09");
      const bar = `.chart-row[data-node-id="${leaf.id}"] .bar`;
      await waitFor(driver, bar);

      // The very next press, on the new bar: 62 px to the right is two days later.
      const from = await pointIn(driver, bar, 10);
      await pointerDrag(origin, from, { x: from.x + 62, y: from.y });
      await driver.wait(async () => (await placedAt(home, leaf.id)) === "2025-03-11", WAIT_MS).catch(() => {});
      assert.equal(await placedAt(home, leaf.id), "2025-03-11");
    } finally {
      await app.quit();
    }
  },
);

test(
  "a range trails its bar with a tail and gives the milestone a chance, and undo takes both away",
  { timeout: TEST_TIMEOUT_MS },
  async () => {
    const home = await freshHome();
    const app = await launch(home);
    try {
      const { driver } = app;
      const leaf = await ok(driver, "create_node", { parentId: null, title: "Estimate" });
      await ok(driver, "update_node", {
        id: leaf.id,
        title: "Estimate",
        roles: [],
        guesstimateDays: 2,
        note: null,
        placedAt: "2025-03-10",
      });
      await ok(driver, "create_milestone", { title: "Beta", date: "2025-03-14" });
      // 2 to 12 days, 2 likely: 80 % by 4.75 days, a five-day span; by Friday 1 − 0.7⁵ ≈ 83 %.
      await ok(driver, "set_node_range", { id: leaf.id, lowDays: 2, highDays: 12 });
      await driver.navigate().refresh();
      await waitFor(driver, '.workspace[aria-busy="false"]');
      await driver.findElement(By.css('[data-view="timeline"]')).click();
      await waitFor(driver, ".bar-tail");
      const attribute = (selector, name) => driver.findElement(By.css(selector)).getAttribute(name);
      // The window starts three days before the bar, on 2025-03-07.
      assert.equal(await attribute(".bar", "style"), "left: 93px; width: 54px;");
      assert.equal(await attribute(".bar-tail", "style"), "left: 147px; width: 90px;");
      assert.equal(await attribute(".milestone-title", "title"), "Beta\n83 % on time");

      await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
      await driver.wait(async () => (await driver.findElements(By.css(".bar-tail"))).length === 0, WAIT_MS);
      assert.equal(await attribute(".bar", "style"), "left: 93px; width: 54px;");
      assert.equal(await attribute(".milestone-title", "title"), "Beta");
      const lowDays = async () =>
        (await readPlan(home))?.nodes.find((n) => n.id === leaf.id)?.guesstimate_low_days ?? null;
      await driver.wait(async () => (await lowDays()) === null, WAIT_MS).catch(() => {});
      assert.equal(await lowDays(), null);
    } finally {
      await app.quit();
    }
  },
);
