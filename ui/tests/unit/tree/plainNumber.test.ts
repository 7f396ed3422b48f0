import { describe, expect, it } from "vitest";
import { plainNumber } from "../../../model/text";

describe("plainNumber", () => {
  it.each([
    [2.5, "2.5"],
    [3, "3"],
    [0.1 + 0.2, "0.3"],
    [0.5 + 0.25 + 0.125, "0.875"],
    [1234567.25, "1234567.25"],
    [-0, "0"],
  ])("%s → %s", (value, text) => {
    expect(plainNumber(value)).toBe(text);
  });
});
