// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { createCatalogI18n } from "../../../catalogs";
import HelpPanel from "../../../views/help/HelpPanel.vue";

const global = { plugins: [createCatalogI18n(null)] };

afterEach(() => {
  document.body.innerHTML = "";
});

function mountPanel(openCategory: string | null = null) {
  return mount(HelpPanel, { props: { openCategory }, global, attachTo: document.body });
}
type Panel = ReturnType<typeof mountPanel>;

const openCategories = (w: Panel) =>
  w
    .findAll("details.help-category")
    .filter((d) => (d.element as HTMLDetailsElement).open)
    .map((d) => d.attributes("data-category"));
const openTopics = (w: Panel) =>
  w
    .findAll("details.help-topic")
    .filter((d) => (d.element as HTMLDetailsElement).open)
    .map(
      (d) =>
        `${d.element.closest(".help-category")?.getAttribute("data-category")} › ${d.get(".help-topic-heading").text()}`,
    );
const category = (w: Panel, name: string) => w.get(`details.help-category[data-category="${name}"]`);
const topicSummary = (w: Panel, categoryName: string, heading: string) => {
  const found = category(w, categoryName)
    .findAll(".help-topic-heading")
    .find((s) => s.text() === heading);
  if (!found) throw new Error(`no topic ${heading}`);
  return found;
};

describe("HelpPanel", () => {
  it("opens the requested category only, and moves to another one when asked", async () => {
    const w = mountPanel("Tree");
    expect(w.get(".panel-heading").text()).toBe("Help");
    expect(w.get(".help-search").attributes("placeholder")).toBe("Search help topics…");
    expect(openCategories(w)).toEqual(["Tree"]);
    await category(w, "Concepts").get("summary").trigger("click");
    expect(openCategories(w)).toEqual(["Tree", "Concepts"]);
    await w.setProps({ openCategory: "Person-fit" });
    expect(openCategories(w)).toEqual(["Person-fit"]);
  });

  it("starts with everything closed when no category is asked for", () => {
    expect(openCategories(mountPanel())).toEqual([]);
  });

  it("opens and closes topics sharing a heading together", async () => {
    const w = mountPanel("Tree");
    await topicSummary(w, "Tree", "Node tiers").trigger("click");
    expect(openTopics(w)).toEqual(["Tree › Node tiers", "Settings › Node tiers"]);
    await topicSummary(w, "Settings", "Node tiers").trigger("click");
    expect(openTopics(w)).toEqual([]);
  });

  it("shows a topic's sections in order, with labels on the how-to and the example only", async () => {
    const w = mountPanel("Tree");
    await topicSummary(w, "Tree", "Guesstimates and rollups").trigger("click");
    const body = w.get(".help-topic-body");
    expect(body.findAll(":scope > *").map((e) => e.classes().find((c) => c.startsWith("help-")))).toEqual([
      "help-what-is",
      "help-label",
      "help-how-to-use",
      "help-label",
      "help-example",
      "help-in-short",
    ]);
    expect(body.findAll(".help-label").map((l) => l.text())).toEqual(["How to use it", "Example"]);
    expect(body.get(".help-in-short").text()).toBe(
      "Only leaves count. A parent's total is always the sum of what's under it.",
    );
  });

  it("shows everything a search finds open, leaves the remembered states alone, and restores them", async () => {
    const w = mountPanel("Tree");
    await topicSummary(w, "Tree", "Node tiers").trigger("click");
    await w.get(".help-search").setValue("warn");
    expect(openCategories(w)).toEqual(["Tree", "Timeline", "Concepts"]);
    expect(openTopics(w)).toEqual([
      "Tree › Roles and dependency warnings",
      "Timeline › Dependency-violation warnings",
      "Concepts › Dependency-violation warnings",
    ]);
    await topicSummary(w, "Timeline", "Dependency-violation warnings").trigger("click");
    await category(w, "Concepts").get("summary").trigger("click");
    expect(openTopics(w)).toHaveLength(3);
    expect(openCategories(w)).toEqual(["Tree", "Timeline", "Concepts"]);
    await w.get(".help-search").setValue("  ");
    expect(openCategories(w)).toEqual(["Tree"]);
    expect(openTopics(w)).toEqual(["Tree › Node tiers", "Settings › Node tiers"]);
  });

  it("says so, with the text as typed, when no heading matches", async () => {
    const w = mountPanel("Tree");
    // "sibling" occurs in the warnings' text, never in a heading.
    await w.get(".help-search").setValue(" sibling");
    expect(w.findAll("details.help-category")).toHaveLength(0);
    expect(w.get(".help-no-matches").text()).toBe('No help topics match " sibling".');
  });

  it("enlarges an illustration over a dark backdrop that closes on a click", async () => {
    const w = mountPanel("Tree");
    await topicSummary(w, "Tree", "Adding and organizing nodes").trigger("click");
    await w.get(".help-how-to-use img").trigger("click");
    const backdrop = document.body.querySelector<HTMLElement>(".help-zoom-backdrop");
    expect(backdrop?.querySelector("img")?.getAttribute("src")).toBe("/help/en/images/tree-overview.png");
    backdrop?.click();
    await w.vm.$nextTick();
    expect(document.body.querySelector(".help-zoom-backdrop")).toBeNull();
  });

  it("asks to be closed from its × button", async () => {
    const w = mountPanel();
    await w.get(".help-close").trigger("click");
    expect(w.emitted("close")).toEqual([[]]);
  });
});
