// Starts vantrel-automation under WebKitGTK's WebDriver and talks to it.
//
// WebKitWebDriver starts the program with its own environment, so every home
// gets a driver of its own: HOME and the XDG directories point into the
// home, which keeps plan.json and the web view's local storage there. A home
// also holds a stand-in default browser that records the addresses handed to
// it, so a link that leaves the app never starts a real browser.
import { spawn } from "node:child_process";
import { appendFileSync, closeSync, openSync, readdirSync, readFileSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder } from "selenium-webdriver";
import { untilAborted, useLevel } from "../../../ui/tests/e2e/lib.mjs";

// The programs started by the case under way, for a screenshot when it fails.
const live = new Set();

const screenshotOf = async (driver) => Buffer.from(await driver.takeScreenshot(), "base64");

// The level of the WebDriver tests: a case gets node:test's context and makes
// its own homes and programs; a failing one keeps a screenshot of the program
// it still had open, or of the one withApp was running.
let shootFailure = null;
useLevel({
  timeoutMs: 120_000,
  async run(fn, _options, t, shoot) {
    shootFailure = shoot;
    try {
      await untilAborted(Promise.resolve().then(() => fn(t)), t.signal);
    } catch (error) {
      for (const app of live) {
        shoot(await screenshotOf(app.driver).catch(() => undefined));
        break;
      }
      throw error;
    } finally {
      shootFailure = null;
    }
  },
  async close() {},
});

export const APP_URL = "vantrel://localhost/index.html";
const TOUR_FILE = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../../examples/tour.en.json");
const DRIVER = process.env.VANTREL_WEBDRIVER || "/usr/bin/WebKitWebDriver";
const IDENTIFIER = "io.vantrel.app";
const SCRIPT_TIMEOUT_MS = 10_000;

function automationBinary() {
  const binary = process.env.VANTREL_AUTOMATION;
  if (!binary) throw new Error("VANTREL_AUTOMATION must name the vantrel-automation executable");
  return binary;
}

/** A fresh home directory with its XDG directories and the stand-in browser. */
export async function makeHome() {
  const root = await mkdtemp(path.join(os.tmpdir(), "vantrel-wd-"));
  const home = {
    root,
    env: {
      HOME: root,
      XDG_DATA_HOME: path.join(root, ".local/share"),
      XDG_CACHE_HOME: path.join(root, ".cache"),
      XDG_CONFIG_HOME: path.join(root, ".config"),
    },
    planPath: path.join(root, ".local/share", IDENTIFIER, "plan.json"),
    openedPath: path.join(root, "opened-externally.txt"),
  };
  for (const dir of [home.env.XDG_CACHE_HOME, home.env.XDG_CONFIG_HOME]) {
    await mkdir(dir, { recursive: true });
  }
  const applications = path.join(home.env.XDG_DATA_HOME, "applications");
  await mkdir(applications, { recursive: true });
  const browser = path.join(root, "browser.sh");
  await writeFile(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${home.openedPath}'\n`);
  await chmod(browser, 0o755);
  await writeFile(
    path.join(applications, "vantrel-test-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Test browser",
      `Exec=${browser} %u`,
      "NoDisplay=true",
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;",
      "",
    ].join("\n"),
  );
  await writeFile(
    path.join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
    [
      "[Default Applications]",
      ...["http", "https", "mailto"].map(
        (scheme) => `x-scheme-handler/${scheme}=vantrel-test-browser.desktop`,
      ),
      "",
    ].join("\n"),
  );
  return home;
}

// The homes this test file made; all removed when its tests have ended, unless
// VANTREL_KEEP_HOMES asks to keep them for a look.
const madeHomes = [];
after(async () => {
  if (process.env.VANTREL_KEEP_HOMES) return;
  for (const home of madeHomes) await removeHome(home);
});

/** A fresh home that is removed when this file's tests have ended. */
export async function freshHome() {
  const home = await makeHome();
  madeHomes.push(home);
  return home;
}

/** Scrolls `element` to the middle of its scrolling boxes and of the view. */
export function scrollToMiddle(driver, element) {
  return driver.executeScript("arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' })", element);
}

// What a click may meet while the page is still getting the element ready:
// not drawn yet, replaced by a redraw, or not yet where the pointer can reach.
const NOT_READY = new Set(["NoSuchElementError", "StaleElementReferenceError", "ElementNotInteractableError"]);

/**
 * Clicks the element `locator` finds once it is there and can take the
 * click, scrolled to the middle of its scrolling box first: WebKit's
 * WebDriver does not always bring an element inside a nested scroll box into
 * view itself (seen with the person cards and the tree's rows when the web
 * view draws on the CPU) and then calls it not interactable. Fails with the
 * last refusal when the element never gets ready.
 */
export async function clickWhenReady(driver, locator, timeoutMs = 10_000) {
  let refusal;
  await driver
    .wait(async () => {
      try {
        const element = await driver.findElement(locator);
        await scrollToMiddle(driver, element);
        await element.click();
        return true;
      } catch (error) {
        if (!NOT_READY.has(error?.name)) throw error;
        refusal = error;
        return false;
      }
    }, timeoutMs)
    .catch((error) => {
      if (error?.name !== "TimeoutError" || !refusal) throw error;
      refusal.message = `${refusal.message} (still so after ${timeoutMs} ms: ${locator})`;
      throw refusal;
    });
}

/** A fresh home whose plan is the English tour (examples/tour.en.json). */
export async function tourHome() {
  const home = await freshHome();
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, await readFile(TOUR_FILE));
  return home;
}

/** Runs `body(driver, app)` with the program started in `home`, and always ends it. */
export async function withApp(home, body) {
  const app = await launch(home);
  try {
    return await body(app.driver, app);
  } catch (error) {
    const png = await screenshotOf(app.driver).catch(() => undefined);
    if (png) shootFailure?.(png);
    throw error;
  } finally {
    await app.quit();
  }
}

export async function removeHome(home) {
  await rm(home.root, { recursive: true, force: true });
}

/** The parsed plan.json of a home, or null when there is none. */
export async function readPlan(home) {
  try {
    return JSON.parse(await readFile(home.planPath, "utf8"));
  } catch (error) {
    if (error.code === "ENOENT") return null;
    throw error;
  }
}

/** The addresses the app handed to the default browser, in order. */
export async function openedExternally(home) {
  try {
    return (await readFile(home.openedPath, "utf8")).split("\n").filter(Boolean);
  } catch (error) {
    if (error.code === "ENOENT") return [];
    throw error;
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The live processes of a group, as listed in /proc.
function groupMembers(pgid) {
  const members = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // pid (comm) state ppid pgrp ...: comm may hold spaces, so read after ")".
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] !== "Z" && Number(fields[2]) === pgid) members.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

async function waitUntil(condition, ms) {
  for (let waited = 0; waited < ms && !condition(); waited += 50) await sleep(50);
}

// Ends the process group of one driver (the driver, the program and the web
// view's processes) and waits until it is gone.
async function endGroup(pgid) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    if (groupMembers(pgid).length === 0) return;
    try {
      process.kill(-pgid, signal);
    } catch {
      return;
    }
    await waitUntil(() => groupMembers(pgid).length === 0, 5000);
  }
}

async function startDriver(home) {
  // Another process may take the free port before the driver binds it.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startDriverOnce(home, await freePort());
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

async function startDriverOnce(home, port) {
  const log = path.join(home.root, `webdriver-${port}.log`);
  const out = openSync(log, "a");
  // Its own process group, so that ending it also ends the program it started.
  const child = spawn(DRIVER, [`--port=${port}`], {
    env: { ...process.env, ...home.env },
    stdio: ["ignore", out, out],
    detached: true,
  });
  closeSync(out);
  const pgid = child.pid;
  // run.sh ends every group listed here, whatever happens to this process.
  if (process.env.VANTREL_WD_GROUPS) appendFileSync(process.env.VANTREL_WD_GROUPS, `${pgid}\n`);
  let exited = false;
  child.on("exit", () => (exited = true));
  const url = `http://127.0.0.1:${port}`;
  for (let waited = 0; waited < 10_000; waited += 100) {
    if (exited) break;
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return { url, pgid, log };
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  await endGroup(pgid);
  throw new Error(`WebKitWebDriver did not start on port ${port}:\n${await readFile(log, "utf8")}`);
}

/**
 * Starts the program in `home` and opens a WebDriver session on it. The
 * result's quit() ends the session, the program and the driver. `browser`
 * names another program to drive instead: its executable and the name it
 * gives itself.
 */
export async function launch(home, browser = { binary: automationBinary(), name: "vantrel" }) {
  const { binary } = browser;
  const driverProcess = await startDriver(home);
  let driver;
  try {
    driver = await new Builder()
      .usingServer(driverProcess.url)
      .withCapabilities({
        browserName: browser.name,
        "webkitgtk:browserOptions": { binary, args: [] },
      })
      .build();
    await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT_MS });
    await driver.wait(
      async () => (await driver.executeScript("return document.readyState")) === "complete",
      SCRIPT_TIMEOUT_MS,
      "the app's document did not finish loading",
    );
  } catch (error) {
    if (driver) await driver.quit().catch(() => {});
    await endGroup(driverProcess.pgid);
    error.message += `\n--- WebKitWebDriver log:\n${await readFile(driverProcess.log, "utf8")}`;
    throw error;
  }
  const app = {
    driver,
    home,
    /** The program's process id (it runs in the driver's process group). */
    programPid() {
      const name = path.basename(binary).slice(0, 15); // as the kernel keeps it
      return groupMembers(driverProcess.pgid).find((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, "utf8").trimEnd() === name;
        } catch {
          return false;
        }
      });
    },
    async quit() {
      live.delete(app);
      try {
        await driver.quit();
        // The program and its web processes end by themselves once the
        // session is closed; local storage is written as they do.
        const pgid = driverProcess.pgid;
        await waitUntil(() => groupMembers(pgid).every((pid) => pid === pgid), 10_000);
      } finally {
        await endGroup(driverProcess.pgid);
      }
    },
  };
  live.add(app);
  return app;
}

/**
 * One call through the page's bridge: the request event on the document and
 * the matching reply event. A refusal becomes an Error on the page, as the
 * UI's adapter makes it, and arrives as {ok: false, error: its message}.
 */
export function call(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    function (cmd, args, done) {
      const id = "wd-" + Math.random().toString(36).slice(2);
      const onReply = (event) => {
        const reply = JSON.parse(event.detail);
        if (reply.id !== id) return;
        document.removeEventListener("vantrel-ipc-reply", onReply);
        new Promise((resolve, reject) =>
          reply.ok ? resolve(reply.value) : reject(new Error(reply.error)),
        ).then(
          (value) => done({ ok: true, value }),
          (error) => done({ ok: false, error: error.message }),
        );
      };
      document.addEventListener("vantrel-ipc-reply", onReply);
      document.dispatchEvent(
        new CustomEvent("vantrel-ipc-request", { detail: JSON.stringify({ id, cmd, args }) }),
      );
    },
    cmd,
    args,
  );
}

/** `call` as a function that resolves with the reply's value and throws the refusal. */
export function ipcOf(driver) {
  return async (cmd, args = {}) => {
    const reply = await call(driver, cmd, args);
    if (!reply.ok) throw new Error(`${cmd} refused: ${reply.error}`);
    return reply.value;
  };
}
