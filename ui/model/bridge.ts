// The one door to the host: send a named call with a JSON argument object and
// get back the JSON reply, or an Error carrying the host's message.
//
// Inside the application the host injects a relay into the page that has the
// shape of a WebKit script message handler with reply (`IpcRelay` below); a
// call posts {cmd, args} and the promise settles with the reply or rejects
// with an Error whose message is the host's text. In a plain browser served by
// the loopback harness there is no relay, and the call goes over HTTP to
// `/ipc/<name>` with the run's token from the page address ("#token=…").

/** What the application's relay looks like from the page. */
export interface IpcRelay {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface RelayHost {
  webkit?: { messageHandlers?: { ipc?: Partial<IpcRelay> } };
}

/** The application's relay, when the page runs inside the application. */
export function findRelay(scope: unknown = globalThis): IpcRelay | null {
  const ipc = (scope as RelayHost | null | undefined)?.webkit?.messageHandlers?.ipc;
  return ipc && typeof ipc.postMessage === "function" ? (ipc as IpcRelay) : null;
}

/** The harness token carried in a page address fragment such as "#token=abc". */
export function tokenFromHash(hash: string): string {
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  return new URLSearchParams(fragment).get("token") ?? "";
}

function currentHash(): string {
  const loc = (globalThis as { location?: { hash?: string } }).location;
  return loc?.hash ?? "";
}

async function invokeOverHttp(name: string, args: Record<string, unknown>): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch("/ipc/" + name, {
      method: "POST",
      headers: { "X-Vantrel-Token": tokenFromHash(currentHash()), "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
  } catch (e) {
    const reason = e instanceof Error ? e.message : String(e);
    throw new Error(`could not reach the host for ${name}: ${reason}`);
  }
  const body = await response.text();
  if (response.status === 200) return JSON.parse(body) as unknown;
  if (response.status === 400) {
    let message: unknown = body;
    try {
      message = JSON.parse(body);
    } catch {
      // not JSON: keep the raw text
    }
    throw new Error(typeof message === "string" ? message : JSON.stringify(message));
  }
  const detail = body.trim() === "" ? "" : `: ${body.trim()}`;
  throw new Error(`host call ${name} failed with HTTP status ${response.status}${detail}`);
}

/**
 * Sends one call to the host. Resolves with the parsed JSON reply; rejects
 * with an Error whose message is the host's message, unchanged.
 */
export async function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const relay = findRelay();
  if (relay) return relay.postMessage({ cmd: name, args });
  return invokeOverHttp(name, args);
}
