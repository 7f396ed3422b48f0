// The one Markdown renderer of the interface: node notes, the plan note, the
// printed plan note and the help topics. Notes come from imported plans, so
// the output must never carry markup or script of its own:
//
// - CommonMark with tables and strikethrough; raw HTML is off, so markup in
//   the text shows as text;
// - bare web addresses and e-mail addresses become links;
// - a single line break stays a soft break, and quotes and dashes are left as
//   typed;
// - a link leads only to a web page or a mail address (the host hands those to
//   the default browser); any other address leaves its text unlinked;
// - an image is shown only from the app's own documents (a relative path) or
//   from an inline picture, so a note never makes a request elsewhere.

import MarkdownIt, { type StateCore, type Token } from "markdown-it";

const LINK_SCHEMES = /^(https?:|mailto:)/i;
const ANY_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const INLINE_PICTURE = /^data:image\/(gif|png|jpeg|webp);/i;

/** Whether a link may stand as a link: web pages and mail addresses only. */
export function isOutsideLink(href: string): boolean {
  return LINK_SCHEMES.test(href);
}

/** Whether an image may load: a path of the app's own documents, or an inline picture. */
export function isOwnImage(src: string): boolean {
  if (INLINE_PICTURE.test(src)) return true;
  return !ANY_SCHEME.test(src) && !src.startsWith("//") && !src.startsWith("\\");
}

const md = new MarkdownIt("commonmark", {
  html: false,
  linkify: true,
  breaks: false,
  typographer: false,
}).enable(["table", "strikethrough", "linkify"]);
// "www.example.com" and "example.com" count as web addresses too.
md.linkify.set({ fuzzyLink: true });

// Drops the links and images that may not stay: a refused link keeps its
// text, a refused image becomes its description.
function keepSafe(children: Token[], TokenClass: StateCore["Token"]): Token[] {
  const kept: Token[] = [];
  let droppingLink = false;
  for (const token of children) {
    if (token.type === "link_open") {
      if (isOutsideLink(String(token.attrGet("href") ?? ""))) {
        token.attrSet("target", "_blank");
        token.attrSet("rel", "noopener noreferrer");
      } else {
        droppingLink = true;
        continue;
      }
    } else if (token.type === "link_close" && droppingLink) {
      droppingLink = false;
      continue;
    } else if (token.type === "image" && !isOwnImage(String(token.attrGet("src") ?? ""))) {
      const text = new TokenClass("text", "", 0);
      text.content = token.content;
      kept.push(text);
      continue;
    }
    kept.push(token);
  }
  return kept;
}

// A table column's alignment is written as a class, since the documents' style
// policy refuses style attributes.
const ALIGNMENT = /^text-align:(left|center|right)$/;
function alignByClass(token: Token): void {
  const style = token.attrGet("style");
  if (style === null) return;
  token.attrs = (token.attrs ?? []).filter(([name]) => name !== "style");
  const match = ALIGNMENT.exec(String(style));
  if (match) token.attrJoin("class", `align-${match[1]}`);
}

md.core.ruler.push("keep_safe_links", (state) => {
  for (const block of state.tokens) {
    if (block.type === "inline" && block.children) block.children = keepSafe(block.children, state.Token);
    else if (block.type === "th_open" || block.type === "td_open") alignByClass(block);
  }
});

/** The HTML of a Markdown text, safe to insert as the content of a `markdown-body` block. */
export function renderMarkdown(text: string): string {
  return md.render(text);
}
