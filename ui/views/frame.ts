// Plain helpers of the application frame: the plan's title, the help category
// of each view, and the views' names. No Vue here.

export const VIEWS = ["tree", "timeline", "person-fit", "print"] as const;
export type ViewName = (typeof VIEWS)[number];

/** The places that open help: the four views' own "?" buttons and the settings dialog. */
export type HelpSource = "tree" | "timeline" | "person-fit" | "settings";

const HELP_CATEGORIES: Readonly<Record<HelpSource, string>> = {
  tree: "Tree",
  timeline: "Timeline",
  "person-fit": "Person-fit",
  settings: "Settings",
};

/** The title of the top-level help category that belongs to a view. */
export function helpCategoryForView(view: HelpSource): string {
  return HELP_CATEGORIES[view];
}

/**
 * The plan's title: the text of the note's first level-1 heading ("# Title",
 * never "## …"), trimmed; null when there is no such line or its text is empty.
 */
export function planTitleOf(note: string): string | null {
  if (note === "") return null;
  for (const line of note.split("\n")) {
    if (line.startsWith("#") && /^\s$/.test(line.charAt(1))) {
      const title = line.slice(2).trim();
      return title === "" ? null : title;
    }
  }
  return null;
}

/** The document title for a plan note: "Title — Vantrel", or the bare name. */
export function windowTitleFor(note: string, appName: string): string {
  const title = planTitleOf(note);
  return title === null ? appName : `${title} — ${appName}`;
}

/** The person-fit view's isolation: one person (by id) or one role. */
export type PersonFitSelection = { kind: "person"; id: number } | { kind: "role"; role: string };
