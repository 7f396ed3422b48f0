// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { nextTick } from "vue";
import { afterEach, describe, expect, it } from "vitest";
import { createCatalogI18n } from "../../../catalogs";
import FitChart from "../../../views/person-fit/FitChart.vue";
import { buildFitChart } from "../../../views/person-fit/fitChart";
import { instant, node, person } from "../fixtures";

const widthGetter = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth");
afterEach(() => {
  if (widthGetter) Object.defineProperty(HTMLElement.prototype, "clientWidth", widthGetter);
});

function showAt(width: number): void {
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => width });
}

describe("the weekly chart's width", () => {
  // Forty weeks of work: far more columns than 400 px shows.
  const chart = buildFitChart(
    [
      node(1, { roles: ["dev"], guesstimateDays: 5, placedAt: "2025-03-10" }),
      node(2, { roles: ["dev"], guesstimateDays: 5, placedAt: "2025-12-08" }),
    ],
    new Map(),
    [person(1, ["dev"], [], "Ann")],
    null,
    instant("2025-03-10"),
    false,
  );
  const columns = (el: Element) => el.querySelectorAll(".fit-role")[0].querySelectorAll(".fit-week").length;

  it("opens at the width it was last shown at, so measuring it redraws nothing", async () => {
    expect(chart.weeks.length).toBeGreaterThan(30);
    showAt(400);
    const first = mount(FitChart, { props: { chart }, global: { plugins: [createCatalogI18n(null)] } });
    await nextTick();
    const measured = columns(first.element);
    expect(measured).toBeLessThan(10);
    first.unmount();

    const again = mount(FitChart, { props: { chart }, global: { plugins: [createCatalogI18n(null)] } });
    expect(columns(again.element)).toBe(measured); // drawn at its width from the start
    await nextTick();
    expect(columns(again.element)).toBe(measured);
    again.unmount();
  });
});
