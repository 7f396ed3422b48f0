#!/usr/bin/env node
// Builds the guided tour's example plan, examples/tour.en.json, through the
// real commands of the loopback harness: the plan grows in five steps and a
// snapshot is taken after each, so that its history reads, oldest first, as
// the tour's table of contents. The last step is the plan as it is opened.
//
//   VANTREL_DEVSERVER=build/vantrel-devserver VANTREL_UI_DIR=build/ui node tools/tour/make.mjs [out.json]
//
// Dates are fixed (January and February 2027); the illustrations of the guide
// are taken with the browser's clock set inside that stretch.

import { writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../../ui/tests/e2e/run.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "..", "..", "examples", "tour.en.json"));

const TIERS = [
  { name: "Phase", short: "P", note: "A stage of the project with a goal of its own" },
  { name: "Feature", short: "F", note: "Something a customer would notice" },
  { name: "Task", short: "T", note: "A few days of work for one person" },
];

// title, [children] or { roles, days, date, note } for a leaf.
const TREE = [
  [
    "Discovery",
    [
      [
        "Customer interviews",
        [
          ["Recruit five customers", { roles: ["research"], days: 2, date: "2027-01-11" }],
          [
            "Run the interviews",
            {
              roles: ["research"],
              days: 3,
              date: "2027-01-13",
              note: "Forty minutes each, recorded. Ask about **last week**, not about wishes.",
            },
          ],
        ],
      ],
      ["Write the product brief", { roles: ["product"], days: 2, date: "2027-01-18" }],
    ],
  ],
  [
    "Build",
    [
      [
        "Sign-up flow",
        [
          ["Design the screens", { roles: ["design"], days: 3, date: "2027-01-18" }],
          ["Build the form", { roles: ["frontend"], days: 4, date: "2027-01-21" }],
          ["Confirmation email", { roles: ["backend"], days: 2.5, date: "2027-01-21" }],
        ],
      ],
      [
        "Billing",
        [
          [
            "Payment provider",
            {
              roles: ["backend"],
              days: 5,
              date: "2027-01-25",
              note: "Compare two providers before writing any code.",
            },
          ],
          // Overlaps its sibling above with the same role: the tour's warning.
          ["Invoices", { roles: ["backend"], days: 3, date: "2027-01-27" }],
          ["Webhooks", { roles: ["backend"], days: 3, date: "2027-02-01" }],
        ],
      ],
    ],
  ],
  [
    "Launch",
    [
      ["Press kit", { roles: ["design"], days: 2, date: "2027-02-01" }],
      ["Announcement post", { roles: ["product", "design"], days: 1, date: "2027-02-08" }],
    ],
  ],
];

const MILESTONES = [
  ["Beta", "2027-02-01"],
  ["Launch", "2027-02-08"],
];

const PEOPLE = [
  ["Ada", ["research", "product"], []],
  ["Ben", ["design", "frontend"], []],
  ["Chen", ["backend"], [{ from: "2027-01-28", to: "2027-01-29" }]],
];

const FIRST_NOTE = `# Website launch

The example plan of Vantrel's guided tour: a small product launch in three phases.`;

const FINAL_NOTE = `# Website launch

The example plan of Vantrel's guided tour: a small product launch in three phases,
from talking to customers to the announcement.

Open **History**, switch it to *Oldest first* and restore the snapshots in order;
each step adds one part of the plan:

1. The tree and its tiers
2. Roles and guesstimates
3. On the timeline, with milestones
4. People and their time off
5. The finished plan

What to look for: the **Billing** tasks *Payment provider* and *Invoices* share the
backend role and overlap, so both carry a warning, and Chen's two days off make
backend overbooked in the week of January 25 (see Person-fit).`;

const server = await startServer();
try {
  const ipc = server.ipc;
  const leaves = [];
  await ipc("set_tiers", { tiers: TIERS });
  await ipc("set_plan_note", { note: FIRST_NOTE });
  const addAll = async (items, parentId) => {
    for (const [title, content] of items) {
      const node = await ipc("create_node", { parentId, title });
      if (Array.isArray(content)) await addAll(content, node.id);
      else leaves.push({ node, ...content });
    }
  };
  await addAll(TREE, null);
  const snapshot = async (label) => {
    await ipc("create_snapshot", { label });
    // Distinct times keep the history in the order it was made.
    await new Promise((r) => setTimeout(r, 20));
  };
  await snapshot("1 · The tree and its tiers");

  const update = (leaf, fields) =>
    ipc("update_node", {
      id: leaf.node.id,
      title: leaf.node.title,
      roles: leaf.roles,
      guesstimateDays: leaf.days,
      note: leaf.note ?? null,
      placedAt: null,
      ...fields,
    });
  for (const leaf of leaves) await update(leaf, {});
  await snapshot("2 · Roles and guesstimates");

  for (const leaf of leaves) await update(leaf, { placedAt: leaf.date });
  for (const [title, date] of MILESTONES) await ipc("create_milestone", { title, date });
  await snapshot("3 · On the timeline, with milestones");

  for (const [name, roles, blocks] of PEOPLE) {
    const person = await ipc("create_person", { name });
    await ipc("update_person", { id: person.id, name, roles, blocks });
  }
  await snapshot("4 · People and their time off");

  await ipc("set_respect_weekends", { value: true });
  await ipc("set_plan_note", { note: FINAL_NOTE });
  await snapshot("5 · The finished plan");

  const text = await ipc("export_plan");
  JSON.parse(text);
  await writeFile(out, text.endsWith("\n") ? text : text + "\n");
  console.log(`wrote ${out}`);
} finally {
  await server.stop();
}
