// A stand-in for the application's bridge relay, for tests that run in a DOM:
// it answers the page's request events the way the host's relay does, from
// handlers the test supplies, and records every call in order.

import { RELAY_EVENTS } from "../../model/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A refusal: the host's message travels back as the failure. */
export class Refusal {
  constructor(readonly message: string) {}
}

export interface FakeHost {
  calls: Call[];
  handlers: Record<string, Handler>;
  /** The names of the calls made so far. */
  names(): string[];
  uninstall(): void;
}

/**
 * Installs the relay on `document`. A handler returns the reply value (or a
 * promise of it); returning or throwing a `Refusal` fails the call with its
 * message. A call without a handler fails as the host does for an unknown name.
 */
export function installFakeHost(handlers: Record<string, Handler> = {}, doc: Document = document): FakeHost {
  const calls: Call[] = [];
  const reply = (detail: string): void => {
    doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.reply, { detail }));
  };
  const onPing = (): void => {
    doc.dispatchEvent(new CustomEvent(RELAY_EVENTS.pong));
  };
  const onRequest = (event: Event): void => {
    const request = JSON.parse((event as CustomEvent<string>).detail) as Call & { id: string };
    calls.push({ cmd: request.cmd, args: request.args });
    const handler = host.handlers[request.cmd];
    void (async () => {
      let outcome: unknown;
      try {
        outcome = handler ? await handler(request.args) : new Refusal(`Command ${request.cmd} not found`);
      } catch (e) {
        outcome = e instanceof Refusal ? e : new Refusal(String(e));
      }
      const id = JSON.stringify(request.id);
      if (outcome instanceof Refusal) {
        reply(JSON.stringify({ id: request.id, ok: false, error: outcome.message }));
      } else {
        // The host's relay splices the reply text in unparsed.
        reply(`{"id":${id},"ok":true,"value":${JSON.stringify(outcome ?? null)}}`);
      }
    })();
  };
  doc.addEventListener(RELAY_EVENTS.ping, onPing);
  doc.addEventListener(RELAY_EVENTS.request, onRequest);
  const host: FakeHost = {
    calls,
    handlers,
    names: () => calls.map((c) => c.cmd),
    uninstall: () => {
      doc.removeEventListener(RELAY_EVENTS.ping, onPing);
      doc.removeEventListener(RELAY_EVENTS.request, onRequest);
    },
  };
  return host;
}
