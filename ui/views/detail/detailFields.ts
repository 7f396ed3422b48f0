// The fields of the node detail panel and the rules that turn them into one
// update of the node. No Vue here.

import { typedText } from "../../model/text";
import type { ClientNode } from "../../model/types";

/** What the panel's fields hold while the user edits them. */
export interface DetailFields {
  title: string;
  roles: string[];
  /** The guesstimate field: a number, or the text of an empty or unreadable field. */
  guesstimate: number | string;
  /** The date field: `YYYY-MM-DD`, or empty. */
  placedAt: string;
  note: string;
}

/** One `update` of the panel: the whole node record as the fields have it. */
export interface NodeUpdate {
  id: number;
  title: string;
  roles: string[];
  guesstimateDays: number | null;
  note: string | null;
  placedAt: string | null;
}

/** The fields for a node as its record stands. */
export function fieldsOf(node: ClientNode): DetailFields {
  return {
    title: node.title,
    roles: [...node.roles],
    guesstimate: node.guesstimateDays ?? "",
    placedAt: node.placedAt ?? "",
    note: node.note ?? "",
  };
}

/** The guesstimate the field holds: a number, or null for an empty or unreadable field. */
export function guesstimateOf(value: number | string): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (value.trim() === "") return null;
  const parsed = Number(value);
  return Number.isFinite(parsed) ? parsed : null;
}

/** The update the fields make, or null when the title is blank (nothing is sent then). */
export function updateFrom(id: number, fields: DetailFields): NodeUpdate | null {
  const title = typedText(fields.title);
  if (title === null) return null;
  const note = typedText(fields.note);
  return {
    id,
    title,
    roles: [...fields.roles],
    guesstimateDays: guesstimateOf(fields.guesstimate),
    note,
    placedAt: fields.placedAt === "" ? null : fields.placedAt,
  };
}

/** The roles with the typed one appended, or null when it is empty or already there. */
export function withRole(roles: readonly string[], typed: string): string[] | null {
  const role = typedText(typed);
  if (role === null || roles.includes(role)) return null;
  return [...roles, role];
}

/** A range to send: both ends, or two nulls to clear it. */
export interface RangeUpdate {
  lowDays: number | null;
  highDays: number | null;
}

/** The range the node's record holds; two nulls for none. */
export function rangeOf(node: ClientNode): RangeUpdate {
  return { lowDays: node.guesstimateLowDays ?? null, highDays: node.guesstimateHighDays ?? null };
}

/**
 * What the range pair sends: the two ends as typed (an empty or unreadable
 * end as null, which the host refuses unless both are), or null when the pair
 * says what the record already holds.
 */
export function rangeFrom(node: ClientNode, low: number | string, high: number | string): RangeUpdate | null {
  const typed = { lowDays: guesstimateOf(low), highDays: guesstimateOf(high) };
  const held = rangeOf(node);
  return typed.lowDays === held.lowDays && typed.highDays === held.highDays ? null : typed;
}
