// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { createCatalogI18n } from "../../../catalogs";
import DateField from "../../../views/shared/DateField.vue";
import { parseTypedDate, platformSlashOrder } from "../../../views/shared/dateText";

describe("parseTypedDate", () => {
  it.each([
    ["2025-03-10", "month-first", "2025-03-10"],
    ["  2025-3-7 ", "month-first", "2025-03-07"],
    ["2025/03/10", "day-first", "2025-03-10"],
    ["2025.3.10", "month-first", "2025-03-10"],
    ["10.03.2025", "month-first", "2025-03-10"],
    ["7.3.2025", "day-first", "2025-03-07"],
    ["03/10/2025", "month-first", "2025-03-10"],
    ["03/10/2025", "day-first", "2025-10-03"],
    ["2024-02-29", "month-first", "2024-02-29"],
    ["", "month-first", ""],
    ["   ", "day-first", ""],
    ["2025-02-29", "month-first", null],
    ["2025-13-01", "month-first", null],
    ["2025-04-31", "month-first", null],
    ["2025-00-10", "month-first", null],
    ["13/10/2025", "month-first", null],
    ["10.03.25", "day-first", null],
    ["0999-01-01", "month-first", null],
    ["2025-03-1x", "month-first", null],
    ["2025-03", "month-first", null],
    ["tomorrow", "month-first", null],
  ] as const)("%j (%s) → %j", (text, order, iso) => {
    expect(parseTypedDate(text, order)).toBe(iso);
  });

  it("reads the slash order from the locale", () => {
    expect(platformSlashOrder("en-US")).toBe("month-first");
    expect(platformSlashOrder("en-GB")).toBe("day-first");
    expect(platformSlashOrder("ru-RU")).toBe("day-first");
    // Asked again, each locale keeps its own answer.
    expect(platformSlashOrder("en-US")).toBe("month-first");
    expect(platformSlashOrder("en-GB")).toBe("day-first");
  });
});

describe("DateField", () => {
  const global = { plugins: [createCatalogI18n(null)] };
  const mountField = (modelValue: string) => mount(DateField, { props: { modelValue, label: "Start" }, global });
  const field = (w: ReturnType<typeof mountField>) => w.get<HTMLInputElement>("input");

  it("reads as empty when it is, and takes a typed date", async () => {
    const w = mountField("");
    const input = field(w);
    expect(input.element.type).toBe("text");
    expect(input.element.value).toBe("");
    expect(input.attributes("aria-label")).toBe("Start");
    expect(input.attributes("placeholder")).toBe("no date");
    expect(input.attributes("title")).toBe("Type a date as YYYY-MM-DD");
    await input.setValue("2025-04-0");
    expect(input.attributes("aria-invalid")).toBe("true");
    // (setValue fires "input" and then "change", as leaving the field does.)
    await input.setValue("2025-4-7");
    expect(input.attributes("aria-invalid")).toBe("false");
    expect(input.element.value).toBe("2025-04-07");
    expect(w.emitted("update:modelValue")).toEqual([["2025-04-07"]]);
    expect(w.emitted("change")).toEqual([["2025-04-07"]]);
  });

  it("keeps a text that is no date, marked and unsent; emptying it sends an empty date", async () => {
    const w = mountField("2025-03-10");
    const input = field(w);
    expect(input.element.value).toBe("2025-03-10");
    await input.setValue("2025-02-30");
    expect(input.element.value).toBe("2025-02-30");
    expect(input.classes()).toContain("invalid");
    expect(w.emitted("change")).toBeUndefined();
    // While it holds no date, the model is empty; its own echo keeps the text.
    expect(w.emitted("update:modelValue")).toEqual([[""]]);
    await w.setProps({ modelValue: "" });
    expect(input.element.value).toBe("2025-02-30");
    await input.setValue("");
    expect(w.emitted("change")).toEqual([[""]]);
  });

  it("shows a date set from outside", async () => {
    const w = mountField("");
    await w.setProps({ modelValue: "2025-11-24" });
    expect(field(w).element.value).toBe("2025-11-24");
  });
});
