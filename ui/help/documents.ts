// The guide's five Markdown documents, in the order the help panel lists them.
// English only, whatever the interface language.
import concepts from "./en/concepts.md?raw";
import personFit from "./en/person-fit.md?raw";
import settings from "./en/settings.md?raw";
import timeline from "./en/timeline.md?raw";
import tree from "./en/tree.md?raw";

export const HELP_DOCUMENTS: readonly string[] = [tree, timeline, personFit, settings, concepts];
