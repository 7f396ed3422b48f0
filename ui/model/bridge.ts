// The one door to the host: send a named call with a JSON argument object and
// get back the JSON reply, or an Error carrying the host's message unchanged.
//
// Inside the application the host's message handler lives in a script world
// of its own, out of the page's reach; a relay script in that world listens on
// the document. The page asks by dispatching a "vantrel-ipc-request" event
// whose detail is the JSON text {id, cmd, args}; the relay answers with a
// "vantrel-ipc-reply" event whose detail is the JSON text {id, ok: true,
// value} or {id, ok: false, error}. A "vantrel-ipc-ping" event is answered at
// once with "vantrel-ipc-pong", which is how the page knows the relay is
// there. Details are plain strings: they cross between worlds unchanged.
//
// In a plain browser served by the loopback harness there is no relay, and
// the call goes over HTTP to `/ipc/<name>` with the run's token from the page
// address ("#token=…").
//
// The page keeps one way of calling for its whole life: the first call looks
// for the relay and picks the relay or HTTP, and every later call goes the
// same way. Over the relay, one listener takes every reply and hands it to
// the call whose id it carries; replies come back in whatever order the host
// finishes them.

/** The relay's event names: the whole shape the page expects of the application. */
export const RELAY_EVENTS = Object.freeze({
  request: "vantrel-ipc-request",
  reply: "vantrel-ipc-reply",
  ping: "vantrel-ipc-ping",
  pong: "vantrel-ipc-pong",
});

/** A request as the page sends it to the relay (the event detail, as JSON text). */
export interface RelayRequest {
  id: string;
  cmd: string;
  args: Record<string, unknown>;
}

/** A reply as the relay sends it back (the event detail, as JSON text). */
export type RelayReply = { id: string; ok: true; value: unknown } | { id: string; ok: false; error: string };

function currentDocument(): EventTarget | null {
  return (globalThis as { document?: EventTarget }).document ?? null;
}

/** Whether the application's relay listens on `doc`: it answers a ping before dispatch returns. */
export function relayPresent(doc: EventTarget | null = currentDocument()): boolean {
  if (!doc || typeof CustomEvent !== "function") return false;
  let answered = false;
  const onPong = (): void => {
    answered = true;
  };
  doc.addEventListener(RELAY_EVENTS.pong, onPong);
  try {
    doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.ping));
  } finally {
    doc.removeEventListener(RELAY_EVENTS.pong, onPong);
  }
  return answered;
}

/** One way of reaching the host: sends a named call and settles with its reply. */
export interface Transport {
  call(name: string, args: Record<string, unknown>): Promise<unknown>;
}

/** A fresh id for one call, unique among the calls that are outstanding. */
function callId(): string {
  const bytes = new Uint8Array(12);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

interface PendingCall {
  name: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

// Every reply detail starts with its id, '{"id":"…",'; reading the id from the
// start spares parsing a reply (possibly large) that no call here waits for.
const ID_START = '{"id":"';

function replyId(detail: string): string | null {
  if (!detail.startsWith(ID_START)) return null;
  const end = detail.indexOf('"', ID_START.length);
  return end < 0 ? null : detail.slice(ID_START.length, end);
}

/** Calls through the application's relay on `doc`; one reply listener serves every call. */
export function relayTransport(doc: EventTarget): Transport {
  const pending = new Map<string, PendingCall>();
  doc.addEventListener(RELAY_EVENTS.reply, (event: Event): void => {
    const detail: unknown = (event as CustomEvent).detail;
    if (typeof detail !== "string") return;
    const id = replyId(detail);
    const waiting = id === null ? undefined : pending.get(id);
    if (id === null || waiting === undefined) return;
    pending.delete(id);
    let reply: RelayReply;
    try {
      reply = JSON.parse(detail) as RelayReply;
    } catch (e) {
      waiting.reject(new Error(`unreadable reply from the host for ${waiting.name}: ${(e as Error).message}`));
      return;
    }
    if (reply.ok) waiting.resolve(reply.value ?? null);
    else waiting.reject(new Error(String(reply.error)));
  });
  return {
    call(name, args) {
      const id = callId();
      return new Promise((resolve, reject) => {
        pending.set(id, { name, resolve, reject });
        const request: RelayRequest = { id, cmd: name, args };
        doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.request, { detail: JSON.stringify(request) }));
      });
    },
  };
}

/** The harness token carried in a page address fragment such as "#token=abc". */
export function tokenFromHash(hash: string): string {
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  return new URLSearchParams(fragment).get("token") ?? "";
}

function currentHash(): string {
  return (globalThis as { location?: { hash?: string } }).location?.hash ?? "";
}

/** Calls over HTTP to the loopback harness, with the run's token. */
export function httpTransport(token: string): Transport {
  return {
    async call(name, args) {
      let response: Response;
      try {
        response = await fetch("/ipc/" + name, {
          method: "POST",
          headers: { "X-Vantrel-Token": token, "Content-Type": "application/json" },
          body: JSON.stringify(args),
        });
      } catch (e) {
        throw new Error(`could not reach the host for ${name}: ${e instanceof Error ? e.message : String(e)}`);
      }
      const body = await response.text();
      if (response.status === 200) return JSON.parse(body) as unknown;
      if (response.status === 400) {
        let message: unknown = body;
        try {
          message = JSON.parse(body);
        } catch {
          // not JSON: the raw text is the message
        }
        throw new Error(typeof message === "string" ? message : JSON.stringify(message));
      }
      const detail = body.trim() === "" ? "" : `: ${body.trim()}`;
      throw new Error(`host call ${name} failed with HTTP status ${response.status}${detail}`);
    },
  };
}

/** The relay when the application's relay answers on `doc`, else HTTP with the page's token. */
export function pickTransport(doc: EventTarget | null = currentDocument()): Transport {
  return doc && relayPresent(doc) ? relayTransport(doc) : httpTransport(tokenFromHash(currentHash()));
}

let transport: Transport | null = null;

/**
 * Sends one call to the host. Resolves with the parsed JSON reply; rejects
 * with an Error whose message is the host's message, unchanged.
 */
export async function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  transport ??= pickTransport();
  return transport.call(name, args);
}
