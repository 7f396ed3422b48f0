// The rules by which the app's own scheme (and the loopback harness) answers
// a path of the embedded web document.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::host {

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
