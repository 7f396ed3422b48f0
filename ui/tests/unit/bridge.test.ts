// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, pickTransport, relayTransport, RELAY_EVENTS, type RelayRequest } from "../../model/bridge";
import { installFakeHost } from "./fakeHost";

/** A relay the test answers by hand, in whatever order it likes. */
function scriptedRelay() {
  const doc = new EventTarget();
  const requests: RelayRequest[] = [];
  doc.addEventListener(RELAY_EVENTS.request, (event) => {
    requests.push(JSON.parse((event as CustomEvent<string>).detail) as RelayRequest);
  });
  const send = (detail: unknown): void => {
    doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.reply, { detail }));
  };
  return { doc, requests, send };
}

const ok = (id: string, value: string): string => `{"id":${JSON.stringify(id)},"ok":true,"value":${value}}`;
const refused = (id: string, error: string): string => JSON.stringify({ id, ok: false, error });

function parseFailure(text: string): string {
  try {
    JSON.parse(text);
  } catch (e) {
    return (e as Error).message;
  }
  throw new Error("the text parsed");
}

type Settled = { value: unknown } | { error: string };

describe("relay replies reach the call whose id they carry", () => {
  const unreadable = (id: string) => `{"id":${JSON.stringify(id)},"ok":tru}`;
  // Two calls, list_nodes (x) then list_tiers (y); the replies the relay sends,
  // given the two ids; what each call settles with.
  const cases: [string, (x: string, y: string) => unknown[], Settled, Settled | ((y: string) => Settled)][] = [
    ["in the order sent", (x, y) => [ok(x, "[1]"), ok(y, "[2]")], { value: [1] }, { value: [2] }],
    ["out of order", (x, y) => [ok(y, "[2]"), ok(x, "[1]")], { value: [1] }, { value: [2] }],
    [
      "a refused call among answered ones",
      (x, y) => [refused(y, "no node with id 4"), ok(x, '"a"')],
      { value: "a" },
      { error: "no node with id 4" },
    ],
    [
      "an unreadable reply fails its own call alone",
      (x, y) => [unreadable(y), ok(x, "true")],
      { value: true },
      (y: string) => ({ error: `unreadable reply from the host for list_tiers: ${parseFailure(unreadable(y))}` }),
    ],
    [
      "replies for no call here, not text, or repeated, are passed over",
      (x, y) => [ok("f00d", "[9]"), { id: x }, "", ok(x, "null"), ok(x, "[7]"), ok(y, "{}")],
      { value: null },
      { value: {} },
    ],
    [
      "a reply without a value is null",
      (x, y) => [`{"id":"${x}","ok":true}`, ok(y, "0")],
      { value: null },
      { value: 0 },
    ],
  ];

  it.each(cases)("%s", async (_case, replies, first, second) => {
    const relay = scriptedRelay();
    const transport = relayTransport(relay.doc);
    const settled = [transport.call("list_nodes", { since: "" }), transport.call("list_tiers", { since: "e1.2" })].map(
      (p) =>
        p.then(
          (value): Settled => ({ value }),
          (e: Error): Settled => ({ error: e.message }),
        ),
    );
    const [x, y] = relay.requests;
    expect(relay.requests).toEqual([
      { id: x.id, cmd: "list_nodes", args: { since: "" } },
      { id: y.id, cmd: "list_tiers", args: { since: "e1.2" } },
    ]);
    expect(x.id).not.toBe(y.id);
    for (const detail of replies(x.id, y.id)) relay.send(detail);
    expect(await Promise.all(settled)).toEqual([first, typeof second === "function" ? second(y.id) : second]);
  });
});

describe("the way to the host", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is the relay when it answers the ping, else HTTP with the page's token", async () => {
    const relay = scriptedRelay();
    relay.doc.addEventListener(RELAY_EVENTS.ping, () => relay.doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.pong)));
    const overRelay = pickTransport(relay.doc).call("app_info", {});
    expect(relay.requests.map((r) => r.cmd)).toEqual(["app_info"]);
    relay.send(ok(relay.requests[0].id, '"here"'));
    expect(await overRelay).toBe("here");

    const fetchMock = vi.fn().mockResolvedValue(new Response('"there"', { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    window.location.hash = "#token=t9";
    expect(await pickTransport(new EventTarget()).call("app_info", {})).toBe("there");
    expect(fetchMock.mock.calls[0][0]).toBe("/ipc/app_info");
    expect((fetchMock.mock.calls[0][1] as RequestInit).headers).toEqual({
      "X-Vantrel-Token": "t9",
      "Content-Type": "application/json",
    });
  });

  it("is looked for once, at the first call, and kept", async () => {
    const host = installFakeHost({ list_tiers: () => [], get_plan_note: () => "# P" });
    let pings = 0;
    const countPing = (): void => {
      pings += 1;
    };
    document.addEventListener(RELAY_EVENTS.ping, countPing);
    try {
      expect(await invoke("list_tiers", { since: "" })).toEqual([]);
      expect(await invoke("get_plan_note", { since: "" })).toBe("# P");
      expect(pings).toBe(1);
      expect(host.names()).toEqual(["list_tiers", "get_plan_note"]);
    } finally {
      document.removeEventListener(RELAY_EVENTS.ping, countPing);
      host.uninstall();
    }
  });
});
