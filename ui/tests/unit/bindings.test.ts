// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../model/bindings";
import { createPlanSession } from "../../views/planSession";
import { invoke, relayPresent, tokenFromHash } from "../../model/bridge";
import type { HostNode, HostSnapshot, PrintSettings } from "../../model/types";
import { installFakeHost, Refusal, type FakeHost } from "./fakeHost";

/** The value a plan read brought; a read answered "unchanged" fails the test. */
async function valueOf<T>(read: Promise<api.ReadReply<T> | api.ListChanges<unknown>>): Promise<T> {
  const reply = await read;
  if (reply === "unchanged") throw new Error("the read was answered unchanged");
  if ("changed" in reply) throw new Error("the read was answered with changes");
  return reply.value;
}

const bareNode: HostNode = {
  id: 7,
  parent_id: null,
  order: 0,
  title: "Login",
  roles: [],
  guesstimate_days: null,
  note: null,
  placed_at: null,
};
const fullNode: HostNode = {
  id: 8,
  parent_id: 7,
  order: 2,
  title: "Form",
  roles: ["fe", "ux"],
  guesstimate_days: 2.5,
  note: "**n**",
  placed_at: "2025-03-04",
};
const snapshot: HostSnapshot = {
  id: 9,
  taken_at: 1700000000123,
  label: null,
  data: { nodes: [fullNode], milestones: [], people: [], tiers: [], respect_weekends: true, note: "# P" },
};
const printSettings: PrintSettings = {
  rows: "all",
  layout: "indent",
  density: "normal",
  tier: "code",
  days: "rollup",
  page_per_phase: true,
  roles: true,
  dates: true,
  notes: true,
  ticks: false,
  milestones: true,
  plan_note: false,
  part: null,
  stage: 3,
  who: "r:fe",
};

describe("metadata", () => {
  it("names the storage key, the dialog filter and the build's identity", () => {
    expect(api.storageKey("locale")).toBe("vantrel:locale");
    expect(api.planFileFilters).toEqual([{ name: "Vantrel plan", extensions: ["json"] }]);
    expect(api.appMeta).toEqual({ name: "Vantrel", version: "0.1.0", identifier: "io.vantrel.app", slug: "vantrel" });
  });

  it("turns a failure into the text a caller shows", () => {
    expect(api.failureText(new Error("no node with id 4"))).toBe("no node with id 4");
    expect(api.failureText("plain text")).toBe("plain text");
    expect(api.failureText(42)).toBe("42");
  });
});

describe("conversions", () => {
  it("renames node fields and keeps nulls as nulls", () => {
    expect(api.toClientNode(bareNode)).toEqual({
      id: 7,
      parentId: null,
      order: 0,
      title: "Login",
      roles: [],
      guesstimateDays: null,
      note: null,
      placedAt: null,
    });
    expect(api.toClientNode(fullNode)).toEqual({
      id: 8,
      parentId: 7,
      order: 2,
      title: "Form",
      roles: ["fe", "ux"],
      guesstimateDays: 2.5,
      note: "**n**",
      placedAt: "2025-03-04",
    });
  });

  it("renames a snapshot's time and leaves its plan data in host form", () => {
    const s = api.toClientSnapshot(snapshot);
    expect(s).toEqual({ id: 9, takenAt: 1700000000123, label: null, data: snapshot.data });
    expect(s.data.nodes[0]).toHaveProperty("parent_id", 7);
    expect(s.data.nodes[0]).toHaveProperty("placed_at", "2025-03-04");
  });

  it("gives a snapshot's nodes in the interface's form, converted once", () => {
    const s = api.toClientSnapshot(snapshot);
    const list = api.snapshotNodes(s);
    expect(list[0]).toMatchObject({ parentId: 7, placedAt: "2025-03-04", guesstimateDays: 2.5 });
    expect(api.snapshotNodes(s)).toBe(list);
    expect(s.data.nodes[0]).toHaveProperty("parent_id", 7);
  });

  it("renames the app info's data directory and build flag", () => {
    expect(
      api.toClientAppInfo({
        name: "Vantrel",
        version: "0.1.0",
        identifier: "io.vantrel.app",
        data_dir: "/d",
        debug_build: true,
      }),
    ).toEqual({ name: "Vantrel", version: "0.1.0", identifier: "io.vantrel.app", dataDir: "/d", debugBuild: true });
  });
});

describe("bindings over the application relay", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it("finds the relay only when it answers", () => {
    expect(relayPresent()).toBe(true);
    host.uninstall();
    expect(relayPresent()).toBe(false);
  });

  // Each binding, the command it sends and the argument object exactly.
  const sent: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["getAppInfo", () => api.getAppInfo(), "app_info", {}],
    ["toggleDevtools", () => api.toggleDevtools(), "toggle_devtools", {}],
    ["readTextFile", () => api.readTextFile("/p.json"), "read_text_file", { path: "/p.json" }],
    ["writeTextFile", () => api.writeTextFile("/p.json", "{}"), "write_text_file", { path: "/p.json", contents: "{}" }],
    ["listNodes", () => api.listNodes(""), "list_nodes", { since: "" }],
    ["createNode top level", () => api.createNode(null, "A"), "create_node", { parentId: null, title: "A" }],
    ["createNode child", () => api.createNode(3, "B"), "create_node", { parentId: 3, title: "B" }],
    [
      "updateNode",
      () => api.updateNode(4, "T", ["fe"], null, null, "2025-01-02"),
      "update_node",
      { id: 4, title: "T", roles: ["fe"], guesstimateDays: null, note: null, placedAt: "2025-01-02" },
    ],
    ["moveNode", () => api.moveNode(4, null, 2), "move_node", { id: 4, parentId: null, index: 2 }],
    ["deleteNode", () => api.deleteNode(4), "delete_node", { id: 4 }],
    [
      "insertNodes",
      () => api.insertNodes(3, null, [{ title: "A", children: [{ title: "B", guesstimateDays: 2 }] }]),
      "insert_nodes",
      { parentId: 3, index: null, nodes: [{ title: "A", children: [{ title: "B", guesstimateDays: 2 }] }] },
    ],
    ["listMilestones", () => api.listMilestones(""), "list_milestones", { since: "" }],
    [
      "createMilestone",
      () => api.createMilestone("M", "2025-02-03"),
      "create_milestone",
      { title: "M", date: "2025-02-03" },
    ],
    [
      "updateMilestone",
      () => api.updateMilestone(5, "M2", "2025-02-04"),
      "update_milestone",
      { id: 5, title: "M2", date: "2025-02-04" },
    ],
    ["deleteMilestone", () => api.deleteMilestone(5), "delete_milestone", { id: 5 }],
    ["listPeople", () => api.listPeople(""), "list_people", { since: "" }],
    ["createPerson", () => api.createPerson("Ann"), "create_person", { name: "Ann" }],
    [
      "updatePerson",
      () => api.updatePerson(6, "Ann", ["fe"], [{ from: "2025-01-01", to: "2025-01-03" }]),
      "update_person",
      { id: 6, name: "Ann", roles: ["fe"], blocks: [{ from: "2025-01-01", to: "2025-01-03" }] },
    ],
    ["deletePerson", () => api.deletePerson(6), "delete_person", { id: 6 }],
    ["getPlanNote", () => api.getPlanNote(""), "get_plan_note", { since: "" }],
    ["setPlanNote", () => api.setPlanNote("# X"), "set_plan_note", { note: "# X" }],
    ["getPrintSettings", () => api.getPrintSettings(""), "get_print_settings", { since: "" }],
    ["setPrintSettings", () => api.setPrintSettings(printSettings), "set_print_settings", { settings: printSettings }],
    ["exportPlan", () => api.exportPlan(), "export_plan", {}],
    ["importPlan", () => api.importPlan('{"nodes":[]}'), "import_plan", { json: '{"nodes":[]}' }],
    ["getRespectWeekends", () => api.getRespectWeekends(""), "get_respect_weekends", { since: "" }],
    ["setRespectWeekends", () => api.setRespectWeekends(true), "set_respect_weekends", { value: true }],
    ["listSnapshots", () => api.listSnapshots(""), "list_snapshots", { since: "" }],
    ["listSnapshotSummaries", () => api.listSnapshotSummaries(""), "list_snapshot_summaries", { since: "" }],
    ["getSnapshot", () => api.getSnapshot(9), "get_snapshot", { id: 9 }],
    ["compareSnapshot", () => api.compareSnapshot(9), "compare_snapshot", { id: 9 }],
    ["createSnapshot", () => api.createSnapshot(null), "create_snapshot", { label: null }],
    ["renameSnapshot", () => api.renameSnapshot(9, "v1"), "rename_snapshot", { id: 9, label: "v1" }],
    ["deleteSnapshot", () => api.deleteSnapshot(9), "delete_snapshot", { id: 9 }],
    ["restoreSnapshot", () => api.restoreSnapshot(9), "restore_snapshot", { id: 9 }],
    ["getAutoSnapshotOnRestore", () => api.getAutoSnapshotOnRestore(""), "get_auto_snapshot_on_restore", { since: "" }],
    ["enableAutoSnapshotOnRestore", () => api.enableAutoSnapshotOnRestore(), "enable_auto_snapshot_on_restore", {}],
    ["listTiers", () => api.listTiers(""), "list_tiers", { since: "" }],
    [
      "setTiers",
      () => api.setTiers([{ name: "Epic", short: "", note: "" }]),
      "set_tiers",
      { tiers: [{ name: "Epic", short: "", note: "" }] },
    ],
    [
      "showSaveDialog",
      () => api.showSaveDialog({ defaultPath: "plan.json", filters: [{ name: "Vantrel plan", extensions: ["json"] }] }),
      "dialog_save",
      { defaultPath: "plan.json", filters: [{ name: "Vantrel plan", extensions: ["json"] }] },
    ],
    [
      "showOpenDialog",
      () => api.showOpenDialog({ multiple: false, filters: [{ name: "Vantrel plan", extensions: ["json"] }] }),
      "dialog_open",
      { multiple: false, filters: [{ name: "Vantrel plan", extensions: ["json"] }] },
    ],
  ];
  // A reply of the right shape for each command that converts its reply.
  const replies: Record<string, unknown> = {
    app_info: { name: "Vantrel", version: "0.1.0", identifier: "io.vantrel.app", data_dir: "/d", debug_build: false },
    create_node: fullNode,
    update_node: fullNode,
    move_node: [],
    delete_node: [],
    insert_nodes: [],
    list_nodes: [],
    list_snapshots: [],
    list_snapshot_summaries: [],
    get_snapshot: snapshot,
    compare_snapshot: { added: 0, removed: 0, changed: 0, note_changed: false },
    create_snapshot: snapshot,
    rename_snapshot: snapshot,
  };
  it.each(sent)("%s sends its command with exactly its arguments", async (_name, call, cmd, args) => {
    host.handlers[cmd] = () => replies[cmd] ?? null;
    await call();
    expect(host.calls).toEqual([{ cmd, args }]);
  });

  it("converts the nodes and snapshots of every reply that carries them", async () => {
    host.handlers = {
      list_nodes: () => [bareNode, fullNode],
      create_node: () => fullNode,
      update_node: () => bareNode,
      move_node: () => [fullNode],
      delete_node: () => [],
      insert_nodes: () => [fullNode],
      list_snapshots: () => [snapshot],
      list_snapshot_summaries: () => [
        { id: 9, taken_at: 1700000000123, label: null, node_count: 5000, milestone_count: 2, person_count: 3 },
      ],
      get_snapshot: () => snapshot,
      compare_snapshot: () => ({ added: 1, removed: 2, changed: 3, note_changed: true }),
      create_snapshot: () => snapshot,
      rename_snapshot: () => ({ ...snapshot, label: "v1" }),
      app_info: () => ({
        name: "Vantrel",
        version: "0.1.0",
        identifier: "io.vantrel.app",
        data_dir: "/d",
        debug_build: false,
      }),
    };
    expect((await valueOf(api.listNodes(""))).map((n) => [n.id, n.parentId, n.placedAt])).toEqual([
      [7, null, null],
      [8, 7, "2025-03-04"],
    ]);
    expect((await api.createNode(7, "Form")).guesstimateDays).toBe(2.5);
    expect((await api.updateNode(7, "Login", [], null, null, null)).parentId).toBeNull();
    expect((await api.moveNode(8, 7, 0))[0].parentId).toBe(7);
    expect(await api.deleteNode(8)).toEqual([]);
    expect((await api.insertNodes(null, 0, [{ title: "Form" }]))[0].placedAt).toBe("2025-03-04");
    expect((await valueOf(api.listSnapshots("")))[0].takenAt).toBe(1700000000123);
    expect(await valueOf(api.listSnapshotSummaries(""))).toEqual([
      { id: 9, takenAt: 1700000000123, label: null, nodeCount: 5000, milestoneCount: 2, personCount: 3 },
    ]);
    expect((await api.getSnapshot(9)).takenAt).toBe(1700000000123);
    expect(await api.compareSnapshot(9)).toEqual({ added: 1, removed: 2, changed: 3, noteChanged: true });
    expect((await api.createSnapshot(null)).takenAt).toBe(1700000000123);
    expect((await api.renameSnapshot(9, "v1")).label).toBe("v1");
    expect((await api.getAppInfo()).dataDir).toBe("/d");
  });

  it("passes the records it keeps in host form through unchanged", async () => {
    const person = { id: 2, name: "Ann", roles: ["fe"], blocks: [{ from: "2025-01-01", to: "2025-01-02" }] };
    host.handlers = {
      get_print_settings: () => printSettings,
      list_people: () => [person],
      list_tiers: () => [{ name: "Epic", short: "E", note: "" }],
      list_milestones: () => [{ id: 3, title: "Beta", date: "2025-05-01" }],
      get_plan_note: () => "note",
      get_respect_weekends: () => true,
      export_plan: () => '{\n  "next_id": 0\n}',
    };
    const print = await valueOf(api.getPrintSettings(""));
    expect(print).toEqual(printSettings);
    expect(Object.keys(print)).toContain("page_per_phase");
    expect(Object.keys(print)).toContain("plan_note");
    expect(await valueOf(api.listPeople(""))).toEqual([person]);
    expect(await valueOf(api.listTiers(""))).toEqual([{ name: "Epic", short: "E", note: "" }]);
    expect(await valueOf(api.listMilestones(""))).toEqual([{ id: 3, title: "Beta", date: "2025-05-01" }]);
    expect(await valueOf(api.getPlanNote(""))).toBe("note");
    expect(await valueOf(api.getRespectWeekends(""))).toBe(true);
    expect(await api.exportPlan()).toBe('{\n  "next_id": 0\n}');
  });

  it("fails with the host's message unchanged", async () => {
    host.handlers.delete_node = () => new Refusal("no node with id 12");
    await expect(api.deleteNode(12)).rejects.toThrow(new Error("no node with id 12"));
    await expect(invoke("no_such_command")).rejects.toThrow(new Error("Command no_such_command not found"));
  });

  it("gives each outstanding call its own reply, in whatever order they come back", async () => {
    let releaseFirst: () => void = () => {};
    host.handlers.get_plan_note = () => new Promise((resolve) => (releaseFirst = () => resolve("first")));
    host.handlers.list_tiers = () => [];
    const first = valueOf(api.getPlanNote(""));
    const second = valueOf(api.listTiers(""));
    expect(await second).toEqual([]);
    releaseFirst();
    expect(await first).toBe("first");
  });
});

/**
 * One part of a host that keeps a record of changes: it answers a read that
 * sends `since` the way the host does, and `set` changes the value.
 */
function recordedPart(initial: unknown, epoch = "e1") {
  let revision = 1;
  let value = initial;
  const token = (): string => `${epoch}.${revision}`;
  return {
    set(next: unknown): void {
      value = next;
      revision += 1;
    },
    token,
    read(args: Record<string, unknown>): unknown {
      return args.since === token() ? { revision: token() } : { revision: token(), value };
    },
  };
}

describe("plan reads answer unchanged since the revision sent", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  /** A host whose nine reads answer plainly, with the given reads answered from recorded parts. */
  function plainHostWith(parts: Record<string, ReturnType<typeof recordedPart>>): void {
    const plain: Record<string, unknown> = {
      list_nodes: [],
      list_milestones: [],
      list_people: [],
      list_snapshot_summaries: [],
      list_tiers: [],
      get_respect_weekends: false,
      get_plan_note: "",
      get_auto_snapshot_on_restore: true,
      get_print_settings: printSettings,
    };
    for (const cmd of Object.keys(plain)) {
      const part = parts[cmd];
      host.handlers[cmd] = part ? (args) => part.read(args) : () => plain[cmd];
    }
  }
  const sinceSent = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args.since);

  it("answers unchanged for the current revision and the value with its revision otherwise", async () => {
    const part = recordedPart([bareNode]);
    host.handlers.list_nodes = (args) => part.read(args);
    const first = await api.listNodes("");
    expect(first).toEqual({ revision: "e1.1", value: [api.toClientNode(bareNode)] });
    expect(await api.listNodes("e1.1")).toBe("unchanged");
    part.set([bareNode, fullNode]);
    expect(await api.listNodes("e1.1")).toEqual({
      revision: "e1.2",
      value: [api.toClientNode(bareNode), api.toClientNode(fullNode)],
    });
  });

  it("the session keeps the copy the host says is unchanged and sends its revision", async () => {
    const part = recordedPart([bareNode]);
    plainHostWith({ list_nodes: part });
    const session = createPlanSession();
    await session.reloadAll();
    const first = session.nodes.value;
    expect(first.map((n) => n.title)).toEqual(["Login"]);
    await session.reloadAll();
    expect(session.nodes.value).toBe(first);
    part.set([bareNode, fullNode]);
    await session.reloadAll();
    const fresh = session.nodes.value;
    expect(fresh.map((n) => n.id)).toEqual([7, 8]);
    await session.reloadAll();
    expect(session.nodes.value).toBe(fresh);
    expect(sinceSent("list_nodes")).toEqual(["", "e1.1", "e1.1", "e1.2"]);
  });

  it("takes every list whole after a restart of the host", async () => {
    const parts = { get_plan_note: recordedPart("# Note") };
    plainHostWith(parts);
    const session = createPlanSession();
    await session.reloadAll();
    expect(session.planNote.value).toBe("# Note");
    parts.get_plan_note = recordedPart("# After restart", "e2");
    plainHostWith(parts);
    await session.reloadAll();
    expect(session.planNote.value).toBe("# After restart");
    expect(sinceSent("get_plan_note")).toEqual(["", "e1.1"]);
  });

  it("a read answered unchanged stands for the copy held when it was sent", async () => {
    const part = recordedPart([{ id: 1, name: "Ann", roles: [], blocks: [] }]);
    plainHostWith({ list_people: part });
    const session = createPlanSession();
    await session.reloadAll();
    const held = session.people.value;
    // The earlier reload is answered after a change of the list; the later
    // one is answered unchanged before it, and delivered last.
    const gates: (() => void)[] = [];
    host.handlers.list_people = (args) => new Promise((resolve) => gates.push(() => resolve(part.read(args))));
    const earlier = session.reloadAll();
    await new Promise((r) => setTimeout(r, 0));
    const answeredEarly = part.read({ since: part.token() });
    host.handlers.list_people = () => new Promise((resolve) => gates.push(() => resolve(answeredEarly)));
    const later = session.reloadAll();
    await new Promise((r) => setTimeout(r, 0));
    part.set([{ id: 2, name: "Bo", roles: [], blocks: [] }]);
    gates[0]();
    await earlier;
    expect(session.people.value.map((p) => p.name)).toEqual(["Bo"]);
    gates[1]();
    await later;
    expect(session.people.value.map((p) => p.name)).toEqual(["Ann"]);
    expect(session.people.value[0]).toBe(held[0]);
    // That copy is held with its own revision, so the next reload brings the change.
    host.handlers.list_people = (args) => part.read(args);
    await session.reloadAll();
    expect(session.people.value.map((p) => p.name)).toEqual(["Bo"]);
    expect(sinceSent("list_people")).toEqual(["", "e1.1", "e1.1", "e1.1"]);
  });

  it("takes the plain reply of a host that does not know the shortcut whole", async () => {
    host.handlers.list_tiers = () => [{ name: "Epic", short: "E", note: "" }];
    const first = await api.listTiers("");
    const second = await api.listTiers("");
    expect(first).toEqual({ revision: null, value: [{ name: "Epic", short: "E", note: "" }] });
    expect(second).toEqual(first);
    expect(await valueOf(Promise.resolve(second))).not.toBe(await valueOf(Promise.resolve(first)));
    plainHostWith({});
    const session = createPlanSession();
    await session.reloadAll();
    await session.reloadAll();
    expect(sinceSent("list_tiers")).toEqual(["", "", "", ""]);
  });

  it.each([
    ["when none was asked about", ""],
    ["other than the one asked about", "e1.8"],
  ])("refuses an unchanged answer for a revision %s", async (_case, since) => {
    host.handlers.get_print_settings = () => ({ revision: "e1.9" });
    await expect(api.getPrintSettings(since)).rejects.toThrow(
      new Error("the host answered get_print_settings unchanged since a revision it was not asked about"),
    );
  });

  it("with overlapping reloads the session ends on what the host holds", async () => {
    const parts = {
      list_nodes: recordedPart([bareNode]),
      list_milestones: recordedPart([]),
      list_people: recordedPart([]),
      list_snapshot_summaries: recordedPart([]),
      list_tiers: recordedPart([]),
      get_respect_weekends: recordedPart(false),
      get_plan_note: recordedPart("# One"),
      get_auto_snapshot_on_restore: recordedPart(true),
      get_print_settings: recordedPart(printSettings),
    };
    const gates: (() => void)[] = [];
    let gated = false;
    for (const [cmd, part] of Object.entries(parts)) {
      host.handlers[cmd] = (args) => {
        const answer = part.read(args);
        return gated ? new Promise((resolve) => gates.push(() => resolve(answer))) : answer;
      };
    }
    const session = createPlanSession();
    await session.reloadAll();

    // The first reload is answered at once but delivered late; the second
    // sees a changed note and a changed node list.
    gated = true;
    const first = session.runAndReload(async () => null);
    await new Promise((r) => setTimeout(r, 0));
    gated = false;
    parts.get_plan_note.set("# Two");
    parts.list_nodes.set([fullNode]);
    await session.runAndReload(async () => null);
    expect(session.planNote.value).toBe("# Two");
    expect(session.nodes.value.map((n) => n.id)).toEqual([8]);
    // The overtaken reload, answered before the change, arrives last.
    for (const open of gates) open();
    await first;
    expect(session.planNote.value).toBe("# Two");
    expect(session.nodes.value.map((n) => n.id)).toEqual([8]);
    // Nothing changed since: the next reload hands back the held copies.
    const held = session.nodes.value;
    await session.reloadAll();
    expect(session.nodes.value).toBe(held);
  });
});

describe("record lists answer with what changed", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it.each([
    ["listNodes", () => api.listNodes("e1.4"), "list_nodes"],
    ["listMilestones", () => api.listMilestones("e1.4"), "list_milestones"],
    ["listPeople", () => api.listPeople("e1.4"), "list_people"],
  ])("%s asks for what changed once it holds a revision", async (_name, call, cmd) => {
    host.handlers[cmd] = () => ({ revision: "e1.4" });
    expect(await call()).toBe("unchanged");
    expect(host.calls).toEqual([{ cmd, args: { since: "e1.4", delta: true } }]);
  });

  it("converts the changed nodes and keeps the removed ids and the order", async () => {
    host.handlers.list_nodes = () => ({ revision: "e1.5", changed: [fullNode], removed: [3, 4] });
    expect(await api.listNodes("e1.4")).toEqual({
      revision: "e1.5",
      changed: [api.toClientNode(fullNode)],
      removed: [3, 4],
      order: null,
    });
    const person = { id: 2, name: "Ann", roles: [], blocks: [] };
    host.handlers.list_people = () => ({ revision: "e1.6", changed: [person], removed: [], order: [2, 1] });
    expect(await api.listPeople("e1.4")).toEqual({ revision: "e1.6", changed: [person], removed: [], order: [2, 1] });
    // A host that cannot tell answers with the whole list.
    host.handlers.list_nodes = () => ({ revision: "e1.7", value: [bareNode] });
    expect(await api.listNodes("e1.4")).toEqual({ revision: "e1.7", value: [api.toClientNode(bareNode)] });
  });
});

describe("applyListChanges", () => {
  const rec = (id: number, title: string) => ({ id, title });
  const held = [rec(1, "a"), rec(2, "b"), rec(3, "c")];
  const changes = (
    changed: { id: number; title: string }[],
    removed: number[] = [],
    order: number[] | null = null,
  ) => ({
    revision: "e1.2",
    changed,
    removed,
    order,
  });

  it.each([
    ["a record changed in place", changes([rec(2, "B")]), ["1a", "2B", "3c"]],
    ["records removed, some never held", changes([], [1, 9]), ["2b", "3c"]],
    [
      "records added at the end, in the order sent",
      changes([rec(5, "e"), rec(4, "d")]),
      ["1a", "2b", "3c", "5e", "4d"],
    ],
    ["a change, an addition and a removal", changes([rec(3, "C"), rec(4, "d")], [2]), ["1a", "3C", "4d"]],
    ["a new order", changes([rec(4, "d")], [1], [3, 4, 2]), ["3c", "4d", "2b"]],
  ])("%s", (_case, answer, expected) => {
    const next = api.applyListChanges(held, answer);
    expect(next.map((r) => `${r.id}${r.title}`)).toEqual(expected);
    for (const r of next) {
      const sent = answer.changed.find((c) => c.id === r.id);
      expect(r).toBe(sent ?? held.find((h) => h.id === r.id));
    }
    expect(held.map((r) => r.title)).toEqual(["a", "b", "c"]);
  });

  it("hands back the held list when nothing changed", () => {
    expect(api.applyListChanges(held, changes([]))).toBe(held);
  });

  it("refuses an order that names a record neither held nor sent", () => {
    expect(() => api.applyListChanges(held, changes([], [], [1, 7]))).toThrow(
      new Error("the host ordered a record 7 it never sent"),
    );
  });
});

describe("file flows", () => {
  let host: FakeHost;
  const filters = [{ name: "Vantrel plan", extensions: ["json"] }];
  beforeEach(() => {
    host = installFakeHost({
      export_plan: () => "PLAN TEXT",
      write_text_file: () => null,
      read_text_file: () => "FILE TEXT",
      import_plan: () => null,
    });
  });
  afterEach(() => host.uninstall());

  it("saves: exports first, then asks where, then writes that text there", async () => {
    host.handlers.dialog_save = () => "/home/u/mine.json";
    await expect(api.savePlanToFile()).resolves.toBe("/home/u/mine.json");
    expect(host.calls).toEqual([
      { cmd: "export_plan", args: {} },
      { cmd: "dialog_save", args: { defaultPath: "plan.json", filters } },
      { cmd: "write_text_file", args: { path: "/home/u/mine.json", contents: "PLAN TEXT" } },
    ]);
  });

  it("the plan dialogs carry the window title they are given", async () => {
    host.handlers.dialog_save = () => null;
    host.handlers.dialog_open = () => null;
    await api.savePlanToFile("Save plan as");
    await api.openPlanFromFile("Open plan");
    expect(host.calls.filter((c) => c.cmd.startsWith("dialog_"))).toEqual([
      { cmd: "dialog_save", args: { title: "Save plan as", defaultPath: "plan.json", filters } },
      { cmd: "dialog_open", args: { title: "Open plan", multiple: false, filters } },
    ]);
  });

  it("a cancelled save dialog has still exported but writes nothing", async () => {
    host.handlers.dialog_save = () => null;
    await expect(api.savePlanToFile()).resolves.toBeNull();
    expect(host.names()).toEqual(["export_plan", "dialog_save"]);
  });

  it("a failed write ends the save with the host's message", async () => {
    host.handlers.dialog_save = () => "/nope/x.json";
    host.handlers.write_text_file = () =>
      new Refusal('could not create "/nope/.x.json.tmp": No such file or directory');
    await expect(api.savePlanToFile()).rejects.toThrow(
      new Error('could not create "/nope/.x.json.tmp": No such file or directory'),
    );
  });

  it("opens: asks for one file, reads it, imports its text unchanged", async () => {
    host.handlers.dialog_open = () => "/home/u/plan.json";
    await expect(api.openPlanFromFile()).resolves.toBe("/home/u/plan.json");
    expect(host.calls).toEqual([
      { cmd: "dialog_open", args: { multiple: false, filters } },
      { cmd: "read_text_file", args: { path: "/home/u/plan.json" } },
      { cmd: "import_plan", args: { json: "FILE TEXT" } },
    ]);
  });

  it.each([
    ["cancelled", null],
    ["a list of paths", ["/a.json", "/b.json"]],
  ])("an open dialog answering %s sends nothing further", async (_case, answer) => {
    host.handlers.dialog_open = () => answer;
    await expect(api.openPlanFromFile()).resolves.toBeNull();
    expect(host.names()).toEqual(["dialog_open"]);
  });

  it("a failed read sends no import", async () => {
    host.handlers.dialog_open = () => "/gone.json";
    host.handlers.read_text_file = () => new Refusal("No such file or directory");
    await expect(api.openPlanFromFile()).rejects.toThrow(new Error("No such file or directory"));
    expect(host.names()).toEqual(["dialog_open", "read_text_file"]);
  });

  it("an import the host refuses fails the flow with its message", async () => {
    host.handlers.dialog_open = () => "/bad.json";
    host.handlers.import_plan = () => new Refusal("not a valid plan file: expected an object");
    await expect(api.openPlanFromFile()).rejects.toThrow(new Error("not a valid plan file: expected an object"));
  });
});

describe("bindings over HTTP (the loopback harness)", () => {
  const fetchMock = vi.fn();
  // A page without the relay: fresh bindings, whose first call picks HTTP.
  let api: typeof import("../../model/bindings");
  beforeEach(async () => {
    vi.stubGlobal("fetch", fetchMock);
    window.location.hash = "#token=abc123";
    vi.resetModules();
    api = await import("../../model/bindings");
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    fetchMock.mockReset();
  });

  it("reads the token from the page address", () => {
    expect(tokenFromHash("#token=abc123")).toBe("abc123");
    expect(tokenFromHash("#x=1&token=t2")).toBe("t2");
    expect(tokenFromHash("")).toBe("");
  });

  it("posts the arguments to /ipc/<name> with the token and parses the reply", async () => {
    fetchMock.mockResolvedValue(
      new Response('[{"id":1,"parent_id":null,"order":0,"title":"A","roles":[]}]', { status: 200 }),
    );
    const nodes = await valueOf(api.listNodes(""));
    expect(nodes[0]).toMatchObject({ id: 1, parentId: null, title: "A" });
    fetchMock.mockResolvedValue(new Response(JSON.stringify(fullNode), { status: 200 }));
    expect((await api.createNode(null, "B")).placedAt).toBe("2025-03-04");
    const [url, init] = fetchMock.mock.calls[1] as [string, RequestInit];
    expect(url).toBe("/ipc/create_node");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "X-Vantrel-Token": "abc123", "Content-Type": "application/json" });
    expect(JSON.parse(init.body as string)).toEqual({ parentId: null, title: "B" });
  });

  it.each([
    [
      "a 400 carries the host's message",
      new Response('"title must not be empty"', { status: 400 }),
      "title must not be empty",
    ],
    [
      "another status is named",
      new Response("forbidden", { status: 403 }),
      "host call create_node failed with HTTP status 403: forbidden",
    ],
    [
      "an empty body says only the status",
      new Response("", { status: 500 }),
      "host call create_node failed with HTTP status 500",
    ],
  ])("%s", async (_case, response, message) => {
    fetchMock.mockResolvedValue(response);
    await expect(api.createNode(null, " ")).rejects.toThrow(new Error(message));
  });

  it("an unreachable host is said so", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    await expect(api.getPlanNote("")).rejects.toThrow(
      new Error("could not reach the host for get_plan_note: Failed to fetch"),
    );
  });
});
