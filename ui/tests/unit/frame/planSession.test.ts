// @vitest-environment happy-dom
import { flushPromises } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  keepUnchanged,
  listChangesApplier,
  sameValue,
  createPlanSession,
  type PlanSession,
} from "../../../views/planSession";
import { installFakeHost, Refusal, type FakeHost } from "../fakeHost";
import { defaultPrint, node, planHandlers, samplePlan, someSnapshot, type PlanState } from "./planFixture";
import type { Recognised } from "../../../model/rows";
import { mulberry32 } from "../fixtures";
import { applyListChanges, toClientNode, type ListChanges } from "../../../model/bindings";
import type { HostNode } from "../../../model/types";

describe("sameValue", () => {
  it.each([
    ["equal records", { a: 1, b: [1, "x", null] }, { b: [1, "x", null], a: 1 }, true],
    ["a changed field", { a: 1, b: [1] }, { a: 1, b: [2] }, false],
    ["a missing key", { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ["an extra key", { a: 1 }, { a: 1, b: 2 }, false],
    ["null against a record", null, {}, false],
    ["an array against a record", [], {}, false],
    ["arrays of other lengths", [1, 2], [1], false],
    ["roles in another order", ["fe", "qa"], ["qa", "fe"], false],
  ])("%s", (_case, a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
  });
});

describe("keepUnchanged", () => {
  const rec = (id: number, title: string) => ({ id, title });
  const byId = (r: { id: number }) => r.id;

  it("keeps the held list when nothing changed", () => {
    const held = [rec(1, "a"), rec(2, "b")];
    expect(keepUnchanged(held, [rec(1, "a"), rec(2, "b")], byId)).toBe(held);
  });

  it("keeps each unchanged record and takes the changed ones", () => {
    const held = [rec(1, "a"), rec(2, "b"), rec(3, "c")];
    const next = [rec(1, "a"), rec(2, "B"), rec(3, "c")];
    const result = keepUnchanged(held, next, byId);
    expect(result).not.toBe(held);
    expect(result[0]).toBe(held[0]);
    expect(result[1]).toBe(next[1]);
    expect(result[2]).toBe(held[2]);
  });

  it.each([
    ["a reordered list", [rec(2, "b"), rec(1, "a")]],
    ["a shorter list", [rec(1, "a")]],
    ["a longer list", [rec(1, "a"), rec(2, "b"), rec(3, "c")]],
  ])("gives a new list for %s, with the held records in it", (_case, next) => {
    const held = [rec(1, "a"), rec(2, "b")];
    const result = keepUnchanged(held, next, byId);
    expect(result).not.toBe(held);
    expect(result).toEqual(next);
    for (const r of result) if (r.id <= 2) expect(r).toBe(held[r.id - 1]);
  });
});

describe("plan session", () => {
  let host: FakeHost;
  let plan: PlanState;
  beforeEach(() => {
    plan = samplePlan();
    host = installFakeHost(planHandlers(plan));
  });
  afterEach(() => host.uninstall());

  it("a reload keeps the identity of what came back unchanged", async () => {
    const session = createPlanSession();
    await session.reloadAll();
    const [launch, build] = session.nodes.value;
    const { tiers, milestones, people, snapshots, printSettings } = session;
    const held = [tiers.value, milestones.value, people.value, snapshots.value, printSettings.value];

    plan.nodes = [plan.nodes[0], { ...plan.nodes[1], title: "Build it" }];
    await session.reloadAll();
    expect(session.nodes.value[0]).toBe(launch);
    expect(session.nodes.value[1]).not.toBe(build);
    expect(session.nodes.value[1].title).toBe("Build it");
    const now = [tiers.value, milestones.value, people.value, snapshots.value, printSettings.value];
    now.forEach((list, i) => expect(list).toBe(held[i]));

    // A new plan under the same ids (an import, a restore) is taken as it comes.
    plan.nodes = [node(1, null, "Other"), node(2, 1, "Build it")];
    plan.tiers = [{ name: "Phase", short: "", note: "" }];
    await session.reloadAll();
    expect(session.nodes.value[0].title).toBe("Other");
    expect(session.tiers.value).toEqual(plan.tiers);
  });

  it("reads the snapshots' summaries, never their contents, at start and on every reload", async () => {
    plan.snapshots[0].data.nodes = [node(7, null, "Saved"), node(8, 7, "Saved too")];
    const session = createPlanSession();
    await session.reloadAll();
    expect(session.snapshots.value).toEqual([
      { id: 5, takenAt: 1, label: "first", nodeCount: 2, milestoneCount: 0, personCount: 0 },
    ]);
    host.handlers.create_snapshot = () => someSnapshot;
    expect((await session.actions.takeSnapshot()).ok).toBe(true);
    const names = host.names();
    expect(names.filter((n) => n === "list_snapshot_summaries")).toHaveLength(2);
    expect(names.filter((n) => ["list_snapshots", "get_snapshot", "compare_snapshot"].includes(n))).toEqual([]);
  });

  it("exports the rows as CSV and the outline as Markdown, and imports a rows file as one insert once the preview agrees; a file without rows inserts nothing", async () => {
    const written: Record<string, string> = {};
    host.handlers.dialog_save = () => "/home/u/rows.csv";
    host.handlers.write_text_file = (args) => {
      const { path, contents } = args as { path: string; contents: string };
      written[path] = contents;
      return null;
    };
    const session = createPlanSession();
    await session.reloadAll();
    expect(await session.actions.exportRows()).toBe("/home/u/rows.csv");
    const csv = written["/home/u/rows.csv"];
    expect(csv.split("\r\n")[0]).toBe("WBS,Level,Title,Days,Rollup,Roles,Start,Note");

    host.handlers.dialog_save = () => "/home/u/plan.md";
    expect(await session.actions.exportOutline()).toBe("/home/u/plan.md");
    expect(written["/home/u/plan.md"]).toBe("- Launch\n  - Build\n");
    const saves = host.calls.filter((c) => c.cmd === "dialog_save").map((c) => (c.args as { title: string }).title);
    expect(saves).toEqual(["Export rows as CSV", "Export outline as Markdown"]);

    host.handlers.dialog_open = () => "/home/u/rows.csv";
    host.handlers.read_text_file = () => csv;
    host.handlers.insert_nodes = () => [];
    const shown: number[] = [];
    const insert = (rows: Recognised) => (shown.push(rows.rows.length), Promise.resolve(true));
    expect(await session.actions.importRows(() => Promise.resolve(false))).toBeNull();
    expect(host.calls.filter((c) => c.cmd === "insert_nodes")).toHaveLength(0);
    expect(await session.actions.importRows(insert)).toBe("/home/u/rows.csv");
    expect(shown).toEqual([2]);
    const inserts = host.calls.filter((c) => c.cmd === "insert_nodes");
    expect(inserts).toHaveLength(1);
    expect(inserts[0].args).toMatchObject({ parentId: null, index: null });
    const forest = (inserts[0].args as { nodes: { title: string; children?: { title: string }[] }[] }).nodes;
    expect(forest.map((n) => [n.title, (n.children ?? []).map((c) => c.title)])).toEqual([["Launch", ["Build"]]]);

    host.handlers.read_text_file = () => "Title;Days\n  ;2\n";
    expect(await session.actions.importRows(insert)).toBeNull();
    expect(session.error.value).toBe("The file holds no rows with a title.");
    host.handlers.dialog_open = () => null;
    expect(await session.actions.importRows(insert)).toBeNull();
    expect(shown).toEqual([2]);
    expect(host.calls.filter((c) => c.cmd === "insert_nodes")).toHaveLength(1);
  });

  it("builds a node update from the record and the changed fields", async () => {
    host.handlers.update_node = () => plan.nodes[1];
    const session = createPlanSession();
    await session.reloadAll();
    expect(session.updateNodeWith(99, { title: "x" })).toBeNull();
    await session.updateNodeWith(2, { placedAt: "2025-03-05" });
    const call = host.calls.find((c) => c.cmd === "update_node");
    expect(call?.args).toEqual({
      id: 2,
      title: "Build",
      roles: ["fe"],
      guesstimateDays: 3,
      note: "n",
      placedAt: "2025-03-05",
    });
  });

  it("drops a reload that an action overtook, and catches up when that action fails", async () => {
    const session = createPlanSession();
    await session.reloadAll();
    const held: (() => void)[] = [];
    host.handlers.list_nodes = () => {
      const answer = plan.nodes;
      return new Promise((resolve) => held.push(() => resolve(answer)));
    };
    host.handlers.create_node = () => {
      plan.nodes = [...plan.nodes, node(7, null, "Added")];
      return plan.nodes[2];
    };

    const added = session.runAndReload(async () => host.handlers.create_node({}));
    await flushPromises();
    expect(held).toHaveLength(1); // the reload after the add is under way
    await session.runAndReload(() => Promise.reject(new Error("no node with id 99")));
    held[0](); // its answer comes after the refused action started
    await added;
    await flushPromises();
    expect(session.nodes.value.map((n) => n.title)).toEqual(["Launch", "Build"]);
    expect(held).toHaveLength(2); // so one more reload follows
    held[1]();
    await flushPromises();
    expect(session.nodes.value.map((n) => n.title)).toEqual(["Launch", "Build", "Added"]);
    expect(session.error.value).toBe("no node with id 99");
  });
});

describe("ranges through the session", () => {
  let host: FakeHost;
  let plan: PlanState;
  beforeEach(() => {
    plan = samplePlan();
    host = installFakeHost({
      ...planHandlers(plan),
      set_node_range: (args) => {
        const { id, lowDays, highDays } = args as { id: number; lowDays: number | null; highDays: number | null };
        if ((lowDays === null) !== (highDays === null)) throw new Refusal("a range needs both ends");
        const at = plan.nodes.findIndex((n) => n.id === id);
        const rest = { ...plan.nodes[at] };
        delete rest.guesstimate_low_days;
        delete rest.guesstimate_high_days;
        plan.nodes[at] =
          lowDays === null
            ? rest
            : { ...rest, guesstimate_low_days: lowDays, guesstimate_high_days: highDays as number };
        return plan.nodes[at];
      },
    });
  });
  afterEach(() => host.uninstall());

  it("works out the figures once per reload, only for a plan holding a range; a refusal keeps them", async () => {
    const session = createPlanSession();
    await session.reloadAll();
    expect(session.confidence.value.size).toBe(0);

    expect((await session.actions.setNodeRange(2, 2, 7)).ok).toBe(true);
    expect(host.calls.filter((c) => c.cmd === "set_node_range").map((c) => c.args)).toEqual([
      { id: 2, lowDays: 2, highDays: 7 },
    ]);
    const figures = session.confidence.value;
    expect(figures.get(2)).toMatchObject({ likely: 3, ranged: 1 });
    expect(figures.get(1)).toEqual(figures.get(2));
    expect(figures.get(null)).toEqual(figures.get(2));

    // Nothing changed: the same figures, not worked out again.
    await session.reloadAll();
    expect(session.confidence.value).toBe(figures);

    expect((await session.actions.setNodeRange(2, 2, null)).ok).toBe(false);
    expect(session.error.value).toBe("a range needs both ends");
    expect(session.confidence.value).toBe(figures);

    await session.actions.setNodeRange(2, null, null);
    expect(session.confidence.value.size).toBe(0);
    expect(session.error.value).toBeNull();
  });
});

describe("the session keeps the identity of what a reload brings back unchanged", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost(planHandlers(samplePlan()));
  });
  afterEach(() => host.uninstall());

  const summary = (id: number, label: string | null) => ({
    id,
    taken_at: id,
    label,
    node_count: 2,
    milestone_count: 0,
    person_count: 1,
  });
  // Each read whose value is an object: what the session shows of it, the
  // host's value, the same value changed, and the positions of the records
  // the change leaves alone.
  const reads: [string, (s: PlanSession) => unknown, unknown, unknown, number[]][] = [
    [
      "list_nodes",
      (s) => s.nodes.value,
      [node(1, null, "Launch"), node(2, 1, "Build", { roles: ["fe"] })],
      [node(1, null, "Launch"), node(2, 1, "Build", { roles: ["qa"] })],
      [0],
    ],
    [
      "list_milestones",
      (s) => s.milestones.value,
      [
        { id: 3, title: "Beta", date: "2025-04-01" },
        { id: 4, title: "GA", date: "2025-06-01" },
      ],
      [
        { id: 3, title: "Beta", date: "2025-04-02" },
        { id: 4, title: "GA", date: "2025-06-01" },
      ],
      [1],
    ],
    [
      "list_people",
      (s) => s.people.value,
      [{ id: 4, name: "Ann", roles: ["fe"], blocks: [{ from: "2025-01-01", to: "2025-01-02" }] }],
      [
        { id: 4, name: "Ann", roles: ["fe"], blocks: [{ from: "2025-01-01", to: "2025-01-02" }] },
        { id: 5, name: "Bo", roles: [], blocks: [] },
      ],
      [0],
    ],
    [
      "list_snapshot_summaries",
      (s) => s.snapshots.value,
      [summary(5, "first"), summary(6, null)],
      [summary(5, "renamed"), summary(6, null)],
      [1],
    ],
    [
      "list_tiers",
      (s) => s.tiers.value,
      [
        { name: "Epic", short: "", note: "" },
        { name: "Story", short: "S", note: "" },
      ],
      [
        { name: "Epic", short: "", note: "" },
        { name: "Story", short: "St", note: "" },
      ],
      [0],
    ],
    ["get_print_settings", (s) => s.printSettings.value, { ...defaultPrint }, { ...defaultPrint, stage: 2 }, []],
  ];
  // How the host answers the second reload, whether the session shows the
  // very value it held, and the revision the third reload sends.
  const answers: [string, (value: unknown, changed: unknown) => unknown, boolean, string][] = [
    ["unchanged", () => ({ revision: "e1.1" }), true, "e1.1"],
    [
      "an equal value at a new revision",
      (value) => ({ revision: "e1.2", value: structuredClone(value) }),
      true,
      "e1.2",
    ],
    ["an equal plain value", (value) => structuredClone(value), true, "e1.1"],
    ["a changed value", (_value, changed) => ({ revision: "e1.2", value: changed }), false, "e1.2"],
  ];

  it.each(reads)("%s", async (cmd, shown, value, changed, kept) => {
    for (const [answer, reply, same, nextSince] of answers) {
      const sent: unknown[] = [];
      let respond: (args: Record<string, unknown>) => unknown = () => ({ revision: "e1.1", value });
      host.handlers[cmd] = (args) => {
        sent.push(args.since);
        return respond(args);
      };
      const session = createPlanSession();
      await session.reloadAll();
      const held = shown(session);
      respond = () => reply(value, changed);
      await session.reloadAll();
      const now = shown(session);
      expect([answer, now === held]).toEqual([answer, same]);
      if (same) expect(now).toEqual(held);
      else {
        expect(now).not.toEqual(held);
        for (const k of kept) expect((now as unknown[])[k]).toBe((held as unknown[])[k]);
      }
      await session.reloadAll();
      expect([answer, sent]).toEqual([answer, ["", "e1.1", nextSince]]);
    }
  });
});

/**
 * A host list that answers a read asking for what changed as the host does:
 * each record carries the revision at which it last changed, removed ids the
 * revision of their removal, and the order the last revision at which it
 * moved other than by removals and additions at the end.
 */
function changingList<R extends { id: number }>(initial: R[]) {
  let revision = 1;
  let list = initial;
  const changedAt = new Map<number, number>(list.map((r) => [r.id, 1]));
  const removedAt = new Map<number, number>();
  let orderAt = 1;
  const token = (): string => `e1.${revision}`;
  return {
    token,
    get list(): R[] {
      return list;
    },
    set(next: R[]): void {
      revision += 1;
      const before = new Map(list.map((r, i) => [r.id, { r, i }]));
      let last = -1;
      let added = false;
      for (const r of next) {
        const was = before.get(r.id);
        if (was === undefined) {
          changedAt.set(r.id, revision);
          if (removedAt.delete(r.id)) orderAt = revision;
          added = true;
          continue;
        }
        if (added || was.i < last) orderAt = revision;
        last = was.i;
        if (!sameValue(was.r, r)) changedAt.set(r.id, revision);
      }
      const ids = new Set(next.map((r) => r.id));
      for (const r of list) {
        if (ids.has(r.id)) continue;
        removedAt.set(r.id, revision);
        changedAt.delete(r.id);
      }
      list = next;
    },
    read(args: Record<string, unknown>): unknown {
      if (args.since === token()) return { revision: token() };
      const since = typeof args.since === "string" && args.since.startsWith("e1.") ? Number(args.since.slice(3)) : NaN;
      if (args.delta !== true || Number.isNaN(since)) return { revision: token(), value: list };
      return {
        revision: token(),
        changed: list.filter((r) => (changedAt.get(r.id) ?? 0) > since),
        removed: [...removedAt].filter(([, at]) => at > since).map(([id]) => id),
        ...(orderAt > since ? { order: list.map((r) => r.id) } : {}),
      };
    },
  };
}

describe("a reload that brings what changed", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost(planHandlers(samplePlan()));
  });
  afterEach(() => host.uninstall());

  const start = [
    node(1, null, "Launch"),
    node(2, 1, "Build", { roles: ["fe"] }),
    node(3, 1, "Test", { order: 1 }),
    node(4, null, "Run", { order: 1 }),
    node(5, 4, "Watch"),
  ];
  const renamed = (list: HostNode[], id: number, title: string) => list.map((n) => (n.id === id ? { ...n, title } : n));
  // Each step changes the host's list; the ids whose records it changes.
  const steps: [string, (list: HostNode[]) => HostNode[], number[]][] = [
    ["a rename", (list) => renamed(list, 2, "Build it"), [2]],
    ["a node added", (list) => [...list, node(6, 4, "Page", { order: 1 })], [6]],
    [
      "a subtree removed, its sibling renumbered",
      (list) => list.filter((n) => n.id > 3).map((n) => (n.id === 4 ? { ...n, order: 0 } : n)),
      [4],
    ],
    ["the removed nodes back in their places", () => [...start, node(6, 4, "Page", { order: 1 })], [1, 2, 3, 4]],
    ["two nodes swapped in the list", (list) => [list[1], list[0], ...list.slice(2)], []],
    ["nothing", (list) => list, []],
  ];

  it("applies each change to the held list: untouched records keep their identity, and the list is what a full read gives", async () => {
    const hostList = changingList(start);
    const sent: Record<string, unknown>[] = [];
    host.handlers.list_nodes = (args) => {
      sent.push(args);
      return hostList.read(args);
    };
    const session = createPlanSession();
    await session.reloadAll();
    for (const [what, change, touched] of steps) {
      const before = session.nodes.value;
      const asked = hostList.token();
      hostList.set(change(hostList.list));
      await session.reloadAll();
      const now = session.nodes.value;
      expect([what, now]).toEqual([what, hostList.list.map(toClientNode)]);
      const held = new Map(before.map((n) => [n.id, n]));
      for (const n of now) {
        const old = held.get(n.id);
        expect([what, n.id, old === n]).toEqual([what, n.id, old !== undefined && !touched.includes(n.id)]);
      }
      if (touched.length === 0 && before.length === now.length && before.every((n, i) => n === now[i])) {
        expect(now).toBe(before);
      }
      expect(sent.at(-1)).toEqual({ since: asked, delta: true });
    }
    expect(sent[0]).toEqual({ since: "" });
  });

  it("applies an answer to the copy held when its read was sent, though another reload showed in between", async () => {
    const hostList = changingList(start);
    const gates: (() => void)[] = [];
    let gated = false;
    host.handlers.list_nodes = (args) => {
      const answer = hostList.read(args);
      return gated ? new Promise((resolve) => gates.push(() => resolve(answer))) : answer;
    };
    const session = createPlanSession();
    await session.reloadAll();
    hostList.set(renamed(hostList.list, 2, "Two"));
    gated = true;
    const slow = session.reloadAll();
    await new Promise((r) => setTimeout(r, 0));
    gated = false;
    hostList.set(renamed(hostList.list, 3, "Three"));
    await session.reloadAll();
    expect(session.nodes.value.map((n) => n.title)).toEqual(["Launch", "Two", "Three", "Run", "Watch"]);
    for (const open of gates) open();
    await slow;
    // The overtaken answer is dropped; the next one starts from what was shown.
    hostList.set(renamed(hostList.list, 5, "Five"));
    await session.reloadAll();
    expect(session.nodes.value).toEqual(hostList.list.map(toClientNode));
  });
});

describe("listChangesApplier", () => {
  type Rec = { id: number; v: number };
  it("gives what applyListChanges gives, over answers of every kind, keeping the records not named", () => {
    const rand = mulberry32(7);
    const pick = (n: number) => Math.floor(rand() * n);
    for (const ids of [
      [1, 2, 3, 4, 5, 6, 7, 8],
      [10, 3, 10, 7],
      [5000000, 1, 2],
    ]) {
      const apply = listChangesApplier<Rec>();
      let held: Rec[] = ids.map((id) => ({ id, v: 0 }));
      let nextId = 100;
      for (let step = 0; step < 300; step += 1) {
        const r = rand();
        const named = (): number => (held.length > 0 && rand() < 0.9 ? held[pick(held.length)].id : nextId++);
        const changed: Rec[] = [];
        for (let k = pick(4); k > 0; k -= 1) changed.push({ id: named(), v: step });
        const removed = r < 0.1 && held.length > 2 ? [held[pick(held.length)].id] : [];
        const order = r > 0.95 ? [...held.map((x) => x.id)].reverse() : null;
        if (order !== null) changed.length = 0;
        const answer: ListChanges<Rec> = { revision: String(step), changed, removed, order };
        const want = applyListChanges(held, answer);
        const got = apply(held, answer);
        expect([step, got]).toEqual([step, want]);
        got.forEach((x, k) => expect(x).toBe(want[k]));
        if (want === held) expect(got).toBe(held);
        held = got;
      }
    }
  });
});
