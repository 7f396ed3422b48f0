// The people library's rules: the suggestion lists, the chip text of a blocked
// range, and the person's full new state after each edit of a card (or null
// when the edit sends nothing). No Vue here.

import { parseIsoDate } from "../../model/calendar";
import { monthDay } from "../../model/personFit";
import { typedText } from "../../model/text";
import type { DateRange, Person } from "../../model/types";
import type { PersonFitSelection } from "../frame";

/** Every suggested role and every role someone holds, once each, in code-unit order. */
export function roleSuggestionList(roleSuggestions: readonly string[], people: readonly Person[]): string[] {
  const roles = new Set(roleSuggestions);
  for (const person of people) for (const role of person.roles) roles.add(role);
  return [...roles].sort();
}

/** Everyone's name, in people order. */
export function peopleSuggestionList(people: readonly Person[]): string[] {
  return people.map((p) => p.name);
}

/** The people holding the role (exact spelling), in people order. */
export function holdersOf(people: readonly Person[], role: string): Person[] {
  return people.filter((p) => p.roles.includes(role));
}

/** "Dec 22–Jan 2": both days as English month and day, read in UTC, without the year. */
export function blockedRangeLabel(range: DateRange): string {
  return `${dayLabel(range.from)}\u2013${dayLabel(range.to)}`;
}

function dayLabel(text: string): string {
  const instant = parseIsoDate(text);
  // A day that is not a calendar date (from an imported plan) shows as stored.
  return Number.isNaN(instant) ? text : monthDay(instant);
}

/** The person renamed to the trimmed text; null when it is blank or the same name. */
export function renamed(person: Person, text: string): Person | null {
  const name = typedText(text);
  return name === null || name === person.name ? null : { ...person, name };
}

/** The person with the trimmed role appended; null when it is blank or already held. */
export function withRole(person: Person, text: string): Person | null {
  const role = typedText(text);
  return role === null || person.roles.includes(role) ? null : { ...person, roles: [...person.roles, role] };
}

/** The person without the role. */
export function withoutRole(person: Person, role: string): Person {
  return { ...person, roles: person.roles.filter((r) => r !== role) };
}

/**
 * The person with the range appended; null while a day is missing or when the
 * range ends before it starts (the ISO texts compare as the days do).
 */
export function withBlock(person: Person, from: string, to: string): Person | null {
  if (from === "" || to === "" || to < from) return null;
  return { ...person, blocks: [...person.blocks, { from, to }] };
}

/** The person without the blocked range at `index`. */
export function withoutBlock(person: Person, index: number): Person {
  return { ...person, blocks: person.blocks.filter((_, k) => k !== index) };
}

/**
 * A name typed into a role card: the first person whose name matches ignoring
 * letter case gets the role. Null when nobody matches (no one is created) or
 * that person already holds it.
 */
export function roleCardAdd(people: readonly Person[], role: string, text: string): Person | null {
  const name = typedText(text)?.toLowerCase();
  if (name === undefined) return null;
  const person = people.find((p) => p.name.toLowerCase() === name);
  return person && !person.roles.includes(role) ? { ...person, roles: [...person.roles, role] } : null;
}

/** Whether two isolations pick the same person or role. */
export function sameSelection(a: PersonFitSelection | null, b: PersonFitSelection | null): boolean {
  if (a === null || b === null) return a === b;
  if (a.kind === "person") return b.kind === "person" && a.id === b.id;
  return b.kind === "role" && a.role === b.role;
}

/** A click on a card: isolates it, or clears the isolation when it is already the isolated one. */
export function toggledSelection(
  current: PersonFitSelection | null,
  card: PersonFitSelection,
): PersonFitSelection | null {
  return sameSelection(current, card) ? null : card;
}

/** The isolated role, or the isolated person's name ("" when that person is gone). */
export function isolatedName(selection: PersonFitSelection, people: readonly Person[]): string {
  if (selection.kind === "role") return selection.role;
  return people.find((p) => p.id === selection.id)?.name ?? "";
}
