/*
 * Maps a request path to a file under the UI directory and returns its bytes, turning each failure
 * into a plain-text reply. The path is checked as text before the disk is touched, and again in
 * canonical form after the lookup, because a symbolic link can lead outside without any "..".
 */
#include "tools/devserver/static_files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "host/documents.h"
#include "store/file_store.h"

namespace vantrel::devserver {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kText = "text/plain; charset=utf-8";

StaticReply text_reply(int status, std::string body) {
  return StaticReply{status, std::string(kText), std::move(body)};
}

// Compares whole segments: `/a/..` is refused, `/a..b` is not.
bool has_dot_dot_segment(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// `inner` is `root` itself or lies below it (both canonical).
bool within(const fs::path& root, const fs::path& inner) {
  // Matches path components, not characters, so `/ui-old` does not count as inside `/ui`.
  const auto [r, i] = std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
  return r == root.end();
}

}  // namespace

StaticReply serve_static(const fs::path& ui_dir, std::string_view request_path) {
  if (has_dot_dot_segment(request_path) || request_path.find('\0') != std::string_view::npos) {
    return text_reply(403, "forbidden path\n");
  }
  std::error_code ec;
  const fs::path root = fs::canonical(ui_dir, ec);
  if (ec || !fs::is_directory(root, ec)) {
    return text_reply(404, "the UI is not built: no directory " + quote_path(ui_dir) + "\n");
  }

  // The same rules as the app's scheme; the name that answers gives the type.
  const std::string chosen = host::resolve_document_path(request_path, [&](const std::string& p) {
    std::error_code e;
    // Dropping the leading slash matters: joining an absolute path would discard `root`. A lookup
    // error counts as no such file.
    return fs::is_regular_file(root / p.substr(1), e);
  });
  const fs::path file = root / chosen.substr(1);
  if (!fs::is_regular_file(file, ec)) return text_reply(404, "the UI has no index.html\n");
  const fs::path resolved = fs::canonical(file, ec);
  if (ec || !within(root, resolved)) return text_reply(403, "forbidden path\n");

  auto bytes = read_file(resolved);
  if (!bytes)
    return text_reply(500, "could not read " + quote_path(resolved) + ": " + bytes.error() + "\n");
  // The type comes from the chosen name, not from the target of a symbolic link.
  return StaticReply{200, std::string(host::mime_type(chosen)), std::move(*bytes)};
}

}  // namespace vantrel::devserver
