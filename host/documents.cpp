/*
 * Answers from two constant tables: the headers to send with a document, and the content type that
 * matches the end of its path.
 */
#include "host/documents.h"

#include <array>
#include <utility>

namespace vantrel::host {

// The span points into a static array, so it stays valid after the return; a plain local array
// would leave it dangling.
std::span<const Header> document_headers() {
  static constexpr std::array<Header, 2> kHeaders = {{
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "font-src 'self'; connect-src 'self'; object-src 'none'; frame-src 'self'; "
       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
      {"X-Content-Type-Options", "nosniff"},
  }};
  return kHeaders;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Each extension includes its dot, so "x.mjs" cannot match ".js" and the table's order does not
  // matter. The comparison is case-sensitive, and "x.js.map" counts as ".map".
  for (const auto& [extension, type] : kTypes) {
    if (path.size() >= extension.size() && path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace vantrel::host
