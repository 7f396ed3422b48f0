// The built-in guide: its Markdown documents read into categories of topics,
// and the search over topic headings. No Vue here.
//
// A document's lines: "# Name" names the category, "## Heading" starts a
// topic, "### Kind" starts one of its sections; every other line belongs to
// the current section. Only four section kinds exist (What is…, How to use it,
// Example, In short); the lines of any other section, and those before a
// topic's first section, are dropped.

import { HELP_DOCUMENTS } from "../help/documents";
import { renderMarkdown } from "./markdown";

export type HelpSectionKind = "whatIs" | "howToUse" | "example" | "inShort";

export interface HelpTopic {
  category: string;
  heading: string;
  /** Each section as rendered HTML, or null when the topic has none of that kind. */
  whatIs: string | null;
  howToUse: string | null;
  example: string | null;
  inShort: string | null;
}

export interface HelpCategory {
  name: string;
  topics: HelpTopic[];
}

/** The section kind a "###" heading names, or null for a heading of no kind. */
export function sectionKindOf(heading: string): HelpSectionKind | null {
  const text = heading.trim().toLowerCase().replace(/:+$/, "");
  if (text.startsWith("what is")) return "whatIs";
  if (text === "how to use it") return "howToUse";
  if (text === "example") return "example";
  if (text === "in short") return "inShort";
  return null;
}

// "#", "##" or "###" followed by white space; the rest of the line is the text.
const HEADING = /^(#{1,3})\s(.*)$/;

/** The topics of one document, in order; each carries the category it stands under. */
export function parseHelpDocument(text: string): HelpTopic[] {
  const topics: HelpTopic[] = [];
  let category = "";
  let topic: HelpTopic | null = null;
  let kind: HelpSectionKind | null = null;
  let lines: string[] = [];

  const flush = (): void => {
    if (topic !== null && kind !== null && lines.length > 0) topic[kind] = renderMarkdown(lines.join("\n").trim());
    lines = [];
  };

  // Lines may end in LF, CR LF or a lone CR.
  for (const line of text.split(/\r\n?|\n/)) {
    const heading = HEADING.exec(line);
    if (heading === null) {
      lines.push(line);
      continue;
    }
    flush();
    const [, marks, rest] = heading;
    if (marks === "#") {
      category = rest.trim();
      topic = null;
      kind = null;
    } else if (marks === "##") {
      topic = { category, heading: rest.trim(), whatIs: null, howToUse: null, example: null, inShort: null };
      topics.push(topic);
      kind = null;
    } else {
      kind = sectionKindOf(rest);
    }
  }
  flush();
  return topics;
}

/** Groups parsed documents into categories; a document with no topic is left out. */
export function categoriesOf(documents: readonly string[]): HelpCategory[] {
  const categories: HelpCategory[] = [];
  for (const document of documents) {
    const topics = parseHelpDocument(document);
    if (topics.length > 0) categories.push({ name: topics[0].category, topics });
  }
  return categories;
}

let parsed: HelpCategory[] | null = null;

/** The guide's categories, parsed on first use and kept for the life of the page. */
export function helpCategories(): HelpCategory[] {
  parsed ??= categoriesOf(HELP_DOCUMENTS);
  return parsed;
}

/**
 * The categories and topics a search lists: everything for an empty query,
 * otherwise the topics whose heading contains the query (ignoring case and
 * surrounding spaces) and the categories that keep at least one of them.
 * Only headings are searched, never section text.
 */
export function searchHelp(categories: readonly HelpCategory[], search: string): HelpCategory[] {
  const query = search.trim().toLowerCase();
  if (query === "") return [...categories];
  const listed: HelpCategory[] = [];
  for (const category of categories) {
    const topics = category.topics.filter((t) => t.heading.toLowerCase().includes(query));
    if (topics.length > 0) listed.push({ name: category.name, topics });
  }
  return listed;
}
