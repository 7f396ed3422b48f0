// The rules by which the app's own scheme (and the loopback harness) answers
// a path of the embedded web document.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::host {

using Header = std::pair<std::string_view, std::string_view>;

// The headers that every document of the app carries, whichever transport
// serves it (the app's scheme, the loopback harness):
//  - Content-Security-Policy: everything from the document's own origin only;
//    script only from files (no inline script, no eval), no plugins, no
//    frames of other origins, no requests to other origins, and no embedding
//    of the document in another page. Styles come from the style sheet; the
//    interface sets style properties from script through the CSSOM, which the
//    policy allows, and the built index.html holds no inline style, so
//    'unsafe-inline' is not needed for styles either.
//  - X-Content-Type-Options: nosniff, so that nothing is run or styled as
//    another type than the one it is served with.
std::span<const Header> document_headers();

// The Content-Type for a document path, by its extension. Module scripts are
// refused by the web view unless they come as text/javascript.
std::string_view mime_type(std::string_view path);

// The path that answers a request: the path itself when `exists` says so,
// else the path with ".html" added when that exists, else "/index.html".
// `path` is absolute ("/assets/x.js"); an empty path or "/" is "/index.html".
template <class Exists>
std::string resolve_document_path(std::string_view path, Exists&& exists) {
  std::string p = path.empty() ? "/" : std::string(path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (p == "/") return "/index.html";
  if (exists(p)) return p;
  if (exists(p + ".html")) return p + ".html";
  return "/index.html";
}

}  // namespace vantrel::host
