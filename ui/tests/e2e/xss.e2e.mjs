// Outside input stays inert: a plan whose titles, roles, notes, names,
// milestone titles, tier names, snapshot labels and plan note hold markup and
// script is shown in every view, dialog and panel. No dialog may open, no
// payload may run (each would set window.__pwned), no request may leave for
// another origin, and no element of a payload may exist in the document.

import { assert, test } from "./lib.mjs";

// Every payload that makes an element marks it with data-pwned.
const PAYLOADS = [
  `<script data-pwned>window.__pwned = "script"; alert("script")</script>`,
  `<img data-pwned src=x onerror="window.__pwned='img'; alert('img')">`,
  `<svg data-pwned onload="window.__pwned='svg'"><script>window.__pwned='svg script'</script></svg>`,
  `<iframe data-pwned srcdoc="<script>parent.__pwned='iframe'</script>"></iframe>`,
  `<a data-pwned href="javascript:window.__pwned='a'">a link</a>`,
  `[a markdown link](javascript:window.__pwned='markdown')`,
  `[an escaped link](&#x6A;avascript:window.__pwned='entity')`,
  `<javascript:window.__pwned='autolink'>`,
  `javascript:window.__pwned='bare'`,
  `<style data-pwned>@import url(http://evil.example/i.css); body { background: url(http://evil.example/b.png) }</style>`,
  `<link data-pwned rel="stylesheet" href="http://evil.example/l.css">`,
  `![a tracking pixel](http://evil.example/pixel.png)`,
  `"><img data-pwned src=x onerror="window.__pwned='attribute'">`,
  `' onmouseover='window.__pwned="quote"' x='`,
  `<details data-pwned open ontoggle="window.__pwned='details'">x</details>`,
  `<input data-pwned autofocus onfocus="window.__pwned='focus'">`,
  `<math><mtext><table><mglyph><style><img data-pwned src=x onerror="window.__pwned='mxss'">`,
  `<object data-pwned data="javascript:window.__pwned='object'"></object>`,
  `<form data-pwned action="javascript:window.__pwned='form'"><button>go</button></form>`,
  `{{ constructor.constructor("window.__pwned='template'")() }}`,
];

async function seed(server) {
  await server.ipc("set_tiers", {
    tiers: PAYLOADS.slice(0, 4).map((p, i) => ({ name: `${p} ${i}`, short: p.slice(0, 3), note: p })),
  });
  const nodes = [];
  let parentId = null;
  for (const [i, payload] of PAYLOADS.entries()) {
    const node = await server.ipc("create_node", { parentId, title: payload });
    const day = String(3 + (i % 20)).padStart(2, "0");
    await server.ipc("update_node", {
      id: node.id,
      title: payload,
      roles: [payload, "dev"],
      guesstimateDays: 1 + (i % 3),
      note: `${payload}\n\n${PAYLOADS.join("\n\n")}`,
      placedAt: `2025-03-${day}`,
    });
    nodes.push(node.id);
    // Two levels, so parents and leaves both show the payloads.
    if (i % 4 === 0) parentId = node.id;
    if (i % 4 === 3) parentId = null;
  }
  for (const [i, payload] of PAYLOADS.entries()) {
    await server.ipc("create_milestone", { title: payload, date: `2025-03-${String(5 + i).padStart(2, "0")}` });
    const person = await server.ipc("create_person", { name: payload });
    await server.ipc("update_person", {
      id: person.id,
      name: payload,
      roles: [payload, "dev"],
      blocks: [{ from: "2025-03-10", to: "2025-03-12" }],
    });
  }
  await server.ipc("set_plan_note", { note: `# ${PAYLOADS[1]}\n\n${PAYLOADS.join("\n\n")}` });
  await server.ipc("create_snapshot", { label: PAYLOADS[0] });
  await server.ipc("create_snapshot", { label: PAYLOADS[2] });
  return nodes;
}

let seeded;
const seedOnce = (server) => (seeded ??= seed(server));

/** Watches the page for dialogs and requests to other origins. */
function watch(page, server) {
  const seen = { dialogs: [], foreign: [] };
  page.on("dialog", (dialog) => {
    seen.dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(server.origin)) seen.foreign.push(url);
  });
  return seen;
}

/** What of the payloads made it into the document, if anything. */
function injected(page) {
  return page.evaluate(() => {
    const found = [];
    if (window.__pwned !== undefined) found.push(`ran: ${window.__pwned}`);
    for (const el of document.querySelectorAll("[data-pwned]")) found.push(`element: ${el.outerHTML.slice(0, 80)}`);
    for (const el of document.querySelectorAll("*")) {
      for (const { name, value } of el.attributes) {
        if (/^on/i.test(name)) found.push(`handler: <${el.localName} ${name}>`);
        const address = ["href", "src", "action", "formaction", "data", "xlink:href", "poster"].includes(name);
        if (address && /^\s*javascript:/i.test(value))
          found.push(`address: <${el.localName} ${name}="${value.slice(0, 40)}">`);
      }
    }
    for (const el of document.querySelectorAll("body script, body style, body link, iframe, object, embed")) {
      found.push(`element: <${el.localName}>`);
    }
    for (const img of document.images) {
      if (new URL(img.src, location.href).origin !== location.origin) found.push(`image: ${img.src}`);
    }
    return found;
  });
}

async function expectInert(page, seen, where) {
  // Give an image error, a load or a timer the chance to run.
  await page.waitForTimeout(300);
  assert.deepEqual(await injected(page), [], `${where}: payload in the document`);
  assert.deepEqual(seen.dialogs, [], `${where}: a dialog opened`);
  assert.deepEqual(seen.foreign, [], `${where}: a request left for another origin`);
}

const VIEWS = [
  ["tree", ".plan-tree"],
  ["timeline", ".timeline-view"],
  ["person-fit", ".person-fit-view"],
  ["print", ".print-view"],
];

test("every view and dialog shows a plan full of markup and script as text", async ({ page, server, open }) => {
  await seedOnce(server);
  const seen = watch(page, server);
  await open();
  await page.locator(".plan-tree").waitFor();
  await expectInert(page, seen, "start");
  for (const [name, selector] of VIEWS) {
    await page.click(`[data-view="${name}"]`);
    await page.locator(selector).waitFor();
    await page.locator(selector).hover();
    await expectInert(page, seen, `the ${name} view`);
  }
  await page.click(".history-button");
  await page.locator(".snapshot-history").waitFor();
  await expectInert(page, seen, "the history dialog");
  await page.click(".snapshot-history .dialog-close");
  await page.click(".settings-button");
  await page.locator(".settings-panel").waitFor();
  await expectInert(page, seen, "the settings dialog");
});

test("the detail panel of every node and the plan note panel show them as text", async ({ page, server, open }) => {
  const nodes = await seedOnce(server);
  const seen = watch(page, server);
  await open();
  const rowOf = (id) =>
    page.locator(`.plan-tree [data-node-id="${id}"]`).filter({ hasNot: page.locator("[data-node-id]") });
  for (const id of nodes) {
    await rowOf(id).click();
    await page.locator(".node-detail-panel .note-body").waitFor();
  }
  await expectInert(page, seen, "the detail panel");
  // The payload is the note as rendered: its markup shows as text.
  const text = await page.locator(".node-detail-panel .note-body").textContent();
  assert.ok(text.includes(PAYLOADS[0]), "the script tag shows as text");

  await page.click(".node-detail-panel .note-button");
  await page.locator(".node-detail-panel .note-input").waitFor();
  await page.click(".node-detail-panel .note-button");
  await expectInert(page, seen, "the note editor of the detail panel");

  await page.click(".detail-tab-plan");
  await page.locator(".plan-note-panel .note-body").waitFor();
  await expectInert(page, seen, "the plan note panel");
  await page.click(".plan-note-panel .note-button");
  assert.ok((await page.inputValue(".plan-note-panel .note-input")).includes(PAYLOADS[1]));
  await page.click(".plan-note-panel .note-button");
  await expectInert(page, seen, "the plan note editor");
  assert.equal(await page.title(), `${PAYLOADS[1]} — Vantrel`);
});
