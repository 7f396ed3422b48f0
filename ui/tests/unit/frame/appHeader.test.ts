// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import { createCatalogI18n } from "../../../catalogs";

import AppHeader from "../../../views/AppHeader.vue";

import { installFakeHost, Refusal, type FakeHost } from "../fakeHost";
import { settle } from "./planFixture";

describe("AppHeader", () => {
  let host: FakeHost;
  afterEach(() => host.uninstall());
  const info = (debug: boolean) => () => ({
    name: "Vantrel",
    version: "0.1.0",
    identifier: "io.vantrel.app",
    data_dir: "/srv/v",
    debug_build: debug,
  });
  const mountHeader = async () => {
    const w = mount(AppHeader, { global: { plugins: [createCatalogI18n(null)] } });
    await settle();
    return w;
  };

  it("shows the name, version, identity and data directory; no DevTools in a release build", async () => {
    host = installFakeHost({ app_info: info(false) });
    const w = await mountHeader();
    expect(w.get("h1").text()).toBe("Vantrel");
    expect(w.get("img").attributes()).toMatchObject({ src: "/favicon.png", alt: "" });
    expect(w.findAll(".badge")[0].text()).toBe("v0.1.0");
    expect(w.get(".app-header-line").text()).toBe("io.vantrel.app · data in /srv/v");
    expect(w.find(".devtools-button").exists()).toBe(false);
    expect(w.get(".settings-button").text()).toBe("Settings");
  });

  it("offers DevTools in a debug build and ignores its failure", async () => {
    host = installFakeHost({ app_info: info(true), toggle_devtools: () => new Refusal("no window") });
    const w = await mountHeader();
    await w.get(".devtools-button").trigger("click");
    await settle();
    expect(host.names()).toEqual(["app_info", "toggle_devtools"]);
    expect(w.get(".app-header-line").text()).toBe("io.vantrel.app · data in /srv/v");
  });

  it("says the backend is unreachable when the app info fails", async () => {
    host = installFakeHost({ app_info: () => new Refusal("no app data directory: HOME is not set") });
    const w = mount(AppHeader, { global: { plugins: [createCatalogI18n(null)] } });
    expect(w.get(".app-header-line").text()).toBe("");
    await settle();
    expect(w.get(".app-header-line").text()).toBe("Backend unreachable: no app data directory: HOME is not set");
    expect(w.find(".devtools-button").exists()).toBe(false);
  });
});
