// Reading a date typed into a date field. The field shows and sends
// YYYY-MM-DD; it also reads the forms people type out of habit: D.M.YYYY, and
// with slashes day or month first as the platform's locale writes dates.

/** Which comes first in a date written with slashes. */
export type SlashOrder = "day-first" | "month-first";

// Asking the locale builds a date formatter, which is slow beside everything
// else a date field does on mounting; a locale's order never changes while the
// page is open, so each is asked once.
const slashOrders = new Map<string, SlashOrder>();

/** The order of day and month in the platform locale's short dates. */
export function platformSlashOrder(locale?: string): SlashOrder {
  const key = locale ?? "";
  const known = slashOrders.get(key);
  if (known !== undefined) return known;
  const parts = new Intl.DateTimeFormat(locale, { year: "numeric", month: "2-digit", day: "2-digit" }).formatToParts(
    new Date(Date.UTC(2001, 0, 2)),
  );
  const day = parts.findIndex((p) => p.type === "day");
  const month = parts.findIndex((p) => p.type === "month");
  const order = month >= 0 && month < day ? "month-first" : "day-first";
  slashOrders.set(key, order);
  return order;
}

const pad = (n: number): string => String(n).padStart(2, "0");

/** YYYY-MM-DD for a real calendar day (years 1000 to 9999), else null. */
function isoOf(year: number, month: number, day: number): string | null {
  if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1) return null;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return day > last ? null : `${year}-${pad(month)}-${pad(day)}`;
}

/**
 * The typed text as YYYY-MM-DD: "" for an empty (or blank) text, null for a
 * text that is not a real date.
 */
export function parseTypedDate(text: string, slashOrder: SlashOrder = "month-first"): string | null {
  const typed = text.trim();
  if (typed === "") return "";
  let m = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(typed);
  if (m) return isoOf(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(typed);
  if (m) return isoOf(Number(m[3]), Number(m[2]), Number(m[1]));
  m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(typed);
  if (m) {
    const [first, second] = [Number(m[1]), Number(m[2])];
    return slashOrder === "day-first" ? isoOf(Number(m[3]), second, first) : isoOf(Number(m[3]), first, second);
  }
  return null;
}
