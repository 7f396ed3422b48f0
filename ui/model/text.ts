// How typed text and figures are read and shown everywhere in the interface.

/**
 * What a person typed into a name, title or label field: trimmed, and null
 * when nothing but spaces was typed (such an entry is ignored).
 */
export function typedText(value: string): string | null {
  const text = value.trim();
  return text === "" ? null : text;
}

/**
 * A number as plain decimals: 2.5 as "2.5", 3 as "3". Sums of fractions carry
 * binary noise (0.1 + 0.2 is 0.30000000000000004); twelve significant digits
 * settle it without changing any figure a person typed or added up.
 */
export function plainNumber(value: number): string {
  return String(Number(value.toPrecision(12)) + 0);
}

/** A catalog lookup with named values, as `t` from vue-i18n or `translate`. */
export type Translate = (path: string, named: Record<string, unknown>) => string;

/**
 * A figure of days as every view and the print sheet write it: the number in
 * plain decimals with the locale's day text ("2.5d", "2.5 дн.").
 */
export function daysText(days: number, t: Translate): string {
  return t("common.days", { n: plainNumber(days) });
}

/** A rolled-up figure of days, "Σ 3d", or "—" when nothing is guesstimated. */
export function daysSumText(days: number | null, t: Translate): string {
  return days === null ? "—" : `Σ ${daysText(days, t)}`;
}

/**
 * A rollup with how sure it is: "Σ 42d · 80 % ≤ 51d" where the subtree holds
 * a range (`p80` not null), else as `daysSumText`.
 */
export function rollupText(days: number | null, p80: number | null, t: Translate): string {
  if (days === null || p80 === null) return daysSumText(days, t);
  return t("tree.rangedRollup", { n: plainNumber(days), p80: plainNumber(p80) });
}
