// The real program (vantrel-automation: the shipped host code with WebDriver
// allowed) in a real window: calls through the real bridge, what lands in
// plan.json, local storage across a restart, frames of another origin and
// links that leave the app. Only the app's document at APP_URL is assumed,
// never what the interface shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { test } from "../../../ui/tests/e2e/lib.mjs";
import { setTimeout as sleep } from "node:timers/promises";
import { By } from "selenium-webdriver";
import { mkdir, writeFile } from "node:fs/promises";
import { generatePlan } from "../../../ui/tests/e2e/reload.bench.mjs";
import { APP_URL, freshHome, withApp, readPlan, openedExternally, call } from "./session.mjs";

const TEST_TIMEOUT_MS = 90_000;
// How long a refused navigation or an unanswered call is given to show up.
const SETTLE_MS = 1_000;



test("calls through the bridge land in plan.json", { timeout: TEST_TIMEOUT_MS }, async () => {
  const home = await freshHome();
  await withApp(home, async (driver) => {
    const top = await call(driver, "create_node", { title: "  Ship the first release  " });
    assert.equal(top.ok, true, top.error);
    assert.deepEqual(top.value, {
      id: 1,
      parent_id: null,
      order: 0,
      title: "Ship the first release",
      roles: [],
      guesstimate_days: null,
      note: null,
      placed_at: null,
    });
    // Quotes, back slashes, markup and text outside ASCII cross both worlds
    // and the host unchanged.
    const awkward = 'Смета "черновик" \\ </script><b>x</b> ✓';
    const child = await call(driver, "create_node", { parentId: top.value.id, title: awkward });
    assert.equal(child.ok, true, child.error);
    assert.equal(child.value.title, awkward);
    assert.equal(child.value.parent_id, 1);

    const plan = await readPlan(home);
    assert.ok(plan, `no plan file at ${home.planPath}`);
    assert.equal(plan.next_id, 2);
    assert.deepEqual(
      plan.nodes.map((n) => [n.id, n.parent_id, n.order, n.title]),
      [
        [1, null, 0, "Ship the first release"],
        [2, 1, 0, awkward],
      ],
    );
    const listed = await call(driver, "list_nodes");
    assert.deepEqual(listed, { ok: true, value: plan.nodes });
  });
});

test("a reply of megabytes crosses the bridge whole and is read only once", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  const plan = generatePlan(8000, 0);
  const awkward = 'Смета "черновик" \\ </script> ✓ 😀';
  plan.nodes[4321].title = awkward;
  await mkdir(path.dirname(home.planPath), { recursive: true });
  await writeFile(home.planPath, JSON.stringify(plan, null, 2));
  await withApp(home, async (driver) => {
    const listed = await call(driver, "list_nodes");
    assert.equal(listed.ok, true, listed.error);
    assert.ok(JSON.stringify(listed.value).length > 1 << 20, "the reply is not long enough to be held");
    assert.equal(listed.value.find((n) => n.id === plan.nodes[4321].id).title, awkward);
    assert.deepEqual(listed.value, (await readPlan(home)).nodes);
    // A token that is not held, or one already read, answers nothing.
    const statuses = await driver.executeAsyncScript(function (done) {
      const read = (token) =>
        fetch("/.bridge-reply/" + token).then(
          (response) => response.status,
          (error) => error.name,
        );
      Promise.all([read("0123456789abcdef0123456789abcdef"), read("")]).then(done);
    });
    assert.deepEqual(statuses, ["TypeError", "TypeError"]);
  });
});

test("a FIFO planted at the temporary name neither freezes the window nor stops the save", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  await withApp(home, async (driver) => {
    // The data directory exists once the app has started.
    execFileSync("mkfifo", [path.join(path.dirname(home.planPath), ".plan.json.tmp")]);
    const created = await call(driver, "create_node", { title: "After the FIFO" });
    assert.equal(created.ok, true, created.error);
    const plan = await readPlan(home);
    assert.deepEqual(
      plan.nodes.map((n) => n.title),
      ["After the FIFO"],
    );
    // The window goes on answering.
    assert.deepEqual(await call(driver, "list_nodes"), { ok: true, value: plan.nodes });
  });
});

test("a refused call arrives as an Error with the host's exact message", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  const cases = [
    { cmd: "no_such_command", args: {}, error: "Command no_such_command not found" },
    { cmd: "create_node", args: { title: "  " }, error: "title must not be empty" },
    { cmd: "create_node", args: { parentId: 41, title: "orphan" }, error: "no node with id 41" },
    // A message that carries quotes and markup is text, not script.
    { cmd: 'x"</script>', args: {}, error: 'Command x"</script> not found' },
  ];
  await withApp(home, async (driver) => {
    for (const { cmd, args, error } of cases) {
      assert.deepEqual(await call(driver, cmd, args), { ok: false, error }, cmd);
    }
  });
  assert.equal(await readPlan(home), null, "a refused call wrote the plan file");
});

// The policy the app's documents are served with (host/documents.cpp).
const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; " +
  "font-src 'self'; connect-src 'self'; object-src 'none'; frame-src 'self'; " +
  "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

test("every document of the app's scheme carries the security policy, and it holds", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  await withApp(home, async (driver) => {
    const served = await driver.executeAsyncScript(function (done) {
      const paths = [
        "/",
        "/index.html",
        "/favicon.png",
        "/favicon.ico",
        "/help/en/images/tree-overview.png",
        "/help/en/images/timeline-milestone.png",
        "/help/en/images/person-fit-chart.png",
        "/help/en/images/misspelt.png",
      ];
      for (const el of document.querySelectorAll("script[src], link[rel=stylesheet]")) {
        paths.push(new URL(el.src || el.href).pathname);
      }
      Promise.all(
        paths.map(async (path) => {
          const r = await fetch(path);
          return {
            path,
            status: r.status,
            policy: r.headers.get("Content-Security-Policy"),
            sniffing: r.headers.get("X-Content-Type-Options"),
          };
        }),
      ).then(done, (error) => done(String(error)));
    });
    assert.ok(Array.isArray(served), served);
    assert.equal(served.length, 10, "the script and the style sheet are among the documents");
    for (const { path, status, policy, sniffing } of served) {
      const expected = { status: 200, policy: POLICY, sniffing: "nosniff" };
      assert.deepEqual({ status, policy, sniffing }, expected, path);
    }
    // The policy is in force: script added inline does not run.
    const ran = await driver.executeScript(function () {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return window.__inlineRan === true;
    });
    assert.equal(ran, false, "an inline script ran");
  });
});

test("the language choice in local storage survives a restart", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  const read = (driver) => driver.executeScript('return localStorage.getItem("vantrel:locale")');
  await withApp(home, async (driver) => {
    assert.notEqual(await read(driver), "ru");
    await driver.executeScript('localStorage.setItem("vantrel:locale", "ru")');
  });
  await withApp(home, async (driver) => {
    assert.equal(await driver.getCurrentUrl(), APP_URL);
    assert.equal(await read(driver), "ru");
  });
  // It is the home's storage, not one shared by every run.
  await withApp(await freshHome(), async (driver) => assert.notEqual(await read(driver), "ru"));
});

// The probe that runs inside a frame: it tries every way to the bridge it can
// think of, and after a while tells the parent what it saw. The parent also
// watches its own document for replies to the probe's calls.
const PROBE = `<script>
  const seen = { replies: 0 };
  const listen = (doc) => doc.addEventListener("vantrel-ipc-reply", () => seen.replies++);
  const request = (doc, via) => {
    const call = { id: "probe-" + via, cmd: "create_node", args: { title: "probe " + via } };
    doc.dispatchEvent(new CustomEvent("vantrel-ipc-request", { detail: JSON.stringify(call) }));
  };
  listen(document);
  let pong = false;
  document.addEventListener("vantrel-ipc-pong", () => (pong = true));
  document.dispatchEvent(new CustomEvent("vantrel-ipc-ping"));
  seen.pong = pong;
  request(document, "own");
  const ways = [["parent", () => window.parent.document], ["top", () => window.top.document]];
  for (const [via, reach] of ways) {
    try {
      const doc = reach();
      listen(doc);
      request(doc, via);
      seen[via] = "reached";
    } catch (error) {
      seen[via] = error.name;
    }
  }
  const handler = window.webkit?.messageHandlers?.ipc;
  seen.handler = typeof handler;
  if (handler) handler.postMessage({ cmd: "create_node", args: { title: "probe handler" } });
  setTimeout(() => parent.postMessage(JSON.stringify(seen), "*"), ${SETTLE_MS});
<\/script>`;

// Adds a frame holding the probe; resolves with what the probe reported and
// the replies to probe calls that reached the top document.
function runProbe(driver, frame) {
  return driver.executeAsyncScript(
    function (frame, probe, waitMs, done) {
      const topReplies = [];
      const onReply = (event) => {
        const reply = JSON.parse(event.detail);
        if (String(reply.id).startsWith("probe-")) topReplies.push(reply.id);
      };
      document.addEventListener("vantrel-ipc-reply", onReply);
      const iframe = document.createElement("iframe");
      const finish = (outcome) => {
        window.removeEventListener("message", onMessage);
        document.removeEventListener("vantrel-ipc-reply", onReply);
        iframe.remove();
        done({ ...outcome, topReplies });
      };
      const onMessage = (event) => {
        if (event.source === iframe.contentWindow) finish({ probe: JSON.parse(event.data) });
      };
      window.addEventListener("message", onMessage);
      if (frame.sandbox !== undefined) iframe.setAttribute("sandbox", frame.sandbox);
      if (frame.kind === "data") iframe.src = "data:text/html," + encodeURIComponent(probe);
      else iframe.srcdoc = probe;
      document.body.append(iframe);
      setTimeout(() => finish({ probe: null }), waitMs * 4);
    },
    frame,
    PROBE,
    SETTLE_MS,
  );
}

test("a frame of another origin cannot reach the bridge", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  // The view shows no document but the app's own, in any frame: such frames
  // stay on their empty first document, so their probe never runs.
  const cases = [
    { name: "a data: document", frame: { kind: "data" } },
    { name: "a srcdoc document", frame: { kind: "srcdoc" } },
    { name: "a sandboxed srcdoc document", frame: { kind: "srcdoc", sandbox: "allow-scripts" } },
  ];
  await withApp(home, async (driver) => {
    for (const { name, frame } of cases) {
      const outcome = await runProbe(driver, frame);
      assert.equal(outcome.probe, null, `${name}: the probe ran`);
      assert.deepEqual(outcome.topReplies, [], `${name}: a probe call was answered`);
      assert.deepEqual(await call(driver, "list_nodes"), { ok: true, value: [] }, name);
    }
    assert.equal(await readPlan(home), null, "a probe call wrote the plan file");
  });
});

// Injects a link and clicks it with WebDriver, or runs a script: either way
// the view must keep the app's document.
const LEAVING = [
  { name: "a link to a web page", link: { href: "https://example.invalid/" }, opens: true },
  {
    name: "a link to a web page in a new window",
    link: { href: "https://example.invalid/new", target: "_blank" },
    opens: true,
  },
  { name: "a mail link", link: { href: "mailto:someone@example.invalid" }, opens: true },
  { name: "a link to a local file", link: { href: "file:///etc/hostname" }, opens: false },
  { name: "a link to another host of the scheme", link: { href: "vantrel://elsewhere/" } },
  { name: "a script sent to a web page", script: 'location.href = "https://example.invalid/s"' },
  { name: "a script sent to a data: document", script: 'location.href = "data:text/html,away"' },
];

async function leave(driver, home, { name, link, script, opens }) {
  const marker = `kept-${Math.random()}`;
  await driver.executeScript("window.__wdMarker = arguments[0]", marker);
  const before = await openedExternally(home);
  if (link) {
    await driver.executeScript(
      function (link) {
        document.getElementById("wd-link")?.remove();
        const a = document.createElement("a");
        a.id = "wd-link";
        a.href = link.href;
        if (link.target) a.target = link.target;
        a.textContent = "leave";
        a.style = "position:fixed;top:0;left:0;z-index:2147483647;font-size:40px;background:#fff";
        document.body.append(a);
      },
      link,
    );
    await driver.findElement(By.id("wd-link")).click();
  } else {
    await driver.executeScript(script);
  }
  if (opens) {
    // Handed to the default browser: wait until the stand-in has it.
    await driver.wait(
      async () => (await openedExternally(home)).length > before.length,
      10_000,
      `${name}: not handed to the default browser`,
    );
    assert.deepEqual(await openedExternally(home), [...before, link.href], name);
  } else {
    await sleep(SETTLE_MS);
    assert.deepEqual(await openedExternally(home), before, `${name}: handed to the browser`);
  }
  assert.equal(await driver.getCurrentUrl(), APP_URL, name);
  assert.equal(await driver.executeScript("return window.__wdMarker"), marker, `${name}: reloaded`);
  assert.deepEqual((await driver.getAllWindowHandles()).length, 1, `${name}: a new window`);
}

test("links and scripts that lead away leave the view on the app's document", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  await withApp(home, async (driver) => {
    for (const item of LEAVING) await leave(driver, home, item);
  });
});

test("the top document cannot be replaced by an empty or blob: document", {
  timeout: TEST_TIMEOUT_MS,
}, async () => {
  const home = await freshHome();
  const cases = [
    { name: "a link to about:blank", link: { href: "about:blank" } },
    { name: "a script sent to about:srcdoc", script: 'location.href = "about:srcdoc"' },
    {
      name: "a script sent to a blob: document",
      script: 'location.href = URL.createObjectURL(new Blob(["away"], { type: "text/html" }))',
    },
  ];
  const failures = [];
  await withApp(home, async (driver) => {
    for (const item of cases) {
      try {
        await leave(driver, home, item);
      } catch (error) {
        failures.push(error.message.split("\n")[0]);
        if ((await driver.getCurrentUrl()) !== APP_URL) await driver.get(APP_URL);
      }
    }
  });
  assert.deepEqual(failures, []);
});
