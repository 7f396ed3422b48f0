import { describe, expect, it } from "vitest";
import { renderMarkdown } from "../../model/markdown";

const LINK = 'target="_blank" rel="noopener noreferrer"';

describe("renderMarkdown", () => {
  // Markup typed into a note is shown as text, never interpreted.
  it.each([
    ["a script tag", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"],
    ["an event handler", "<img src=x onerror=alert(1)>", "<p>&lt;img src=x onerror=alert(1)&gt;</p>\n"],
    [
      "an SVG with a script",
      "<svg onload=alert(1)><script>alert(2)</script></svg>",
      "<p>&lt;svg onload=alert(1)&gt;&lt;script&gt;alert(2)&lt;/script&gt;&lt;/svg&gt;</p>\n",
    ],
    ["a style block", "<style>body{display:none}</style>", "<p>&lt;style&gt;body{display:none}&lt;/style&gt;</p>\n"],
    ["inline markup", "a <b onclick=x()>bold</b> word", "<p>a &lt;b onclick=x()&gt;bold&lt;/b&gt; word</p>\n"],
    ["a comment", "x<!-- hidden -->y", "<p>x&lt;!-- hidden --&gt;y</p>\n"],
    [
      "a block of markup",
      '<div class="x">\n\ntext\n</div>',
      "<p>&lt;div class=&quot;x&quot;&gt;</p>\n<p>text\n&lt;/div&gt;</p>\n",
    ],
    ["markup in code", "`<b>`", "<p><code>&lt;b&gt;</code></p>\n"],
  ])("shows %s as text", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  // Only web pages and mail addresses become links; the host hands those to
  // the default browser.
  it.each([
    ["a javascript: link", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>\n"],
    ["a javascript: link in capitals", "[x](JavaScript:alert(1))", "<p>[x](JavaScript:alert(1))</p>\n"],
    ["an escaped javascript: link", "[x](&#106;avascript:alert(1))", "<p>[x](javascript:alert(1))</p>\n"],
    ["a javascript: autolink", "<javascript:alert(1)>", "<p>&lt;javascript:alert(1)&gt;</p>\n"],
    [
      "a javascript: reference",
      "[x][r]\n\n[r]: javascript:alert(1)",
      "<p>[x][r]</p>\n<p>[r]: javascript:alert(1)</p>\n",
    ],
    ["a vbscript: link", "[x](vbscript:msgbox)", "<p>[x](vbscript:msgbox)</p>\n"],
    ["a data: link", "[x](data:text/html,hi)", "<p>[x](data:text/html,hi)</p>\n"],
    ["a file: link", "[x](file:///etc/passwd)", "<p>[x](file:///etc/passwd)</p>\n"],
    ["a link of another scheme", "[x](vantrel://elsewhere/)", "<p>x</p>\n"],
    ["an autolink of another scheme", "<tel:123>", "<p>tel:123</p>\n"],
    ["a link without scheme", "[x](other.html)", "<p>x</p>\n"],
    ["a protocol-relative link", "[x](//evil.example/)", "<p>x</p>\n"],
    [
      "a link to a web page",
      "[site](https://example.com/a?b=1)",
      `<p><a href="https://example.com/a?b=1" ${LINK}>site</a></p>\n`,
    ],
    ["a mail link", "[me](mailto:me@example.com)", `<p><a href="mailto:me@example.com" ${LINK}>me</a></p>\n`],
    ["an autolink", "<http://example.com>", `<p><a href="http://example.com" ${LINK}>http://example.com</a></p>\n`],
  ])("renders %s", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it.each([
    [
      "a bare address",
      "see https://example.com/x.",
      `<p>see <a href="https://example.com/x" ${LINK}>https://example.com/x</a>.</p>\n`,
    ],
    [
      "an address without scheme",
      "www.example.com",
      `<p><a href="http://www.example.com" ${LINK}>www.example.com</a></p>\n`,
    ],
    [
      "a bare e-mail address",
      "ann@example.com",
      `<p><a href="mailto:ann@example.com" ${LINK}>ann@example.com</a></p>\n`,
    ],
    ["a bare protocol-relative address", "at //example.com", "<p>at //example.com</p>\n"],
    ["a bare ftp address", "ftp://example.com/f", "<p>ftp://example.com/f</p>\n"],
  ])("links %s only where it leads to a page or a mailbox", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it.each([
    ["an app path", "![chart](images/chart.png)", '<p><img src="images/chart.png" alt="chart" /></p>\n'],
    [
      "an inline picture",
      "![dot](data:image/png;base64,AAAA)",
      '<p><img src="data:image/png;base64,AAAA" alt="dot" /></p>\n',
    ],
    ["another site, as its description", "![pixel](https://tracker.example/p.png)", "<p>pixel</p>\n"],
    ["a protocol-relative address, as its description", "![pixel](//tracker.example/p.png)", "<p>pixel</p>\n"],
    [
      "an inline SVG, as text",
      "![x](data:image/svg+xml,<svg/onload=alert(1)>)",
      "<p>![x](data:image/svg+xml,&lt;svg/onload=alert(1)&gt;)</p>\n",
    ],
  ])("shows an image from %s", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it.each([
    ["a single line break as a soft break", "one\ntwo", "<p>one\ntwo</p>\n"],
    ["two trailing spaces as a hard break", "one  \ntwo", "<p>one<br />\ntwo</p>\n"],
    ["strikethrough", "~~gone~~ kept", "<p><s>gone</s> kept</p>\n"],
    [
      "quotes, dashes and symbols as typed",
      "\"a\" 'b' -- --- (c) (tm) ...",
      "<p>&quot;a&quot; 'b' -- --- (c) (tm) ...</p>\n",
    ],
    ["a heading and a list", "# Plan\n\n- one\n- two", "<h1>Plan</h1>\n<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n"],
    [
      "a table",
      "| Role | Days |\n|:--|--:|\n| dev | 3 |",
      '<table>\n<thead>\n<tr>\n<th class="align-left">Role</th>\n<th class="align-right">Days</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td class="align-left">dev</td>\n<td class="align-right">3</td>\n</tr>\n</tbody>\n</table>\n',
    ],
    ["nothing", "", ""],
  ])("renders %s", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });
});
