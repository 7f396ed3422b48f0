import { describe, expect, it } from "vitest";
import { parseIsoDate } from "../../../model/calendar";
import { dayStep, placingDay } from "../../../views/timeline/timelineKeys";

describe("dayStep", () => {
  it.each([
    [{ key: "ArrowLeft" }, -1],
    [{ key: "ArrowRight" }, 1],
    [{ key: "ArrowUp" }, null],
    [{ key: "ArrowLeft", altKey: true }, null],
    [{ key: "ArrowRight", shiftKey: true }, null],
    [{ key: "ArrowRight", ctrlKey: true }, null],
    [{ key: "ArrowLeft", metaKey: true }, null],
  ])("%o → %s", (press, step) => {
    expect(dayStep(press)).toBe(step);
  });
});

describe("placingDay", () => {
  // Ten days from Monday 3 March 2025.
  const window = { start: parseIsoDate("2025-03-03"), days: 10 };
  it.each([
    ["today, when the chart shows it", "2025-03-07", "2025-03-07"],
    ["the first day shown, on it", "2025-03-03", "2025-03-03"],
    ["the last day shown", "2025-03-12", "2025-03-12"],
    ["the first day shown, when today is past the chart", "2025-03-13", "2025-03-03"],
    ["the first day shown, when today is before it", "2025-03-02", "2025-03-03"],
  ])("%s", (_name, today, expected) => {
    expect(placingDay(window, parseIsoDate(today))).toBe(expected);
  });
});
